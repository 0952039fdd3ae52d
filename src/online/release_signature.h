// The authenticity check of an update archive: a detached Ed25519 signature,
// made with the release key, over the announced version and the archive's
// SHA-512. Binding the version keeps an older signed archive from being
// passed off as a newer one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// A signature file holds exactly the 64 raw bytes of one Ed25519 signature.
inline constexpr size_t RELEASE_SIGNATURE_BYTES = 64;

// The signed text: "inkclash-update\n" + version + "\n" + SHA-512 (lower-case
// hex) + "\n". scripts/sign-release.sh signs the same bytes.
std::string release_signing_message(const std::string& version, const std::string& sha512_hex);

// The SHA-512 of a file in lower-case hex, read in pieces; absent when it
// cannot be read.
std::optional<std::string> sha512_file_hex(const std::string& path);

// The 32 raw bytes of a base64 public key (surrounding white space allowed);
// absent when the text is not exactly that.
std::optional<std::string> decode_release_public_key(const std::string& base64);

// True when `signature` is the release key's signature of `archive_path` for
// `version`. Otherwise false, with the reason (for the player) in `error`.
bool verify_release_signature(const std::string& archive_path, const std::string& version,
                              const std::string& signature, const std::string& public_key_base64,
                              std::string* error = nullptr);
