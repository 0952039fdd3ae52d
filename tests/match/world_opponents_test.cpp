/*
 * Checks how the other stored profiles become opponents for a match. Each test opens a profile
 * store in its own temporary directory, creates profiles and asks for the opponents of one of
 * them, which leaves that profile out and returns the rest with their art scaled for play. Absent
 * art and a closed store are covered too.
 */
#include "match/world_opponents.h"

#include "combat/combat_test_util.h"
#include "storage/profile_db.h"
#include "storage/storage_fixture.h"

namespace {

class WorldOpponentsTest : public CombatTest {
protected:
    TempDir dir;
    StdoutCapture quiet;  // the store reports its start-up on standard output
};

TEST_F(WorldOpponentsTest, TheOnlyProfileHasNoOpponents) {
    ProfileDB db(test_locations(dir));
    const std::optional<int> me = db.create_profile("Solo");
    ASSERT_TRUE(me);
    EXPECT_TRUE(get_world_opponents(db, *me).empty());
}

TEST_F(WorldOpponentsTest, OtherProfilesInIdOrderWithArtAtMatchSize) {
    ProfileDB db(test_locations(dir));
    const auto a = db.create_profile("Ana");
    // A name full of quotes and SQL must be stored and read back unchanged, and the table must
    // survive it.
    const auto b = db.create_profile("Robert'); DROP TABLE profiles;--");
    const auto c = db.create_profile("Cleo");
    ASSERT_TRUE(a && b && c);
    db.save_progress(*a, 1, 0, 0, 0, 0);  // Ana played last: list order must not follow play time

    const std::vector<WorldOpponent> opp = get_world_opponents(db, *b);
    ASSERT_EQ(opp.size(), 2u);
    EXPECT_EQ(opp[0].name, "Ana");
    EXPECT_EQ(opp[1].name, "Cleo");
    for (const WorldOpponent& o : opp) {
        ASSERT_TRUE(o.char_art);
        ASSERT_TRUE(o.proj_art);
        EXPECT_EQ(o.char_art->w, 44);
        EXPECT_EQ(o.char_art->h, 44);
        EXPECT_EQ(o.proj_art->w, 22);
        EXPECT_EQ(o.proj_art->h, 22);
    }
    // The starter projectile's yellow core survives the scaling.
    const Color core = get_pixel(opp[0].proj_art.get(), 11, 11);
    // (11, 11) is the middle of the 22 by 22 picture. Green only has a lower bound, because
    // scaling may blend in neighbouring pixels.
    EXPECT_EQ(core.r, 255);
    EXPECT_GT(core.g, 200);
    EXPECT_EQ(core.a, 255);

    // The odd name was only ever a bound value.
    const auto all = get_world_opponents(db, *a);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].name, "Robert'); DROP TABLE profiles;--");
}

TEST_F(WorldOpponentsTest, MissingArtStaysAbsent) {
    ProfileDB db(test_locations(dir));
    const auto me = db.create_profile("Me");
    const auto other = db.create_profile("Other");
    ASSERT_TRUE(me && other);
    // Saving null removes the projectile art a new profile starts with. The character art stays,
    // so one missing picture doesn't drop the opponent.
    ASSERT_TRUE(db.save_art(*other, "proj", nullptr));
    const auto opp = get_world_opponents(db, *me);
    ASSERT_EQ(opp.size(), 1u);
    EXPECT_TRUE(opp[0].char_art);
    EXPECT_FALSE(opp[0].proj_art);
}

TEST_F(WorldOpponentsTest, ClosedDatabaseGivesNoOpponents) {
    ProfileDB db(test_locations(dir));
    ASSERT_TRUE(db.create_profile("A"));
    ASSERT_TRUE(db.create_profile("B"));
    // Two profiles exist, so an open store would have someone to return: the empty result comes
    // from closing it.
    db.close();
    std::vector<WorldOpponent> opp;
    EXPECT_NO_THROW(opp = get_world_opponents(db, 1));
    EXPECT_TRUE(opp.empty());
}

}  // namespace
