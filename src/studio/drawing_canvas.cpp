/*
 * Runs the studio screen: it lays out and draws the tabs, the picture editor, the scripts and the
 * items, and turns input into edits or a StudioResult for the caller. Pictures, colours, strokes
 * and scripts live in model_, while store_ loads and saves them and overlay_ holds the preset
 * dialogs, which call back into this class. Layout, drawing and clicks share the rectangles in
 * layout_, so these must be refreshed whenever the active tab or the picture size changes. An open
 * overlay takes every event before the studio does.
 */
#include "studio/drawing_canvas.h"

#include "storage/art_slots.h"

#include <cstring>

#include "combat/marketplace.h"
#include "platform/fonts.h"
#include "platform/program_values.h"
#include "platform/settings.h"
#include "render/palette.h"
#include "render/top_nav.h"
#include "studio/script_editor.h"
#include "studio/studio_screen.h"

// The buttons start at 0, 0 and get their places from lay_out, which runs after the load because
// the frame takes its size from the loaded picture. Which tabs are unlocked is settled here from
// ap_lv and is not worked out again by the layout.
DrawingCanvas::DrawingCanvas(int ap_lv, ProfileDB* db, std::optional<int> pid, StudioLink link)
    : model_(ap_lv), store_(db, pid, std::move(link)), overlay_(preset_actions()) {
    layout_.fight = Button(0, 0, 160, 50, "FIGHT!", COL_GREEN, Color(60, 220, 110), COL_WHITE, Color(40, 170, 70), 22);
    layout_.trade = Button(0, 0, 160, 50, " TRADE", COL_BLUE, Color(100, 150, 255), COL_WHITE, Color(40, 100, 200), 22);
    for (size_t t = 0; t < TAB_NAMES.size(); ++t) tab_unlocked_[t] = ap_lv >= LockerModel::unlock_level(static_cast<int>(t));
    store_.load(model_);
    lay_out();
}

DrawingCanvas::~DrawingCanvas() = default;

Rect DrawingCanvas::frame() const {
    const SDL_Surface* s = model_.picture(active_tab_);
    // 200 stands in when the model has no picture for the active tab, so that tab still gets a
    // frame to lay its content in.
    return studio_frame(s ? s->w : 200);
}

// Moves a screen point into picture coordinates. With the frame at (300, 140), a press at (310,
// 150) becomes (10, 10). Nothing is clamped: a point left of or above the frame comes out
// negative.
Point DrawingCanvas::to_canvas(Point screen) const {
    const Rect f = frame();
    return Point{screen.x - f.x, screen.y - f.y};
}

// ---- Layout ----

void DrawingCanvas::lay_out() {
    const Rect f = frame();
    // The tabs are rebuilt in index order, locked ones included, because left_press uses a
    // button's position in this list as the tab number and as the index into tab_unlocked_.
    layout_.tabs.clear();
    for (int i = 0; i < static_cast<int>(TAB_NAMES.size()); ++i) {
        const Rect r = studio_tab_rect(f, i);
        const std::string label(TAB_NAMES[static_cast<size_t>(i)]);
        if (i == active_tab_) {
            layout_.tabs.emplace_back(r.x, r.y, r.w, r.h, label, COL_BLUE, COL_BLUE, COL_WHITE, COL_BLUE, 12);
        } else if (tab_unlocked_[static_cast<size_t>(i)]) {
            layout_.tabs.emplace_back(r.x, r.y, r.w, r.h, label, COL_WHITE, COL_LIGHT_GRAY, COL_NEAR_BLACK, COL_MID_GRAY, 12);
        } else {
            layout_.tabs.emplace_back(r.x, r.y, r.w, r.h,
                                      " " + label + " (AP " + std::to_string(LockerModel::unlock_level(i)) + ")",
                                      COL_LIGHT_GRAY, COL_LIGHT_GRAY, COL_GRAY, COL_LIGHT_GRAY, 10);
        }
    }
    layout_.fight.rect = fight_button_rect();
    layout_.trade.rect = trade_button_rect();
    // Only the active tab's own boxes are refreshed. Those of the other tabs keep old values, so a
    // click handler must check which tab is active before it tests them, as left_press does.
    if (picture_tab()) {
        const PictureColumn col = picture_column(f, static_cast<int>(model_.colors().size()));
        layout_.swatches = col.swatches;
        layout_.save_preset = col.save_preset;
        layout_.load_preset = col.load_preset;
    } else if (active_tab_ == TAB_SCRIPTS) {
        layout_.script_boxes.clear();
        for (int i = 0; i < static_cast<int>(SCRIPT_TRIGGERS.size()); ++i) {
            layout_.script_boxes[std::string(SCRIPT_TRIGGERS[static_cast<size_t>(i)])] = script_action_rect(f.x, f.y, i);
        }
    } else if (active_tab_ == TAB_ITEMS && store_.has_store()) {
        layout_.item_boxes.clear();
        for (size_t i = 0; i < MARKETPLACE_ITEMS.size(); ++i) {
            layout_.item_boxes[std::string(MARKETPLACE_ITEMS[i].id)] = item_button_rect(f, static_cast<int>(i));
        }
    }
}

// The undo step is closed while the old tab is still the active one. The layout follows at once,
// so a click that arrives before the next frame is tested against the new tab's boxes.
void DrawingCanvas::set_active_tab(int tab) {
    model_.close_undo_step();
    active_tab_ = tab;
    lay_out();
}

// ---- Drawing ----

void DrawingCanvas::draw(SDL_Surface* surface, long long tick, const std::string& pname, int al, Point mouse,
                         const StudioView& view) {
    const int w = SCREEN_W, h = SCREEN_H;
    // Laid out anew each frame, before the hover checks and drawing use the rectangles, so a
    // changed picture size or number of colours shows without any notice to this class.
    lay_out();
    fill(surface, COL_OFF_WHITE);
    draw_top_nav(surface, TAB_LOCKER, tick, pname, al, mouse);

    const std::string title = view.title_override.value_or("Draw Your Fighter!");
    const TextStyle title_style{24, true};
    // Centres the title and then shifts it 50 pixels left: a title 300 wide starts 200 left of the
    // middle.
    draw_text(surface, title, title_style, COL_NEAR_BLACK, w / 2 - text_size(title, title_style).x / 2 - 50, 72);
    draw_text(surface, "LMB draw | RMB erase | Scroll brush | C clear", TextStyle{13}, COL_GRAY, w / 2 - 200, 106);
    draw_text(surface, "Art Pass Lv " + std::to_string(model_.ap_lv()), TextStyle{13}, COL_GOLD, w - 120, 76);

    for (Button& b : layout_.tabs) b.draw(surface);

    const Rect f = frame();
    if (active_tab_ == TAB_SCRIPTS) {
        // The editor returns the boxes it has just drawn, and these replace the ones from lay_out,
        // so clicks are tested against what is on the screen.
        layout_.script_boxes = draw_script_editor(surface, f.x, f.y, model_.scripts());
    } else if (active_tab_ == TAB_ITEMS) {
        if (store_.has_store()) layout_.item_boxes = draw_items_panel(surface, f, view.owned_items, view.equipped_items, view.throw_keys);
    } else {
        // Worked out from the same frame and colour count as in lay_out, so the swatches and
        // preset buttons drawn here match the ones left_press tests.
        const PictureColumn col = picture_column(f, static_cast<int>(model_.colors().size()));
        draw_picture_editor(surface, f, model_.picture(active_tab_), TAB_NAMES[static_cast<size_t>(active_tab_)], col,
                            model_.colors(), model_.color_index(), model_.brush_size(), preview());
    }

    layout_.fight.check_hover(mouse);
    layout_.fight.draw(surface);

    // Kept for left_press, which gets no view: the trade button takes clicks only if the last
    // frame showed it.
    trade_shown_ = view.has_peer;
    if (view.has_peer) {
        Button& trade = layout_.trade;
        trade.check_hover(mouse);
        trade.draw(surface);
        const TextStyle note{12, true};
        if (trade_offered_) draw_text(surface, "Sent Offer", note, COL_GREEN, trade.rect.centerx() - 30, trade.rect.bottom() + 4);
        if (view.opponent_offered) {
            draw_text(surface, "Opponent Offered!", note, COL_GOLD, trade.rect.centerx() - 50, trade.rect.y - 18);
        }
    }

    // The line sits under the help line (top 106, 13 high), clear of it.
    if (message_.count_frame()) draw_studio_message(surface, message_.text(), message_.failure() ? COL_RED : COL_GREEN, STUDIO_MESSAGE_TOP);
    if (reminder_.count_frame()) draw_studio_message(surface, reminder_.text(), COL_RED, h - 100);
    // Drawn last so that an open dialog covers the whole studio, messages included.
    overlay_.draw(surface, tick, store_.generations_running());
}

// Returns the fighter preview, rebuilt only when picture 0 differs from the pixel copy in
// preview_key_. That picture is the source on every picture tab and must exist. The surface stays
// owned by preview_, so the pointer is good only until the next rebuild.
SDL_Surface* DrawingCanvas::preview() {
    // While a stroke goes on the preview follows a few times a second; when it
    // ends the next frame shows the finished picture.
    ++preview_age_;
    // preview_age_ counts calls since the last rebuild. During a stroke the old preview is handed
    // out without comparing pixels until the age reaches PREVIEW_STROKE_FRAMES. Once no stroke is
    // running this shortcut is skipped, and the comparison below picks up the last changes.
    if (preview_ && (model_.drawing() || model_.erasing()) && preview_age_ < PREVIEW_STROKE_FRAMES) return preview_.get();
    const SDL_Surface* c = model_.picture(0);
    const size_t n = static_cast<size_t>(c->w) * c->h;
    bool same = preview_ && preview_key_.size() == n;
    for (int y = 0; same && y < c->h; ++y) {
        // Compared row by row, width times 4 bytes, because the rows of a surface may be padded
        // while the key is packed tightly. The first differing row ends the loop.
        same = std::memcmp(&preview_key_[static_cast<size_t>(y) * c->w], pixel_row(c, y), static_cast<size_t>(c->w) * 4) == 0;
    }
    if (!same) {
        preview_ = model_.get_char();
        preview_age_ = 0;
        preview_key_.resize(n);
        for (int y = 0; y < c->h; ++y) std::memcpy(&preview_key_[static_cast<size_t>(y) * c->w], pixel_row(c, y), static_cast<size_t>(c->w) * 4);
    }
    return preview_.get();
}

// ---- Events ----

StudioResult DrawingCanvas::handle_event(const SDL_Event& e) {
    if (overlay_.is_open()) {
        // A stroke that was going on ends here: its release goes to the overlay.
        if (model_.drawing() || model_.erasing()) model_.end_strokes();
        overlay_.handle_event(e);
        return {};
    }
    if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT) return left_press(Point{e.button.x, e.button.y});

    // A release ends its stroke on every tab, so a button let go on the
    // Scripts or Items tab cannot leave the eraser running on the next picture.
    if (e.type == SDL_MOUSEBUTTONUP) {
        if (e.button.button == SDL_BUTTON_LEFT) model_.release_brush();
        if (e.button.button == SDL_BUTTON_RIGHT) model_.release_eraser();
        return {};
    }
    if (picture_tab()) picture_event(e);
    return {};
}

// Tests the controls in a fixed order and stops at the first hit. On a picture tab the brush comes
// last, as whatever no control claims is passed on as a stroke; tested earlier, it could paint
// under a button.
StudioResult DrawingCanvas::left_press(Point pos) {
    if (picture_tab()) {
        if (layout_.save_preset && layout_.save_preset->contains(pos)) {
            // The dialog is opened here already; the returned action just tells the caller that it
            // happened.
            overlay_.open_save();
            return {StudioAction::save_preset, {}};
        }
        if (layout_.load_preset && layout_.load_preset->contains(pos)) {
            overlay_.open_load();
            return {StudioAction::load_preset, {}};
        }
    }
    if (trade_shown_ && layout_.trade.is_clicked(pos)) {
        // The button is a toggle: the first click offers the trade, the next one cancels it, and
        // the returned action reports the new state.
        trade_offered_ = !trade_offered_;
        return {trade_offered_ ? StudioAction::trade_offer : StudioAction::trade_cancel, {}};
    }
    if (!picture_tab()) {
        if (layout_.fight.is_clicked(pos)) return {StudioAction::fight, {}};
        for (size_t i = 0; i < layout_.tabs.size(); ++i) {
            // A locked tab is passed over as if it were not there, so clicking it does not switch.
            if (tab_unlocked_[i] && layout_.tabs[i].is_clicked(pos)) {
                set_active_tab(static_cast<int>(i));
                return {};
            }
        }
        if (active_tab_ == TAB_SCRIPTS) {
            for (const auto& [trigger, rect] : layout_.script_boxes) {
                if (!rect.contains(pos)) continue;
                const auto it = model_.scripts().find(trigger);
                // A trigger with no stored block counts as BLOCK_NONE, so its first click moves on
                // to whatever follows that one.
                model_.set_script(trigger, next_script_block(trigger, it == model_.scripts().end() ? BLOCK_NONE : it->second));
                return {};
            }
        } else if (active_tab_ == TAB_ITEMS) {
            return click_items(pos);
        }
        return {};
    }
    for (size_t i = 0; i < layout_.tabs.size(); ++i) {
        if (tab_unlocked_[i] && layout_.tabs[i].is_clicked(pos)) {
            model_.release_brush();  // an eraser stroke goes on
            set_active_tab(static_cast<int>(i));
            return {};
        }
    }
    // Both limits are needed: the swatches date from the last layout, and the model may hold a
    // different number of colours by now.
    for (size_t i = 0; i < layout_.swatches.size() && i < model_.colors().size(); ++i) {
        if (layout_.swatches[i].contains(pos)) {
            model_.set_color(static_cast<int>(i));
            return {};
        }
    }
    if (layout_.fight.is_clicked(pos)) return {StudioAction::fight, {}};
    model_.press_brush(active_tab_, to_canvas(pos));  // only inside the frame
    return {};
}

// The painting rules besides the brush press, on a picture tab.
void DrawingCanvas::picture_event(const SDL_Event& e) {
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_RIGHT) model_.press_eraser(active_tab_, to_canvas(Point{e.button.x, e.button.y}));
            break;
        case SDL_MOUSEMOTION: model_.move_to(active_tab_, to_canvas(Point{e.motion.x, e.motion.y})); break;
        // With a flipped wheel SDL reports the opposite sign, so it is turned back: a y of -1
        // counts as +1, and the same turn of the wheel changes the brush the same way on every
        // system.
        case SDL_MOUSEWHEEL: model_.change_brush_size(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y); break;
        case SDL_KEYDOWN: {
            const SDL_Keycode key = e.key.keysym.sym;
            const Uint16 mod = e.key.keysym.mod;
            // Ctrl and the GUI key (Command on a Mac) both count, so the usual undo keys work on
            // each platform. Shift turns Z into redo, the same as Y.
            const bool command = (mod & (KMOD_CTRL | KMOD_GUI)) != 0;
            if (command && key == SDLK_z) {
                if (mod & KMOD_SHIFT) {
                    model_.redo(active_tab_);
                } else {
                    model_.undo(active_tab_);
                }
            } else if (command && key == SDLK_y) {
                model_.redo(active_tab_);
            } else if (key == SDLK_c) {
                model_.clear(active_tab_);
            }
            break;
        }
        default: break;
    }
}

StudioResult DrawingCanvas::click_items(Point pos) {
    if (!store_.has_store()) return {};
    for (const auto& [id, rect] : layout_.item_boxes) {
        if (!rect.contains(pos)) continue;
        // An absent answer means there is no new list to report, so the caller gets no action.
        // Otherwise the action carries the whole equipped list, not just the item clicked.
        std::optional<std::vector<std::string>> equipped = store_.toggle_equipped(id);
        if (!equipped) return {};
        return {StudioAction::update_equipped, std::move(*equipped)};
    }
    return {};
}

// ---- Locker ----

nlohmann::json DrawingCanvas::get_sprites_b64() const {
    nlohmann::json bundle = model_.get_sprites_b64();
    if (std::optional<std::vector<std::string>> items = store_.equipped_items()) bundle["equipped_items"] = std::move(*items);
    return bundle;
}

// The bundle for a match: the same as get_sprites_b64 but without the pictures of slots still
// locked at this level. Erasing a member that is not there does nothing, so empty slots need no
// check.
nlohmann::json DrawingCanvas::get_play_sprites_b64() const {
    nlohmann::json bundle = get_sprites_b64();
    for (int i = 0; i < LockerModel::NUM_SLOTS; ++i) {
        if (!model_.slot_unlocked(i)) bundle.erase(std::string(ART_SLOT_NAMES[static_cast<size_t>(i)]));
    }
    return bundle;
}

bool DrawingCanvas::keep_as_preset(const std::string& name) { return store_.replace_preset(name, model_); }

// Takes the other player's bundle into the model and saves at once, so the swapped locker does not
// wait for a later save.
void DrawingCanvas::swap_drawings(const nlohmann::json& remote_data) {
    model_.take_bundle(remote_data);
    save_all();
}

// ---- Presets ----

PresetActions DrawingCanvas::preset_actions() {
    PresetActions a;
    a.list = [this] { return store_.list_presets(); };
    a.save = [this](const std::string& name) { save_preset(name); };
    a.remove = [this](int preset_id) { delete_preset(preset_id); };
    a.open = [this](const PresetRowRect& row) { open_preset(row); };
    return a;
}

void DrawingCanvas::save_preset(const std::string& name) {
    if (!store_.has_store()) return;  // without a store Return just closes the dialog
    if (store_.save_preset(name, model_)) {
        show_message(" Preset saved!", 120);
    } else {
        show_failure("Could not save the preset - try again", 180);
    }
}

void DrawingCanvas::delete_preset(int preset_id) {
    if (store_.delete_preset(preset_id)) {
        show_message(" Preset deleted", 120);
    } else {
        show_failure("Could not delete the preset - try again", 180);
    }
}

// The player's own preset is loaded into the model directly. A built-in one starts the AI
// generation instead, so the pictures change only when finish_ai_preset is called with results.
void DrawingCanvas::open_preset(const PresetRowRect& row) {
    if (!store_.has_store()) return;
    if (row.is_builtin) {
        start_ai_preset(row.id, row.name);
    } else if (store_.load_preset(row.id, model_)) {
        show_message(" Preset loaded!", 120);
    }  // missing or unreadable data: nothing changes, nothing is said
}

void DrawingCanvas::start_ai_preset(int preset_id, const std::string& preset_name) {
    const LockerStore::AiStart started =
        store_.start_ai_preset(preset_id, preset_name, model_, [this, preset_name](std::optional<AiPresetResults> results) {
            finish_ai_preset(preset_name, results);
        });
    switch (started) {
        case LockerStore::AiStart::no_tries: show_failure("No tries left! Contact " + settings::support_contact(), 180); break;
        case LockerStore::AiStart::no_service: show_failure(AI_NOT_AVAILABLE_TEXT, 180); break;
        case LockerStore::AiStart::started: show_message(" Generating AI art...", 600); break;
        case LockerStore::AiStart::no_session: break;
    }
}

// Ends a generation in one of three ways: absent results give the try back, results the store
// reports as failed show an error, and the rest are announced as applied. The number of tries is
// read after the store has finished, so the message shows what is left now.
void DrawingCanvas::finish_ai_preset(const std::string& preset_name, const std::optional<AiPresetResults>& results) {
    if (!results) {
        // No request could be made after all: the pictures stay, the try comes back.
        store_.give_back_try(model_.ap_lv());
        show_failure(AI_NOT_AVAILABLE_TEXT, 180);
        return;
    }
    if (store_.finish_ai_preset(preset_name, *results, model_) == LockerStore::AiEnd::failed) {
        show_failure(AI_FAILED_TEXT, 180);
        return;
    }
    show_message(" AI Preset applied! (" + ai_tries_left_text(store_.tries_left()) + ")", 180);
}
