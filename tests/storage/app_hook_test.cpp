// The frame loop opens the one database at start-up and closes it at shutdown.
#include <gtest/gtest.h>

#include "app/game_app.h"
#include "platform/headless_host.h"
#include "storage_fixture.h"

TEST(AppDatabase, StartOpensTheDatabaseInTheDataFolderAndShutdownClosesIt) {
    TempDir dir;
    EnvGuard env;
    env.set("INKCLASH_DATA_DIR", dir / "data");
    env.set("ProgramData", dir / "programdata");
    // With these unset, no backup path can be built from the machine's real folders.
    env.set("APPDATA", std::nullopt);
    env.set("TEMP", std::nullopt);

    HeadlessHost host(1280, 720);
    GameApp app(host);
    app.start();
    ASSERT_NE(app.state().db, nullptr);
    ASSERT_TRUE(app.state().db->is_open());
    EXPECT_EQ(app.state().db->where().DB_PATH, dir / "data/inkclash.db");
    for (int i = 0; i < 3; ++i) app.run_frame();
    // The built-in presets are stored under profile 0, so four are listed though no profile was
    // made.
    EXPECT_EQ(app.state().db->list_presets(0).size(), 4u);
    app.shutdown();
    EXPECT_FALSE(app.state().db->is_open());
    // Read from the file after shutdown: the presets were stored, not just held in memory.
    EXPECT_EQ(query_file(dir / "data/inkclash.db", "SELECT count(*) FROM presets WHERE is_builtin = 1"), "4");
}
