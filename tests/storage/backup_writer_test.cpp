// The background writer of the backup copies: the newest image wins, a change
// without copies never cancels a waiting one, and nothing handed in is lost.
#include <gtest/gtest.h>

#include <string>

#include "storage/backup_writer.h"
#include "storage/profile_db.h"
#include "storage_fixture.h"

TEST(BackupWriter, TheNewestImageIsWrittenToEveryCopyAndFinishWaitsForIt) {
    TempDir dir;
    DbLocations where = test_locations(dir);
    write_bytes(where.DB_PATH, "main file");  // copies are made only while it exists
    BackupWriter writer(where);
    // Handed in faster than three files can be written: most wait and are
    // replaced. A change without copies of its own comes last.
    for (int i = 1; i <= 300; ++i) writer.submit("image " + std::to_string(i));
    writer.submit(std::nullopt);
    writer.finish();
    for (const auto& m : where.mirrors) {
        EXPECT_EQ(file_bytes(m), "image 300") << m;
        EXPECT_EQ(fs::last_write_time(m), fs::last_write_time(where.DB_PATH)) << m;
    }
    // No temporary files left beside the copies.
    for (const auto& m : where.mirrors) {
        int files = 0;
        for (const auto& e : fs::directory_iterator(fs::path(m).parent_path())) files += e.is_regular_file();
        EXPECT_EQ(files, 1) << m;
    }
}

TEST(BackupWriter, ClosingTheStoreWritesTheLastChangesCopies) {
    TempDir dir;
    DbLocations where = test_locations(dir);
    {
        ProfileDB db(where);
        const int pid = db.create_profile("Ann").value();
        for (int level = 1; level <= 30; ++level) ASSERT_TRUE(db.save_progress(pid, level, 0, level, 0, 0));
    }  // closed at once, with copies possibly still waiting
    for (const auto& m : where.mirrors) {
        EXPECT_EQ(query_file(m, "SELECT ap_level || ',' || total_kills FROM progress"), "30,30") << m;
    }
}
