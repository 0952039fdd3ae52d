// The update check against a local web site: the real inkclash-website
// serving a temporary folder, or a recording server for what the check sends
// and for a server too slow to answer in time.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "lobby_test_support.h"
#include "online/game_version.h"
#include "online/update_check.h"
#include "platform/program_values.h"
#include "update_test_support.h"

using namespace lobby_test;
using namespace update_test;

namespace {

std::string base_of(const RecordingServer& s) {
    std::string u = s.url();
    return u.substr(0, u.rfind("/lobby"));
}

}  // namespace

TEST(ParseVersionTuple, ReadsTheNumericPieces) {
    const struct {
        const char* text;
        VersionTuple want;
    } cases[] = {
        {"1.0.52", {1, 0, 52}},
        {"v1.0.53", {1, 0, 53}},
        {"vvv1.0.53", {1, 0, 53}},
        {"  v2.1 \n", {2, 1}},
        {"1.0.53-beta", {1, 0}},
        {"2", {2}},
        {"1..3", {1, 3}},
        {"1.x.3", {1, 3}},
        {"007.010", {7, 10}},
        {"18446744073709551615", {18446744073709551615ull}},
        // Nothing readable, or a piece too large for the numbers: (0).
        {"", {0}},
        {"   ", {0}},
        {"beta", {0}},
        {"V1", {0}},
        {"v 1.2", {2}},  // " 1" is not all digits
        {"-1", {0}},
        {"+1.2", {2}},
        {"1.18446744073709551616", {0}},
        {"\xEF\xBC\x91.\xEF\xBC\x92", {0}},  // full-width digits are not decimal digits here
    };
    for (const auto& c : cases) EXPECT_EQ(parse_version_tuple(c.text), c.want) << "text: " << c.text;
}

TEST(ParseVersionTuple, ComparesFromTheLeft) {
    const struct {
        const char* fetched;
        bool newer;
    } cases[] = {
        {"1.0.52", false}, {"v1.0.53", true},   {"1.0.6", false}, {"1.1", true},      {"2", true},
        {"1.0.53-beta", false}, {"1.0.52.1", true}, {"1.0", false}, {"garbage", false}, {"", false},
        {"0.9.99", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_newer_version(c.fetched, "1.0.52"), c.newer) << c.fetched;
    EXPECT_EQ(std::string(GAME_VERSION), "1.0.52");
}

TEST(UpdateCheck, ReadsThePlatformVersionFileFromTheWebsite) {
    TempDir site;
    WebsiteProcess web(site.path());
    ASSERT_TRUE(web.started());
    const std::string file = site.path() + version_file_path();
    EXPECT_EQ(version_file_path(), "/version_linux.txt");

    const struct {
        const char* body;  // nullptr: no file
        bool newer;
        const char* latest;
    } cases[] = {
        {"v1.0.53\n", true, "v1.0.53"},
        {"  1.1\r\n", true, "1.1"},
        {"1.0.52", false, ""},
        {"1.0.6", false, ""},
        {"1.0.53-beta", false, ""},
        {"latest", false, ""},
        {"", false, ""},
        {"\xff\xfe" "1.9", false, ""},        // not UTF-8
        {"1.9\xc0\xaf", false, ""},            // an overlong form
        {nullptr, false, ""},                   // 404
    };
    for (const auto& c : cases) {
        std::filesystem::remove(file);
        if (c.body) {
            ASSERT_TRUE(write_file(file, c.body));
        }
        const UpdateCheckResult r = check_for_updates(web.url(), "1.0.52");
        EXPECT_EQ(r.update_available, c.newer) << (c.body ? c.body : "(missing)");
        EXPECT_EQ(r.latest_version, c.latest) << (c.body ? c.body : "(missing)");
    }
    // A trailing "/" on the setting changes nothing.
    ASSERT_TRUE(write_file(file, "2.0"));
    EXPECT_TRUE(check_for_updates(web.url() + "/", "1.0.52").update_available);
    // The Windows file is not this build's.
    std::filesystem::remove(file);
    ASSERT_TRUE(write_file(site.path() + "/version_pc.txt", "9.9.9"));
    EXPECT_FALSE(check_for_updates(web.url(), "1.0.52").update_available);
}

TEST(UpdateCheck, AnAnswerThatIsNotAVersionFileIsNoUpdate) {
    RecordingServer server([](const httplib::Request&, httplib::Response& res) {
        res.set_content("9.9.9", "text/plain");
    });
    // An error status, even with a version in its body.
    server.set_responder([](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("9.9.9", "text/plain");
    });
    EXPECT_FALSE(check_for_updates(base_of(server), "1.0.52").update_available);
    // A huge body (a page, not a version).
    server.set_responder([](const httplib::Request&, httplib::Response& res) {
        res.set_content("9.9.9" + std::string(1 << 20, ' '), "text/plain");
    });
    EXPECT_FALSE(check_for_updates(base_of(server), "1.0.52").update_available);
    // A redirect is not followed.
    server.set_responder([](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("http://127.0.0.1:9/version_linux.txt");
    });
    EXPECT_FALSE(check_for_updates(base_of(server), "1.0.52").update_available);
    // Nothing listening, and a URL that is none.
    EXPECT_FALSE(check_for_updates("http://127.0.0.1:" + std::to_string(unused_port()), "1.0.52").update_available);
    EXPECT_FALSE(check_for_updates("not a url", "1.0.52").update_available);
    // Plain HTTP to another machine is never sent.
    EXPECT_FALSE(check_for_updates("http://192.0.2.1", "1.0.52").update_available);
}

TEST(UpdateCheck, SendsOneGetWithTheBrowserUserAgent) {
    RecordingServer server([](const httplib::Request&, httplib::Response& res) {
        res.set_content("1.0.60", "text/plain");
    });
    const UpdateCheckResult r = check_for_updates(base_of(server), "1.0.52");
    EXPECT_TRUE(r.update_available);
    EXPECT_EQ(r.latest_version, "1.0.60");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/version_linux.txt");
    EXPECT_EQ(requests[0].user_agent, std::optional<std::string>("Mozilla/5.0"));
}

TEST(UpdateCheck, GivesUpOnASlowServerAfterThreeSeconds) {
    RecordingServer server(nullptr);
    server.set_responder([&server](const httplib::Request&, httplib::Response& res) {
        server.hold(std::chrono::seconds(20));
        res.set_content("9.9.9", "text/plain");
    });
    const auto start = std::chrono::steady_clock::now();
    const UpdateCheckResult r = check_for_updates(base_of(server), "1.0.52");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(r.update_available);
    // The server would answer after 20 s; the check is over long before.
    EXPECT_GE(took, std::chrono::milliseconds(2900));
    EXPECT_LT(took, std::chrono::seconds(8));
}

// The game's own check runs in the background: starting it returns at once,
// and a newer version reaches the frame loop through test_answers()->
class BackgroundUpdateCheck : public ::testing::Test {
protected:
    void SetUp() override {
        test_answers()->drain();
    }
};

TEST_F(BackgroundUpdateCheck, ANewerVersionReachesTheFrameLoop) {
    TempDir site;
    ASSERT_TRUE(write_file(site.file("version_linux.txt"), "v1.0.53\n"));
    WebsiteProcess web(site.path());
    ASSERT_TRUE(web.started());
    EnvVar url("INKCLASH_WEBSITE_URL", web.url());

    std::optional<UpdateCheckResult> got;
    ASSERT_TRUE(start_update_check(test_answers(), [&got](const UpdateCheckResult& r) {
        got = r;
        EXPECT_EQ(announce_update(r), UpdateChoice::keep_playing);  // no dialogs on this system
    }));
    EXPECT_FALSE(got) << "the answer waits for the frame loop";
    ASSERT_TRUE(drain_until([&] { return got.has_value(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(got->update_available);
    EXPECT_EQ(got->latest_version, "v1.0.53");
}

TEST_F(BackgroundUpdateCheck, NoNewerVersionQueuesNothing) {
    RecordingServer server([](const httplib::Request&, httplib::Response& res) {
        res.set_content(GAME_VERSION, "text/plain");
    });
    EnvVar url("INKCLASH_WEBSITE_URL", base_of(server));
    bool called = false;
    ASSERT_TRUE(start_update_check(test_answers(), [&called](const UpdateCheckResult&) { called = true; }));
    ASSERT_TRUE(server.wait_for_requests(1, std::chrono::seconds(10)));
    // The answer is handled after the request; give it a moment, then look.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    test_answers()->drain();
    EXPECT_FALSE(called);
}

TEST_F(BackgroundUpdateCheck, ASlowServerNeverHoldsUpTheFrameLoop) {
    RecordingServer server(nullptr);
    server.set_responder([&server](const httplib::Request&, httplib::Response& res) {
        server.hold(std::chrono::seconds(20));
        res.set_content("9.9.9", "text/plain");
    });
    EnvVar url("INKCLASH_WEBSITE_URL", base_of(server));
    bool called = false;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(start_update_check(test_answers(), [&called](const UpdateCheckResult&) { called = true; }));
    // Frames go on while the server sits on the request ...
    int frames = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        test_answers()->drain();
        ++frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    EXPECT_GT(frames, 100);
    // ... and once the check has given up, nothing comes: no banner.
    EXPECT_FALSE(called);
}

TEST(UpdateDialog, NamesTheVersionAndTheSiteHost) {
    EXPECT_EQ(update_dialog_text("v1.0.53", "inkclash.net"),
              "A new update (v1.0.53) is available for Inkclash!\n\n"
              "- Click YES to Auto-Install and restart the game.\n"
              "- Click NO to open inkclash.net for manual download.\n"
              "- Click CANCEL to skip and play the current version.");
}

TEST(UpdateCheck, ServedOverVerifiedHttps) {
    TempDir site;
    ASSERT_TRUE(write_file(site.file("version_linux.txt"), "1.2.0"));
    const std::string d = site.path();
    ASSERT_TRUE(run_command("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                            " -subj '/CN=localhost' -addext 'subjectAltName=IP:127.0.0.1,DNS:localhost'"
                            " -keyout '" + d + "/site.key' -out '" + d + "/site.pem' 2>/dev/null"));
    WebsiteProcess web(site.path(), {"--cert", d + "/site.pem", "--key", d + "/site.key"});
    ASSERT_TRUE(web.started());
    ASSERT_EQ(web.url().rfind("https://", 0), 0u);
    // Unknown certificate: refused, so no update is announced.
    EXPECT_FALSE(check_for_updates(web.url(), "1.0.52").update_available);
    // Trusted through the extra CA file: read.
    EnvVar ca("INKCLASH_CA_FILE", d + "/site.pem");
    const UpdateCheckResult r = check_for_updates(web.url(), "1.0.52");
    EXPECT_TRUE(r.update_available);
    EXPECT_EQ(r.latest_version, "1.2.0");
}
