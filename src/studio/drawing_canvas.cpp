#include "studio/drawing_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "combat/marketplace.h"
#include "combat/progression.h"
#include "combat/tuning.h"
#include "platform/fonts.h"
#include "platform/program_values.h"
#include "platform/settings.h"
#include "render/palette.h"
#include "render/top_nav.h"
#include "storage/art_slots.h"
#include "storage/profile_db.h"
#include "storage/sprite_codec.h"
#include "studio/procedural_preset.h"
#include "studio/script_editor.h"
#include "studio/studio_screen.h"
#include "platform/log_line.h"

namespace {

// Painting writes pixels outright (no blending), so the eraser can write
// transparency and a stroke over another colour leaves no mixed edge.

// Every pixel whose distance from c is at most r.
void stamp_disc(SDL_Surface* s, Point c, int r, uint32_t px) {
    const int rr = r * r;
    for (int dy = -r; dy <= r; ++dy) {
        const int y = c.y + dy;
        if (y < 0 || y >= s->h) continue;
        const int half = static_cast<int>(std::floor(std::sqrt(static_cast<double>(rr - dy * dy))));
        const int x0 = std::max(0, c.x - half), x1 = std::min(s->w - 1, c.x + half);
        uint32_t* row = pixel_row(s, y);
        for (int x = x0; x <= x1; ++x) row[x] = px;
    }
}

// Every pixel whose distance from the segment a-b is at most r: a line 2r wide.
void stamp_segment(SDL_Surface* s, Point a, Point b, int r, uint32_t px) {
    const int bx0 = std::max(0, std::min(a.x, b.x) - r), bx1 = std::min(s->w - 1, std::max(a.x, b.x) + r);
    const int by0 = std::max(0, std::min(a.y, b.y) - r), by1 = std::min(s->h - 1, std::max(a.y, b.y) + r);
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    const double rr = static_cast<double>(r) * r;
    for (int y = by0; y <= by1; ++y) {
        uint32_t* row = pixel_row(s, y);
        for (int x = bx0; x <= bx1; ++x) {
            const double t = len2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
            const double ex = a.x + t * dx - x, ey = a.y + t * dy - y;
            if (ex * ex + ey * ey <= rr) row[x] = px;
        }
    }
}

bool is_blank(const SDL_Surface* s) {
    for (int y = 0; y < s->h; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch);
        for (int x = 0; x < s->w; ++x) {
            if (row[x] >> 24) return false;
        }
    }
    return true;
}

std::array<UndoHistory, DrawingCanvas::NUM_SLOTS> make_histories(int ap_lv) {
    auto h = [](int side) {
        return UndoHistory(DrawingCanvas::UNDO_MAX_STEPS,
                           DrawingCanvas::UNDO_MAX_PICTURES * static_cast<size_t>(side) * side * 4);
    };
    return {h(get_char_sz(ap_lv)), h(get_proj_sz(ap_lv)), h(CANVAS_SUPER), h(CANVAS_HYPER), h(80), h(80)};
}

}  // namespace

DrawingCanvas::DrawingCanvas(int ap_lv_, ProfileDB* db_, std::optional<int> pid_, StudioLink link)
    : ap_lv(ap_lv_),
      db(db_),
      pid(pid_),
      colors(get_colors(ap_lv_)),
      max_brush(get_max_brush(ap_lv_)),
      fight_btn(0, 0, 160, 50, "FIGHT!", COL_GREEN, Color(60, 220, 110), COL_WHITE, Color(40, 170, 70), 22),
      trade_btn(0, 0, 160, 50, " TRADE", COL_BLUE, Color(100, 150, 255), COL_WHITE, Color(40, 100, 200), 22),
      active_scripts(empty_script_map()),
      link_(std::move(link)),
      histories_(make_histories(ap_lv_)),
      life_(std::make_shared<DrawingCanvas*>(this)) {
    for (int i = 0; i < NUM_SLOTS; ++i) {
        const int side = slot_side(i);
        surfaces[static_cast<size_t>(i)] = make_surface(side, side);
    }
    for (int t = 0; t < static_cast<int>(TAB_NAMES.size()); ++t) tab_unlocked[static_cast<size_t>(t)] = ap_lv >= unlock_level(t);

    if (has_store()) {
        for (int i = 0; i < NUM_SLOTS; ++i) {
            const std::string name(ART_SLOT_NAMES[static_cast<size_t>(i)]);
            RowRead<SurfacePtr> saved = db->read_art(*pid, name);
            if (saved.row && *saved.row) {
                _replace_pixels(surfaces[static_cast<size_t>(i)].get(), saved.row->get());
            } else {
                // A stored picture that does not decode, or a failed read, is
                // never overwritten by a blank slot.
                unread_art_[static_cast<size_t>(i)] = saved.failed || saved.row.has_value();
            }
        }
        unread_scripts_ = load_stored_scripts(*db, *pid, active_scripts) == StoredScripts::read_failed;
    }
    _layout();
}

DrawingCanvas::~DrawingCanvas() = default;

int DrawingCanvas::unlock_level(int tab) {
    switch (tab) {
        case 2: return AP_LEVEL_SUPER_ART;
        case 3: return AP_LEVEL_HYPER;
        case 4:
        case 5:
        case TAB_SCRIPTS: return AP_LEVEL_ACCESSORY_PET_SCRIPTS;
        default: return 1;
    }
}

int DrawingCanvas::slot_side(int slot) const {
    switch (slot) {
        case 0: return get_char_sz(ap_lv);
        case 1: return get_proj_sz(ap_lv);
        case 2: return CANVAS_SUPER;
        case 3: return CANVAS_HYPER;
        default: return 80;
    }
}

SDL_Surface* DrawingCanvas::active_surface() const {
    return active_tab >= 0 && active_tab < NUM_SLOTS ? surfaces[static_cast<size_t>(active_tab)].get() : nullptr;
}

Rect DrawingCanvas::_get_rect() const {
    SDL_Surface* s = active_surface();
    return studio_frame(s ? s->w : 200);
}

Point DrawingCanvas::_s2c(int sx, int sy) const {
    const Rect f = _get_rect();
    return Point{sx - f.x, sy - f.y};
}

// ---- Layout ----

void DrawingCanvas::_layout() {
    const Rect f = _get_rect();
    tab_buttons.clear();
    for (int i = 0; i < static_cast<int>(TAB_NAMES.size()); ++i) {
        const Rect r = studio_tab_rect(f, i);
        const std::string label(TAB_NAMES[static_cast<size_t>(i)]);
        if (i == active_tab) {
            tab_buttons.emplace_back(r.x, r.y, r.w, r.h, label, COL_BLUE, COL_BLUE, COL_WHITE, COL_BLUE, 12);
        } else if (tab_unlocked[static_cast<size_t>(i)]) {
            tab_buttons.emplace_back(r.x, r.y, r.w, r.h, label, COL_WHITE, COL_LIGHT_GRAY, COL_NEAR_BLACK, COL_MID_GRAY, 12);
        } else {
            tab_buttons.emplace_back(r.x, r.y, r.w, r.h, " " + label + " (AP " + std::to_string(unlock_level(i)) + ")",
                                     COL_LIGHT_GRAY, COL_LIGHT_GRAY, COL_GRAY, COL_LIGHT_GRAY, 10);
        }
    }
    fight_btn.rect = fight_button_rect();
    trade_btn.rect = trade_button_rect();
    if (active_tab < NUM_SLOTS) {
        const PictureColumn col = picture_column(f, static_cast<int>(colors.size()));
        swatch_rects = col.swatches;
        _save_preset_btn = col.save_preset;
        _load_preset_btn = col.load_preset;
    } else if (active_tab == TAB_SCRIPTS) {
        script_btn_rects.clear();
        for (int i = 0; i < static_cast<int>(SCRIPT_TRIGGERS.size()); ++i) {
            script_btn_rects[std::string(SCRIPT_TRIGGERS[static_cast<size_t>(i)])] = script_action_rect(f.x, f.y, i);
        }
    } else if (active_tab == TAB_ITEMS && has_store()) {
        item_btn_rects.clear();
        for (size_t i = 0; i < MARKETPLACE_ITEMS.size(); ++i) {
            item_btn_rects[std::string(MARKETPLACE_ITEMS[i].id)] = item_button_rect(f, static_cast<int>(i));
        }
    }
}

void DrawingCanvas::_set_active_tab(int tab) {
    _end_change();
    active_tab = tab;
    _layout();
}

// ---- Drawing ----

void DrawingCanvas::draw(SDL_Surface* surface, long long tick, const std::string& pname, int al, Point mouse,
                         const StudioView& view) {
    const int w = SCREEN_W, h = SCREEN_H;
    _layout();
    fill(surface, COL_OFF_WHITE);
    draw_top_nav(surface, TAB_LOCKER, tick, pname, al, mouse);

    const std::string title = view.title_override.value_or("Draw Your Fighter!");
    const TextStyle title_style{24, true};
    draw_text(surface, title, title_style, COL_NEAR_BLACK, w / 2 - text_size(title, title_style).x / 2 - 50, 72);
    draw_text(surface, "LMB draw | RMB erase | Scroll brush | C clear", TextStyle{13}, COL_GRAY, w / 2 - 200, 106);
    draw_text(surface, "Art Pass Lv " + std::to_string(ap_lv), TextStyle{13}, COL_GOLD, w - 120, 76);

    for (Button& b : tab_buttons) b.draw(surface);

    const Rect f = _get_rect();
    if (active_tab == TAB_SCRIPTS) {
        script_btn_rects = draw_script_editor(surface, f.x, f.y, active_scripts);
    } else if (active_tab == TAB_ITEMS) {
        if (has_store()) item_btn_rects = draw_items_panel(surface, f, view.owned_items, view.equipped_items);
    } else {
        const PictureColumn col = picture_column(f, static_cast<int>(colors.size()));
        draw_picture_editor(surface, f, active_surface(), TAB_NAMES[static_cast<size_t>(active_tab)], col, colors,
                            color_idx, brush_size, _preview());
    }

    fight_btn.check_hover(mouse);
    fight_btn.draw(surface);

    trade_shown_ = view.has_peer;
    if (view.has_peer) {
        trade_btn.check_hover(mouse);
        trade_btn.draw(surface);
        const Rect& t = trade_btn.rect;
        const TextStyle note{12, true};
        if (trade_offered) draw_text(surface, "Sent Offer", note, COL_GREEN, t.centerx() - 30, t.bottom() + 4);
        if (view.opponent_offered) draw_text(surface, "Opponent Offered!", note, COL_GOLD, t.centerx() - 50, t.y - 18);
    }

    if (preset_msg_timer > 0) {
        --preset_msg_timer;
        draw_studio_message(surface, preset_msg, COL_GREEN, 110);
    }
    if (locker_error_timer > 0) {
        --locker_error_timer;
        draw_studio_message(surface, locker_error_msg, Color(230, 60, 80), h - 100);
    }
    preset_overlay._draw_preset_overlay(surface, tick, ai_generations_running());
}

void DrawingCanvas::show_message(const std::string& text, int frames) {
    preset_msg = text;
    preset_msg_timer = frames;
}

SDL_Surface* DrawingCanvas::_preview() {
    // While a stroke goes on the preview follows a few times a second; when it
    // ends the next frame shows the finished picture.
    ++preview_age_;
    if (preview_ && (drawing || erasing) && preview_age_ < PREVIEW_STROKE_FRAMES) return preview_.get();
    SDL_Surface* c = surfaces[0].get();
    const size_t n = static_cast<size_t>(c->w) * c->h;
    bool same = preview_ && preview_key_.size() == n;
    for (int y = 0; same && y < c->h; ++y) {
        same = std::memcmp(&preview_key_[static_cast<size_t>(y) * c->w], pixel_row(c, y), static_cast<size_t>(c->w) * 4) == 0;
    }
    if (!same) {
        preview_ = get_char();
        preview_age_ = 0;
        preview_key_.resize(n);
        for (int y = 0; y < c->h; ++y) std::memcpy(&preview_key_[static_cast<size_t>(y) * c->w], pixel_row(c, y), static_cast<size_t>(c->w) * 4);
    }
    return preview_.get();
}

// ---- Events ----

StudioResult DrawingCanvas::handle_event(const SDL_Event& e) {
    const bool picture_tab = active_tab >= 0 && active_tab < NUM_SLOTS;

    if (preset_overlay.show_preset_overlay) {
        // A stroke that was going on ends here: its release goes to the overlay.
        if (drawing || erasing) {
            drawing = erasing = false;
            last_pos.reset();
            _end_change();
        }
        preset_overlay._handle_preset_event(*this, e);
        return {};
    }

    if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT) {
        const Point pos{e.button.x, e.button.y};
        if (picture_tab) {
            if (_save_preset_btn && _save_preset_btn->contains(pos)) {
                preset_overlay.open_save(*this);
                return {StudioAction::save_preset, {}};
            }
            if (_load_preset_btn && _load_preset_btn->contains(pos)) {
                preset_overlay.open_load(*this);
                return {StudioAction::load_preset, {}};
            }
        }
        if (trade_shown_ && trade_btn.is_clicked(pos)) {
            trade_offered = !trade_offered;
            return {trade_offered ? StudioAction::trade_offer : StudioAction::trade_cancel, {}};
        }
        if (!picture_tab) {
            if (fight_btn.is_clicked(pos)) return {StudioAction::fight, {}};
            for (size_t i = 0; i < tab_buttons.size(); ++i) {
                if (tab_unlocked[i] && tab_buttons[i].is_clicked(pos)) {
                    _set_active_tab(static_cast<int>(i));
                    return {};
                }
            }
            if (active_tab == TAB_SCRIPTS) {
                for (const auto& [trigger, rect] : script_btn_rects) {
                    if (!rect.contains(pos)) continue;
                    auto it = active_scripts.find(trigger);
                    active_scripts[trigger] = next_script_block(trigger, it == active_scripts.end() ? BLOCK_NONE : it->second);
                    return {};
                }
            } else if (active_tab == TAB_ITEMS) {
                return _click_items(pos);
            }
            return {};
        }
        for (size_t i = 0; i < tab_buttons.size(); ++i) {
            if (tab_unlocked[i] && tab_buttons[i].is_clicked(pos)) {
                drawing = false;
                last_pos.reset();
                _set_active_tab(static_cast<int>(i));
                return {};
            }
        }
        for (size_t i = 0; i < swatch_rects.size() && i < colors.size(); ++i) {
            if (swatch_rects[i].contains(pos)) {
                color_idx = static_cast<int>(i);
                return {};
            }
        }
        if (fight_btn.is_clicked(pos)) return {StudioAction::fight, {}};
        if (_get_rect().contains(pos)) _brush_press(pos);
        return {};
    }

    // A release ends its stroke on every tab, so a button let go on the
    // Scripts or Items tab cannot leave the eraser running on the next picture.
    if (e.type == SDL_MOUSEBUTTONUP) {
        _release(e.button.button);
        return {};
    }
    if (!picture_tab) return {};

    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_RIGHT && _get_rect().contains(Point{e.button.x, e.button.y})) {
                _eraser_press(Point{e.button.x, e.button.y});
            }
            break;
        case SDL_MOUSEMOTION: _motion(Point{e.motion.x, e.motion.y}); break;
        case SDL_MOUSEWHEEL: _wheel(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y); break;
        case SDL_KEYDOWN: {
            const SDL_Keycode key = e.key.keysym.sym;
            const Uint16 mod = e.key.keysym.mod;
            const bool command = (mod & (KMOD_CTRL | KMOD_GUI)) != 0;
            if (command && key == SDLK_z) {
                if (mod & KMOD_SHIFT) {
                    redo();
                } else {
                    undo();
                }
            } else if (command && key == SDLK_y) {
                redo();
            } else if (key == SDLK_c) {
                _clear_active();
            }
            break;
        }
        default: break;
    }
    return {};
}

StudioResult DrawingCanvas::_click_items(Point pos) {
    if (!has_store()) return {};
    for (const auto& [id, rect] : item_btn_rects) {
        if (!rect.contains(pos)) continue;
        const std::optional<DustState> stored = db->get_dust(*pid);
        if (!stored) return {};  // unreadable lists: change nothing
        const DustState& d = *stored;
        if (std::find(d.owned_items.begin(), d.owned_items.end(), id) == d.owned_items.end()) return {};
        std::vector<std::string> equipped = d.equipped_items;
        auto it = std::find(equipped.begin(), equipped.end(), id);
        if (it != equipped.end()) {
            equipped.erase(it);
        } else {
            equipped.push_back(id);
        }
        // Only a stored change is handed on, so the panel never shows what the store lacks.
        if (!db->set_equipped_items(*pid, equipped)) return {};
        return {StudioAction::update_equipped, equipped};
    }
    return {};
}

// ---- Painting ----

void DrawingCanvas::_brush_press(Point pos) {
    SDL_Surface* pic = active_surface();
    if (!pic) return;
    drawing = true;
    last_pos = pos;
    _begin_change(active_tab);
    const Color c = colors[static_cast<size_t>(color_idx)];
    stamp_disc(pic, _s2c(pos.x, pos.y), brush_size, SDL_MapRGBA(pic->format, c.r, c.g, c.b, 255));
}

void DrawingCanvas::_eraser_press(Point pos) {
    erasing = true;
    last_pos = pos;
}

void DrawingCanvas::_motion(Point pos) {
    if (!drawing && !erasing) return;
    SDL_Surface* pic = active_surface();
    const Rect f = _get_rect();
    if (!pic || !f.contains(pos)) {
        last_pos.reset();
        return;
    }
    const Point at = _s2c(pos.x, pos.y);
    if (erasing) {
        _begin_change(active_tab);
        stamp_disc(pic, at, brush_size, 0);
    } else if (last_pos && f.contains(*last_pos)) {
        _begin_change(active_tab);
        const Color c = colors[static_cast<size_t>(color_idx)];
        const uint32_t px = SDL_MapRGBA(pic->format, c.r, c.g, c.b, 255);
        stamp_segment(pic, _s2c(last_pos->x, last_pos->y), at, brush_size, px);
        stamp_disc(pic, at, brush_size, px);
    }
    last_pos = pos;
}

void DrawingCanvas::_release(Uint8 button) {
    if (button == SDL_BUTTON_LEFT) {
        drawing = false;
        last_pos.reset();
    } else if (button == SDL_BUTTON_RIGHT) {
        erasing = false;
        last_pos.reset();
    }
    if (!drawing && !erasing) _end_change();
}

void DrawingCanvas::_clear_active() {
    SDL_Surface* pic = active_surface();
    if (!pic) return;
    _end_change();
    _begin_change(active_tab);
    fill(pic, Color(0, 0, 0, 0));
    _end_change();
}

void DrawingCanvas::_wheel(int amount) { brush_size = std::clamp(brush_size + amount, 2, max_brush); }

// ---- Undo ----

void DrawingCanvas::_begin_change(int slot) {
    if (open_slot_ && *open_slot_ != slot) _end_change();
    if (open_slot_) return;
    histories_[static_cast<size_t>(slot)].begin(surfaces[static_cast<size_t>(slot)].get());
    open_slot_ = slot;
}

void DrawingCanvas::_end_change() {
    if (!open_slot_) return;
    const size_t s = static_cast<size_t>(*open_slot_);
    histories_[s].commit(surfaces[s].get());
    open_slot_.reset();
}

bool DrawingCanvas::undo() {
    SDL_Surface* pic = active_surface();
    if (!pic) return false;
    _end_change();
    return histories_[static_cast<size_t>(active_tab)].undo(pic);
}

bool DrawingCanvas::redo() {
    SDL_Surface* pic = active_surface();
    if (!pic) return false;
    _end_change();
    return histories_[static_cast<size_t>(active_tab)].redo(pic);
}

// ---- Pictures from outside ----

void DrawingCanvas::_replace_pixels(SDL_Surface* dst, SDL_Surface* src) {
    fill(dst, Color(0, 0, 0, 0));
    if (src->w == dst->w && src->h == dst->h) {
        blit(dst, src, 0, 0);  // over a transparent picture this is an exact copy
        return;
    }
    SurfacePtr scaled = smooth_scale(src, dst->w, dst->h);
    if (scaled) blit(dst, scaled.get(), 0, 0);
}

void DrawingCanvas::set_picture(int slot, SDL_Surface* picture) {
    if (slot < 0 || slot >= NUM_SLOTS || !picture) return;
    _end_change();
    _begin_change(slot);
    _replace_pixels(surfaces[static_cast<size_t>(slot)].get(), picture);
    _end_change();
}

void DrawingCanvas::repaint_pictures(const std::function<void(const std::map<int, SDL_Surface*>&)>& paint) {
    _end_change();
    std::map<int, SDL_Surface*> pictures;
    for (int i = 0; i < NUM_SLOTS; ++i) {
        histories_[static_cast<size_t>(i)].begin(surfaces[static_cast<size_t>(i)].get());
        pictures[i] = surfaces[static_cast<size_t>(i)].get();
    }
    paint(pictures);
    for (int i = 0; i < NUM_SLOTS; ++i) histories_[static_cast<size_t>(i)].commit(surfaces[static_cast<size_t>(i)].get());
}

// ---- Locker ----

bool DrawingCanvas::save_all() {
    if (!has_store()) return false;
    // One transaction: a refused write leaves the previous locker whole.
    std::map<int, const SDL_Surface*> pictures;
    for (int i = 0; i < NUM_SLOTS; ++i) {
        const size_t s = static_cast<size_t>(i);
        if (unread_art_[s] && is_blank(surfaces[s].get())) continue;  // the stored one stays
        pictures[i] = surfaces[s].get();
    }
    std::optional<ActiveScripts> scripts;
    if (!unread_scripts_ || active_scripts != empty_script_map()) scripts = active_scripts;
    if (!db->save_locker(*pid, pictures, scripts)) return false;
    for (const auto& entry : pictures) unread_art_[static_cast<size_t>(entry.first)] = false;
    if (scripts) unread_scripts_ = false;
    return true;
}

SurfacePtr DrawingCanvas::_match_size(int slot, int side) const {
    if (!tab_unlocked[static_cast<size_t>(slot)]) return nullptr;
    return smooth_scale(surfaces[static_cast<size_t>(slot)].get(), side, side);
}

SurfacePtr DrawingCanvas::get_char() const { return _match_size(0, DRAW_SPRITE_SIZE); }
SurfacePtr DrawingCanvas::get_proj() const { return _match_size(1, DRAW_PROJ_SIZE); }
SurfacePtr DrawingCanvas::get_super() const { return _match_size(2, DRAW_SUPER_SIZE); }
SurfacePtr DrawingCanvas::get_hyper() const { return _match_size(3, DRAW_HYPER_SIZE); }
SurfacePtr DrawingCanvas::get_accessory() const { return _match_size(4, DRAW_ACCESSORY_SIZE); }
SurfacePtr DrawingCanvas::get_pet() const { return _match_size(5, DRAW_PET_SIZE); }

nlohmann::json DrawingCanvas::get_sprites_b64() const {
    nlohmann::json bundle = nlohmann::json::object();
    for (int i = 0; i < NUM_SLOTS; ++i) {
        const std::string name(ART_SLOT_NAMES[static_cast<size_t>(i)]);
        if (auto text = surface_to_b64(surfaces[static_cast<size_t>(i)].get())) {
            bundle[name] = std::move(*text);
        } else {
            log_game_line("Could not encode the " + name + " drawing for sending");
        }
    }
    nlohmann::json scripts = nlohmann::json::object();
    for (const auto& [trigger, block] : active_scripts) scripts[trigger] = block;
    bundle["scripts"] = std::move(scripts);
    if (has_store()) {
        if (const std::optional<DustState> d = db->get_dust(*pid)) bundle["equipped_items"] = d->equipped_items;
    }
    return bundle;
}

void DrawingCanvas::swap_drawings(const nlohmann::json& remote_data) {
    if (remote_data.is_object()) {
        for (int i = 0; i < NUM_SLOTS; ++i) {
            auto it = remote_data.find(std::string(ART_SLOT_NAMES[static_cast<size_t>(i)]));
            if (it == remote_data.end() || !it->is_string()) continue;
            SurfacePtr picture = b64_to_surface(it->get_ref<const std::string&>());
            if (picture) set_picture(i, picture.get());
        }
        if (auto it = remote_data.find("scripts"); it != remote_data.end()) copy_script_entries(active_scripts, *it);
    }
    save_all();
}

// ---- Presets ----

void DrawingCanvas::_apply_preset_data(const PresetData& data) {
    for (int i = 0; i < NUM_SLOTS; ++i) {
        auto it = data.images.find(std::string(ART_SLOT_NAMES[static_cast<size_t>(i)]));
        if (it == data.images.end()) continue;
        SurfacePtr picture = b64_to_surface(it->second);
        if (picture) set_picture(i, picture.get());  // a picture that does not decode is skipped
    }
    if (!data.scripts) return;
    for (const auto& [trigger, block] : *data.scripts) {
        for (std::string_view t : SCRIPT_TRIGGERS) {
            if (trigger == t) active_scripts[trigger] = block;
        }
    }
}

void DrawingCanvas::_load_own_preset(int preset_id) {
    if (!has_store()) return;
    const std::optional<PresetData> data = db->load_preset_data(preset_id);
    if (!data) return;  // missing or unreadable: nothing changes, nothing is said
    _apply_preset_data(*data);
    show_message(" Preset loaded!", 120);
    save_all();
}

namespace {

// Stores the spent try at once, keeping the rest of the progress row as stored.
void store_tries(ProfileDB& db, int pid, int ap_lv, int tries) {
    const std::optional<ProgressRecord> p = db.get_progress(pid);
    if (!p) return;  // an unreadable row is not overwritten with guesses
    db.save_progress(pid, ap_lv, p->ap_xp, p->total_kills, p->total_games, p->best_kills, tries);
}

// A generation that ends after its studio was closed: the pictures it would
// have painted go straight to the profile's stored drawings.
void finish_without_canvas(ProfileDB* db, std::optional<int> pid, int ap_lv, int* tries, const AiPresetSizes& sizes,
                           const std::string& preset_name, const std::optional<AiPresetResults>& results) {
    if (!results || !db || !pid) return;
    std::array<SurfacePtr, DrawingCanvas::NUM_SLOTS> pictures;
    for (const auto& [slot, size] : sizes) {
        if (slot >= 0 && slot < DrawingCanvas::NUM_SLOTS) pictures[static_cast<size_t>(slot)] = make_surface(size.first, size.second);
    }
    std::map<int, SDL_Surface*> targets;
    for (int i = 0; i < DrawingCanvas::NUM_SLOTS; ++i) {
        if (pictures[static_cast<size_t>(i)]) targets[i] = pictures[static_cast<size_t>(i)].get();
    }
    preset_art::_apply_ai_images_to_surfaces(*results, targets, preset_name);
    // All the painted pictures as one change, as the studio saves them.
    db->save_locker(*pid, std::map<int, const SDL_Surface*>(targets.begin(), targets.end()), std::nullopt);
    if (tries) store_tries(*db, *pid, ap_lv, *tries);
}

}  // namespace

void DrawingCanvas::_start_ai_preset(int preset_id, const std::string& preset_name) {
    if (ai_tries_left() <= 0) {
        show_message("No tries left! Contact " + settings::support_contact(), 180);
        return;
    }
    if (!link_.ai.answers || !link_.ai.loading) return;  // a studio made without a session
    int* tries = link_.ai_preset_tries;
    --*tries;
    AiPresetSizes sizes;
    for (int i = 0; i < NUM_SLOTS; ++i) {
        const SDL_Surface* s = surfaces[static_cast<size_t>(i)].get();
        sizes[i] = {s->w, s->h};
    }
    std::weak_ptr<DrawingCanvas*> life = life_;
    ProfileDB* store = db;
    const std::optional<int> profile = pid;
    const int level = ap_lv;
    generate_ai_preset_async(link_.ai, preset_name, sizes,
                             [life, store, profile, level, tries, sizes, preset_name](std::optional<AiPresetResults> results) {
                                 const std::shared_ptr<DrawingCanvas*> alive = life.lock();
                                 if (alive && *alive) {
                                     (*alive)->_finish_ai_preset(preset_name, results);
                                 } else {
                                     finish_without_canvas(store, profile, level, tries, sizes, preset_name, results);
                                 }
                             });
    show_message(" Generating AI art...", 600);
    // The preset's scripts apply at once; its stored pictures are never used.
    if (has_store()) {
        if (const std::optional<PresetData> data = db->load_preset_data(preset_id); data && data->scripts) {
            PresetData scripts_only;
            scripts_only.scripts = data->scripts;
            _apply_preset_data(scripts_only);
        }
    }
}

void DrawingCanvas::_finish_ai_preset(const std::string& preset_name, const std::optional<AiPresetResults>& results) {
    if (!results) {
        // No token: nothing was requested and the pictures stay as they are.
        show_message("AI art is not available: no image service is set up", 180);
        return;
    }
    repaint_pictures([&](const std::map<int, SDL_Surface*>& pictures) {
        preset_art::_apply_ai_images_to_surfaces(*results, pictures, preset_name);
    });
    show_message(" AI Preset applied! (" + std::to_string(ai_tries_left()) + " tries left)", 180);
    save_all();
    if (has_store() && link_.ai_preset_tries) store_tries(*db, *pid, ap_lv, *link_.ai_preset_tries);
}
