// The studio's side of the profile store: reads a profile's locker (the six
// pictures and the active scripts) into the model and writes it back as one
// change, keeps the profile's presets and equipped items, and runs the AI
// preset generations, whose tries it spends and stores. Without a store or a
// profile it reads and writes nothing.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "online/ai_preset_client.h"
#include "storage/profile_db.h"

class LockerModel;

// What the studio says when AI art cannot be had: no request can be made, or
// none brought a picture (the preset's own art is painted instead). Neither costs a try.
inline constexpr const char* AI_NOT_AVAILABLE_TEXT = "AI art is not available: no image service is set up (no try used)";
inline constexpr const char* AI_FAILED_TEXT = "No AI art came back: the preset's own art was used (no try used)";
// "1 try left", "0 tries left", "2 tries left".
std::string ai_tries_left_text(int tries);

// What the studio shares with the profile session: the AI tries left (the
// studio spends them; absent: none) and the link to the AI preset worker
// (absent: no generation starts).
struct StudioLink {
    int* ai_preset_tries = nullptr;
    AiPresetLink ai;
    // The profile the tries counter belongs to now (the session's loaded
    // profile); absent: always the studio's own. A generation that ends after
    // another profile was chosen gives a try back to its own profile's row.
    const std::optional<int>* tries_profile = nullptr;
    // Runs on the frame loop after a finished generation stored its pictures
    // into profile `pid`'s locker (through its studio, or straight into the
    // store when the studio was gone): the play images follow.
    std::function<void(int pid)> locker_stored;
    // Runs after such pictures went straight into the store, before
    // locker_stored: a studio opened since on that profile must take them,
    // or its next save would put its older pictures back.
    std::function<void(int pid)> stored_behind_studio;
};

class LockerStore {
public:
    // How a click on a built-in preset went.
    enum class AiStart {
        no_tries,    // none left: nothing changed
        no_session,  // the studio has no link to the worker: nothing changed
        no_service,  // no request can be made here (no image service token, no background work): nothing changed
        started,     // a try spent, the unlocked scripts of the preset taken, the pictures on their way
    };
    // How a generation ended.
    enum class AiEnd {
        painted,  // at least one AI picture arrived: the try stays spent
        failed,   // none did: the preset's own art was painted and the try given back
    };

    // `db` and `pid` may be absent (a studio that never touches the store).
    LockerStore(ProfileDB* db, std::optional<int> pid, StudioLink link = {});
    ~LockerStore();
    LockerStore(const LockerStore&) = delete;
    LockerStore& operator=(const LockerStore&) = delete;

    // There is a store and a profile to read and write.
    bool has_store() const { return db_ != nullptr && pid_.has_value(); }
    std::optional<int> profile() const { return pid_; }

    // ---- Locker ----
    // Loads the saved pictures (each scaled to its slot) and scripts into
    // `model`. A stored picture or scripts that cannot be read are remembered:
    // saving leaves them alone until the player puts something in their place.
    void load(LockerModel& model);
    // Puts the stored pictures into `model` as one undo step each (the
    // scripts and any unreadable slot are left as they are).
    void take_stored_pictures(LockerModel& model);
    // Writes the six pictures and the scripts in one transaction. False when
    // the store refused (reported on standard output) or there is no store.
    bool save(const LockerModel& model);

    // ---- Items ----
    // The profile's equipped items; absent without a store or when they cannot be read.
    std::optional<std::vector<std::string>> equipped_items() const;
    // Equips an owned item, or takes it off when it is equipped; the new list
    // once stored. Absent (nothing changed) for an item not owned, without a
    // store, or when the store cannot read or write the list.
    std::optional<std::vector<std::string>> toggle_equipped(const std::string& item_id);

    // ---- Presets ----
    // The profile's own presets and the built-in ones, as the store lists them.
    std::vector<PresetListEntry> list_presets() const;
    // Stores the model's pictures and scripts as a new preset named `name`.
    bool save_preset(const std::string& name, LockerModel& model);
    // The same, replacing the profile's own presets of that name in one change.
    bool replace_preset(const std::string& name, LockerModel& model);
    // Built-in presets are never deleted.
    bool delete_preset(int preset_id);
    // Applies a player's preset to `model` and saves the locker. False, with
    // nothing changed, when its data is missing or unreadable.
    bool load_preset(int preset_id, LockerModel& model);

    // ---- AI presets ----
    // The tries the studio's profile has left (0 while the counter belongs to another profile).
    int tries_left() const { return tries_are_ours() ? *link_.ai_preset_tries : 0; }
    // Generations still running (the load list's progress line).
    int generations_running() const { return link_.ai.loading ? link_.ai.loading->load() : 0; }
    // A built-in preset clicked: spends a try (stored at once), applies the
    // preset's scripts that the model's Art Pass level has unlocked and starts
    // the AI pictures for the model's six sizes. Nothing is spent or changed
    // when no request can be made. `on_done` runs on the frame loop when the
    // generation ends, but only while this store lives; once it is gone, the
    // pictures go straight to the profile's stored locker (one change). A
    // generation that brings no AI picture at all gives its try back.
    AiStart start_ai_preset(int preset_id, const std::string& preset_name, LockerModel& model, AiPresetDone on_done);
    // Paints a finished generation into `model` (the AI image or the procedural
    // picture per slot) and saves the locker; without any AI picture the try
    // is given back.
    AiEnd finish_ai_preset(const std::string& preset_name, const AiPresetResults& results, LockerModel& model);
    // A generation that could make no request after all gives its try back.
    void give_back_try(int ap_lv);

private:
    bool tries_are_ours() const {
        return link_.ai_preset_tries && (!link_.tries_profile || *link_.tries_profile == pid_);
    }

    ProfileDB* db_;
    std::optional<int> pid_;
    StudioLink link_;
    // Slots whose stored picture exists but could not be read: saving leaves
    // the stored picture alone while the slot is still blank.
    std::array<bool, 6> unread_art_{};
    // The stored scripts could not be read: saving leaves them alone while the map is untouched.
    bool unread_scripts_ = false;
    // Lives as long as this store: a generation ending later finds out through it.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};
