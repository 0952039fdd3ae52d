// The locker store on its own: a model saved and loaded again without a
// studio screen, and the outcomes of starting an AI preset.
#include "studio/locker_store.h"

#include <gtest/gtest.h>

#include "studio/locker_model.h"
#include "preset_test_util.h"

using namespace studio_test;

TEST(LockerStore, AModelSavedIsWhatTheNextModelLoads) {
    StudioDb s;
    LockerModel drawn(30);
    for (int i = 0; i < 6; ++i) fill(drawn.picture(i), Color(10 * i, 200, 30));
    drawn.set_script("ON KILL", "RAGE MODE");
    LockerStore store(s.db.get(), s.pid);
    ASSERT_TRUE(store.save(drawn));

    LockerModel loaded(30);
    LockerStore(s.db.get(), s.pid).load(loaded);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(pixels_of(loaded.picture(i)), pixels_of(drawn.picture(i))) << i;
    EXPECT_EQ(loaded.scripts(), drawn.scripts());
    EXPECT_EQ(loaded.history(0).undo_steps(), 0u);  // loading is no undo step

    // Without a profile nothing is read or written.
    LockerStore none(s.db.get(), std::nullopt);
    LockerModel blank(30);
    none.load(blank);
    EXPECT_EQ(opaque_count(blank.picture(0)), 0);
    EXPECT_FALSE(none.save(blank));
    EXPECT_TRUE(none.list_presets().empty());
    EXPECT_FALSE(none.toggle_equipped("cursor_hat"));
    EXPECT_FALSE(none.equipped_items());
}

TEST(LockerStore, AnAiPresetStartsOnlyWithATryAndASession) {
    PresetDb d;
    const int fire = d.builtin_id("Fire Brawler");
    struct Case {
        int tries;
        bool tries_linked;
        bool session;
        LockerStore::AiStart outcome;
        int tries_after;
    } cases[] = {
        {0, true, true, LockerStore::AiStart::no_tries, 0},
        {-2, true, true, LockerStore::AiStart::no_tries, -2},
        {3, false, true, LockerStore::AiStart::no_tries, 3},
        {3, true, false, LockerStore::AiStart::no_session, 3},
    };
    for (const Case& k : cases) {
        int tries = k.tries;
        StudioSession session;
        StudioLink link;
        if (k.tries_linked) link.ai_preset_tries = &tries;
        if (k.session) link.ai = AiPresetLink{session.answers, session.loading};
        LockerStore store(d.db.get(), d.pid, link);
        LockerModel m(1);
        bool called = false;
        EXPECT_EQ(store.start_ai_preset(fire, "Fire Brawler", m, [&](std::optional<AiPresetResults>) { called = true; }),
                  k.outcome);
        EXPECT_EQ(tries, k.tries_after);
        EXPECT_EQ(session.loading->load(), 0);
        EXPECT_EQ(m.scripts().at("ON SHOOT"), "NONE");  // the preset's scripts are not taken
        session.answers->drain();
        EXPECT_FALSE(called);
    }
}
