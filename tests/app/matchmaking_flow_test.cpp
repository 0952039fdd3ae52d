// Online matchmaking through the real frame loop, the real topic service
// (inkclash-pubsub on loopback) and real peers on 127.0.0.1: the game plays
// one side, the test the other.
#include <gtest/gtest.h>

#include "app/app_events.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <thread>

#include "app/game_app.h"
#include "platform/headless_host.h"
#include "match/picture_shrink.h"
#include "net/game_client.h"
#include "net/game_server.h"
#include "net/join_code.h"
#include "net/party_messages.h"
#include "online/lobby_test_support.h"
#include "online/matchmaking_topic.h"
#include "platform/http_client.h"
#include "platform/program_values.h"
#include "screens/main_menu.h"
#include "screens/profile_screen.h"
#include "render/top_nav.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

using app_events::centre;
using app_events::left_press;

// One of the project's servers, started on a free loopback port for one test
// and stopped at its end.
class SpawnedService {
public:
    SpawnedService(const std::string& program, const std::string& log_path) {
        const lobby_test::Spawned s = lobby_test::spawn_server(
            {std::string(INKCLASH_BINARY_DIR) + "/" + program, "--host", "127.0.0.1", "--port", "0"}, log_path);
        pid_ = s.pid;
        url_ = s.first_line;
    }
    ~SpawnedService() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    SpawnedService(const SpawnedService&) = delete;
    SpawnedService& operator=(const SpawnedService&) = delete;
    const std::string& url() const { return url_; }

private:
    pid_t pid_ = -1;
    std::string url_;
};

// The topic service.
class TopicService : public SpawnedService {
public:
    explicit TopicService(const std::string& log_path) : SpawnedService("inkclash-pubsub", log_path) {}
    // The announcements the topic holds, as the service answers a read.
    std::vector<std::string> messages() const {
        HttpRequest req;
        req.url = url() + "/" + MATCHMAKING_TOPIC + "/json?poll=1";
        const HttpResponse res = http_request(req);
        EXPECT_TRUE(res.ok()) << res.error;
        std::vector<std::string> out;
        size_t start = 0;
        while (start < res.body.size()) {
            size_t end = res.body.find('\n', start);
            if (end == std::string::npos) end = res.body.size();
            const json line = json::parse(res.body.substr(start, end - start), nullptr, false);
            if (line.is_object() && line.contains("message")) out.push_back(line["message"].get<std::string>());
            start = end + 1;
        }
        return out;
    }
    void publish(const std::string& text) const {
        HttpRequest req;
        req.method = "POST";
        req.url = url() + "/" + MATCHMAKING_TOPIC;
        req.body = text;
        ASSERT_TRUE(http_request(req).ok());
    }
};

// The relay.
class RelayService : public SpawnedService {
public:
    explicit RelayService(const std::string& log_path) : SpawnedService("inkclash-relay", log_path) {}
};

class MatchmakingFlowTest : public testing::Test {
protected:
    void SetUp() override {
        app.state().shared->actions.drain();
        data_.emplace("INKCLASH_DATA_DIR", dir_.file("data"));
        mirrors_.emplace("XDG_DATA_HOME", dir_.file("share"));
        ASSERT_FALSE(topic_.url().empty()) << "inkclash-pubsub did not start";
        pubsub_.emplace("INKCLASH_PUBSUB_URL", topic_.url());
        set_screen_size(1280, 720);
        app.start();
        const int pid = *st().db->create_profile("Ada");
        st().profile_screen->refresh();
        app.run_frame();
        click(centre(profile_row_rect(0)));
        click(centre(Rect{SCREEN_W / 2 - 60, SCREEN_H / 2 + 50, 120, 38}));  // 2-D
        settle();
        ASSERT_EQ(st().pid, pid);
        ASSERT_EQ(st().scene, "menu");
        st().net_port = 0;  // the game hosts on any free port; tests read it from the peer
        app.state().selected_mode = 3;  // ONLINE MATCHMAKING
    }
    void TearDown() override {
        app.shutdown();
        app.state().shared->actions.drain();
        app.state().shared->matchmaking_state = MatchmakingState::idle;
        app.state().shared->matchmaking_success = MatchmakingSuccess::none;
        app.state().selected_mode = 0;
    }

    AppState& st() { return app.state(); }
    void click(Point at) {
        host.set_mouse(at);
        host.push_event(left_press(at));
        app.run_frame();
    }
    void settle() {
        for (int i = 0; i < 60 && (st().pending_scene || st().fade.active()); ++i) app.run_frame();
    }
    // Runs frames (and queued actions) until `done` or about `seconds`.
    bool frames_until(const std::function<bool()>& done, int seconds = 8) {
        for (int i = 0; i < seconds * 100; ++i) {
            if (done()) return true;
            app.run_frame();
            std::this_thread::sleep_for(10ms);
        }
        return done();
    }
    bool hosting() {
        return frames_until([&] {
            auto s = app.state().shared->server.load();
            return app.state().shared->matchmaking_state.load() == MatchmakingState::hosting && s && s->running() && s->port() > 0;
        });
    }
    void press_ready() { click(centre(menu_ready_rect())); }
    // READY, and the search joins `other` through its relay room: the drawing
    // phase opens with a guest peer on the relay, and `other` sees Ada come.
    void search_joins_through_the_relay(GameServer& other) {
        press_ready();
        ASSERT_TRUE(frames_until([&] { return st().scene == "multi_draw" && !st().fade.active(); }, 15));
        ASSERT_TRUE(app.state().shared->client.load());
        EXPECT_TRUE(app.state().shared->client.load()->via_relay());
        ASSERT_TRUE(frames_until([&] { return other.connected() && other.client_name() == "Ada"; }));
        EXPECT_TRUE(other.via_relay());
    }

    // A real inkclash-relay that the game (and any peer made after) uses.
    void use_relay() {
        relay_.emplace(dir_.file("relay.log"));
        ASSERT_FALSE(relay_->url().empty()) << "inkclash-relay did not start";
        relay_url_.emplace("INKCLASH_RELAY_URL", relay_->url());
    }
    // `other` hosts, with its room open on the relay.
    void open_room(GameServer& other) {
        ASSERT_TRUE(other.start());
        ASSERT_TRUE(frames_until([&] { return !other.relay_code().empty(); })) << other.relay_problem();
    }

    lobby_test::TempDir dir_;
    TopicService topic_{dir_.file("pubsub.log")};
    std::optional<RelayService> relay_;
    std::optional<lobby_test::EnvVar> relay_url_;
    std::optional<lobby_test::EnvVar> data_, mirrors_, pubsub_;
    HeadlessHost host{1280, 720};
    GameApp app{host};
};

}  // namespace

TEST_F(MatchmakingFlowTest, SearchJoinsTheAnnouncedHostPastGarbageAndOpensTheDrawingPhase) {
    GameServer other(session_peer_options(0));
    ASSERT_TRUE(other.start());
    st().net_port = other.port();
    // Lines the search must pass over: not a host, an address no peer has,
    // a name too long; then the real host, announced last.
    topic_.publish("hello there");
    topic_.publish("Nobody:" + ip_to_code("0.0.0.0") + ":pvp");
    topic_.publish("Many:" + ip_to_code("224.0.0.1") + ":pvp");
    topic_.publish(std::string(80, 'x') + ":" + ip_to_code("127.0.0.1") + ":pvp");
    topic_.publish("Hosty:" + ip_to_code("127.0.0.1") + ":pvp");

    press_ready();
    EXPECT_EQ(app.state().shared->matchmaking_state.load(), MatchmakingState::searching);
    ASSERT_TRUE(frames_until([&] { return st().scene == "multi_draw" && !st().fade.active(); }));
    EXPECT_EQ(app.state().shared->matchmaking_state.load(), MatchmakingState::idle);
    EXPECT_EQ(app.state().shared->matchmaking_success.load(), MatchmakingSuccess::none) << "the menu took it";
    ASSERT_TRUE(st().canvas);
    EXPECT_EQ(st().canvas->message().text(), " Connected to Host successfully!");
    EXPECT_GT(st().canvas->message().frames_left(), 200) << "shown for 300 frames from the success";
    EXPECT_TRUE(app.state().shared->pvp_mode.load());
    ASSERT_TRUE(app.state().shared->client.load());
    EXPECT_TRUE(app.state().shared->client.load()->pvp_mode());
    EXPECT_FALSE(app.state().shared->server.load()) << "the searcher never hosted";
    // The guest's opening "sprites" made it the host's guest at once.
    ASSERT_TRUE(frames_until([&] { return other.connected() && other.client_name() == "Ada"; }));
    EXPECT_TRUE(other.client_sprites().contains("char"));
    EXPECT_EQ(topic_.messages().size(), 5u) << "a searcher announces nothing";
}

TEST_F(MatchmakingFlowTest, WithNoHostItHostsAnnouncesAndAGuestLeadsIntoTheDrawingPhase) {
    topic_.publish("Broken:" + ip_to_code("255.255.255.255") + ":pvp");
    press_ready();
    ASSERT_TRUE(hosting());
    auto host = app.state().shared->server.load();
    const std::string code = ip_to_code(host->display_ip());
    ASSERT_TRUE(frames_until([&] { return topic_.messages().size() == 2; }));
    EXPECT_EQ(topic_.messages().back(), "Ada:" + code + ":pvp");
    EXPECT_EQ(matchmaking_line("hosting", code), "HOSTING... CODE: " + code);

    // Another player's search finds it and connects: "sprites" first.
    GameClient guest(session_peer_options(host->port()));
    ASSERT_TRUE(guest.connect("127.0.0.1"));
    guest.send_data(sprites_message({{"char", ""}}, "Guesty"));
    ASSERT_TRUE(frames_until([&] { return st().scene == "multi_draw" && !st().fade.active(); }));
    EXPECT_EQ(app.state().shared->matchmaking_state.load(), MatchmakingState::idle);
    ASSERT_TRUE(st().canvas);
    EXPECT_EQ(st().canvas->message().text(), " Connection Success (UPnP/Port Forwarding works!)");
    EXPECT_TRUE(app.state().shared->pvp_mode.load());
    EXPECT_EQ(app.state().shared->server.load(), host);
    ASSERT_TRUE(frames_until([&] { return host->client_name() == "Guesty"; }));
}

TEST_F(MatchmakingFlowTest, CancelWhileHostingStopsThePeerAndTheAnnouncements) {
    press_ready();
    ASSERT_TRUE(hosting());
    auto host = app.state().shared->server.load();
    const int port = host->port();
    ASSERT_TRUE(frames_until([&] { return topic_.messages().size() == 1; }));

    // The card moves on while hosting; the button reads CANCEL and cancels.
    click(centre(menu_mode_card_rect()));
    EXPECT_EQ(app.state().selected_mode, 4);
    press_ready();
    EXPECT_EQ(app.state().shared->matchmaking_state.load(), MatchmakingState::idle);
    EXPECT_FALSE(app.state().shared->server.load());
    EXPECT_FALSE(host->running());
    EXPECT_EQ(st().scene, "menu");
    EXPECT_FALSE(st().pending_scene) << "CANCEL opened no screen";
    GameClient late(session_peer_options(port));
    EXPECT_FALSE(late.connect("127.0.0.1")) << "nothing listens any more";

    // The host loop would have announced again after about ten seconds.
    for (int i = 0; i < 1150; ++i) {
        app.run_frame();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(topic_.messages().size(), 1u);
    EXPECT_EQ(app.state().shared->matchmaking_success.load(), MatchmakingSuccess::none);
}

TEST_F(MatchmakingFlowTest, ATabEndsTheSearchAndAnUnreadableTopicEndsItIdle) {
    press_ready();
    ASSERT_TRUE(hosting());
    auto host = app.state().shared->server.load();
    click(centre(nav_tab_rect(SCREEN_W, TAB_SETTINGS)));
    EXPECT_EQ(app.state().shared->matchmaking_state.load(), MatchmakingState::idle);
    EXPECT_FALSE(app.state().shared->server.load());
    EXPECT_FALSE(host->running());
    settle();
    click(centre(nav_tab_rect(SCREEN_W, TAB_PLAY)));
    settle();
    ASSERT_EQ(st().scene, "menu");

    // No topic: the search ends at once, without hosting.
    lobby_test::EnvVar gone("INKCLASH_PUBSUB_URL", "http://127.0.0.1:" + std::to_string(lobby_test::unused_port()));
    press_ready();
    ASSERT_TRUE(frames_until([&] { return app.state().shared->matchmaking_state.load() == MatchmakingState::idle; }));
    for (int i = 0; i < 30; ++i) app.run_frame();
    EXPECT_FALSE(app.state().shared->server.load());
    EXPECT_FALSE(app.state().shared->client.load());
    EXPECT_EQ(st().scene, "menu");
    EXPECT_TRUE(app.state().shared->matchmaking_unreachable) << "the menu tells why the search ended";
}

TEST_F(MatchmakingFlowTest, ASearcherBlockedOnTheDirectWayJoinsTheRoomTheHostAnnounced) {
    ASSERT_NO_FATAL_FAILURE(use_relay());

    // The host behind a wall: its room is open on the relay, its port is not
    // where the searcher looks.
    GameServer other(session_peer_options(0));
    ASSERT_NO_FATAL_FAILURE(open_room(other));
    st().net_port = lobby_test::unused_port();
    topic_.publish(announcement_text("Hosty", ip_to_code("127.0.0.1"), other.relay_code()));

    search_joins_through_the_relay(other);
}

// A page hosts through the relay only and announces no join code: the
// searcher goes straight to the room (old copies, needing a code, skip it).
TEST_F(MatchmakingFlowTest, ASearcherJoinsAHostThatAnnouncedOnlyARoom) {
    ASSERT_NO_FATAL_FAILURE(use_relay());

    GameServer other(session_peer_options(0));
    ASSERT_NO_FATAL_FAILURE(open_room(other));
    topic_.publish(announcement_text("Webhost", "", "ZZZZZZ"));  // a room nobody holds, older
    frames_until([] { return false; }, 1);
    topic_.publish(announcement_text("Webhost", "", other.relay_code()));

    search_joins_through_the_relay(other);
}

TEST_F(MatchmakingFlowTest, AHostWithARelayRoomAnnouncesIt) {
    ASSERT_NO_FATAL_FAILURE(use_relay());

    press_ready();
    ASSERT_TRUE(hosting());
    auto host = app.state().shared->server.load();
    const std::string code = ip_to_code(host->display_ip());
    // The first announcement names the room (the topic is read once a
    // second: it limits its readers).
    std::vector<std::string> sent;
    for (int second = 0; second < 5; ++second) {
        frames_until([] { return false; }, 1);
        sent = topic_.messages();
        if (!sent.empty() && !host->relay_code().empty() && sent.back() == "Ada:" + code + ":pvp:" + host->relay_code()) break;
    }
    ASSERT_FALSE(sent.empty());
    ASSERT_EQ(sent.back(), "Ada:" + code + ":pvp:" + host->relay_code());
    const std::vector<AnnouncedHost> read = parse_announced_hosts("{\"message\":\"" + sent.back() + "\"}");
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].room, host->relay_code());
}
