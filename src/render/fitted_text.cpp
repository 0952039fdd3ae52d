#include "render/fitted_text.h"

FittedText fit_text(const std::string& text, TextStyle style, int max_w, int min_size) {
    while (style.size > min_size && text_size(text, style).x > max_w) --style.size;
    if (text_size(text, style).x <= max_w) return {text, style};
    // Cut whole UTF-8 characters only (never inside one).
    std::string cut = text;
    while (!cut.empty()) {
        // One whole character goes: its continuation bytes, then its lead byte.
        while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80) cut.pop_back();
        if (!cut.empty()) cut.pop_back();
        if (text_size(cut + "...", style).x <= max_w) return {cut + "...", style};
    }
    return {"...", style};
}

std::vector<std::string> wrap_text(const std::string& text, const TextStyle& style, int max_w) {
    std::vector<std::string> lines;
    std::string line;
    size_t i = 0;
    while (i < text.size()) {
        const size_t blank = text.find(' ', i);
        const std::string word = text.substr(i, blank == std::string::npos ? std::string::npos : blank - i);
        i = blank == std::string::npos ? text.size() : blank + 1;
        if (word.empty()) continue;
        const std::string longer = line.empty() ? word : line + " " + word;
        if (text_size(longer, style).x <= max_w) {
            line = longer;
            continue;
        }
        if (!line.empty()) lines.push_back(line);
        line = fit_text(word, style, max_w, style.size).text;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}
