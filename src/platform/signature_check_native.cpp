/*
 * Hashes files and verifies signatures through OpenSSL's EVP interface. Each OpenSSL object and
 * file handle sits in a unique_ptr with its own deleter, so the early returns on failure release
 * whatever was already acquired.
 */
#include "platform/signature_check.h"

#include <openssl/evp.h>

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
    // unique_ptr skips the deleter for a null pointer, so a failed open never reaches fclose.
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::optional<std::string> sha512_file_digest(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha512(), nullptr) != 1) return std::nullopt;
    // Pieces of 65536 bytes keep memory use constant whatever the file's size.
    std::vector<unsigned char> buf(1 << 16);
    while (true) {
        const size_t n = std::fread(buf.data(), 1, buf.size(), file.get());
        if (n > 0 && EVP_DigestUpdate(ctx.get(), buf.data(), n) != 1) return std::nullopt;
        // A short read means end of file or an error, and only ferror tells them apart; without it
        // a partly read file would yield a digest. A file of exactly 65536 bytes takes a second
        // read, which returns 0.
        if (n < buf.size()) {
            if (std::ferror(file.get())) return std::nullopt;
            break;
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1) return std::nullopt;
    // The length is passed because a digest may contain zero bytes.
    return std::string(reinterpret_cast<const char*>(digest), len);
}

bool ed25519_signature_valid(const std::string& public_key, const std::string& signature, const std::string& message,
                             bool* usable) {
    // Assumes the check can be made until setup fails, so a caller can tell a mismatch (false,
    // usable) from a check that never ran.
    if (usable) *usable = true;
    std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.data()), public_key.size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    // The digest argument is null because Ed25519 does its own hashing; a key of the wrong length
    // has already left `pkey` null.
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        if (usable) *usable = false;
        return false;
    }
    // Ed25519 works in one shot, so the whole message must be in memory. Only 1 means a match; 0
    // and negative results both count as invalid.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}
