/*
 * Runs the lobby program as a child process, offers an HTTP server that records what it is sent,
 * and supplies the temporary directories, environment values and queue the online tests share.
 * LobbyProcess passes its arguments to spawn_server, which returns the child's pid and first
 * output line; the address and port are cut from that line, and stop() or the destructor ends the
 * child. RecordingServer listens on its own thread, and one mutex guards the requests, responder
 * and closing flag it shares with the test. Queued answers run on whichever thread calls
 * drain_until().
 */
#include "lobby_test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace lobby_test {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "inkclash_online_XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs a writable buffer.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form does not throw on a failed removal, which in a destructor would end the
    // program.
    std::filesystem::remove_all(path_, ec);
}

EnvVar::EnvVar(const char* name, const std::string& value) : name_(name) {
    // Copied before setenv, which may invalidate the pointer. A variable that was unset leaves
    // old_ empty and is unset again later.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
}

EnvVar::~EnvVar() {
    if (old_) {
        setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

// ---- LobbyProcess ----

Spawned spawn_server(std::vector<std::string> args, const std::string& log_path) {
    Spawned out_info;
    std::vector<char*> argv;
    // These pointers lead into args, which must stay unchanged until the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return out_info;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must be closed, or the read below would wait for ever if
    // the child ended without printing a line.
    close(out[1]);
    if (rc == 0) {
        out_info.pid = pid;
        // The first line names the address; reading blocks until it is
        // printed (or the program ends).
        char ch;
        while (read(out[0], &ch, 1) == 1 && ch != '\n') out_info.first_line += ch;
    }
    // Nobody reads the child's standard output after this; later messages reach the tests only
    // through standard error.
    close(out[0]);
    return out_info;
}

LobbyProcess::LobbyProcess(const std::string& db, std::vector<std::string> extra_args, std::string log_path) {
    std::string exe = std::string(INKCLASH_BINARY_DIR) + "/inkclash-lobby";
    log_path_ = log_path.empty() ? db + ".log" : std::move(log_path);
    // Port 0 lets the system choose a free port, so test programs can run side by side.
    std::vector<std::string> args = {exe, "--host", "127.0.0.1", "--port", "0", "--db", db};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    const Spawned started = spawn_server(std::move(args), log_path_);
    if (started.pid <= 0) return;
    // Set before the line is parsed, so that a child with an unreadable first line is still
    // stopped.
    pid_ = started.pid;
    const std::string& line = started.first_line;
    size_t at = line.find("://");
    size_t colon = line.rfind(':');
    if (at == std::string::npos || colon == std::string::npos || colon < at) return;
    size_t start = line.rfind(' ', at);
    url_ = line.substr(start == std::string::npos ? 0 : start + 1);
    port_ = std::atoi(line.c_str() + colon + 1);
}

LobbyProcess::~LobbyProcess() { stop(); }

// Returns the exit code, 128 plus the signal number if a signal ended the child, or -1 if there
// was none or it had to be killed.
int LobbyProcess::stop() {
    // Also makes a second call harmless: kill() with -1 would signal every process it may reach.
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {  // up to 10 s
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return -1;
}

bool LobbyProcess::alive() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // The child has been collected here, so its pid may be reused and its exit code is gone; a
        // later stop() returns -1.
        pid_ = -1;
        return false;
    }
    return true;
}

std::string LobbyProcess::log() const {
    std::ifstream in(log_path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// ---- RecordingServer ----

RecordingServer::RecordingServer(Responder responder) : responder_(std::move(responder)) {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
        Recorded r;
        r.method = req.method;
        r.target = req.target;
        r.params = req.params;
        if (req.has_header("User-Agent")) r.user_agent = req.get_header_value("User-Agent");
        r.content_type = req.get_header_value("Content-Type");
        r.body = req.body;
        Responder respond;
        {
            // Held only to record and to copy the responder. Calling it under the lock would
            // deadlock if it used hold().
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(std::move(r));
            respond = responder_;
        }
        changed_.notify_all();
        if (respond) respond(req, res);
    };
    server_.Get("/lobby", handle);
    server_.Post("/lobby", handle);
    // Anything else is recorded too (a request sent to it as a proxy, say).
    server_.Get(".*", handle);
    server_.Post(".*", handle);
    // Bound before the thread starts, so url() is valid once the constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop() before the listening loop has started would be lost and the
    // destructor would wait for ever (a test that sends nothing ends that fast).
    for (int i = 0; i < 2000 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

RecordingServer::~RecordingServer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set before stop() and join(), since a handler waiting in hold() would otherwise delay
        // both.
        closing_ = true;
    }
    changed_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

std::string RecordingServer::url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/lobby"; }

std::vector<Recorded> RecordingServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

bool RecordingServer::wait_for_requests(size_t n, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts every request since construction, not since this call, and returns false when the
    // limit passes.
    return changed_.wait_for(lock, limit, [&] { return requests_.size() >= n; });
}

void RecordingServer::set_responder(Responder responder) {
    std::lock_guard<std::mutex> lock(mutex_);
    responder_ = std::move(responder);
}

void RecordingServer::hold(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> lock(mutex_);
    // New requests wake this too, but the condition sends it back to waiting until closing or the
    // time is up.
    changed_.wait_for(lock, d, [&] { return closing_; });
}

// ---- Misc ----

int unused_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    int port = ntohs(addr.sin_port);
    // The port is free now but not reserved.
    close(fd);
    return port;
}

std::shared_ptr<ActionQueue> test_answers() {
    static const std::shared_ptr<ActionQueue> queue = std::make_shared<ActionQueue>();
    return queue;
}

LeaderboardBoard& test_board() {
    static LeaderboardBoard board;
    return board;
}

bool drain_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        test_answers()->drain();
        // Checked after a drain and before the clock, so even a limit of zero gives one full try.
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool run_command(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace lobby_test
