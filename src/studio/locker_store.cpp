#include "studio/locker_store.h"

#include <algorithm>
#include <map>

#include "storage/art_slots.h"
#include "studio/locker_model.h"
#include "studio/procedural_preset.h"
#include "studio/script_editor.h"

namespace {

bool is_blank(const SDL_Surface* s) {
    for (int y = 0; y < s->h; ++y) {
        const uint32_t* row = pixel_row(s, y);
        for (int x = 0; x < s->w; ++x) {
            if (row[x] >> 24) return false;
        }
    }
    return true;
}

// Stores the tries counter at once, keeping the rest of the progress row as stored.
void store_tries(ProfileDB& db, int pid, int ap_lv, int tries) {
    const std::optional<ProgressRecord> p = db.get_progress(pid);
    if (!p) return;  // an unreadable row is not overwritten with guesses
    db.save_progress(pid, ap_lv, p->ap_xp, p->total_kills, p->total_games, p->best_kills, tries);
}

// Gives one try back to profile `pid`: to the session's counter while it
// belongs to that profile (and stored with it), otherwise to the stored row.
void give_try_back(ProfileDB* db, std::optional<int> pid, int ap_lv, const StudioLink& link) {
    const bool ours = link.ai_preset_tries && (!link.tries_profile || *link.tries_profile == pid);
    if (ours) ++*link.ai_preset_tries;
    if (!db || !pid) return;
    if (ours) {
        store_tries(*db, *pid, ap_lv, *link.ai_preset_tries);
    } else if (const std::optional<ProgressRecord> p = db->get_progress(*pid)) {
        db->save_progress(*pid, p->ap_level, p->ap_xp, p->total_kills, p->total_games, p->best_kills,
                          p->ai_preset_tries + 1);
    }
}

// A generation that ends after its studio was closed: the pictures it would
// have painted go straight to the profile's stored drawings.
void finish_without_studio(ProfileDB* db, std::optional<int> pid, int ap_lv, const StudioLink& link,
                           const AiPresetSizes& sizes, const std::string& preset_name,
                           const std::optional<AiPresetResults>& results) {
    if (!results) {
        give_try_back(db, pid, ap_lv, link);
        return;
    }
    if (!db || !pid) return;
    std::array<SurfacePtr, LockerModel::NUM_SLOTS> pictures;
    for (const auto& [slot, size] : sizes) {
        if (slot >= 0 && slot < LockerModel::NUM_SLOTS) pictures[static_cast<size_t>(slot)] = make_surface(size.first, size.second);
    }
    std::map<int, SDL_Surface*> targets;
    for (int i = 0; i < LockerModel::NUM_SLOTS; ++i) {
        if (pictures[static_cast<size_t>(i)]) targets[i] = pictures[static_cast<size_t>(i)].get();
    }
    const int painted = preset_art::apply_ai_images(*results, targets, preset_name);
    // All the painted pictures as one change, as the studio saves them.
    const bool stored = db->save_locker(*pid, std::map<int, const SDL_Surface*>(targets.begin(), targets.end()), std::nullopt);
    if (painted == 0) give_try_back(db, pid, ap_lv, link);
    if (stored && link.stored_behind_studio) link.stored_behind_studio(*pid);
    if (stored && link.locker_stored) link.locker_stored(*pid);
}

}  // namespace

std::string ai_tries_left_text(int tries) {
    return std::to_string(tries) + (tries == 1 ? " try left" : " tries left");
}

LockerStore::LockerStore(ProfileDB* db, std::optional<int> pid, StudioLink link)
    : db_(db), pid_(pid), link_(std::move(link)) {}

LockerStore::~LockerStore() = default;

// ---- Locker ----

void LockerStore::load(LockerModel& model) {
    if (!has_store()) return;
    for (int i = 0; i < LockerModel::NUM_SLOTS; ++i) {
        const std::string name(ART_SLOT_NAMES[static_cast<size_t>(i)]);
        RowRead<SurfacePtr> saved = db_->read_art(*pid_, name);
        if (saved.row && *saved.row) {
            model.load_picture(i, saved.row->get());
        } else {
            // A stored picture that does not decode, or a failed read, is
            // never overwritten by a blank slot.
            unread_art_[static_cast<size_t>(i)] = saved.failed || saved.row.has_value();
        }
    }
    ActiveScripts scripts = model.scripts();
    unread_scripts_ = load_stored_scripts(*db_, *pid_, scripts) == StoredScripts::read_failed;
    model.set_scripts(scripts);
}

void LockerStore::take_stored_pictures(LockerModel& model) {
    if (!has_store()) return;
    for (int i = 0; i < LockerModel::NUM_SLOTS; ++i) {
        RowRead<SurfacePtr> saved = db_->read_art(*pid_, std::string(ART_SLOT_NAMES[static_cast<size_t>(i)]));
        if (saved.row && *saved.row) {
            model.set_picture(i, saved.row->get());
            unread_art_[static_cast<size_t>(i)] = false;
        }
    }
}

bool LockerStore::save(const LockerModel& model) {
    if (!has_store()) return false;
    // One transaction: a refused write leaves the previous locker whole.
    std::map<int, const SDL_Surface*> pictures;
    for (int i = 0; i < LockerModel::NUM_SLOTS; ++i) {
        const SDL_Surface* pic = model.picture(i);
        if (unread_art_[static_cast<size_t>(i)] && is_blank(pic)) continue;  // the stored one stays
        pictures[i] = pic;
    }
    std::optional<ActiveScripts> scripts;
    if (!unread_scripts_ || model.scripts() != empty_script_map()) scripts = model.scripts();
    if (!db_->save_locker(*pid_, pictures, scripts)) return false;
    for (const auto& entry : pictures) unread_art_[static_cast<size_t>(entry.first)] = false;
    if (scripts) unread_scripts_ = false;
    return true;
}

// ---- Items ----

std::optional<std::vector<std::string>> LockerStore::equipped_items() const {
    if (!has_store()) return std::nullopt;
    if (const std::optional<DustState> d = db_->get_dust(*pid_)) return d->equipped_items;
    return std::nullopt;
}

std::optional<std::vector<std::string>> LockerStore::toggle_equipped(const std::string& item_id) {
    if (!has_store()) return std::nullopt;
    const std::optional<DustState> stored = db_->get_dust(*pid_);
    if (!stored) return std::nullopt;  // unreadable lists: change nothing
    const DustState& d = *stored;
    if (std::find(d.owned_items.begin(), d.owned_items.end(), item_id) == d.owned_items.end()) return std::nullopt;
    std::vector<std::string> equipped = d.equipped_items;
    auto it = std::find(equipped.begin(), equipped.end(), item_id);
    if (it != equipped.end()) {
        equipped.erase(it);
    } else {
        equipped.push_back(item_id);
    }
    // Only a stored change is handed on, so the panel never shows what the store lacks.
    if (!db_->set_equipped_items(*pid_, equipped)) return std::nullopt;
    return equipped;
}

// ---- Presets ----

std::vector<PresetListEntry> LockerStore::list_presets() const {
    if (!has_store()) return {};
    return db_->list_presets(*pid_);
}

bool LockerStore::save_preset(const std::string& name, LockerModel& model) {
    if (!has_store()) return false;
    return db_->save_preset(*pid_, name, model.pictures(), model.scripts());
}

bool LockerStore::replace_preset(const std::string& name, LockerModel& model) {
    if (!has_store()) return false;
    return db_->save_preset(*pid_, name, model.pictures(), model.scripts(), true);
}

bool LockerStore::delete_preset(int preset_id) { return db_ != nullptr && db_->delete_preset(preset_id); }

bool LockerStore::load_preset(int preset_id, LockerModel& model) {
    if (!has_store()) return false;
    const std::optional<PresetData> data = db_->load_preset_data(preset_id);
    if (!data) return false;  // missing or unreadable: nothing changes
    model.apply_preset(*data);
    save(model);
    return true;
}

// ---- AI presets ----

LockerStore::AiStart LockerStore::start_ai_preset(int preset_id, const std::string& preset_name, LockerModel& model,
                                                  AiPresetDone on_done) {
    if (tries_left() <= 0) return AiStart::no_tries;
    if (!link_.ai.answers || !link_.ai.loading) return AiStart::no_session;
    // Without a token no request could be made: the player pays nothing for that.
    if (!ai_image_service_ready()) return AiStart::no_service;
    AiPresetSizes sizes;
    for (int i = 0; i < LockerModel::NUM_SLOTS; ++i) {
        const SDL_Surface* s = model.picture(i);
        sizes[i] = {s->w, s->h};
    }
    std::weak_ptr<int> life = life_;
    ProfileDB* store = db_;
    const std::optional<int> profile = pid_;
    const int level = model.ap_lv();
    const StudioLink link = link_;
    const bool started = generate_ai_preset_async(
        link_.ai, preset_name, sizes,
        [life, on_done = std::move(on_done), store, profile, level, link, sizes,
         preset_name](std::optional<AiPresetResults> results) {
            if (life.lock()) {
                on_done(std::move(results));
            } else {
                finish_without_studio(store, profile, level, link, sizes, preset_name, results);
            }
        });
    if (!started) {
        --*link_.ai.loading;  // nothing runs here (the browser build)
        return AiStart::no_service;
    }
    // The try is spent (and stored) while the pictures are on their way.
    --*link_.ai_preset_tries;
    if (has_store()) store_tries(*db_, *pid_, level, *link_.ai_preset_tries);
    // The preset's scripts apply at once, as far as the level has opened them;
    // its stored pictures are never used.
    if (has_store()) {
        if (const std::optional<PresetData> data = db_->load_preset_data(preset_id); data && data->scripts) {
            const ActiveScripts preset_scripts(data->scripts->begin(), data->scripts->end());
            for (const auto& [trigger, block] : unlocked_preset_scripts(preset_scripts, level)) model.set_script(trigger, block);
        }
    }
    return AiStart::started;
}

LockerStore::AiEnd LockerStore::finish_ai_preset(const std::string& preset_name, const AiPresetResults& results,
                                                 LockerModel& model) {
    int painted = 0;
    model.repaint_pictures([&](const std::map<int, SDL_Surface*>& pictures) {
        painted = preset_art::apply_ai_images(results, pictures, preset_name);
    });
    const bool stored = save(model);
    if (stored && link_.locker_stored) link_.locker_stored(*pid_);
    if (painted == 0) {
        give_try_back(db_, pid_, model.ap_lv(), link_);
        return AiEnd::failed;
    }
    if (has_store() && tries_are_ours()) store_tries(*db_, *pid_, model.ap_lv(), *link_.ai_preset_tries);
    return AiEnd::painted;
}

void LockerStore::give_back_try(int ap_lv) { give_try_back(db_, pid_, ap_lv, link_); }
