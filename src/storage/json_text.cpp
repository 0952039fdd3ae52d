/*
 * Writes a JSON value as one line of pure ASCII text by walking it recursively into a shared
 * output string. Containers call back into the walker for their elements, while strings and member
 * names are split into code points and escaped. Numbers, booleans and null are left to the
 * library's own dump. Broken UTF-8 turns into replacement characters instead of an error, so
 * string content cannot make the conversion fail.
 */
#include "storage/json_text.h"

#include <cstdio>

namespace {

void put_escape(std::string& out, unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", v & 0xffff);
    out += buf;
}

// Reads one UTF-8 character at s[i]; bad bytes read as U+FFFD, one byte each.
unsigned next_code_point(const std::string& s, size_t& i) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned c = b(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    // Lead bytes 0x80 to 0xc1 and from 0xf5 up get -1: they are continuation bytes, overlong forms
    // or beyond Unicode.
    int extra = c >= 0xf0 && c < 0xf5 ? 3 : c >= 0xe0 && c < 0xf0 ? 2 : c >= 0xc2 && c < 0xe0 ? 1 : -1;
    // A sequence cut off by the end of the string uses up one byte only, so the bytes after it are
    // looked at again.
    if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) {
        ++i;
        return 0xfffd;
    }
    // Keeps the payload bits of the lead byte. For c3 a9, extra is 1 and the mask 0x1f, giving 3;
    // the loop then makes (3 << 6) | 0x29 = 0xe9.
    unsigned cp = c & (0x3f >> extra);
    for (int k = 1; k <= extra; ++k) {
        unsigned cc = b(i + k);
        if ((cc & 0xc0) != 0x80) {
            ++i;
            return 0xfffd;
        }
        cp = (cp << 6) | (cc & 0x3f);
    }
    const unsigned min_for[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms such as e0 80 80, which would decode to 0 in three bytes, and lone
    // surrogates.
    if (cp < min_for[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
        ++i;
        return 0xfffd;
    }
    i += static_cast<size_t>(extra) + 1;
    return cp;
}

void put_string(std::string& out, const std::string& s) {
    out += '"';
    for (size_t i = 0; i < s.size();) {
        unsigned cp = next_code_point(s, i);
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (cp < 0x20) {
                    put_escape(out, cp);
                } else if (cp < 0x80) {
                    out += static_cast<char>(cp);
                } else if (cp < 0x10000) {
                    put_escape(out, cp);
                } else {
                    cp -= 0x10000;
                    put_escape(out, 0xd800 + (cp >> 10));
                    put_escape(out, 0xdc00 + (cp & 0x3ff));
                }
        }
    }
    out += '"';
}

void put(std::string& out, const nlohmann::ordered_json& v) {
    if (v.is_object()) {
        out += '{';
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out += ", ";
            first = false;
            put_string(out, it.key());
            out += ": ";
            put(out, it.value());
        }
        out += '}';
    } else if (v.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& e : v) {
            if (!first) out += ", ";
            first = false;
            put(out, e);
        }
        out += ']';
    } else if (v.is_string()) {
        put_string(out, v.get_ref<const std::string&>());
    } else {
        out += v.dump();  // numbers, true, false, null
    }
}

}  // namespace

std::string json_text(const nlohmann::ordered_json& value) {
    std::string out;
    put(out, value);
    return out;
}
