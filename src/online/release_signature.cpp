#include "online/release_signature.h"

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
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void set_error(std::string* error, const std::string& text) {
    if (error) *error = text;
}

}  // namespace

std::string release_signing_message(const std::string& version, const std::string& sha512_hex) {
    return "inkclash-update\n" + version + "\n" + sha512_hex + "\n";
}

std::optional<std::string> sha512_file_hex(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha512(), nullptr) != 1) return std::nullopt;
    std::vector<unsigned char> buf(1 << 16);
    while (true) {
        const size_t n = std::fread(buf.data(), 1, buf.size(), file.get());
        if (n > 0 && EVP_DigestUpdate(ctx.get(), buf.data(), n) != 1) return std::nullopt;
        if (n < buf.size()) {
            if (std::ferror(file.get())) return std::nullopt;
            break;
        }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1) return std::nullopt;
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::optional<std::string> decode_release_public_key(const std::string& base64) {
    size_t begin = 0, end = base64.size();
    while (begin < end && is_space(base64[begin])) ++begin;
    while (end > begin && is_space(base64[end - 1])) --end;
    const std::string text = base64.substr(begin, end - begin);
    // 32 bytes are 43 base64 characters and one "=".
    if (text.size() != 44 || text[43] != '=' || text[42] == '=') return std::nullopt;
    for (size_t i = 0; i < 43; ++i) {
        const char c = text[i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '/';
        if (!ok) return std::nullopt;
    }
    unsigned char raw[33];
    if (EVP_DecodeBlock(raw, reinterpret_cast<const unsigned char*>(text.data()), 44) != 33) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(raw), 32);
}

bool verify_release_signature(const std::string& archive_path, const std::string& version,
                              const std::string& signature, const std::string& public_key_base64,
                              std::string* error) {
    const std::optional<std::string> key = decode_release_public_key(public_key_base64);
    if (!key) {
        set_error(error, public_key_base64.empty() ? "this build has no release key to check updates with"
                                                   : "the release key of this build is not readable");
        return false;
    }
    if (signature.size() != RELEASE_SIGNATURE_BYTES) {
        set_error(error, "the update's signature is missing or damaged");
        return false;
    }
    const std::optional<std::string> digest = sha512_file_hex(archive_path);
    if (!digest) {
        set_error(error, "the downloaded update could not be read");
        return false;
    }
    std::unique_ptr<EVP_PKEY, PkeyDeleter> pkey(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->data()), key->size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        set_error(error, "the update's signature could not be checked");
        return false;
    }
    const std::string message = release_signing_message(version, *digest);
    const int rc = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                    signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                                    message.size());
    if (rc != 1) {
        set_error(error, "the update's signature does not match; it was not installed");
        return false;
    }
    return true;
}
