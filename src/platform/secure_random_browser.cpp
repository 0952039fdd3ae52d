#include "platform/secure_random.h"

#include <unistd.h>

#include <algorithm>

// The page's crypto.getRandomValues, which getentropy() reads, 256 bytes at most per call.
bool secure_random_bytes(unsigned char* out, size_t n) {
    while (n > 0) {
        const size_t part = std::min<size_t>(n, 256);
        if (getentropy(out, part) != 0) return false;
        out += part;
        n -= part;
    }
    return true;
}
