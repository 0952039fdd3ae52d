// The automatic install's download, check and unpack, against the real
// inkclash-website serving archives signed here (and by the release script):
// a good archive, a tampered one, a wrong key, a signature for another
// version, a zip-slip archive, a stalled download.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "lobby_test_support.h"
#include "online/auto_install.h"
#include "platform/settings.h"
#include "update_test_support.h"

using namespace lobby_test;
using namespace update_test;
namespace fs = std::filesystem;

namespace {

// Runs the update download against archives made and signed on the spot. As a rule a test
// publishes an archive with its signature in site_, starts a web server over that folder, calls
// download_update with temp_ as the working folder, and then checks both the returned
// UpdateDownload and the disk. The signature covers the version as well as the bytes, and
// download() always asks for kVersion, so key, version and archive must all agree. Files can be
// swapped while the server runs. The tests at the end need no server and cover the failure text,
// the temporary folder and the browser fallback.
const std::string kVersion = "v1.0.53";

// GoogleTest builds a new fixture object for each test, so folders and key pair are never shared
// between tests.
class AutoInstall : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp skips the test body; without a key no later signature result
        // would mean anything.
        ASSERT_FALSE(key_.public_base64().empty());
        fs::create_directories(site_.file("downloads"));
        fs::create_directories(temp_.path());
    }

    std::string archive() const { return site_.file("downloads/Inkclash_Game.zip"); }

    // Writes the archive to the site and signs it for `version` with `key`.
    void publish(const std::vector<ZipEntry>& entries, const ReleaseKey& key, const std::string& version = kVersion) {
        // A failed ASSERT in here leaves only publish(); the failure is recorded, but the calling
        // test runs on.
        ASSERT_TRUE(write_zip(archive(), entries));
        // Signs the file as it lies on disk, so the archive must be written first. Any later
        // change to it leaves the signature behind.
        const std::string sig = key.sign_archive(archive(), version);
        ASSERT_EQ(sig.size(), 64u);
        ASSERT_TRUE(write_file(archive() + ".sig", sig));
    }

    UpdateDownload download(const std::string& url, const std::string& public_key) {
        // The version is fixed, so an archive published under another one has to fail its
        // signature check.
        return download_update(url, temp_.path(), kVersion, public_key);
    }

    // Looks at the disk as well as the flag: after a refusal neither the archive nor the unpack
    // folder may remain under its fixed name in temp_.
    void expect_nothing_left(const UpdateDownload& d) {
        EXPECT_FALSE(d.ok);
        EXPECT_FALSE(fs::exists(temp_.file("inkclash_update.zip"))) << "a refused archive stays on disk";
        EXPECT_FALSE(fs::exists(temp_.file("inkclash_update"))) << "a refused archive was unpacked";
    }

    // site_ is what the web server offers and temp_ is where the update is put together; keeping
    // them apart shows which files the download itself made.
    TempDir site_, temp_;
    ReleaseKey key_;
    // The name ending in a slash is a folder entry. 0100755 is the octal Unix mode of a regular,
    // executable file.
    const std::vector<ZipEntry> game_ = {{"Inkclash(Game)/", ""},
                                         {"Inkclash(Game)/Inkclash(Game).exe", "MZ new game", 0100755},
                                         {"Inkclash(Game)/data/tables.json", "{}"}};
};

}  // namespace

TEST_F(AutoInstall, AGoodSignedArchiveIsUnpackedFromItsTopFolder) {
    publish(game_, key_);
    WebsiteProcess web(site_.path());
    ASSERT_TRUE(web.started());
    const UpdateDownload d = download(web.url(), key_.public_base64());
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.archive_path, temp_.file("inkclash_update.zip"));
    EXPECT_EQ(d.unpack_folder, temp_.file("inkclash_update"));
    // All entries share one top folder, so the files to install lie one level below the unpack
    // folder.
    EXPECT_EQ(d.source_folder, temp_.file("inkclash_update/Inkclash(Game)"));
    EXPECT_EQ(read_file(d.source_folder + "/Inkclash(Game).exe"), "MZ new game");
    EXPECT_EQ(read_file(d.source_folder + "/data/tables.json"), "{}");
    // After a success the downloaded archive stays on disk, byte for byte the published one.
    EXPECT_EQ(read_file(d.archive_path), read_file(archive()));
    // Both files were fetched from the site.
    const std::string log = web.log();
    EXPECT_NE(log.find("GET /downloads/Inkclash_Game.zip 200"), std::string::npos) << log;
    EXPECT_NE(log.find("GET /downloads/Inkclash_Game.zip.sig 200"), std::string::npos) << log;
}

TEST_F(AutoInstall, AnArchiveWithoutTheTopFolderIsTakenFromTheTop) {
    publish({{"Inkclash(Game).exe", "MZ"}, {"data/x.txt", "x"}}, key_);
    WebsiteProcess web(site_.path());
    ASSERT_TRUE(web.started());
    const UpdateDownload d = download(web.url(), key_.public_base64());
    ASSERT_TRUE(d.ok) << d.error;
    // With no common top folder the unpack folder is itself the source.
    EXPECT_EQ(d.source_folder, d.unpack_folder);
    EXPECT_EQ(read_file(d.source_folder + "/Inkclash(Game).exe"), "MZ");
}

TEST_F(AutoInstall, ATamperedArchiveIsNeverUnpacked) {
    publish(game_, key_);
    std::string bytes = read_file(archive());
    // Flips one bit in the middle after signing. The length stays the same, so only the signature
    // can tell; publishing again would sign the changed bytes and spoil the test.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
    ASSERT_TRUE(write_file(archive(), bytes));
    WebsiteProcess web(site_.path());
    ASSERT_TRUE(web.started());
    const UpdateDownload d = download(web.url(), key_.public_base64());
    EXPECT_NE(d.error.find("signature does not match"), std::string::npos) << d.error;
    expect_nothing_left(d);
}

TEST_F(AutoInstall, SignatureProblemsAreRefused) {
    // Started once for all cases: each publish() below replaces the files in the served folder,
    // and the next download gets the new ones.
    WebsiteProcess web(site_.path());
    ASSERT_TRUE(web.started());
    // A second key pair, whose signatures are well formed but do not belong to key_.
    ReleaseKey stranger;

    // Signed by another key.
    publish(game_, stranger);
    UpdateDownload d = download(web.url(), key_.public_base64());
    EXPECT_NE(d.error.find("signature does not match"), std::string::npos) << d.error;
    expect_nothing_left(d);

    // The release key's signature, but for an older version: an old archive
    // cannot be passed off as the announced one.
    publish(game_, key_, "v1.0.40");
    d = download(web.url(), key_.public_base64());
    EXPECT_NE(d.error.find("signature does not match"), std::string::npos) << d.error;
    expect_nothing_left(d);

    // No signature file, an empty one, a truncated one, one too long.
    publish(game_, key_);
    const std::string good_sig = read_file(archive() + ".sig");
    // Lengths 0, 63, 65 and 64. The last has the right length, so a check of the size alone would
    // let it through.
    for (const std::string& sig : {std::string(), good_sig.substr(0, 63), good_sig + "x", std::string(64, '\0')}) {
        ASSERT_TRUE(write_file(archive() + ".sig", sig));
        d = download(web.url(), key_.public_base64());
        EXPECT_FALSE(d.error.empty());
        expect_nothing_left(d);
    }
    fs::remove(archive() + ".sig");
    d = download(web.url(), key_.public_base64());
    // A missing signature file is reported differently from one that does not match.
    EXPECT_NE(d.error.find("signature could not be downloaded"), std::string::npos) << d.error;
    expect_nothing_left(d);
}

TEST_F(AutoInstall, WithoutAUsableKeyNothingIsDownloaded) {
    publish(game_, key_);
    WebsiteProcess web(site_.path());
    ASSERT_TRUE(web.started());
    // Empty, not base64, and cut short: four base64 characters carry three bytes, so the last key
    // decodes to three bytes too few.
    for (const std::string& key : {std::string(), std::string("not a key"), key_.public_base64().substr(4)}) {
        const UpdateDownload d = download(web.url(), key);
        EXPECT_NE(d.error.find("release key"), std::string::npos) << d.error;
        expect_nothing_left(d);
    }
    // The key is judged before the first request, so the site sees no download at all.
    EXPECT_EQ(web.log().find("GET /downloads"), std::string::npos) << web.log();
}

TEST_F(AutoInstall, ASignedZipSlipArchiveIsStillRefused) {
    // The signature here is valid, so the entry names have to be checked on their own. The
    // harmless entry comes first, and even that one must not stay behind.
    publish({{"Inkclash(Game)/ok.txt", "fine"}, {"../../inkclash_slip.txt", "owned"}}, key_);
    WebsiteProcess web(site_.path());
    ASSERT_TRUE(web.started());
    const UpdateDownload d = download(web.url(), key_.public_base64());
    EXPECT_NE(d.error.find("unsafe"), std::string::npos) << d.error;
    expect_nothing_left(d);
    // Taken from the unpack folder, the two steps up end one level above temp_. The second check
    // looks further up, for an entry resolved from temp_ itself.
    EXPECT_FALSE(fs::exists(temp_.file("../inkclash_slip.txt")));
    EXPECT_FALSE(fs::exists(fs::path(temp_.path()).parent_path().parent_path() / "inkclash_slip.txt"));
}

TEST_F(AutoInstall, LeftoversOfAnEarlierRunAreReplacedAndALinkIsNotFollowed) {
    publish(game_, key_);
    WebsiteProcess web(site_.path());
    ASSERT_TRUE(web.started());
    // An old unpack folder with a stale file, and an old archive.
    ASSERT_TRUE(write_file(temp_.file("inkclash_update/Inkclash(Game)/stale.dll"), "old"));
    ASSERT_TRUE(write_file(temp_.file("inkclash_update.zip"), "old archive"));
    UpdateDownload d = download(web.url(), key_.public_base64());
    ASSERT_TRUE(d.ok) << d.error;
    // The old folder is replaced and not merged into, or files dropped from a release would live
    // on in the new one.
    EXPECT_FALSE(fs::exists(d.source_folder + "/stale.dll"));

    // The unpack folder planted as a link to somewhere else.
    TempDir elsewhere;
    // The folder from the first download has to go before a link can take its name.
    fs::remove_all(temp_.file("inkclash_update"));
    fs::create_directory_symlink(elsewhere.path(), temp_.file("inkclash_update"));
    d = download(web.url(), key_.public_base64());
    ASSERT_TRUE(d.ok) << d.error;
    // The link itself gives way to a real folder, and its target stays empty.
    EXPECT_FALSE(fs::is_symlink(d.unpack_folder));
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST_F(AutoInstall, TheReleaseScriptSignsWhatTheGameAccepts) {
    ASSERT_TRUE(write_zip(archive(), game_));
    const std::string script = std::string(INKCLASH_SOURCE_DIR) + "/scripts/sign-release.sh";
    // The private key lies in temp_ and not in site_, so the web server does not offer it.
    const std::string pem = temp_.file("release.pem");
    ASSERT_TRUE(run_command("'" + script + "' keygen '" + pem + "' > '" + temp_.file("pub.txt") + "'"));
    std::string pub = read_file(temp_.file("pub.txt"));
    while (!pub.empty() && (pub.back() == '\n')) pub.pop_back();
    // 32 bytes in base64 make 44 characters, padding included.
    ASSERT_EQ(pub.size(), 44u);
    EXPECT_EQ(fs::status(pem).permissions() & fs::perms::others_read, fs::perms::none);
    ASSERT_TRUE(run_command("'" + script + "' sign '" + pem + "' '" + kVersion + "' '" + archive() + "' >/dev/null"));
    ASSERT_TRUE(run_command("'" + script + "' verify '" + pub + "' '" + kVersion + "' '" + archive() + "' >/dev/null"));
    // The same archive and key under another version must fail, which shows that the script's
    // signature covers the version too.
    EXPECT_FALSE(run_command("'" + script + "' verify '" + pub + "' v9 '" + archive() + "' >/dev/null 2>&1"));

    WebsiteProcess web(site_.path());
    ASSERT_TRUE(web.started());
    const UpdateDownload d = download(web.url(), pub);
    EXPECT_TRUE(d.ok) << d.error;
    // And the game's wrong key is still refused for it.
    const UpdateDownload wrong = download(web.url(), key_.public_base64());
    EXPECT_FALSE(wrong.ok);
}

TEST_F(AutoInstall, AStalledDownloadGivesUp) {
    // Headers and a first piece, then nothing more.
    httplib::Server server;
    std::atomic<bool> closing{false};
    server.Get("/downloads/Inkclash_Game.zip", [&closing](const httplib::Request&, httplib::Response& res) {
        // Announces 1,000,000 bytes, so after the first four the client still has good reason to
        // wait.
        res.set_content_provider(1000000, "application/zip",
                                 [&closing](size_t offset, size_t, httplib::DataSink& sink) {
                                     // The first call has offset 0 and sends four bytes; the next
                                     // one comes with offset 4 and falls into the waiting loop.
                                     if (offset == 0) return sink.write("PK\x03\x04", 4);
                                     // Waits up to 200 times 50 ms, 10 seconds, which is more than
                                     // the 8 allowed below. A client that only stopped when the
                                     // server did would fail the test.
                                     for (int i = 0; i < 200 && !closing; ++i) {
                                         std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                     }
                                     return false;
                                 });
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread t([&server] { server.listen_after_bind(); });
    const auto start = std::chrono::steady_clock::now();
    // The last argument shortens the time-out to 1500 ms.
    const UpdateDownload d = download_update("http://127.0.0.1:" + std::to_string(port), temp_.path(), kVersion,
                                             key_.public_base64(), 1500);
    const auto took = std::chrono::steady_clock::now() - start;
    // Set before the stop, so that the handler leaves its loop within about 50 ms and the join
    // does not wait out the 10 seconds.
    closing = true;
    server.stop();
    t.join();
    EXPECT_NE(d.error.find("download failed"), std::string::npos) << d.error;
    expect_nothing_left(d);
    EXPECT_LT(took, std::chrono::seconds(8));
}

TEST(AutoInstallText, TellsThePlayerWhatFailed) {
    // The reason stands word for word between a fixed opening and the advice to download by hand.
    EXPECT_EQ(update_failed_text("the update's signature does not match; it was not installed"),
              "Auto-installation failed: the update's signature does not match; it was not installed\n\n"
              "Please download manually from the website.");
}

TEST(AutoInstallText, TheTemporaryFolderFollowsTemp) {
    {
        // Lives only in this block, so the second half starts from its own setting.
        EnvVar temp("TEMP", "/some/where");
        EXPECT_EQ(update_temp_folder(), "/some/where");
    }
    EnvVar empty("TEMP", "");
    // An empty TEMP is treated like a missing one.
    EXPECT_EQ(update_temp_folder(), "/tmp");
}

// Without an installer (this system) the automatic install opens the web
// site's page in the browser; a stand-in xdg-open records what it was given.
TEST(AutoInstallHere, OpensTheWebsiteInstead) {
    TempDir bin;
    const std::string record = bin.file("args.txt");
    {
        std::ofstream script(bin.file("xdg-open"));
        // Writes the number of arguments and then each one on its own line. The text goes to a
        // second name first and is then renamed, so the loop below never finds a half-written
        // record.
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record << ".tmp' && mv '" << record << ".tmp' '"
               << record << "'\n";
    }
    fs::permissions(bin.file("xdg-open"), fs::perms::owner_all);
    EnvVar path("PATH", bin.path() + ":/usr/bin:/bin");
    // The ampersand and the $( ) would be acted on if the address ever passed through a shell.
    EnvVar site("INKCLASH_WEBSITE_URL", "https://inkclash.example/get?a=1&b=$(touch x)");
    EXPECT_EQ(run_auto_install("v1.0.53"), AutoInstallOutcome::opened_website);
    const auto start = std::chrono::steady_clock::now();
    // The browser command may still be running when run_auto_install returns, so the record is
    // awaited for up to 10 seconds.
    while (!fs::exists(record) && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A count of 1 and the unchanged text show that the address went over as a single argument.
    EXPECT_EQ(read_file(record), "1\nhttps://inkclash.example/get?a=1&b=$(touch x)\n");
}
