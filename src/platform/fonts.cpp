#include "platform/fonts.h"

#include "platform/draw.h"
#include "platform/font_files.h"
#include "platform/layout_recorder.h"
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

std::string resolve(const std::string& name, bool bold, bool italic, bool* got_bold, bool* got_italic) {
    return find_font_file(name, bold, italic, got_bold, got_italic);
}

// The opened font of a style for one file choice, kept in the cache under `key_name`.
TTF_Font* open_cached(const TextStyle& style, const std::string& key_name, bool fallback) {
    FontCache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    auto key = std::make_tuple(key_name, style.size, style.bold, style.italic);
    auto it = c.fonts.find(key);
    if (it != c.fonts.end()) return it->second;

    if (!TTF_WasInit() && TTF_Init() != 0) return nullptr;
    bool got_bold = false, got_italic = false;
    std::string file = fallback ? find_fallback_font_file(style.bold, &got_bold)
                                : resolve(style.font, style.bold, style.italic, &got_bold, &got_italic);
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

// The font that draws the characters the style's own font lacks (null when none is there).
TTF_Font* get_fallback_font(const TextStyle& style) { return open_cached(style, "(fallback)", true); }

// The code point of one UTF-8 character (U+FFFD for a broken one).
Uint32 code_point(const std::string& ch) {
    const auto b = [&ch](size_t i) { return static_cast<Uint32>(static_cast<unsigned char>(ch[i])); };
    if (ch.empty()) return 0xFFFD;
    if (b(0) < 0x80) return b(0);
    if (ch.size() == 2 && (b(0) & 0xE0) == 0xC0) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    if (ch.size() == 3 && (b(0) & 0xF0) == 0xE0) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    if (ch.size() == 4 && (b(0) & 0xF8) == 0xF0)
        return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    return 0xFFFD;
}

// A stretch of text drawn with one font.
struct TextRun {
    TTF_Font* font = nullptr;
    std::string text;
};

// The text cut into stretches by the font that has their glyphs: the style's
// own font wherever it can, the fallback for what it lacks. Characters no font
// has stay with the own font (it draws its missing-glyph box) and are listed
// in `missing` when given.
std::vector<TextRun> text_runs(const std::string& text, const TextStyle& style, TTF_Font* main, std::string* missing) {
    std::vector<TextRun> runs;
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (plain) {
        runs.push_back(TextRun{main, text});
        return runs;
    }
    TTF_Font* fallback = nullptr;
    bool fallback_tried = false;
    for (const std::string& ch : screen_text::characters(text)) {
        const Uint32 cp = code_point(ch);
        TTF_Font* font = main;
        if (cp >= 0x20 && !TTF_GlyphIsProvided32(main, cp)) {
            if (!fallback_tried) {
                fallback = get_fallback_font(style);
                fallback_tried = true;
            }
            if (fallback && TTF_GlyphIsProvided32(fallback, cp)) {
                font = fallback;
            } else if (missing) {
                *missing += ch;
            }
        }
        if (runs.empty() || runs.back().font != font) runs.push_back(TextRun{font, ""});
        runs.back().text += ch;
    }
    return runs;
}

// The runs drawn side by side on one baseline.
SurfacePtr render_runs(const std::vector<TextRun>& runs, Color color) {
    SDL_Color c{color.r, color.g, color.b, color.a};
    std::vector<SurfacePtr> parts;
    int width = 0, ascent = 0, descent = 0;
    for (const TextRun& run : runs) {
        SDL_Surface* s = TTF_RenderUTF8_Blended(run.font, run.text.c_str(), c);
        parts.push_back(s ? copy_surface(s) : nullptr);
        if (s) SDL_FreeSurface(s);
        if (parts.back()) width += parts.back()->w;
        ascent = std::max(ascent, TTF_FontAscent(run.font));
        descent = std::max(descent, TTF_FontHeight(run.font) - TTF_FontAscent(run.font));
    }
    SurfacePtr out = make_surface(std::max(width, 1), ascent + descent);
    int x = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        if (!parts[i]) continue;
        SDL_SetSurfaceBlendMode(parts[i].get(), SDL_BLENDMODE_NONE);
        SDL_Rect at{x, ascent - TTF_FontAscent(runs[i].font), parts[i]->w, parts[i]->h};
        SDL_BlitSurface(parts[i].get(), nullptr, out.get(), &at);
        x += parts[i]->w;
    }
    return out;
}

SurfacePtr render_text_noting(const std::string& text, const TextStyle& style, Color color, std::string* missing) {
    TTF_Font* font = get_font(style);
    if (!font) return nullptr;
    if (text.empty()) return make_surface(1, TTF_FontHeight(font));
    const std::vector<TextRun> runs = text_runs(text, style, font, missing);
    if (runs.size() > 1 || runs[0].font != font) return render_runs(runs, color);
    SDL_Color c{color.r, color.g, color.b, color.a};
    SDL_Surface* s = TTF_RenderUTF8_Blended(font, text.c_str(), c);
    if (!s) return make_surface(1, TTF_FontHeight(font));
    SurfacePtr out = copy_surface(s);
    SDL_FreeSurface(s);
    return out;
}

// The box of the pixels a rendered text inked, placed at (x, y).
Rect inked_box(const SDL_Surface* s, int x, int y) {
    int x0 = s->w, y0 = s->h, x1 = -1, y1 = -1;
    for (int row = 0; row < s->h; ++row) {
        const uint32_t* p = pixel_row(s, row);
        for (int col = 0; col < s->w; ++col) {
            if ((p[col] >> 24) < 64) continue;  // the faint edge of anti-aliasing does not count
            x0 = std::min(x0, col);
            x1 = std::max(x1, col);
            y0 = std::min(y0, row);
            y1 = std::max(y1, row);
        }
    }
    if (x1 < 0) return Rect{x, y, 0, 0};
    return Rect{x + x0, y + y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Text drawn on screen is mostly the same from frame to frame (labels, names,
// the HUD's figures): each rendered line is kept and blitted again.
// A kept line is blitted by its runs: the empty space between and around
// the letters is skipped.
struct KeptLine {
    SurfacePtr picture;
    PictureRuns runs;
};

struct TextCache {
    using Key = std::tuple<std::string, std::string, int, bool, bool, uint32_t>;
    std::mutex mutex;
    std::map<Key, KeptLine> lines;
};

constexpr size_t KEPT_TEXT_LINES_MAX = 1024;

TextCache& text_cache() {
    static TextCache* c = new TextCache();  // never destroyed, like the fonts it was made with
    return *c;
}

// Draws the rendered text (a kept line where there is one) and tells a
// listening layout check about it; the check always sees a fresh rendering.
Rect place_text(SDL_Surface* dst, const std::string& text, const TextStyle& style, Color color, int x, int y,
                bool centre_on_point) {
    auto place = [&](SDL_Surface* s, const PictureRuns* runs = nullptr) {
        const int left = centre_on_point ? x - s->w / 2 : x, top = centre_on_point ? y - s->h / 2 : y;
        if (runs) {
            blit_runs(dst, s, left, top, *runs);
        } else {
            blit(dst, s, left, top);
        }
        return Rect{left, top, s->w, s->h};
    };
    const bool noting = layout_recorder::listening();
    if (noting || !drawing_caches_enabled()) {
        std::string missing;
        SurfacePtr s = render_text_noting(text, style, color, noting ? &missing : nullptr);
        if (!s) return Rect{x, y, 0, 0};
        const Rect where = place(s.get());
        if (noting && !text.empty()) layout_recorder::note_text(dst, text, inked_box(s.get(), where.x, where.y), missing);
        return where;
    }
    TextCache& c = text_cache();
    const uint32_t rgba = uint32_t{color.r} << 24 | uint32_t{color.g} << 16 | uint32_t{color.b} << 8 | color.a;
    TextCache::Key key{text, style.font, style.size, style.bold, style.italic, rgba};
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.lines.find(key);
    if (it == c.lines.end()) {
        SurfacePtr s = render_text_noting(text, style, color, nullptr);
        if (!s) return Rect{x, y, 0, 0};
        if (c.lines.size() >= KEPT_TEXT_LINES_MAX) c.lines.clear();
        PictureRuns runs = visible_runs(s.get());
        it = c.lines.emplace(std::move(key), KeptLine{std::move(s), std::move(runs)}).first;
    }
    return place(it->second.picture.get(), &it->second.runs);
}

}  // namespace

std::string resolve_font_file(const std::string& name, bool bold, bool italic) {
    return resolve(name, bold, italic, nullptr, nullptr);
}

TTF_Font* get_font(const TextStyle& style) { return open_cached(style, style.font, false); }

SurfacePtr render_text(const std::string& text, const TextStyle& style, Color color) {
    return render_text_noting(text, style, color, nullptr);
}

Point text_size(const std::string& text, const TextStyle& style) {
    TTF_Font* font = get_font(style);
    if (!font) return Point{0, 0};
    int w = 0, h = TTF_FontHeight(font);
    if (text.empty()) return Point{w, h};
    const std::vector<TextRun> runs = text_runs(text, style, font, nullptr);
    if (runs.size() == 1 && runs[0].font == font) {
        TTF_SizeUTF8(font, text.c_str(), &w, &h);
        return Point{w, h};
    }
    int ascent = 0, descent = 0;
    for (const TextRun& run : runs) {
        int rw = 0, rh = 0;
        TTF_SizeUTF8(run.font, run.text.c_str(), &rw, &rh);
        w += rw;
        ascent = std::max(ascent, TTF_FontAscent(run.font));
        descent = std::max(descent, TTF_FontHeight(run.font) - TTF_FontAscent(run.font));
    }
    return Point{w, ascent + descent};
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
    return place_text(dst, text, style, color, x, y, false);
}

Rect draw_text_centered(SDL_Surface* dst, const std::string& text, const TextStyle& style, Color color, int cx, int cy) {
    return place_text(dst, text, style, color, cx, cy, true);
}

Rect draw_text_centered_x(SDL_Surface* dst, const std::string& text, const TextStyle& style, Color color, int cx, int y) {
    // The width is measured first to find the left edge; y stays the top of the text. Without a
    // font the width is 0, and the empty rectangle lies at (cx, y).
    return draw_text(dst, text, style, color, cx - text_size(text, style).x / 2, y);
}
