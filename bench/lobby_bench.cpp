// Throughput of the real inkclash-lobby for "add_dust" and "get_dust" from
// concurrent loopback clients, and the server's peak memory under that load.
// The server runs as its own process (started here on a free port with a
// fresh database); the clients send exactly what the game sends, one
// connection per request, through the game's HTTP layer.
//
//   ./build/bench/lobby_bench   (INKCLASH_LOBBY_BIN overrides the server path)
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "online/lobby_client.h"
#include "platform/http_client.h"

extern char** environ;

namespace {

pid_t server_pid = -1;
std::string server_url;

std::string server_binary() {
    if (const char* env = std::getenv("INKCLASH_LOBBY_BIN")) return env;
    // The benchmark lives in <build>/bench/, the server in <build>/.
    auto self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "inkclash-lobby").string();
}

bool start_server(const std::string& db) {
    std::string exe = server_binary();
    std::vector<std::string> args = {exe, "--port", "0", "--db", db};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    // The per-request log would only slow the terminal down here.
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawn(&server_pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return false;
    }
    std::string line;
    char ch;
    while (read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
    close(out[0]);
    size_t at = line.find("http://");
    if (at == std::string::npos) return false;
    server_url = line.substr(at);
    return true;
}

// Kilobytes from a line of /proc/<pid>/status ("VmHWM", "VmRSS").
long status_kb(const char* field) {
    std::ifstream in("/proc/" + std::to_string(server_pid) + "/status");
    std::string key;
    long value = -1;
    std::string rest;
    while (in >> key) {
        if (key == std::string(field) + ":") {
            in >> value;
            return value;
        }
        std::getline(in, rest);
    }
    return -1;
}

std::string bench_serial(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "IC-BNCH-%04d-0000", i % 10000);
    return buf;
}

void report_memory(benchmark::State& state) {
    state.counters["server_rss_MiB"] = static_cast<double>(status_kb("VmRSS")) / 1024.0;
    state.counters["server_peak_rss_MiB"] = static_cast<double>(status_kb("VmHWM")) / 1024.0;
}

// Sends the same request once per iteration, counting failures; thread 0 also
// reports the server's memory.
void send_repeatedly(benchmark::State& state, const HttpRequest& req) {
    int64_t failed = 0;
    for (auto _ : state) {
        HttpResponse r = http_request(req);
        if (!r.ok()) ++failed;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["failed"] = benchmark::Counter(static_cast<double>(failed), benchmark::Counter::kAvgThreads);
    if (state.thread_index() == 0) report_memory(state);
}

void BM_add_dust(benchmark::State& state) {
    HttpRequest req;
    req.method = "POST";
    req.url = server_url + "?action=add_dust";
    req.headers = {"Content-Type: application/json"};
    req.user_agent = LOBBY_UA_LONG;
    req.timeout_ms = 5000;
    nlohmann::ordered_json body;
    body["serial"] = bench_serial(state.thread_index());
    body["amount"] = 0.5;
    req.body = lobby_body_text(body);
    send_repeatedly(state, req);
}

void BM_get_dust(benchmark::State& state) {
    HttpRequest req;
    req.url = server_url + "?action=get_dust&serial=" + bench_serial(state.thread_index()) + "&t=1";
    req.user_agent = LOBBY_UA_LONG;
    req.timeout_ms = 5000;
    send_repeatedly(state, req);
}

BENCHMARK(BM_add_dust)->Threads(1)->Threads(4)->Threads(16)->Threads(64)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_get_dust)->Threads(1)->Threads(4)->Threads(16)->Threads(64)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    auto dir = std::filesystem::temp_directory_path() / ("inkclash_lobby_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    if (!start_server((dir / "lobby.db").string())) {
        std::fprintf(stderr, "lobby_bench: could not start %s\n", server_binary().c_str());
        return 1;
    }
    std::printf("server %s (pid %d)\n", server_url.c_str(), static_cast<int>(server_pid));
    benchmark::RunSpecifiedBenchmarks();
    std::printf("server peak RSS after all runs: %.1f MiB\n", static_cast<double>(status_kb("VmHWM")) / 1024.0);
    kill(server_pid, SIGTERM);
    int status = 0;
    waitpid(server_pid, &status, 0);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    benchmark::Shutdown();
    return 0;
}
