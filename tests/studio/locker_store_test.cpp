// The locker store on its own: a model saved and loaded again without a
// studio screen, and the outcomes of starting an AI preset.
#include "studio/locker_store.h"

#include <gtest/gtest.h>

#include "studio/locker_model.h"
#include "studio/script_editor.h"
#include "image_endpoint.h"
#include "preset_test_util.h"

using namespace studio_test;

// Level 30 is used on both sides because scripts are open from that level. Each picture gets its
// own red value, 0 for slot 0 up to 50 for slot 5, so two slots swapped on the way through the
// database would show.
TEST(LockerStore, AModelSavedIsWhatTheNextModelLoads) {
    StudioDb s;
    LockerModel drawn(30);
    for (int i = 0; i < 6; ++i) fill(drawn.picture(i), Color(10 * i, 200, 30));
    drawn.set_script("ON KILL", "RAGE MODE");
    LockerStore store(s.db.get(), s.pid);
    ASSERT_TRUE(store.save(drawn));

    LockerModel loaded(30);
    // A second store on the same database and profile does the loading, so what `loaded` ends up
    // with has come through the database and not from `drawn` or the first store.
    LockerStore(s.db.get(), s.pid).load(loaded);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(pixels_of(loaded.picture(i)), pixels_of(drawn.picture(i))) << i;
    EXPECT_EQ(loaded.scripts(), drawn.scripts());
    EXPECT_EQ(loaded.history(0).undo_steps(), 0u);  // loading is no undo step

    // Without a profile nothing is read or written.
    LockerStore none(s.db.get(), std::nullopt);
    // The database still holds the art saved above for `s.pid`, so an empty picture here shows
    // that a store without a profile does not fall back on another profile's locker.
    LockerModel blank(30);
    none.load(blank);
    EXPECT_EQ(opaque_count(blank.picture(0)), 0);
    EXPECT_FALSE(none.save(blank));
    EXPECT_TRUE(none.list_presets().empty());
    EXPECT_FALSE(none.toggle_equipped("cursor_hat"));
    EXPECT_FALSE(none.equipped_items());
}

// Each row breaks one condition of the start and expects the outcome for it. The counter must be
// linked, belong to this profile and be above zero; -2 is refused and stays -2, not clamped to 0.
// A refusal must leave the counter as it was.
TEST(LockerStore, AnAiPresetStartsOnlyWithATryAndASession) {
    PresetDb d;
    const int fire = d.builtin_id("Fire Brawler");
    struct Case {
        int tries;
        bool tries_linked;
        bool session;
        std::optional<std::string> token;
        LockerStore::AiStart outcome;
        int tries_after;
        bool counter_of_another_profile = false;
    } cases[] = {
        {0, true, true, "t", LockerStore::AiStart::no_tries, 0},
        {-2, true, true, "t", LockerStore::AiStart::no_tries, -2},
        {3, false, true, "t", LockerStore::AiStart::no_tries, 3},
        {3, true, true, "t", LockerStore::AiStart::no_tries, 3, true},
        {3, true, false, "t", LockerStore::AiStart::no_session, 3},
        // No token: no request could ever be made, so the click costs nothing.
        {3, true, true, std::nullopt, LockerStore::AiStart::no_service, 3},
        {3, true, true, "", LockerStore::AiStart::no_service, 3},
    };
    for (const Case& k : cases) {
        ScopedEnv url("GITHUB_MODELS_URL", "http://127.0.0.1:9/inference"), token("GITHUB_TOKEN", k.token);
        // The link keeps the addresses of this and of `tries`, so both are declared before the
        // store and outlive it within the round.
        const std::optional<int> someone_else = d.pid + 1000;
        int tries = k.tries;
        StudioSession session;
        StudioLink link;
        if (k.tries_linked) link.ai_preset_tries = &tries;
        if (k.session) link.ai = AiPresetLink{session.answers, session.loading};
        if (k.counter_of_another_profile) link.tries_profile = &someone_else;
        LockerStore store(d.db.get(), d.pid, link);
        LockerModel m(30);  // a level whose scripts are open, so taking them would show
        bool called = false;
        EXPECT_EQ(store.start_ai_preset(fire, "Fire Brawler", m, [&](std::optional<AiPresetResults>) { called = true; }),
                  k.outcome);
        EXPECT_EQ(tries, k.tries_after);
        EXPECT_EQ(session.loading->load(), 0);
        EXPECT_EQ(m.scripts().at("ON SHOOT"), "NONE");  // the preset's scripts are not taken
        // The callback flag is read only after the drain, so an answer queued by a refused start
        // would still be noticed.
        session.answers->drain();
        EXPECT_FALSE(called);
    }
}

// Only exactly 1 takes the singular: 0 is plural, and 11 shows that the last digit alone does not
// decide.
TEST(LockerStore, TriesLeftReadsInTheSingularForOne) {
    const std::pair<int, const char*> cases[] = {
        {0, "0 tries left"}, {1, "1 try left"}, {2, "2 tries left"}, {3, "3 tries left"}, {11, "11 tries left"},
    };
    for (const auto& [n, want] : cases) EXPECT_EQ(ai_tries_left_text(n), want) << n;
}

// The border lies between 29, which yields an empty map, and 30, which yields the preset's
// scripts. Keys that are not triggers are dropped, and a trigger the preset does not name, here ON
// KILL, stays absent instead of being filled in with NONE.
TEST(LockerStore, PresetScriptsAreTakenOnlyOnceTheArtPassOpensScripts) {
    const ActiveScripts preset{{"ON SHOOT", "SPREAD SHOT"}, {"ON HIT", "STUN PULSE"}, {"ALWAYS", "HEAL WAVE"},
                               {"NOT A TRIGGER", "X"}};
    const ActiveScripts opened{{"ON SHOOT", "SPREAD SHOT"}, {"ON HIT", "STUN PULSE"}, {"ALWAYS", "HEAL WAVE"}};
    const std::pair<int, ActiveScripts> cases[] = {
        {1, {}}, {10, {}}, {20, {}}, {29, {}}, {30, opened}, {31, opened},
    };
    for (const auto& [level, want] : cases) {
        EXPECT_EQ(scripts_unlocked(level), level >= 30) << level;
        EXPECT_EQ(unlocked_preset_scripts(preset, level), want) << level;
    }
}
