/*
 * Draws the bytes from OpenSSL, refusing counts its int length parameter cannot hold.
 */
#include "platform/secure_random.h"

#include <openssl/rand.h>

#include <climits>

bool secure_random_bytes(unsigned char* out, size_t n) {
    return n <= static_cast<size_t>(INT_MAX) && RAND_bytes(out, static_cast<int>(n)) == 1;
}
