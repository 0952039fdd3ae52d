// The primitives with OpenSSL, which the Linux build links for TLS anyway.
#include "platform/crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct MdCtxDeleter {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct PkeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct FileCloser {
    // unique_ptr calls its deleter only for a non-null pointer, so a failed fopen does not reach
    // fclose.
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

namespace crypto {

// Feeds the file to the digest in 64 KiB pieces, so memory use does not grow with the file. A file
// of 150000 bytes arrives as 65536, 65536 and 18928, and the short read ends the loop. An empty
// file yields the digest of no bytes, not absent.
std::optional<std::string> sha512_of_file(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha512(), nullptr) != 1) return std::nullopt;
    std::vector<unsigned char> buf(1 << 16);
    while (true) {
        const size_t n = std::fread(buf.data(), 1, buf.size(), file.get());
        if (n > 0 && EVP_DigestUpdate(ctx.get(), buf.data(), n) != 1) return std::nullopt;
        if (n < buf.size()) {
            // fread comes up short on an error as well as at the end; without this check a
            // half-read file would yield a plausible digest.
            if (std::ferror(file.get())) return std::nullopt;
            break;
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1 || len != 64) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(digest), len);
}

bool ed25519_verify(const std::string& public_key, const std::string& signature, const std::string& message) {
    if (public_key.size() != 32 || signature.size() != 64) return false;
    std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.data()), public_key.size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    // The digest type stays null because Ed25519 does its own hashing, and OpenSSL then takes the
    // message in one call, not in pieces.
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    // Only 1 means a match; a mismatch gives 0 and other errors may be negative, so a plain truth
    // test would accept errors.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

bool random_bytes(void* out, std::size_t n) {
    auto* p = static_cast<unsigned char*>(out);
    while (n > 0) {
        // RAND_bytes takes an int count, so larger requests are split. With n at 0 the loop is
        // skipped and the result is true.
        const int chunk = n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
        if (RAND_bytes(p, chunk) != 1) return false;
        p += chunk;
        n -= static_cast<std::size_t>(chunk);
    }
    return true;
}

}  // namespace crypto
