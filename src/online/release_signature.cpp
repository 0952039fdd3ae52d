/*
 * Decides whether a downloaded archive may pass as the announced version. The check decodes the
 * key, tests the signature's length, hashes the archive, rebuilds the signed text from version and
 * hash, and gives all three to the Ed25519 verifier. The key and the length come first because
 * they cost nothing, while hashing reads the whole archive. The first step that fails ends the
 * check with its own message, and no state is kept between calls.
 */
#include "online/release_signature.h"

#include "platform/crypto.h"

namespace {

bool is_signature_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void set_error(std::string* error, const std::string& text) {
    if (error) *error = text;
}

}  // namespace

// The line breaks keep the fields apart, so version "1.0.5" with a hash starting "3" gives other
// bytes than version "1.0.53". Changing a single byte here makes existing signatures fail.
std::string release_signing_message(const std::string& version, const std::string& sha512_hex) {
    return "inkclash-update\n" + version + "\n" + sha512_hex + "\n";
}

std::optional<std::string> sha512_file_hex(const std::string& path) {
    const std::optional<std::string> digest = crypto::sha512_of_file(path);
    if (!digest) return std::nullopt;
    static const char* hex = "0123456789abcdef";
    std::string out;
    // The byte must be unsigned: a signed 0xAB would be negative and index before the table. As it
    // is, 0xAB gives "a" (10), then "b" (11).
    for (unsigned char c : *digest) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

std::optional<std::string> decode_release_public_key(const std::string& base64) {
    size_t begin = 0, end = base64.size();
    while (begin < end && is_signature_space(base64[begin])) ++begin;
    while (end > begin && is_signature_space(base64[end - 1])) --end;
    const std::string text = base64.substr(begin, end - begin);
    // 32 bytes are 43 base64 characters and one "=".
    if (text.size() != 44 || text[43] != '=' || text[42] == '=') return std::nullopt;
    // value() below relies on this loop, since it reads whatever it does not recognise as 63.
    for (size_t i = 0; i < 43; ++i) {
        const char c = text[i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '/';
        if (!ok) return std::nullopt;
    }
    // 43 characters carry 258 bits: the 32 bytes and two padding bits.
    auto value = [](char c) -> unsigned {
        if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A');
        if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 26);
        if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0' + 52);
        return c == '+' ? 62u : 63u;
    };
    std::string raw;
    unsigned acc = 0;
    int bits = 0;
    for (size_t i = 0; i < 43; ++i) {
        // At most 6 bits are left over from the round before, so 12 are pending at most and 16 are
        // enough. After 42 characters 31 bytes are out and 4 bits wait; the last character makes
        // 10, which gives byte 32 and leaves the two padding bits unused.
        acc = ((acc << 6) | value(text[i])) & 0xFFFF;  // only the newest bits are ever read
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            raw += static_cast<char>((acc >> bits) & 0xFF);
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
    const std::string message = release_signing_message(version, *digest);
    if (!crypto::ed25519_verify(*key, signature, message)) {
        set_error(error, "the update's signature does not match; it was not installed");
        return false;
    }
    return true;
}
