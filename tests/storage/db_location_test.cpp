/*
 * Pins where the database and its mirror copies go for a given environment and platform. The first
 * test feeds locate_db a table of made-up environments, so the outcome does not depend on the
 * machine running it, and compares mirrors as an ordered list. The second goes through
 * current_db_locations and the real process environment, so it has to put back the variable it
 * changes.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "storage/db_location.h"

namespace {

// Joins with the path class, so expected strings carry the separators of the system running the
// test. On Linux, "/opt/inkclash" and "inkclash.db" give "/opt/inkclash/inkclash.db". An absolute
// part replaces everything before it, so only the first part may be absolute.
std::string p(std::initializer_list<std::string> parts) {
    std::filesystem::path out;
    for (const auto& s : parts) out /= s;
    return out.string();
}

// One row of the table. The text in what is appended to most failures, because the loop gives no
// other hint of which row broke.
struct LocationCase {
    const char* what;
    Environment env;
    PlatformInfo platform;
    std::string db_path;
    std::vector<std::string> mirrors;
    bool mobile;
};

}  // namespace

// The rows fix an order of precedence for the database folder: INKCLASH_DATA_DIR, then on mobile
// the documents folder, FILESDIR and HOME, or on desktop the program folder.
TEST(DbLocation, FollowsThePlatformRules) {
    // The two flags are mobile and Windows, in that order, followed by the program folder.
    const PlatformInfo linux_desktop{false, false, "/opt/inkclash"};
    const PlatformInfo windows_desktop{false, true, "C:/Games/Inkclash"};
    const PlatformInfo mobile{true, false, "/app/code"};

    const LocationCase cases[] = {
        {"Linux desktop: program folder, per-user data folder instead of ProgramData",
         {{"HOME", "/home/ann"}}, linux_desktop,
         p({"/opt/inkclash", "inkclash.db"}), {p({"/home/ann/.local/share", "Inkclash", "inkclash.db"})}, false},
        {"Linux desktop with XDG_DATA_HOME",
         {{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "/data/ann"}}, linux_desktop,
         p({"/opt/inkclash", "inkclash.db"}), {p({"/data/ann", "Inkclash", "inkclash.db"})}, false},
        {"Linux desktop without HOME: no program-data mirror at all",
         {}, linux_desktop, p({"/opt/inkclash", "inkclash.db"}), {}, false},
        {"Windows desktop, all three mirrors in order",
         {{"APPDATA", "C:/Users/ann/AppData/Roaming"}, {"TEMP", "C:/Temp"}, {"ProgramData", "D:/PD"}}, windows_desktop,
         p({"C:/Games/Inkclash", "inkclash.db"}),
         {p({"C:/Users/ann/AppData/Roaming", "Inkclash", "inkclash.db"}), p({"C:/Temp", "Inkclash", "inkclash.db"}),
          p({"D:/PD", "Inkclash", "inkclash.db"})},
         false},
        {"Windows desktop, ProgramData unset",
         {{"USERPROFILE", "C:/Users/ann"}}, windows_desktop,
         p({"C:/Games/Inkclash", "inkclash.db"}), {p({"C:\\ProgramData", "Inkclash", "inkclash.db"})}, false},
        {"empty APPDATA and TEMP count as unset",
         {{"APPDATA", ""}, {"TEMP", ""}, {"ProgramData", "/pd"}}, linux_desktop,
         p({"/opt/inkclash", "inkclash.db"}), {p({"/pd", "Inkclash", "inkclash.db"})}, false},
        {"data folder setting overrides the desktop folder",
         {{"INKCLASH_DATA_DIR", "/srv/save"}, {"HOME", "/home/ann"}}, linux_desktop,
         p({"/srv/save", "inkclash.db"}), {p({"/home/ann/.local/share", "Inkclash", "inkclash.db"})}, false},
        {"Android: private documents folder first",
         {{"ANDROID_PRIVATE_DOCUMENTS_PATH", "/data/docs"}, {"FILESDIR", "/data/files"}, {"HOME", "/data"}}, mobile,
         p({"/data/docs", "inkclash.db"}), {p({"/data/.local/share", "Inkclash", "inkclash.db"})}, true},
        {"Android: FILESDIR when the documents folder is empty",
         {{"ANDROID_PRIVATE_DOCUMENTS_PATH", ""}, {"FILESDIR", "/data/files"}, {"ProgramData", "/pd"}}, mobile,
         p({"/data/files", "inkclash.db"}), {p({"/pd", "Inkclash", "inkclash.db"})}, true},
        {"Android: home folder when neither is set",
         {{"HOME", "/home/web_user"}}, mobile,
         p({"/home/web_user", "inkclash.db"}), {p({"/home/web_user/.local/share", "Inkclash", "inkclash.db"})}, true},
        {"data folder setting overrides the mobile folders too",
         {{"INKCLASH_DATA_DIR", "/sdcard/ink"}, {"ANDROID_PRIVATE_DOCUMENTS_PATH", "/data/docs"}}, mobile,
         p({"/sdcard/ink", "inkclash.db"}), {}, true},
        {"a background-service process of a desktop-built launcher counts as mobile",
         {{ANDROID_SERVICE_VAR, "1"}, {"FILESDIR", "/data/files"}}, linux_desktop,
         p({"/data/files", "inkclash.db"}), {}, true},
    };
    for (const LocationCase& c : cases) {
        DbLocations loc = locate_db(c.env, c.platform);
        EXPECT_EQ(loc.DB_PATH, c.db_path) << c.what;
        EXPECT_EQ(loc.mirrors, c.mirrors) << c.what;
        EXPECT_EQ(loc.is_mobile, c.mobile) << c.what;
        // The starter path stays in the program folder even when the database moves: with
        // INKCLASH_DATA_DIR set to /srv/save it is still /opt/inkclash/inkclash.db.
        EXPECT_EQ(loc.starter_path, p({c.platform.program_dir, "inkclash.db"})) << c.what;
        // Must stop the test here, since front() on an empty list is undefined.
        ASSERT_FALSE(loc.candidates().empty());
        EXPECT_EQ(loc.candidates().front(), loc.DB_PATH) << c.what;
    }
}

TEST(DbLocation, TheProgramReadsItsOwnEnvironment) {
    const char* old = std::getenv("INKCLASH_DATA_DIR");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    std::string saved = old ? old : "";
    setenv("INKCLASH_DATA_DIR", "/tmp/inkclash-location-check", 1);
    DbLocations loc = current_db_locations();
    // From here old only tells unset from empty: a variable that was unset is removed again, not
    // left as an empty string.
    if (old) {
        setenv("INKCLASH_DATA_DIR", saved.c_str(), 1);
    } else {
        unsetenv("INKCLASH_DATA_DIR");
    }
    EXPECT_EQ(loc.DB_PATH, "/tmp/inkclash-location-check/inkclash.db");
    EXPECT_FALSE(loc.is_mobile);
    EXPECT_TRUE(std::filesystem::is_directory(this_platform().program_dir));
}
