#include "screens/main_menu.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "combat/tuning.h"
#include "platform/draw.h"
#include "platform/fonts.h"
#include "platform/num.h"
#include "platform/program_values.h"
#include "platform/surface.h"
#include "render/drawn_rect.h"
#include "render/fitted_text.h"
#include "render/palette.h"
#include "render/stick_figure.h"
#include "platform/screen_text.h"
#include "render/top_nav.h"

namespace {

constexpr Color PANEL_FILL{242, 242, 248};
constexpr Color PEDESTAL_FILL{225, 225, 235};
constexpr Color READY_FILL{255, 204, 0};
constexpr Color READY_HOVER{255, 220, 50};
constexpr Color CANCEL_HOVER{255, 100, 100};
constexpr Color BANNER_FILL{255, 235, 204};
constexpr Color BANNER_TEXT{160, 100, 0};
constexpr Color STORAGE_BANNER_FILL{255, 226, 230};
constexpr Color STORAGE_BANNER_TEXT{180, 30, 50};
constexpr const char* STORAGE_REFUSED_TEXT =
    "This browser will not store the game: what you change now is lost when the page closes.";

// In these two states the ready button turns into CANCEL. Any other string counts as idle,
// including one that is misspelt.
bool matchmaking_busy(const std::string& state) { return state == "searching" || state == "hosting"; }

// FNV-1a over an image's size and pixels.
uint64_t pixels_hash(SDL_Surface* img) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) {
        // Takes up to 8 bytes per step instead of one, so the result differs from a byte-by-byte
        // hash and depends on the machine's byte order. That is enough here, as keys are compared
        // only within the running program.
        h ^= v;
        h *= 1099511628211ull;
    };
    mix(static_cast<uint64_t>(img->w));
    mix(static_cast<uint64_t>(img->h));
    mix(img->format->format);
    // A surface that needs locking has valid pixels only between the lock and the unlock, so the
    // whole read has to stay inside the pair.
    if (SDL_MUSTLOCK(img)) SDL_LockSurface(img);
    // Only the bytes that hold pixels are hashed. A row may be padded up to its pitch, and changes
    // in that padding would force a rescale though the picture is the same.
    const int row_bytes = img->w * img->format->BytesPerPixel;
    for (int y = 0; y < img->h; ++y) {
        const auto* row = static_cast<const uint8_t*>(img->pixels) + static_cast<ptrdiff_t>(y) * img->pitch;
        int x = 0;
        // A row of 5 pixels at 4 bytes is 20 bytes long: two steps of 8 here, then 4 single bytes
        // in the loop below. The memcpy allows reading from an address that is not aligned for a
        // 64-bit value.
        for (; x + 8 <= row_bytes; x += 8) {
            uint64_t v;
            std::memcpy(&v, row + x, 8);
            mix(v);
        }
        for (; x < row_bytes; ++x) mix(row[x]);
    }
    if (SDL_MUSTLOCK(img)) SDL_UnlockSurface(img);
    return h;
}

// The showcase's scaled copy of one image. Scaling every frame would cost
// more than the rest of the menu together, so the copy is kept while the
// source's pixels stay the same (a new drawing changes them, whatever its address).
struct ScaledCopy {
    // The key and size describe what the image was made from, so they must change together with
    // it. A stale value would return the wrong copy or scale again on every call.
    uint64_t key = 0;
    int w = 0, h = 0;
    SurfacePtr image;

    // The source must not be null, since it is hashed before anything else. The returned pointer
    // still belongs to this object and is good until the next rescale. As long as no image is
    // held, each call tries to scale again.
    SDL_Surface* get(SDL_Surface* src, int want_w, int want_h) {
        const uint64_t k = pixels_hash(src);
        if (!image || k != key || want_w != w || want_h != h) {
            image = smooth_scale(src, want_w, want_h);
            key = k;
            w = want_w;
            h = want_h;
        }
        return image.get();
    }
};

// A tag without a branch leaves the panel empty, so a new mode needs one here to get a picture.
// The point cx, cy is the panel's centre.
void draw_illustration(SDL_Surface* s, std::string_view tag, long long tick, int cx, int cy) {
    const double t = static_cast<double>(tick);
    if (tag == "SOLO") {
        draw_stick_figure(s, cx, cy + 15, 60, t, 0, COL_NEAR_BLACK, 3);
    } else if (tag == "WORLD") {
        draw_stick_figure(s, cx - 35, cy + 15, 55, t, 0, COL_BLUE, 3);
        draw_stick_figure(s, cx + 35, cy + 15, 55, t, 0, COL_RED, 3);
    } else if (tag == "PRIVATE_PVP" || tag == "ONLINE_PVP") {
        draw_stick_figure(s, cx - 30, cy + 15, 55, t, 0, COL_NEAR_BLACK, 3);
        draw_stick_figure(s, cx + 30, cy + 15, 55, t, 0, COL_ORANGE, 3);
        draw_text(s, "VS", TextStyle{14, true}, COL_RED, cx - 8, cy - 10);
    } else if (tag == "COOP") {
        draw_stick_figure(s, cx - 30, cy + 15, 55, t, 0, COL_BLUE, 3);
        draw_stick_figure(s, cx + 30, cy + 15, 55, t, 0, COL_GREEN, 3);
        draw_text(s, "&", TextStyle{14, true}, COL_GREEN, cx - 5, cy - 10);
    }
}

void draw_mode_card(SDL_Surface* s, const GameMode& mode, long long tick) {
    const Rect card = menu_mode_card_rect();
    draw_rect(s, COL_WHITE, card, 0, 12);
    draw_drawn_rect(s, COL_NEAR_BLACK, card, 3, 12);
    draw_text(s, "GAME MODE", TextStyle{13, true}, COL_GRAY, card.left() + 20, card.top() + 20);
    draw_text(s, std::string(mode.name), TextStyle{20, true}, COL_NEAR_BLACK, card.left() + 20, card.top() + 42);
    // Lines are 20 apart from 90 down, and the picture panel begins at 200. The fifth line starts
    // at 170; a sixth would start at 190 and crowd the panel.
    const std::vector<std::string> lines = wrap_mode_desc(mode.desc);
    for (size_t k = 0; k < lines.size(); ++k) {
        draw_text(s, lines[k], TextStyle{13}, COL_DARK_GRAY, card.left() + 20, card.top() + 90 + 20 * static_cast<int>(k));
    }
    const Rect panel{card.left() + 20, card.top() + 200, card.w - 40, 200};
    draw_rect(s, PANEL_FILL, panel, 0, 8);
    draw_drawn_rect(s, COL_MID_GRAY, panel, 1, 8);
    draw_illustration(s, mode.tag, tick, panel.centerx(), panel.centery());
    draw_text(s, "Click card to change game mode", TextStyle{11, false, true}, COL_GRAY, card.centerx() - 78,
              card.bottom() - 24);
}

void draw_showcase(SDL_Surface* s, long long tick, int al, const std::string& pname, const MenuView& view) {
    const int px = SCREEN_W / 2 + 80, py = SCREEN_H / 2 + 10;
    const Rect pedestal{px - 130, py + 90, 260, 45};
    draw_ellipse(s, PEDESTAL_FILL, pedestal);
    draw_ellipse(s, COL_MID_GRAY, pedestal, 2);
    if (view.char_image) {
        static ScaledCopy scaled_char;  // frame-loop thread only
        if (SDL_Surface* img = scaled_char.get(view.char_image, 160, 160)) blit(s, img, px - 80, py - 60);
    } else {
        draw_stick_figure(s, px, py + 20, 130, static_cast<double>(tick), 0, COL_NEAR_BLACK, 4);
    }
    if (view.pet_image && al >= 30) {
        const int bob = num::trunc_int(std::sin(static_cast<double>(tick) * 0.08) * 8);
        static ScaledCopy scaled_pet;
        if (SDL_Surface* img = scaled_pet.get(view.pet_image, 70, 70)) blit(s, img, px + 90, py - 40 + bob);
    }
    const Rect plate{px - 100, py + 140, 200, 36};
    draw_rect(s, COL_WHITE, plate, 0, 6);
    draw_drawn_rect(s, COL_NEAR_BLACK, plate, 2, 6);
    // A long name is drawn smaller, then cut, to stay on its plate.
    const FittedText name = shrink_to_fit(pname, TextStyle{15, true}, plate.w - 16, 11);
    draw_text_centered(s, name.text, name.style, COL_NEAR_BLACK, plate.centerx(), plate.centery());
}

void draw_ready(SDL_Surface* s, const MenuView& view) {
    const Rect btn = menu_ready_rect();
    const bool hovered = btn.contains(view.mouse);
    const bool busy = matchmaking_busy(view.matchmaking_state);
    const Color fill = busy ? (hovered ? CANCEL_HOVER : COL_RED) : (hovered ? READY_HOVER : READY_FILL);
    draw_rect(s, fill, btn, 0, 10);
    draw_drawn_rect(s, COL_NEAR_BLACK, btn, 3, 10);
    draw_text_centered(s, busy ? "CANCEL" : "READY", TextStyle{24, true}, busy ? COL_WHITE : COL_NEAR_BLACK,
                       btn.centerx(), btn.centery());
    const std::string line = matchmaking_line(view.matchmaking_state, view.host_code, view.matchmaking_unreachable);
    if (!line.empty()) {
        const Color colour = view.matchmaking_state == "searching" ? COL_CYAN
                             : view.matchmaking_state == "hosting" ? COL_GREEN
                                                                   : COL_RED;
        draw_text(s, line, TextStyle{13, true}, colour, btn.left(), btn.top() - 25);
    }
}

void draw_update_banner(SDL_Surface* s, const std::string& version) {
    const Rect banner = menu_update_banner_rect();
    draw_rect(s, BANNER_FILL, banner);
    draw_line(s, COL_GOLD, Vec2{0.0, double(banner.top())}, Vec2{double(banner.right()), double(banner.top())}, 2);
    const std::string text = " A new update (" + version + ") is available! Click here to download.";
    const TextStyle style{13, true};
    const Point size = text_size(text, style);
    draw_text(s, text, style, BANNER_TEXT, SCREEN_W / 2 - size.x / 2, banner.top() + 11);
}

// Where the update banner goes (the page has no update check): the browser
// would not keep the game's data, and the player must know before closing.
void draw_storage_banner(SDL_Surface* s) {
    const Rect banner = menu_update_banner_rect();
    draw_rect(s, STORAGE_BANNER_FILL, banner);
    draw_line(s, COL_RED, Vec2{0.0, double(banner.top())}, Vec2{double(banner.right()), double(banner.top())}, 2);
    const FittedText line = shrink_to_fit(STORAGE_REFUSED_TEXT, TextStyle{13, true}, banner.w - 20);
    const Point size = text_size(line.text, line.style);
    draw_text(s, line.text, line.style, STORAGE_BANNER_TEXT, SCREEN_W / 2 - size.x / 2,
              banner.top() + (banner.h - size.y) / 2);
}

}  // namespace

Rect menu_mode_card_rect() { return Rect{60, 110, 270, 480}; }

Rect menu_ready_rect() { return Rect{SCREEN_W - 300, SCREEN_H - 125, 240, 65}; }

// The ready button ends at SCREEN_H - 125 + 65 = SCREEN_H - 60, which leaves 20 pixels above this
// strip, so the two click areas do not overlap.
Rect menu_update_banner_rect() { return Rect{0, SCREEN_H - 40, SCREEN_W, 40}; }

std::vector<std::string> wrap_mode_desc(std::string_view desc) {
    std::vector<std::string> lines;
    std::string line;
    for (const std::string& word : screen_text::split_spaces(desc)) {
        // The leading space counts as well, so the first line holds up to 26 visible characters
        // and later ones up to 27. A longer word is not split and gets a line to itself.
        if (screen_text::length(line + " " + word) < 28) {
            line += " " + word;  // the first line therefore starts with a space, trimmed on output
        } else {
            lines.push_back(screen_text::trim(line));
            line = word;
        }
    }
    // The loop stores a line only when the next word does not fit, so the final one is added here.
    // An empty description gives no lines.
    const std::string last = screen_text::trim(line);
    if (!last.empty()) lines.push_back(last);
    return lines;
}

std::string matchmaking_line(const std::string& state, const std::optional<std::string>& host_code,
                             bool unreachable) {
    if (state == "searching") return "SEARCHING FOR MATCH...";
    if (state == "hosting") return "HOSTING... CODE: " + host_code.value_or("...");
    return unreachable ? "CANNOT REACH MATCHMAKING" : "";
}

MenuHits draw_menu(SDL_Surface* surface, long long tick, int al, const std::string& pname, const MenuView& view) {
    MenuHits hits{menu_mode_card_rect(), menu_ready_rect(), std::nullopt};
    if (view.update_available) hits.update_banner = menu_update_banner_rect();
    if (!surface) return hits;
    draw_rect(surface, COL_OFF_WHITE, Rect{0, 0, SCREEN_W, SCREEN_H});
    draw_top_nav(surface, TAB_PLAY, tick, pname, al, view.mouse);
    const int n = static_cast<int>(GAME_MODES.size());
    const int mode = ((view.selected_mode % n) + n) % n;  // a stray index still shows a real mode
    draw_mode_card(surface, GAME_MODES[static_cast<size_t>(mode)], tick);
    draw_showcase(surface, tick, al, pname, view);
    draw_ready(surface, view);
    if (view.update_available) {
        draw_update_banner(surface, view.latest_version);
    } else if (view.storage_refused) {
        draw_storage_banner(surface);
    }
    return hits;
}
