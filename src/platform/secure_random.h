// Random bytes from the system's cryptographic source, for identifiers that
// must not repeat across installations (the game serial).
#pragma once

#include <cstddef>

// Fills `out` with `n` random bytes; false when the source failed.
bool secure_random_bytes(unsigned char* out, size_t n);
