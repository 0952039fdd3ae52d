// Shared pieces of the preset tests: a database with the built-in presets and
// one profile, typing and clicking into the studio, and picture checks.
#pragma once

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "platform/surface.h"
#include "storage/art_slots.h"
#include "storage/sprite_codec.h"
#include "studio/builtin_presets.h"
#include "studio/drawing_canvas.h"
#include "studio_test_util.h"

namespace studio_test {

// A database file in a fresh temporary folder with the built-in presets and one profile.
// What the frame loop shares with a studio: the AI tries left, the queue the
// AI worker's end is put on, and the count of generations still running.
struct StudioSession {
    int tries = 3;
    std::shared_ptr<ActionQueue> answers = std::make_shared<ActionQueue>();
    std::shared_ptr<std::atomic<int>> loading = std::make_shared<std::atomic<int>>(0);
    StudioLink link() {
        StudioLink l;
        l.ai_preset_tries = &tries;
        l.ai = AiPresetLink{answers, loading};
        return l;
    }
};

struct PresetDb {
    TempDir dir;
    DbLocations where = test_locations(dir, false);
    std::unique_ptr<ProfileDB> db = std::make_unique<ProfileDB>(where, populate_builtin_presets);
    int pid = db->create_profile("Ann").value_or(-1);

    std::string q(const std::string& sql) const { return query_file(where.DB_PATH, sql); }
    int builtin_id(const std::string& name) const {
        return std::stoi(q("SELECT id FROM presets WHERE is_builtin = 1 AND name = '" + name + "'"));
    }
};

inline SDL_Event text_input(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    return e;
}

inline void click_at(DrawingCanvas& c, Point p) {
    c.handle_event(mouse_down(p.x, p.y));
    c.handle_event(mouse_up(p.x, p.y));
}

// Draws one frame so the overlay's rows exist, then clicks list row i.
inline void click_row(DrawingCanvas& c, int i, long long tick = 0) {
    SurfacePtr s = make_surface(1280, 720);
    c.draw(s.get(), tick, "Ann", c.model().ap_lv(), Point{0, 0});
    click_at(c, center(PresetOverlay::row_rect(i)));
}

inline void open_load_list(DrawingCanvas& c) {
    ASSERT_TRUE(c.layout().load_preset);
    click_at(c, center(*c.layout().load_preset));
    ASSERT_TRUE(c.preset_overlay().is_open());
    ASSERT_FALSE(c.preset_overlay().save_mode());
}

// The stored drawing of a slot, decoded.
inline SurfacePtr stored_art(const PresetDb& d, int slot) {
    return b64_to_surface(d.q("SELECT art_data FROM drawn_art WHERE profile_id = " + std::to_string(d.pid) +
                              " AND art_type = '" + std::string(ART_SLOT_NAMES[static_cast<size_t>(slot)]) + "'"));
}

// A square picture of one colour as base64 PNG text.
inline std::string solid_png_b64(int w, int h, Color c) {
    SurfacePtr s = make_filled_surface(w, h, c);
    return surface_to_b64(s.get()).value_or("");
}

}  // namespace studio_test
