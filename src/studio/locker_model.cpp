/*
 * Keeps six square pictures and the script map in memory and applies painting, undo, import and
 * export to them. Surfaces are created once in the constructor and afterwards only their pixels
 * change, so borrowed pointers stay usable as long as the model lives. Most changes go through
 * begin_change, which must run before the first pixel is written, and close_undo_step, which hands
 * the finished pixels to that slot's history. A brush or eraser stroke holds the step open across
 * many move_to calls, while whole-picture changes close any running step first and then record
 * their own.
 */
#include "studio/locker_model.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "combat/progression.h"
#include "combat/tuning.h"
#include "platform/log_line.h"
#include "storage/art_slots.h"
#include "storage/sprite_codec.h"
#include "studio/script_editor.h"

namespace {

// Painting writes pixels outright (no blending), so the eraser can write
// transparency and a stroke over another colour leaves no mixed edge.

// Every pixel whose distance from c is at most r.
void stamp_disc(SDL_Surface* s, Point c, int r, uint32_t px) {
    const int rr = r * r;
    for (int dy = -r; dy <= r; ++dy) {
        const int y = c.y + dy;
        if (y < 0 || y >= s->h) continue;
        // Half the width of the disc on this row, by Pythagoras. With r = 6 and dy = 4, 36 - 16 =
        // 20, whose root 4.47 floors to 4, so the row paints 9 pixels from c.x - 4 to c.x + 4, cut
        // at the picture's edges.
        const int half = static_cast<int>(std::floor(std::sqrt(static_cast<double>(rr - dy * dy))));
        const int x0 = std::max(0, c.x - half), x1 = std::min(s->w - 1, c.x + half);
        uint32_t* row = pixel_row(s, y);
        for (int x = x0; x <= x1; ++x) row[x] = px;
    }
}

// Every pixel whose distance from the segment a-b is at most r: a line 2r wide.
void stamp_segment(SDL_Surface* s, Point a, Point b, int r, uint32_t px) {
    // The bounding box of the line grown by r and cut to the surface, so the loops below need no
    // bounds checks of their own.
    const int bx0 = std::max(0, std::min(a.x, b.x) - r), bx1 = std::min(s->w - 1, std::max(a.x, b.x) + r);
    const int by0 = std::max(0, std::min(a.y, b.y) - r), by1 = std::min(s->h - 1, std::max(a.y, b.y) + r);
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    const double rr = static_cast<double>(r) * r;
    for (int y = by0; y <= by1; ++y) {
        uint32_t* row = pixel_row(s, y);
        for (int x = bx0; x <= bx1; ++x) {
            // t is the place of the nearest point on the segment, 0 at a and 1 at b. For a =
            // (0,0), b = (10,0) and pixel (13,0) it comes to 1.3 and is clamped to 1, so the
            // distance is measured from b and is 3. A segment of no length would divide by zero,
            // hence t = 0.
            const double t = len2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
            const double ex = a.x + t * dx - x, ey = a.y + t * dy - y;
            if (ex * ex + ey * ey <= rr) row[x] = px;
        }
    }
}

// Clears `dst` and draws `src` over it, scaled smoothly to `dst`'s side.
void replace_pixels(SDL_Surface* dst, SDL_Surface* src) {
    // Blitting blends, so without this clear the old drawing would show through the transparent
    // parts of the new one.
    fill(dst, Color(0, 0, 0, 0));
    if (src->w == dst->w && src->h == dst->h) {
        blit(dst, src, 0, 0);  // over a transparent picture this is an exact copy
        return;
    }
    SurfacePtr scaled = smooth_scale(src, dst->w, dst->h);
    if (scaled) blit(dst, scaled.get(), 0, 0);
}

// Only slots 0 and 1 take their side from the level. The histories and the surfaces both get their
// sizes from here, which keeps the undo budget in step with the real pictures.
int side_at_level(int ap_lv, int slot) {
    switch (slot) {
        case 0: return get_char_sz(ap_lv);
        case 1: return get_proj_sz(ap_lv);
        case 2: return CANVAS_SUPER;
        case 3: return CANVAS_HYPER;
        default: return 80;
    }
}

std::array<UndoHistory, LockerModel::NUM_SLOTS> make_histories(int ap_lv) {
    auto h = [ap_lv](int slot) {
        const size_t side = static_cast<size_t>(side_at_level(ap_lv, slot));
        // The budget is in bytes, at 4 per pixel. An 80-pixel slot gets 32 * 80 * 80 * 4 =
        // 819,200.
        return UndoHistory(LockerModel::UNDO_MAX_STEPS, LockerModel::UNDO_MAX_PICTURES * side * side * 4);
    };
    return {h(0), h(1), h(2), h(3), h(4), h(5)};
}

}  // namespace

LockerModel::LockerModel(int ap_lv)
    : ap_lv_(ap_lv),
      histories_(make_histories(ap_lv)),
      colors_(get_colors(ap_lv)),
      max_brush_(get_max_brush(ap_lv)),
      scripts_(empty_script_map()) {
    for (int i = 0; i < NUM_SLOTS; ++i) {
        const int side = slot_side(i);
        surfaces_[static_cast<size_t>(i)] = make_surface(side, side);
    }
}

int LockerModel::unlock_level(int tab) {
    switch (tab) {
        case 2: return AP_LEVEL_SUPER_ART;
        case 3: return AP_LEVEL_HYPER;
        case 4:
        case 5:
        case 6: return AP_LEVEL_ACCESSORY_PET_SCRIPTS;  // Accessory, Pet and the Scripts tab
        default: return 1;
    }
}

int LockerModel::slot_side(int slot) const { return side_at_level(ap_lv_, slot); }

// ---- Pictures ----

SDL_Surface* LockerModel::picture(int slot) {
    return slot >= 0 && slot < NUM_SLOTS ? surfaces_[static_cast<size_t>(slot)].get() : nullptr;
}

const SDL_Surface* LockerModel::picture(int slot) const {
    return slot >= 0 && slot < NUM_SLOTS ? surfaces_[static_cast<size_t>(slot)].get() : nullptr;
}

// The pointers are borrowed; surfaces_ keeps ownership, so callers may paint on them but must not
// free them.
std::map<int, SDL_Surface*> LockerModel::pictures() {
    std::map<int, SDL_Surface*> all;
    for (int i = 0; i < NUM_SLOTS; ++i) all[i] = surfaces_[static_cast<size_t>(i)].get();
    return all;
}

void LockerModel::load_picture(int slot, SDL_Surface* picture) {
    if (slot < 0 || slot >= NUM_SLOTS || !picture) return;
    replace_pixels(surfaces_[static_cast<size_t>(slot)].get(), picture);
}

void LockerModel::set_picture(int slot, SDL_Surface* picture) {
    if (slot < 0 || slot >= NUM_SLOTS || !picture) return;
    // Ends a stroke still in progress, so that it and the replacement can be undone separately.
    close_undo_step();
    begin_change(slot);
    replace_pixels(surfaces_[static_cast<size_t>(slot)].get(), picture);
    close_undo_step();
}

void LockerModel::repaint_pictures(const std::function<void(const std::map<int, SDL_Surface*>&)>& paint) {
    // open_slot_ can track just one picture, so this method drives all six histories directly. An
    // open step has to be committed first, or its history would be begun twice. For the same
    // reason `paint` should draw on the surfaces it is given and not call back into methods such
    // as set_picture.
    close_undo_step();
    for (int i = 0; i < NUM_SLOTS; ++i) histories_[static_cast<size_t>(i)].begin(surfaces_[static_cast<size_t>(i)].get());
    paint(pictures());
    for (int i = 0; i < NUM_SLOTS; ++i) histories_[static_cast<size_t>(i)].commit(surfaces_[static_cast<size_t>(i)].get());
}

// Repeated calls for the same slot do nothing, which is how all samples of a stroke end up in one
// step. The slot must already be known to lie in 0-5.
void LockerModel::begin_change(int slot) {
    if (open_slot_ && *open_slot_ != slot) close_undo_step();
    if (open_slot_) return;
    histories_[static_cast<size_t>(slot)].begin(surfaces_[static_cast<size_t>(slot)].get());
    open_slot_ = slot;
}

void LockerModel::close_undo_step() {
    if (!open_slot_) return;
    const size_t s = static_cast<size_t>(*open_slot_);
    histories_[s].commit(surfaces_[s].get());
    open_slot_.reset();
}

bool LockerModel::undo(int slot) {
    SDL_Surface* pic = picture(slot);
    if (!pic) return false;
    // Commits a half-finished stroke first, so that stroke is what gets undone. If the button is
    // still down, the next painted sample opens a new step.
    close_undo_step();
    return histories_[static_cast<size_t>(slot)].undo(pic);
}

bool LockerModel::redo(int slot) {
    SDL_Surface* pic = picture(slot);
    if (!pic) return false;
    close_undo_step();
    return histories_[static_cast<size_t>(slot)].redo(pic);
}

// ---- Painting ----

void LockerModel::set_color(int index) {
    if (index >= 0 && index < static_cast<int>(colors_.size())) color_idx_ = index;
}

// std::clamp needs max_brush_ to be at least 2. From radius 6, an amount of -10 gives -4 and ends
// at 2.
void LockerModel::change_brush_size(int amount) { brush_size_ = std::clamp(brush_size_ + amount, 2, max_brush_); }

bool LockerModel::inside(int slot, Point at) const {
    const SDL_Surface* pic = picture(slot);
    return pic && at.x >= 0 && at.y >= 0 && at.x < pic->w && at.y < pic->h;
}

uint32_t LockerModel::paint_pixel(const SDL_Surface* pic) const {
    const Color c = colors_[static_cast<size_t>(color_idx_)];
    // Alpha is forced to 255, so paint is opaque whatever alpha the palette entry carries.
    return SDL_MapRGBA(pic->format, c.r, c.g, c.b, 255);
}

void LockerModel::press_brush(int slot, Point at) {
    if (!inside(slot, at)) return;
    SDL_Surface* pic = picture(slot);
    drawing_ = true;
    last_ = at;
    begin_change(slot);
    stamp_disc(pic, at, brush_size_, paint_pixel(pic));
}

// No undo step opens here because no pixel changes yet; move_to opens it on the first erased disc.
// A press and release without movement therefore leaves nothing to undo.
void LockerModel::press_eraser(int slot, Point at) {
    if (!inside(slot, at)) return;
    erasing_ = true;
    last_ = at;
}

void LockerModel::move_to(int slot, Point at) {
    if (!drawing_ && !erasing_) return;
    if (!inside(slot, at)) {
        // Forgetting the last point stops a line being drawn straight across the picture when the
        // pointer comes back in elsewhere. The brush's first sample after returning only records
        // its position.
        last_.reset();
        return;
    }
    SDL_Surface* pic = picture(slot);
    if (erasing_) {
        begin_change(slot);
        stamp_disc(pic, at, brush_size_, 0);
    } else if (last_ && inside(slot, *last_)) {
        begin_change(slot);
        const uint32_t px = paint_pixel(pic);
        stamp_segment(pic, *last_, at, brush_size_, px);
        stamp_disc(pic, at, brush_size_, px);
    }
    last_ = at;
}

void LockerModel::release_brush() {
    drawing_ = false;
    last_.reset();
    // While the eraser is still held the step stays open, so overlapping strokes on one picture
    // become a single undo step.
    if (!erasing_) close_undo_step();
}

void LockerModel::release_eraser() {
    erasing_ = false;
    // Both tools share last_, so a brush still held starts afresh: its next sample sets the point
    // and the one after it paints.
    last_.reset();
    if (!drawing_) close_undo_step();
}

void LockerModel::end_strokes() {
    drawing_ = erasing_ = false;
    last_.reset();
    close_undo_step();
}

void LockerModel::clear(int slot) {
    SDL_Surface* pic = picture(slot);
    if (!pic) return;
    close_undo_step();
    begin_change(slot);
    fill(pic, Color(0, 0, 0, 0));
    close_undo_step();
}

// ---- Scripts ----

void LockerModel::set_script(const std::string& trigger, const std::string& block) {
    if (is_script_trigger(trigger)) scripts_[trigger] = block;
}

void LockerModel::set_scripts(const ActiveScripts& scripts) {
    for (const auto& [trigger, block] : scripts) set_script(trigger, block);
}

// ---- Leaving the studio ----

SurfacePtr LockerModel::match_size(int slot, int side) const {
    // Locked slots are held back only here. The bundle from get_sprites_b64 includes them.
    if (!slot_unlocked(slot)) return nullptr;
    return smooth_scale(surfaces_[static_cast<size_t>(slot)].get(), side, side);
}

SurfacePtr LockerModel::get_char() const { return match_size(0, DRAW_SPRITE_SIZE); }
SurfacePtr LockerModel::get_proj() const { return match_size(1, DRAW_PROJ_SIZE); }
SurfacePtr LockerModel::get_super() const { return match_size(2, DRAW_SUPER_SIZE); }
SurfacePtr LockerModel::get_hyper() const { return match_size(3, DRAW_HYPER_SIZE); }
SurfacePtr LockerModel::get_accessory() const { return match_size(4, DRAW_ACCESSORY_SIZE); }
SurfacePtr LockerModel::get_pet() const { return match_size(5, DRAW_PET_SIZE); }

nlohmann::json LockerModel::get_sprites_b64() const {
    nlohmann::json bundle = nlohmann::json::object();
    for (int i = 0; i < NUM_SLOTS; ++i) {
        const std::string name(ART_SLOT_NAMES[static_cast<size_t>(i)]);
        if (auto text = surface_to_b64(surfaces_[static_cast<size_t>(i)].get())) {
            bundle[name] = std::move(*text);
        } else {
            // The slot's key is then missing from the bundle, and take_bundle on the receiving
            // side leaves that picture as it was.
            log_game_line("Could not encode the " + name + " drawing for sending");
        }
    }
    nlohmann::json scripts = nlohmann::json::object();
    for (const auto& [trigger, block] : scripts_) scripts[trigger] = block;
    bundle["scripts"] = std::move(scripts);
    return bundle;
}

void LockerModel::take_bundle(const nlohmann::json& bundle) {
    if (!bundle.is_object()) return;
    for (int i = 0; i < NUM_SLOTS; ++i) {
        auto it = bundle.find(std::string(ART_SLOT_NAMES[static_cast<size_t>(i)]));
        // The type check must come before get_ref, which throws when the value is not a string.
        if (it == bundle.end() || !it->is_string()) continue;
        SurfacePtr picture = b64_to_surface(it->get_ref<const std::string&>());
        // set_picture copies the pixels, so the decoded surface can be freed at the end of each
        // pass. Every replaced picture gets a step in its own slot's history.
        if (picture) set_picture(i, picture.get());
    }
    if (auto it = bundle.find("scripts"); it != bundle.end()) copy_script_entries(scripts_, *it);
}

void LockerModel::apply_preset(const PresetData& data) {
    for (int i = 0; i < NUM_SLOTS; ++i) {
        auto it = data.images.find(std::string(ART_SLOT_NAMES[static_cast<size_t>(i)]));
        if (it == data.images.end()) continue;
        SurfacePtr picture = b64_to_surface(it->second);
        if (picture) set_picture(i, picture.get());  // a picture that does not decode is skipped
    }
    // A preset without scripts leaves the current ones in place. One with scripts overwrites only
    // the triggers it names.
    if (!data.scripts) return;
    for (const auto& [trigger, block] : *data.scripts) set_script(trigger, block);
}
