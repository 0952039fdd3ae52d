#include "online/release_signature.h"

#include "platform/signature_check.h"

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

unsigned base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 26);
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0' + 52);
    return c == '+' ? 62u : 63u;
}

void set_error(std::string* error, const std::string& text) {
    if (error) *error = text;
}

}  // namespace

std::string release_signing_message(const std::string& version, const std::string& sha512_hex) {
    return "inkclash-update\n" + version + "\n" + sha512_hex + "\n";
}

std::optional<std::string> sha512_file_hex(const std::string& path) {
    const std::optional<std::string> digest = sha512_file_digest(path);
    if (!digest) return std::nullopt;
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char c : *digest) {
        out += hex[c >> 4];
        out += hex[c & 15];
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
    // 43 characters of 6 bits: 32 bytes and 2 spare bits.
    std::string raw;
    unsigned bits = 0;
    int count = 0;
    for (size_t i = 0; i < 43; ++i) {
        bits = (bits << 6) | base64_value(text[i]);
        count += 6;
        if (count >= 8) {
            count -= 8;
            raw += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return raw;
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
    bool usable = true;
    const std::string message = release_signing_message(version, *digest);
    const bool valid = ed25519_signature_valid(*key, signature, message, &usable);
    if (!usable) {
        set_error(error, "the update's signature could not be checked");
        return false;
    }
    if (!valid) {
        set_error(error, "the update's signature does not match; it was not installed");
        return false;
    }
    return true;
}
