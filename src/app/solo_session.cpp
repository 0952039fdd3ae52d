/*
 * Builds a solo match from the loaded profile and carries the match's results back to it.
 * begin_solo_match gathers the fighter, adds opponents for a world match and hands the setup to
 * the match; pay_solo_step then takes a step's result, requests its awards and, on death, books
 * experience and survival. Stored data is read or written here only when a profile id and a
 * database are both present.
 */
#include "app/solo_session.h"

#include <algorithm>
#include <cstdint>

#include "app/profile_session.h"
#include "online/lobby_client.h"
#include "platform/program_values.h"

SoloSetup own_fighter_setup(const AppState& st) {
    SoloSetup setup;
    setup.name = st.profile_name;
    setup.ap_level = st.ap_level;
    // The setup borrows these surfaces while st.pictures keeps owning them, so they must stay
    // loaded for as long as the pointers are in use.
    setup.d_char = st.pictures.character.get();
    setup.d_proj = st.pictures.projectile.get();
    setup.d_super = st.pictures.super.get();
    setup.d_hyper = st.pictures.hyper.get();
    setup.d_accessory = st.pictures.accessory.get();
    setup.d_pet = st.pictures.pet.get();
    setup.active_scripts = st.active_scripts;
    if (st.pid && st.db) {
        // The stored lists decide what the fighter carries: equipped and owned.
        // Unreadable lists: the fighter carries nothing this match (nothing is written).
        const DustState stored = st.db->get_dust(*st.pid).value_or(DustState{});
        for (const std::string& id : stored.equipped_items) {
            if (std::find(stored.owned_items.begin(), stored.owned_items.end(), id) != stored.owned_items.end())
                setup.active_items.push_back(id);
        }
    }
    return setup;
}

void begin_solo_match(AppState& st, bool against_world) {
    SoloSetup setup = own_fighter_setup(st);
    if (against_world && st.pid && st.db) setup.opponents = get_world_opponents(*st.db, *st.pid);
    st.match.is_against_world = against_world;
    start_solo_game(st.match, std::move(setup));
}

void book_survival(AppState& st) {
    SurvivalCard card;
    card.survived_frames = st.match.match_frames;
    if (st.pid && st.db) {
        // The frame count is capped before narrowing, so a huge one becomes INT32_MAX instead of
        // wrapping.
        const int frames = static_cast<int>(std::min<long long>(st.match.match_frames, INT32_MAX));
        if (const std::optional<SurvivalRecord> r = st.db->record_survival(*st.pid, frames)) {
            card.best_frames = r->best;
            // A first record counts as a new best; after that only a strictly longer run does.
            // With a previous best of 600, 600 frames is not one and 601 is.
            card.new_best = !r->previous || frames > *r->previous;
        }
    }
    st.match.survival = card;
}

void pay_solo_step(AppState& st, const SoloStepResult& result) {
    if (st.game_serial && !st.game_serial->empty()) {
        for (double amount : result.dust_awards) award_dust_async(action_queue_of(st.shared), *st.game_serial, amount, dust_award_callback(st));
    }
    if (result.fighter_died) {
        award_xp(st, st.match.match_kills);
        book_survival(st);
    }
}
