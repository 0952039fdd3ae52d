// Helpers for the lobby tests: a temporary folder, the real inkclash-lobby
// program started on a free loopback port, a small recording HTTP server that
// answers as a test tells it to, and environment overrides.
#pragma once

#include "online/leaderboard_board.h"
#include "platform/action_queue.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

#include "platform/program_values.h"

namespace lobby_test {

// A fresh folder under the system temp folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Sets an environment variable for the lifetime of the object.
class EnvVar {
public:
    EnvVar(const char* name, const std::string& value);
    ~EnvVar();

private:
    std::string name_;
    std::optional<std::string> old_;
};

// The real inkclash-lobby, started on 127.0.0.1 with --port 0.
// A server program started with its standard error going to `log_path`:
// its process id (-1 when it could not start) and the first line it printed.
struct Spawned {
    pid_t pid = -1;
    std::string first_line;
};
// `args[0]` is the program's path.
Spawned spawn_server(std::vector<std::string> args, const std::string& log_path);

class LobbyProcess {
public:
    // Extra arguments go after --host/--port/--db (e.g. --cert/--key). The
    // log goes beside a database file, or to `log_path` when given (as it
    // must be for a database URL).
    explicit LobbyProcess(const std::string& db, std::vector<std::string> extra_args = {},
                          std::string log_path = "");
    ~LobbyProcess();
    LobbyProcess(const LobbyProcess&) = delete;
    LobbyProcess& operator=(const LobbyProcess&) = delete;

    bool started() const { return !url_.empty(); }
    // The printed endpoint, e.g. http://127.0.0.1:41234/lobby.
    const std::string& url() const { return url_; }
    int port() const { return port_; }
    // Sends SIGTERM and waits; returns the exit status (-1 when it did not stop in time).
    int stop();
    // True while the program runs (it has not ended or crashed).
    bool alive();
    // What the server logged so far.
    std::string log() const;

private:
    int pid_ = -1;
    int port_ = 0;
    std::string url_;
    std::string log_path_;
};

struct Recorded {
    std::string method;
    std::string target;  // path and query as sent
    std::multimap<std::string, std::string> params;
    std::optional<std::string> user_agent;
    std::string content_type;
    std::string body;
};

// A loopback HTTP server that records every request and answers through the
// test's responder. `hold` lets a responder stall until the server closes.
class RecordingServer {
public:
    using Responder = std::function<void(const httplib::Request&, httplib::Response&)>;
    explicit RecordingServer(Responder responder);
    ~RecordingServer();

    std::string url() const;  // http://127.0.0.1:<port>/lobby
    std::vector<Recorded> requests() const;
    bool wait_for_requests(size_t n, std::chrono::milliseconds limit) const;
    void set_responder(Responder responder);
    // Blocks the calling handler for `d` or until the server is closing.
    void hold(std::chrono::milliseconds d);

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool closing_ = false;
    Responder responder_;
    std::vector<Recorded> requests_;
};

// A loopback port with nothing listening on it.
int unused_port();

// The queue the tests hand to requests for their answers (the frame loop's
// part in the game), and the leaderboard board the tests' fetches fill.
std::shared_ptr<ActionQueue> test_answers();
LeaderboardBoard& test_board();

// Runs the frame loop's part: drains test_answers() until `done` or the time is up.
bool drain_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Runs a shell command; returns true when it exited with status 0.
bool run_command(const std::string& command);

}  // namespace lobby_test
