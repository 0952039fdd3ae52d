/*
 * Percent-encodes text byte by byte for use in a URL, leaving ASCII letters, digits and the marks
 * - . _ ~ as they are.
 */
#include "platform/http_client.h"

std::string url_escape(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Unsigned, so a byte above 127 still gives table indexes of 0 to 15: 0xC3 becomes %C3.
    for (unsigned char ch : text) {
        bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                     ch == '-' || ch == '.' || ch == '_' || ch == '~';
        if (plain) {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}
