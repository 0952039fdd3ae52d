#include "platform/fonts.h"

#include "platform/draw.h"
#include "platform/font_files.h"
#include "platform/screen_text.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>
#include <tuple>

namespace {

// Fonts stay open until the program ends; a handful of sizes are ever used.
struct FontCache {
    std::mutex mutex;
    std::map<std::tuple<std::string, int, bool, bool>, TTF_Font*> fonts;
};

FontCache& cache() {
    static FontCache* c = new FontCache();  // never destroyed: fonts outlive static teardown
    return *c;
}

// Text drawn on screen is mostly the same from frame to frame (labels, names,
// the HUD's figures): each rendered line is kept and blitted again.
struct TextCache {
    using Key = std::tuple<std::string, std::string, int, bool, bool, uint32_t>;
    std::mutex mutex;
    std::map<Key, SurfacePtr> lines;
};

constexpr size_t KEPT_TEXT_LINES_MAX = 1024;

TextCache& text_cache() {
    static TextCache* c = new TextCache();  // never destroyed, like the fonts it was made with
    return *c;
}

// Blits `text` with its top-left at (x, y), or its centre at (x, y) when
// `centred`; returns where it went (empty for a missing font).
Rect blit_text(SDL_Surface* dst, const std::string& text, const TextStyle& style, Color color, int x, int y, bool centred) {
    auto place = [&](SDL_Surface* s) {
        const int left = centred ? x - s->w / 2 : x, top = centred ? y - s->h / 2 : y;
        blit(dst, s, left, top);
        return Rect{left, top, s->w, s->h};
    };
    if (!drawing_caches_enabled()) {
        SurfacePtr s = render_text(text, style, color);
        return s ? place(s.get()) : Rect{x, y, 0, 0};
    }
    TextCache& c = text_cache();
    const uint32_t rgba = uint32_t{color.r} << 24 | uint32_t{color.g} << 16 | uint32_t{color.b} << 8 | color.a;
    TextCache::Key key{text, style.font, style.size, style.bold, style.italic, rgba};
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.lines.find(key);
    if (it == c.lines.end()) {
        SurfacePtr s = render_text(text, style, color);
        if (!s) return Rect{x, y, 0, 0};
        if (c.lines.size() >= KEPT_TEXT_LINES_MAX) c.lines.clear();
        it = c.lines.emplace(std::move(key), std::move(s)).first;
    }
    return place(it->second.get());
}

std::string resolve(const std::string& name, bool bold, bool italic, bool* got_bold, bool* got_italic) {
    return find_font_file(name, bold, italic, got_bold, got_italic);
}

}  // namespace

std::string resolve_font_file(const std::string& name, bool bold, bool italic) {
    return resolve(name, bold, italic, nullptr, nullptr);
}

TTF_Font* get_font(const TextStyle& style) {
    FontCache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    auto key = std::make_tuple(style.font, style.size, style.bold, style.italic);
    auto it = c.fonts.find(key);
    if (it != c.fonts.end()) return it->second;

    if (!TTF_WasInit() && TTF_Init() != 0) return nullptr;
    bool got_bold = false, got_italic = false;
    std::string file = resolve(style.font, style.bold, style.italic, &got_bold, &got_italic);
    TTF_Font* font = file.empty() ? nullptr : TTF_OpenFont(file.c_str(), std::max(style.size, 1));
    if (font) {
        // Synthesise the weight or slant that the font file itself lacks.
        int st = TTF_STYLE_NORMAL;
        if (style.bold && !got_bold) st |= TTF_STYLE_BOLD;
        if (style.italic && !got_italic) st |= TTF_STYLE_ITALIC;
        TTF_SetFontStyle(font, st);
    }
    c.fonts[key] = font;
    return font;
}

SurfacePtr render_text(const std::string& text, const TextStyle& style, Color color) {
    TTF_Font* font = get_font(style);
    if (!font) return nullptr;
    if (text.empty()) return make_surface(1, TTF_FontHeight(font));
    SDL_Color c{color.r, color.g, color.b, color.a};
    SDL_Surface* s = TTF_RenderUTF8_Blended(font, text.c_str(), c);
    if (!s) return make_surface(1, TTF_FontHeight(font));
    SurfacePtr out = copy_surface(s);
    SDL_FreeSurface(s);
    return out;
}

Point text_size(const std::string& text, const TextStyle& style) {
    TTF_Font* font = get_font(style);
    if (!font) return Point{0, 0};
    int w = 0, h = TTF_FontHeight(font);
    if (!text.empty()) TTF_SizeUTF8(font, text.c_str(), &w, &h);
    return Point{w, h};
}

std::string fit_text(const std::string& text, const TextStyle& style, int max_width) {
    static constexpr const char* MORE = "...";
    // No glyph is narrower than a pixel, so no more than max_width characters
    // (4 bytes each at most) can fit: longer text is cut there before anything is measured.
    const size_t most_chars = static_cast<size_t>(std::max(0, max_width));
    const size_t most_bytes = most_chars * 4 + 4;
    if (text.size() <= most_bytes && text_size(text, style).x <= max_width) return text;
    std::vector<std::string> chars = screen_text::characters(std::string_view(text).substr(0, std::min(text.size(), most_bytes)));
    if (chars.size() > most_chars) chars.resize(most_chars);
    auto prefix = [&chars](size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) out += chars[i];
        return out;
    };
    // The longest prefix that fits with the mark, by halving.
    size_t lo = 0, hi = chars.size();
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        if (text_size(prefix(mid) + MORE, style).x <= max_width) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return screen_text::trim(prefix(lo)) + MORE;
}

Rect draw_text(SDL_Surface* dst, const std::string& text, const TextStyle& style, Color color, int x, int y) {
    return blit_text(dst, text, style, color, x, y, false);
}

Rect draw_text_centered(SDL_Surface* dst, const std::string& text, const TextStyle& style, Color color, int cx, int cy) {
    return blit_text(dst, text, style, color, cx, cy, true);
}

Rect draw_text_centered_x(SDL_Surface* dst, const std::string& text, const TextStyle& style, Color color, int cx, int y) {
    return draw_text(dst, text, style, color, cx - text_size(text, style).x / 2, y);
}
