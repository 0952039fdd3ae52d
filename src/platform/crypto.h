// The few cryptographic primitives the game needs: SHA-512 of a file, an
// Ed25519 signature check (update archives) and random bytes from the system
// (the game serial). Each platform uses the library it links (OpenSSL on
// Linux, libgcrypt and the Windows random source on Windows).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace crypto {

// The 64 raw bytes of the SHA-512 of a file, read in pieces; absent when it
// cannot be read.
std::optional<std::string> sha512_of_file(const std::string& path);

// True when `signature` (64 raw bytes) is the Ed25519 signature of `message`
// by `public_key` (32 raw bytes). Anything malformed is simply false.
bool ed25519_verify(const std::string& public_key, const std::string& signature, const std::string& message);

// Fills `out` with `n` bytes from the system's secure random source; false
// when the source failed.
bool random_bytes(void* out, std::size_t n);

}  // namespace crypto
