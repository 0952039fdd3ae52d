// The installer side of the automatic install: the job handed over in the
// environment (and refused when it could aim the installer anywhere else), and
// the install itself on real folders, with the process work recorded.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lobby_test_support.h"
#include "online/update_installer.h"
#include "platform/settings.h"
#include "platform/system_shell.h"
#include "update_test_support.h"

using namespace lobby_test;
using namespace update_test;
namespace fs = std::filesystem;

namespace {

// Gives a job that parses as it stands: the archive and the unpack folder sit directly under temp,
// and the source folder sits inside the unpack folder. The process id 4242 is only ever recorded
// by the fake hooks, so no real process needs to have it.
system_shell::InstallerJob sample_job(const std::string& temp, const std::string& game) {
    system_shell::InstallerJob job;
    job.unpack_folder = temp + "/inkclash_update";
    job.source_folder = job.unpack_folder + "/Inkclash(Game)";
    job.game_folder = game;
    job.archive_path = temp + "/inkclash_update.zip";
    job.executable = "Inkclash(Game).exe";
    job.process_name = "Inkclash(Game)";
    job.game_pid = 4242;
    job.version = "v1.0.53";
    return job;
}

// Puts the job's variables in this process's environment for the test's length.
class JobEnvironment {
public:
    // The names come from the same list that hands over a real job, so these tests follow that
    // list when a variable is added to it.
    explicit JobEnvironment(const system_shell::InstallerJob& job) {
        for (const auto& [name, value] : system_shell::installer_job_variables(job)) {
            vars_.push_back(std::make_unique<EnvVar>(name.c_str(), value));
        }
    }
    // Overrides a variable after the constructor has set the whole job, so a case can differ from
    // a good job in a single value.
    void set(const char* name, const std::string& value) { vars_.push_back(std::make_unique<EnvVar>(name, value)); }

private:
    // Held by pointer so that each EnvVar keeps its address when the vector grows.
    std::vector<std::unique_ptr<EnvVar>> vars_;
};

TEST(InstallerJob, TravelsThroughTheEnvironmentUnchanged) {
    // The spaces, the quote and the $(x) would be split or expanded if a shell ever read these
    // values; coming back equal shows they travel as plain data.
    system_shell::InstallerJob job = sample_job("/tmp/t e m p", "/opt/My Games/Ink'clash $(x)");
    JobEnvironment env(job);
    std::string error;
    const auto back = system_shell::installer_job_from_environment(&error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->source_folder, job.source_folder);
    EXPECT_EQ(back->game_folder, job.game_folder);
    EXPECT_EQ(back->archive_path, job.archive_path);
    EXPECT_EQ(back->unpack_folder, job.unpack_folder);
    EXPECT_EQ(back->executable, job.executable);
    EXPECT_EQ(back->process_name, job.process_name);
    EXPECT_EQ(back->game_pid, 4242);
    EXPECT_EQ(back->version, "v1.0.53");
}

TEST(InstallerJob, RefusesAJobThatCouldAimElsewhere) {
    struct Case {
        const char* variable;
        std::string value;
    };
    // Being absolute is not enough for a path: the archive and unpack cases name real-looking
    // places outside the expected ones. A backslash is refused even where it is an ordinary file
    // name character. 99999999999 is all digits but lies beyond a 32-bit int, whose largest value
    // is 2147483647.
    const std::vector<Case> cases = {
        {"INKCLASH_UPDATE_SOURCE", ""},
        {"INKCLASH_UPDATE_SOURCE", "relative/folder"},
        {"INKCLASH_UPDATE_GAME_FOLDER", "game"},
        {"INKCLASH_UPDATE_ARCHIVE", "/home/someone/important.zip"},
        {"INKCLASH_UPDATE_UNPACK", "/home/someone"},
        {"INKCLASH_UPDATE_UNPACK", "/"},
        {"INKCLASH_UPDATE_EXECUTABLE", "../../bin/sh"},
        {"INKCLASH_UPDATE_EXECUTABLE", "sub\\evil.exe"},
        {"INKCLASH_UPDATE_EXECUTABLE", ""},
        {"INKCLASH_UPDATE_PROCESS", "a/b"},
        {"INKCLASH_UPDATE_PID", ""},
        {"INKCLASH_UPDATE_PID", "0"},
        {"INKCLASH_UPDATE_PID", "-5"},
        {"INKCLASH_UPDATE_PID", "12x"},
        {"INKCLASH_UPDATE_PID", "99999999999"},
        {"INKCLASH_UPDATE_VERSION", "v1.0.53; rm -rf /"},
        {"INKCLASH_UPDATE_VERSION", std::string(40, '1')},
    };
    for (const Case& c : cases) {
        // The full job is set again for each case, so the value under test is the only bad one.
        JobEnvironment env(sample_job("/tmp/t", "/opt/game"));
        env.set(c.variable, c.value);
        std::string error;
        EXPECT_FALSE(system_shell::installer_job_from_environment(&error)) << c.variable << "=" << c.value;
        // Without this check, a job refused because of some other variable would pass unnoticed.
        EXPECT_NE(error.find(c.variable), std::string::npos) << "the reason names the variable: " << error;
    }
}

// Records what the installer asks of the system, in order.
struct RecordedProcesses {
    // All four hooks write to this one list, which is what lets a test compare the order of calls
    // across them.
    std::vector<std::string> calls;
    int running_copies = 0;
    bool start_works = true;
    bool game_ends = true;

    // The hooks capture this object by pointer, so it must outlive them and stay where it is. They
    // read the flags when called, so a test sets the flags at any time before the install runs.
    InstallerProcesses hooks() {
        InstallerProcesses p;
        // Answers at once from the flag; the time limit is recorded but never spent.
        p.wait_for_end = [this](long pid, int ms) {
            calls.push_back("wait " + std::to_string(pid) + " " + std::to_string(ms));
            return game_ends;
        };
        p.stop_named = [this](const std::string& name) {
            calls.push_back("stop " + name);
            return running_copies;
        };
        // The error text is written only on failure, and it is the text a test later looks for
        // among the report's problems.
        p.start = [this](const std::string& program, const std::string& folder, std::string* error) {
            calls.push_back("start " + program + " in " + folder);
            if (!start_works) *error = "could not start " + program;
            return start_works;
        };
        // Nothing really sleeps, so the retry pauses cost the tests no time.
        p.sleep = [this](int ms) { calls.push_back("sleep " + std::to_string(ms)); };
        return p;
    }
};

class Installer : public ::testing::Test {
protected:
    // The update has three files: two replace older ones, and levels/one.txt needs a folder the
    // game does not have yet. The database exists only in the game folder, so it shows whether
    // unrelated files survive. The contents are mere markers; none of these files is ever run.
    void SetUp() override {
        job_ = sample_job(temp_.path(), game_.path());
        fs::create_directories(job_.source_folder + "/data/levels");
        ASSERT_TRUE(write_file(job_.source_folder + "/Inkclash(Game).exe", "MZ new"));
        ASSERT_TRUE(write_file(job_.source_folder + "/data/tables.json", "{\"v\":2}"));
        ASSERT_TRUE(write_file(job_.source_folder + "/data/levels/one.txt", "new level"));
        ASSERT_TRUE(write_file(job_.archive_path, "PK archive"));
        // The installed game: an old executable, an old table and the player's database.
        fs::create_directories(game_.file("data"));
        ASSERT_TRUE(write_file(game_.file("Inkclash(Game).exe"), "MZ old"));
        ASSERT_TRUE(write_file(game_.file("data/tables.json"), "{\"v\":1}"));
        ASSERT_TRUE(write_file(game_.file("inkclash.db"), "the player's profiles"));
    }

    TempDir temp_, game_;
    system_shell::InstallerJob job_;
    RecordedProcesses rec_;
};

TEST_F(Installer, ReplacesTheGameRestartsItAndRemovesTheDownload) {
    // Installer copies of earlier installs are cleared; this one's own file and
    // anything else in the temporary folder stay.
    const std::string own = temp_.file("inkclash_installer_77.exe");
    ASSERT_TRUE(write_file(own, "MZ running"));
    ASSERT_TRUE(write_file(temp_.file("inkclash_installer_12.exe"), "MZ stale"));
    ASSERT_TRUE(write_file(temp_.file("inkclash_installer_notes.txt"), "not ours to remove"));
    ASSERT_TRUE(write_file(temp_.file("someone_else.exe"), "MZ other"));
    // A count above zero is what brings in the 1500 ms pause after the stop call.
    rec_.running_copies = 1;

    const InstallerReport r = run_update_installer(job_, own, rec_.hooks());

    EXPECT_TRUE(r.all_copied);
    EXPECT_TRUE(r.game_started);
    EXPECT_TRUE(r.problems.empty()) << r.problems.front();
    // The executable, the table and the level; folders are not counted.
    EXPECT_EQ(r.files_copied, 3);
    EXPECT_EQ(read_file(game_.file("Inkclash(Game).exe")), "MZ new");
    EXPECT_EQ(read_file(game_.file("data/tables.json")), "{\"v\":2}");
    EXPECT_EQ(read_file(game_.file("data/levels/one.txt")), "new level");
    EXPECT_EQ(read_file(game_.file("inkclash.db")), "the player's profiles") << "files the update lacks are kept";
    EXPECT_FALSE(fs::exists(job_.archive_path));
    EXPECT_FALSE(fs::exists(job_.unpack_folder));
    EXPECT_FALSE(fs::exists(temp_.file("inkclash_installer_12.exe")));
    EXPECT_TRUE(fs::exists(own));
    EXPECT_TRUE(fs::exists(temp_.file("inkclash_installer_notes.txt")));
    EXPECT_TRUE(fs::exists(temp_.file("someone_else.exe")));

    const std::string program = (fs::path(game_.path()) / "Inkclash(Game).exe").string();
    // The whole list is compared, so an extra call fails too. With no "sleep 250" in it, no file
    // needed a second attempt, and the start comes after every wait and pause.
    const std::vector<std::string> expected = {
        "wait 4242 15000", "stop Inkclash(Game)", "sleep 1500", "sleep 500",
        "start " + program + " in " + game_.path(),
    };
    EXPECT_EQ(rec_.calls, expected);
}

TEST_F(Installer, NoPauseWhenNoCopyWasRunningAndGoesOnWhenTheGameLingers) {
    // A wait that runs out is reported but does not stop the install. The count of running copies
    // stays 0 here, so the longer pause must be absent.
    rec_.game_ends = false;
    const InstallerReport r = run_update_installer(job_, "", rec_.hooks());
    EXPECT_TRUE(r.all_copied);
    EXPECT_TRUE(r.game_started);
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_NE(r.problems[0].find("did not end in time"), std::string::npos);
    EXPECT_EQ(std::count(rec_.calls.begin(), rec_.calls.end(), "sleep 1500"), 0);
}

TEST_F(Installer, AFileThatCannotBeWrittenIsTriedAgainThenReportedAndTheRestStillCopied) {
    // A folder stands where the new table must go: every attempt fails.
    fs::remove(game_.file("data/tables.json"));
    // The inner folder keeps tables.json from being empty, so neither a plain remove nor a rename
    // over it can clear the way. Unlike permission bits, this also holds when the tests run as
    // root.
    fs::create_directories(game_.file("data/tables.json/in the way"));

    const InstallerReport r = run_update_installer(job_, "", rec_.hooks());

    EXPECT_FALSE(r.all_copied);
    EXPECT_EQ(r.files_copied, 2);
    EXPECT_EQ(read_file(game_.file("Inkclash(Game).exe")), "MZ new");
    EXPECT_EQ(read_file(game_.file("data/levels/one.txt")), "new level");
    // The failed attempts on one file add up to a single problem, not one for each attempt.
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_NE(r.problems[0].find("tables.json"), std::string::npos) << r.problems[0];
    // Pauses fall between attempts and none follows the last, so four attempts would give three
    // pauses.
    EXPECT_EQ(std::count(rec_.calls.begin(), rec_.calls.end(), "sleep 250"), INSTALLER_COPY_ATTEMPTS - 1);
    // The game is still restarted (the old table is all it lacks); the
    // download stays for another try, and the next start tells the player once.
    EXPECT_TRUE(r.game_started);
    EXPECT_TRUE(fs::exists(job_.archive_path));
    EXPECT_FALSE(fs::exists(job_.unpack_folder));
    // The note is looked for in the temporary folder, and taking it uses it up, which is why the
    // second call below finds nothing.
    const auto notice = take_partial_update_notice(temp_.path(), "https://inkclash.net");
    ASSERT_TRUE(notice);
    EXPECT_EQ(*notice, "The update to v1.0.53 was only partly installed: some of the game's files could not be "
                       "replaced. Please download it from the website: https://inkclash.net");
    EXPECT_FALSE(take_partial_update_notice(temp_.path(), "https://inkclash.net")) << "told once";
}

TEST_F(Installer, AWholeInstallLeavesNoNoticeAndAStrangeNoteShowsNoStrangeText) {
    ASSERT_TRUE(run_update_installer(job_, "", rec_.hooks()).all_copied);
    EXPECT_FALSE(take_partial_update_notice(temp_.path(), "https://inkclash.net"));
    // This text does not have the form of a version, so the message must fall back to wording that
    // leaves it out.
    ASSERT_TRUE(write_file(temp_.file(PARTIAL_UPDATE_NOTE), "v9 <script>\n"));
    const auto notice = take_partial_update_notice(temp_.path(), "https://inkclash.net");
    ASSERT_TRUE(notice);
    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" test.
    EXPECT_EQ(notice->rfind("The last update was only partly installed", 0), 0u) << *notice;
}

TEST_F(Installer, AGameThatDoesNotStartIsReportedAndTheDownloadStillRemoved) {
    rec_.start_works = false;
    const InstallerReport r = run_update_installer(job_, "", rec_.hooks());
    EXPECT_TRUE(r.all_copied);
    EXPECT_FALSE(r.game_started);
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_NE(r.problems[0].find("could not start"), std::string::npos);
    // Removing the archive depends on the copying, not on the start: a complete copy leaves
    // nothing to retry from it.
    EXPECT_FALSE(fs::exists(job_.archive_path));
    EXPECT_FALSE(fs::exists(job_.unpack_folder));
}

TEST_F(Installer, AMissingSourceCopiesNothingAndSaysSo) {
    // The source folder lies inside the unpack folder, so it goes as well.
    fs::remove_all(job_.unpack_folder);
    const InstallerReport r = run_update_installer(job_, "", rec_.hooks());
    EXPECT_FALSE(r.all_copied);
    EXPECT_EQ(r.files_copied, 0);
    ASSERT_FALSE(r.problems.empty());
    EXPECT_NE(r.problems[0].find("could not read"), std::string::npos) << r.problems[0];
    EXPECT_EQ(read_file(game_.file("Inkclash(Game).exe")), "MZ old");
}

// The system's own process work on this machine: a started program runs in
// the folder it was given, and its end is seen.
TEST(SystemProcesses, StartsAProgramInItsFolderAndSeesItEnd) {
    TempDir folder;
    const std::string script = folder.file("game.sh");
    // The script writes its own process id to a relative path, so the file turns up in the folder
    // only if that was the working directory. The short sleep keeps it alive long enough to be
    // waited for.
    ASSERT_TRUE(write_file(script, "#!/bin/sh\necho $$ > started_here\nsleep 0.3\n"));
    fs::permissions(script, fs::perms::owner_all);
    std::string error;
    ASSERT_TRUE(system_shell::start_program(script, folder.path(), &error)) << error;
    long pid = 0;
    for (int i = 0; i < 100 && pid == 0; ++i) {
        const std::string text = read_file(folder.file("started_here"));
        // The file can be seen before the number is complete. The closing newline shows it is
        // whole, and keeps std::stol from throwing on text without digits.
        if (!text.empty() && text.back() == '\n') pid = std::stol(text);
        if (pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GT(pid, 0) << "the program did not run in its folder";
    EXPECT_TRUE(system_shell::wait_for_process_end(pid, 5000));

    EXPECT_FALSE(system_shell::start_program(folder.file("missing.sh"), folder.path(), &error));
    EXPECT_NE(error.find("missing.sh"), std::string::npos) << error;
}

// A program the game starts (the installer, the restarted game) never gets the
// image token; and once the game has held its secrets, they are gone from its
// own environment while the settings still read them.
TEST(SystemProcesses, StartedProgramsNeverSeeTheSecrets) {
    TempDir folder;
    const std::string script = folder.file("game.sh");
    // The output is renamed into place once complete, so the loop below cannot read half an
    // environment and miss a variable.
    ASSERT_TRUE(write_file(script, "#!/bin/sh\nenv > env.tmp && mv env.tmp env.txt\n"));
    fs::permissions(script, fs::perms::owner_all);
    // Set before the start, so the program would inherit it unless it is taken out on the way.
    EnvVar token("GITHUB_TOKEN", "ghp-in-env");
    std::string error;
    ASSERT_TRUE(system_shell::start_program(script, folder.path(), &error)) << error;
    std::string env;
    for (int i = 0; i < 250 && env.empty(); ++i) {
        env = read_file(folder.file("env.txt"));
        if (env.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(env.empty()) << "the program did not run";
    // Shows that a real environment was captured; otherwise the missing token would prove nothing.
    EXPECT_NE(env.find("PATH="), std::string::npos);
    EXPECT_EQ(env.find("ghp-in-env"), std::string::npos) << env;

    // In a child process, so this one keeps reading the token from its environment.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        settings::hold_secrets();
        const bool gone = getenv("GITHUB_TOKEN") == nullptr;
        const bool kept = settings::image_service_token() == "ghp-in-env";
        // Leaves at once, without running the exit handlers and buffered output copied from the
        // parent. The exit status is the only result passed back, and it is 0 only when both
        // checks hold.
        _exit(gone && kept ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status means something only after a normal exit, so a child killed by a signal
    // fails here too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "held secrets must leave the environment only";
}

TEST(SystemProcesses, ARunningProcessIsWaitedForOnlyAsLongAsAsked) {
    // This process is certainly alive during the call, so false can only mean that the 100 ms ran
    // out.
    EXPECT_FALSE(system_shell::wait_for_process_end(system_shell::current_process_id(), 100));
}

}  // namespace
