#include "platform/crypto.h"

#include <unistd.h>

#include <algorithm>

// The page never downloads or installs updates, so it carries no digest or
// signature code: a digest cannot be made and no signature verifies.
namespace crypto {

std::optional<std::string> sha512_of_file(const std::string&) { return std::nullopt; }

bool ed25519_verify(const std::string&, const std::string&, const std::string&) { return false; }

// The page's crypto.getRandomValues, which getentropy() reads, 256 bytes at most per call.
bool random_bytes(void* out, std::size_t n) {
    auto* p = static_cast<unsigned char*>(out);
    while (n > 0) {
        const std::size_t part = std::min<std::size_t>(n, 256);
        if (getentropy(p, part) != 0) return false;
        p += part;
        n -= part;
    }
    return true;
}

}  // namespace crypto
