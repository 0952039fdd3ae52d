/*
 * Measures text with text_size and leaves any final cutting to fit_text, so both functions shorten
 * text in the same way.
 */
#include "render/fitted_text.h"

#include <algorithm>

// Each round measures again one size smaller. With max_w 100, text over 404 bytes skips the loop
// and keeps its given size.
FittedText shrink_to_fit(const std::string& text, TextStyle style, int max_w, int min_size) {
    // Very long text cannot fit at any size: measure only its cut form.
    const bool huge = text.size() > static_cast<size_t>(std::max(0, max_w)) * 4 + 4;
    while (!huge && style.size > min_size && text_size(text, style).x > max_w) --style.size;
    return {fit_text(text, style, max_w), style};
}

std::vector<std::string> wrap_text(const std::string& text, const TextStyle& style, int max_w) {
    std::vector<std::string> lines;
    std::string line;
    size_t i = 0;
    while (i < text.size()) {
        const size_t blank = text.find(' ', i);
        const std::string word = text.substr(i, blank == std::string::npos ? std::string::npos : blank - i);
        i = blank == std::string::npos ? text.size() : blank + 1;
        // Blanks in a row give empty words, so they collapse into one.
        if (word.empty()) continue;
        const std::string longer = line.empty() ? word : line + " " + word;
        if (text_size(longer, style).x <= max_w) {
            line = longer;
            continue;
        }
        if (!line.empty()) lines.push_back(line);
        // The word that did not fit opens the next line.
        line = fit_text(word, style, max_w);
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}
