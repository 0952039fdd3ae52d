// A profile's best solo survival time: kept in its settings rows, only ever
// raised, kept across a reload, and a stored value that is no frame count
// taken for none.
#include <gtest/gtest.h>

#include <string>

#include "storage/profile_db.h"
#include "storage/sql_statement.h"
#include "failing_reads.h"
#include "storage_fixture.h"
#include "store_test_access.h"

namespace {

// Members are built in the order written and destroyed in reverse, so the store opens once its
// folder and paths exist and closes before the folder object goes. There are two profiles so that
// a test can show one's best does not leak into the other's.
class BestSurvivalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ann = db->create_profile("Ann").value();
        bob = db->create_profile("Bob").value();
    }
    // Looks in the database file by its path rather than through the store, so it shows what was
    // committed.
    std::string stored(int pid) {
        return query_file(where.DB_PATH, "SELECT value FROM settings WHERE key = 'best_survival_frames' AND profile_id = " +
                                             std::to_string(pid));
    }
    // `value_sql` is pasted in as an SQL expression, not bound as text, so a test can plant NULL,
    // a blob or a bare integer as well as a quoted string.
    void store_raw(int pid, const char* value_sql) {
        SqlStatement(StoreTestAccess::con(*db),
                     "INSERT OR REPLACE INTO settings VALUES (" + std::to_string(pid) + ", 'best_survival_frames', " +
                         value_sql + ")")
            .run();
    }

    TempDir dir;
    DbLocations where = test_locations(dir);
    // Optional so that a test can close the store with reset() and open a new one on the same
    // files with emplace().
    std::optional<ProfileDB> db{std::in_place, where};
    int ann = 0, bob = 0;
};

}  // namespace

TEST_F(BestSurvivalTest, OnlyALongerMatchRaisesTheBestAndItOutlastsAReload) {
    EXPECT_FALSE(db->read_best_survival(ann).row) << "no match played yet";

    std::optional<SurvivalRecord> r = db->record_survival(ann, 1500);
    ASSERT_TRUE(r);
    // `previous` stays empty on a first match, which tells a first best from a beaten one.
    EXPECT_FALSE(r->previous);
    EXPECT_EQ(r->best, 1500);

    r = db->record_survival(ann, 900);  // shorter: the best stays
    ASSERT_TRUE(r);
    EXPECT_EQ(r->previous, 1500);
    EXPECT_EQ(r->best, 1500);
    EXPECT_EQ(stored(ann), "1500");

    r = db->record_survival(ann, 4000);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->previous, 1500);
    EXPECT_EQ(r->best, 4000);
    EXPECT_FALSE(db->read_best_survival(bob).row) << "each profile has its own best";

    // Closed and opened again, as at the next start of the game.
    db->wait_for_backups();
    EXPECT_EQ(query_file(where.mirrors[0], "SELECT value FROM settings WHERE key = 'best_survival_frames'"), "4000")
        << "a new best is mirrored";
    db.reset();
    db.emplace(where);
    const RowRead<int> back = db->read_best_survival(ann);
    EXPECT_FALSE(back.failed);
    EXPECT_EQ(back.row, 4000);
    // One frame short of the reopened best, so 4000 has to stand.
    EXPECT_EQ(db->record_survival(ann, 3999)->best, 4000);
}

TEST_F(BestSurvivalTest, AStoredValueThatIsNoFrameCountCountsAsNoneAndGivesWay) {
    // Only plain digits within the range of int count: signs, blanks, fractions and exponents are
    // refused, and 2147483648 is one past the largest int. None of them is a failed read, so the
    // next match may replace the value.
    for (const char* sql : {"NULL", "''", "'abc'", "'-5'", "'12.5'", "' 12'", "'12 '", "'+12'", "'1e3'",
                            "'99999999999999999999'", "'2147483648'", "X'00'"}) {
        SCOPED_TRACE(sql);
        store_raw(ann, sql);
        const RowRead<int> read = db->read_best_survival(ann);
        EXPECT_FALSE(read.failed);
        EXPECT_FALSE(read.row);
        const std::optional<SurvivalRecord> r = db->record_survival(ann, 600);
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->previous);
        EXPECT_EQ(r->best, 600);
        EXPECT_EQ(stored(ann), "600") << "the unreadable value is replaced by the match's time";
    }
    // The largest count that fits is a count; a stored integer reads like its text.
    store_raw(ann, "'2147483647'");
    EXPECT_EQ(db->read_best_survival(ann).row, 2147483647);
    // The value column is TEXT, so SQLite turns the bare 720 into '720' on the way in.
    store_raw(ann, "720");
    EXPECT_EQ(db->read_best_survival(ann).row, 720);
    EXPECT_EQ(db->record_survival(ann, -30)->best, 720) << "a negative time counts as none survived";
}

TEST_F(BestSurvivalTest, ARefusedOrUnreadableBestChangesNothingAndTheSchemaStaysAsOlderCopiesKnowIt) {
    const std::string schema_before = query_file(where.DB_PATH, "SELECT sql FROM sqlite_master ORDER BY name");
    ASSERT_TRUE(db->record_survival(ann, 1200));
    EXPECT_EQ(query_file(where.DB_PATH, "SELECT sql FROM sqlite_master ORDER BY name"), schema_before)
        << "the best lives in a settings row: no table or column is added";
    {
        // Reads of the settings table fail until the block ends. A failed read must stay apart
        // from an absent row: taken for "none yet", it would let any time, even a shorter one,
        // replace the stored 1200.
        FailingReads failing(StoreTestAccess::con(*db), {"settings"});
        StdoutCapture out;
        EXPECT_TRUE(db->read_best_survival(ann).failed);
        EXPECT_FALSE(db->record_survival(ann, 5000)) << "a best that cannot be read is never overwritten";
        EXPECT_NE(out.text().find("[Inkclash] Could not save the best survival time"), std::string::npos);
    }
    EXPECT_EQ(stored(ann), "1200");
    // Deleting the profile takes its best along.
    ASSERT_TRUE(db->delete_profile(ann));
    EXPECT_EQ(stored(ann), "");
}
