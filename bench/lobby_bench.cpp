// Throughput and latency of the real inkclash-lobby for "add_dust" and
// "get_dust" from concurrent loopback clients, and the server's peak memory
// under that load. The server runs as its own process (started here on a
// free port with a fresh database). Two kinds of client send exactly what the
// game sends: the game's HTTP layer, one connection per request (BM_add_dust,
// BM_get_dust), and a libcurl handle kept open across requests
// (BM_*_keepalive), whose requests after the first on a connection show what
// a keep-alive client waits. With one thread, Time is the latency of one
// request.
//
// The bench is one address bringing thousands of requests a second for 64
// serials, so it starts the server with its per-address, new-serial and
// award limits raised out of the way; everything else is as deployed.
//
//   ./build/bench/lobby_bench   (INKCLASH_LOBBY_BIN overrides the server path)
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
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
    std::vector<std::string> args = {exe, "--port", "0", "--db", db,
                                     // Raised for the bench only (see the top of this file).
                                     "--address-burst", "1e9", "--address-refill", "1e9",
                                     "--new-serials-per-hour", "1000000",
                                     "--award-bucket", "1e9", "--award-refill", "1e9"};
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

// The server's user and system CPU time so far, in microseconds.
double server_cpu_us() {
    std::ifstream in("/proc/" + std::to_string(server_pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::atof(field.c_str());
        if (i == 15) stime = std::atof(field.c_str());
    }
    return (utime + stime) * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The server's CPU time per request over a run: steadier than the wall clock
// on a machine that is busy with other work.
void report_cpu(benchmark::State& state, double cpu_before) {
    double requests = static_cast<double>(state.iterations()) * state.threads();
    if (requests > 0) state.counters["server_cpu_us_per_req"] = (server_cpu_us() - cpu_before) / requests;
}

void report_memory(benchmark::State& state) {
    state.counters["server_rss_MiB"] = static_cast<double>(status_kb("VmRSS")) / 1024.0;
    state.counters["server_peak_rss_MiB"] = static_cast<double>(status_kb("VmHWM")) / 1024.0;
}

// Sends the same request once per iteration, counting failures; thread 0 also
// reports the server's memory.
void send_repeatedly(benchmark::State& state, const HttpRequest& req) {
    const double cpu_before = server_cpu_us();
    int64_t failed = 0;
    for (auto _ : state) {
        HttpResponse r = http_request(req);
        if (!r.ok()) ++failed;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["failed"] = benchmark::Counter(static_cast<double>(failed), benchmark::Counter::kAvgThreads);
    if (state.thread_index() == 0) {
        report_memory(state);
        report_cpu(state, cpu_before);
    }
}

// The same requests over one libcurl handle per thread, which keeps its
// connection open between them as a keep-alive client does.
class KeepAliveClient {
public:
    KeepAliveClient() : curl_(curl_easy_init()) {}
    ~KeepAliveClient() {
        curl_slist_free_all(headers_);
        curl_easy_cleanup(curl_);
    }
    KeepAliveClient(const KeepAliveClient&) = delete;
    KeepAliveClient& operator=(const KeepAliveClient&) = delete;

    bool send(const HttpRequest& req) {
        if (!curl_) return false;
        body_.clear();
        curl_easy_setopt(curl_, CURLOPT_URL, req.url.c_str());
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, req.timeout_ms);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &KeepAliveClient::write_body);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &body_);
        if (req.user_agent) curl_easy_setopt(curl_, CURLOPT_USERAGENT, req.user_agent->c_str());
        if (!headers_) {
            for (const std::string& h : req.headers) headers_ = curl_slist_append(headers_, h.c_str());
            headers_ = curl_slist_append(headers_, "Expect:");
        }
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
        if (req.method == "POST") {
            curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, req.body.data());
            curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
        } else {
            curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
        }
        if (curl_easy_perform(curl_) != CURLE_OK) return false;
        long status = 0;
        curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
        return status == 200;
    }

private:
    static size_t write_body(char* data, size_t size, size_t count, void* user) {
        static_cast<std::string*>(user)->append(data, size * count);
        return size * count;
    }
    CURL* curl_;
    curl_slist* headers_ = nullptr;
    std::string body_;
};

void send_kept_alive(benchmark::State& state, const HttpRequest& req) {
    KeepAliveClient client;
    const double cpu_before = server_cpu_us();
    int64_t failed = 0;
    for (auto _ : state) {
        if (!client.send(req)) ++failed;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["failed"] = benchmark::Counter(static_cast<double>(failed), benchmark::Counter::kAvgThreads);
    if (state.thread_index() == 0) {
        report_memory(state);
        report_cpu(state, cpu_before);
    }
}

HttpRequest add_dust_request(int thread) {
    HttpRequest req;
    req.method = "POST";
    req.url = server_url + "?action=add_dust";
    req.headers = {"Content-Type: application/json"};
    req.user_agent = LOBBY_UA_LONG;
    req.timeout_ms = 5000;
    nlohmann::ordered_json body;
    body["serial"] = bench_serial(thread);
    body["amount"] = 0.5;
    req.body = lobby_body_text(body);
    return req;
}

HttpRequest get_dust_request(int thread) {
    HttpRequest req;
    req.url = server_url + "?action=get_dust&serial=" + bench_serial(thread) + "&t=1";
    req.user_agent = LOBBY_UA_LONG;
    req.timeout_ms = 5000;
    return req;
}

void BM_add_dust(benchmark::State& state) { send_repeatedly(state, add_dust_request(state.thread_index())); }
void BM_get_dust(benchmark::State& state) { send_repeatedly(state, get_dust_request(state.thread_index())); }
void BM_add_dust_keepalive(benchmark::State& state) {
    send_kept_alive(state, add_dust_request(state.thread_index()));
}
void BM_get_dust_keepalive(benchmark::State& state) {
    send_kept_alive(state, get_dust_request(state.thread_index()));
}

BENCHMARK(BM_add_dust)->Threads(1)->Threads(4)->Threads(16)->Threads(64)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_get_dust)->Threads(1)->Threads(4)->Threads(16)->Threads(64)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_add_dust_keepalive)->Threads(1)->Threads(4)->Threads(16)->Threads(64)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_get_dust_keepalive)->Threads(1)->Threads(4)->Threads(16)->Threads(64)->UseRealTime()->MinTime(2.0);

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
