// The system shell on this platform: opening a page hands the URL to xdg-open
// as one argument (a stand-in xdg-open on PATH records what it got), and
// nothing else is ever started.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/system_shell.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a fresh temporary folder holding its own xdg-open, put first on PATH. The script
// runs in another process, so results come back through the file record_, which wait_for_record
// polls for.
class FakeBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "inkclash_shell_XXXXXX").string();
        // mkdtemp replaces the X's in the buffer itself, so the folder's name can be read from
        // tmpl only after this call.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        record_ = dir_ + "/args.txt";
        // The script writes to a .tmp file and then renames it, so once record_ exists it is
        // complete and the polling test cannot read half of it.
        std::ofstream script(dir_ + "/xdg-open");
        // One line with the count, then one per argument; written whole.
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record_ << ".tmp' && mv '" << record_ << ".tmp' '"
               << record_ << "'\n";
        // Closed before use: this flushes the text, and Linux refuses to execute a file that is
        // still open for writing.
        script.close();
        fs::permissions(dir_ + "/xdg-open", fs::perms::owner_all);
        const char* old = getenv("PATH");
        old_path_ = old ? old : "";
        setenv("PATH", (dir_ + ":/usr/bin:/bin").c_str(), 1);
        // Where an injected command would leave its mark.
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        std::error_code ec;
        // Step out of the folder before deleting it. The error_code overloads keep a failed
        // cleanup from throwing.
        fs::current_path(fs::temp_directory_path(), ec);
        fs::remove_all(dir_, ec);
    }
    // Waits up to 10 seconds, looking every 20 ms. If no record appears the result is an empty
    // string, so the caller's comparison fails instead of hanging.
    std::string wait_for_record() {
        const auto start = std::chrono::steady_clock::now();
        while (!fs::exists(record_) && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::ifstream in(record_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string dir_, record_, old_path_;
};

}  // namespace

TEST_F(FakeBrowser, TheUrlIsOneArgumentNeverAShellCommand) {
    const std::string urls[] = {
        "https://inkclash.net",
        "https://inkclash.net/a b?x=1&y=2;touch injected",
        "http://127.0.0.1:8080/$(touch injected)`touch injected`|touch injected",
        "https://inkclash.net/'\"quotes\"'",
    };
    for (const std::string& url : urls) {
        // Without this the wait would return at once with the previous URL's record.
        fs::remove(record_);
        std::string error;
        ASSERT_TRUE(system_shell::open_in_browser(url, &error)) << error;
        // The first line is the argument count: the second URL, split at its spaces, would give 3
        // instead of 1.
        EXPECT_EQ(wait_for_record(), "1\n" + url + "\n");
    }
    EXPECT_FALSE(fs::exists(dir_ + "/injected"));
}

// The browser gets the page, never the game's secrets.
TEST_F(FakeBrowser, TheBrowserNeverSeesTheSecrets) {
    // Overwrites the script from SetUp, which keeps its execute permission, and records the
    // environment instead of the arguments.
    std::ofstream script(dir_ + "/xdg-open");
    script << "#!/bin/sh\nenv > '" << record_ << ".tmp' && mv '" << record_ << ".tmp' '" << record_ << "'\n";
    script.close();
    setenv("GITHUB_TOKEN", "ghp-secret-1", 1);
    setenv("INKCLASH_IMAGES_TOKEN", "secret-2", 1);
    setenv("INKCLASH_HARMLESS", "kept", 1);
    std::string error;
    // The result is kept and checked only after the variables are removed, since a failing ASSERT
    // returns at once and would leave them set for later tests.
    const bool opened = system_shell::open_in_browser("https://inkclash.net", &error);
    unsetenv("GITHUB_TOKEN");
    unsetenv("INKCLASH_IMAGES_TOKEN");
    unsetenv("INKCLASH_HARMLESS");
    ASSERT_TRUE(opened) << error;
    const std::string env = wait_for_record();
    EXPECT_NE(env.find("INKCLASH_HARMLESS=kept"), std::string::npos) << "the rest of the environment is passed on";
    // Both token values contain this word, so one search covers them. The check above also rules
    // out passing on an empty record.
    EXPECT_EQ(env.find("secret"), std::string::npos) << env;
}

TEST_F(FakeBrowser, OnlyWebPagesAreOpened) {
    // Covers other schemes, text that looks like an option, a missing scheme, the empty string,
    // and an https address that is refused for its line break.
    for (const std::string url : {"file:///etc/passwd", "-h", "--help https://x", "javascript:alert(1)", "",
                                  "inkclash.net", "https://a\nb", "ftp://inkclash.net"}) {
        std::string error;
        EXPECT_FALSE(system_shell::open_in_browser(url, &error)) << url;
        EXPECT_FALSE(error.empty());
    }
    // A browser started by mistake would run in the background, so give it time to leave a record
    // before looking.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(record_));
}

TEST(SystemShell, NoInstallerOrDialogsHere) {
    EXPECT_FALSE(system_shell::has_update_installer());
    EXPECT_EQ(system_shell::ask_yes_no_cancel("Update Available", "text"), system_shell::DialogAnswer::unavailable);
    system_shell::InstallerJob job;
    std::string error;
    EXPECT_FALSE(system_shell::start_update_installer(job, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(system_shell::current_process_id(), static_cast<long>(getpid()));
}

TEST(SystemShell, FindsTheProgramsOwnFolder) {
    const std::string folder = system_shell::executable_folder();
    ASSERT_FALSE(folder.empty());
    // Ties the test to its own binary's file name: renaming that program means changing this too.
    EXPECT_TRUE(fs::exists(fs::path(folder) / "test_platform"));
}
