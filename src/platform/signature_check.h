// The two checks an update archive needs: the SHA-512 of a file and an
// Ed25519 signature. OpenSSL does them on the desktop; the browser build
// installs no updates and answers "cannot check".
#pragma once

#include <optional>
#include <string>

// The 64 raw bytes of the SHA-512 of the file at `path`, read in pieces;
// absent when it cannot be read.
std::optional<std::string> sha512_file_digest(const std::string& path);

// True when `signature` (64 raw bytes) is the signature of `message` by the
// raw 32-byte Ed25519 `public_key`. False on any mismatch or failure; `usable`
// (when given) is set false when the check itself could not be made.
bool ed25519_signature_valid(const std::string& public_key, const std::string& signature, const std::string& message,
                             bool* usable = nullptr);
