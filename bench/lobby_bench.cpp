// Throughput and latency of the real inkclash-lobby for "add_dust" and
// "get_dust" from concurrent loopback clients, and the server's peak memory
// under that load, on each store: a SQLite file ("sqlite"), a PostgreSQL
// database ("postgres"), and two lobby processes sharing that database
// ("postgres_2proc", client threads taking turns between them). The servers
// run as their own processes, started here on free ports with fresh data;
// PostgreSQL is a throwaway server in a temporary folder with its default
// commit durability. Two kinds of client send exactly what the game sends:
// the game's HTTP layer, one connection per request (BM_add_dust,
// BM_get_dust), and a libcurl handle kept open across requests
// (BM_*_keepalive), whose requests after the first on a connection show what
// a keep-alive client waits. With one thread, Time is the latency of one
// request. server_cpu_us_per_req is the lobby processes' CPU time per
// request, db_cpu_us_per_req PostgreSQL's.
//
// The bench is one address bringing thousands of requests a second for 64
// serials, so it starts the servers with their per-address, new-serial and
// award limits raised out of the way; everything else is as deployed.
//
//   ./build/bench/lobby_bench   (INKCLASH_LOBBY_BIN overrides the server path;
//                                --benchmark_filter=sqlite or =postgres picks a store)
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
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "online/lobby_client.h"
#include "platform/http_client.h"
#include "scratch_postgres.h"

extern char** environ;

namespace {

// One store under test: its lobby processes and, for PostgreSQL, the
// database server's main process.
struct Target {
    std::string name;
    std::vector<pid_t> pids;
    std::vector<std::string> urls;
    int db_pid = -1;
};

std::string server_binary() {
    if (const char* env = std::getenv("INKCLASH_LOBBY_BIN")) return env;
    // The benchmark lives in <build>/bench/, the server in <build>/.
    auto self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "inkclash-lobby").string();
}

// Starts one lobby process on `db`; adds it to the target.
bool start_server(const std::string& db, Target& target) {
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
    pid_t pid = -1;
    int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return false;
    }
    target.pids.push_back(pid);
    std::string line;
    char ch;
    while (read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
    close(out[0]);
    size_t at = line.find("http://");
    if (at == std::string::npos) return false;
    target.urls.push_back(line.substr(at));
    return true;
}

void stop_servers(const Target& target) {
    for (pid_t pid : target.pids) kill(pid, SIGTERM);
    for (pid_t pid : target.pids) waitpid(pid, nullptr, 0);
}

// Kilobytes from a line of /proc/<pid>/status ("VmHWM", "VmRSS").
long status_kb(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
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

// A process's user and system CPU time so far in microseconds, and its parent.
double cpu_us(pid_t pid, pid_t* parent = nullptr) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 4 && parent) *parent = static_cast<pid_t>(std::atoi(field.c_str()));
        if (i == 14) utime = std::atof(field.c_str());
        if (i == 15) stime = std::atof(field.c_str());
    }
    return (utime + stime) * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double lobby_cpu_us(const Target& t) {
    double sum = 0;
    for (pid_t pid : t.pids) sum += cpu_us(pid);
    return sum;
}

// PostgreSQL's main process and its children (one per connection, and its
// writers), those alive now.
double db_cpu_us(const Target& t) {
    if (t.db_pid <= 0) return 0;
    double sum = cpu_us(t.db_pid);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        pid_t parent = -1;
        double used = cpu_us(std::atoi(name.c_str()), &parent);
        if (parent == t.db_pid && used > 0) sum += used;
    }
    return sum;
}

struct CpuMark {
    double lobby;
    double db;
};

CpuMark cpu_mark(const Target& t) { return {lobby_cpu_us(t), db_cpu_us(t)}; }

// The servers' CPU time per request over a run: steadier than the wall clock
// on a machine that is busy with other work.
void report_cpu(benchmark::State& state, const Target& t, const CpuMark& before) {
    double requests = static_cast<double>(state.iterations()) * state.threads();
    if (requests <= 0) return;
    CpuMark after = cpu_mark(t);
    state.counters["server_cpu_us_per_req"] = (after.lobby - before.lobby) / requests;
    // A connection's process that ended during the run takes its time
    // along, so this is a lower bound where connections came and went.
    if (t.db_pid > 0) state.counters["db_cpu_us_per_req"] = (after.db - before.db) / requests;
}

void report_memory(benchmark::State& state, const Target& t) {
    state.counters["server_rss_MiB"] = static_cast<double>(status_kb(t.pids.front(), "VmRSS")) / 1024.0;
    state.counters["server_peak_rss_MiB"] = static_cast<double>(status_kb(t.pids.front(), "VmHWM")) / 1024.0;
}

// Sends the same request once per iteration, counting failures; thread 0 also
// reports the servers' memory and CPU time.
void send_repeatedly(benchmark::State& state, const Target& t, const HttpRequest& req) {
    const CpuMark before = cpu_mark(t);
    int64_t failed = 0;
    for (auto _ : state) {
        HttpResponse r = http_request(req);
        if (!r.ok()) ++failed;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["failed"] = benchmark::Counter(static_cast<double>(failed), benchmark::Counter::kAvgThreads);
    if (state.thread_index() == 0) {
        report_memory(state, t);
        report_cpu(state, t, before);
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

void send_kept_alive(benchmark::State& state, const Target& t, const HttpRequest& req) {
    KeepAliveClient client;
    const CpuMark before = cpu_mark(t);
    int64_t failed = 0;
    for (auto _ : state) {
        if (!client.send(req)) ++failed;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["failed"] = benchmark::Counter(static_cast<double>(failed), benchmark::Counter::kAvgThreads);
    if (state.thread_index() == 0) {
        report_memory(state, t);
        report_cpu(state, t, before);
    }
}

// Client threads take turns between the target's lobby processes.
const std::string& url_for(const Target& t, int thread) { return t.urls[static_cast<size_t>(thread) % t.urls.size()]; }

HttpRequest add_dust_request(const Target& t, int thread) {
    HttpRequest req;
    req.method = "POST";
    req.url = url_for(t, thread) + "?action=add_dust";
    req.headers = {"Content-Type: application/json"};
    req.user_agent = LOBBY_UA_LONG;
    req.timeout_ms = 5000;
    nlohmann::ordered_json body;
    body["serial"] = bench_serial(thread);
    body["amount"] = 0.5;
    req.body = lobby_body_text(body);
    return req;
}

HttpRequest get_dust_request(const Target& t, int thread) {
    HttpRequest req;
    req.url = url_for(t, thread) + "?action=get_dust&serial=" + bench_serial(thread) + "&t=1";
    req.user_agent = LOBBY_UA_LONG;
    req.timeout_ms = 5000;
    return req;
}

void register_target(const Target& t) {
    struct Kind {
        const char* name;
        HttpRequest (*request)(const Target&, int);
        bool keep_alive;
    };
    const Kind kinds[] = {
        {"BM_add_dust", add_dust_request, false},
        {"BM_get_dust", get_dust_request, false},
        {"BM_add_dust_keepalive", add_dust_request, true},
        {"BM_get_dust_keepalive", get_dust_request, true},
    };
    for (const Kind& k : kinds) {
        benchmark::RegisterBenchmark((std::string(k.name) + "/" + t.name).c_str(),
                                     [&t, k](benchmark::State& state) {
                                         HttpRequest req = k.request(t, state.thread_index());
                                         if (k.keep_alive) {
                                             send_kept_alive(state, t, req);
                                         } else {
                                             send_repeatedly(state, t, req);
                                         }
                                     })
            ->Threads(1)
            ->Threads(4)
            ->Threads(16)
            ->Threads(64)
            ->UseRealTime()
            ->MinTime(2.0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    auto dir = std::filesystem::temp_directory_path() / ("inkclash_lobby_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);

    // Every target is started before any run and stays up until the end;
    // those not being measured sit idle.
    std::vector<std::unique_ptr<Target>> targets;
    auto sqlite = std::make_unique<Target>();
    sqlite->name = "sqlite";
    if (!start_server((dir / "lobby.db").string(), *sqlite)) {
        std::fprintf(stderr, "lobby_bench: could not start %s\n", server_binary().c_str());
        return 1;
    }
    std::printf("sqlite: server %s (pid %d)\n", sqlite->urls[0].c_str(), static_cast<int>(sqlite->pids[0]));
    targets.push_back(std::move(sqlite));

    std::optional<ScratchPostgres> postgres;
    const std::string why = ScratchPostgres::unavailable_reason();
    if (!why.empty()) {
        std::printf("postgres: not measured: %s\n", why.c_str());
    } else {
        postgres.emplace(ScratchPostgres::Settings{.durable = true});
        if (!postgres->started() || !postgres->create_database("shared")) {
            std::printf("postgres: not measured: %s\n", postgres->error().c_str());
        } else {
            auto one = std::make_unique<Target>();
            one->name = "postgres";
            one->db_pid = postgres->server_pid();
            auto two = std::make_unique<Target>();
            two->name = "postgres_2proc";
            two->db_pid = one->db_pid;
            if (start_server(postgres->url("inkclash"), *one) && start_server(postgres->url("shared"), *two) &&
                start_server(postgres->url("shared"), *two)) {
                std::printf("postgres: server %s (pid %d), PostgreSQL pid %d\n", one->urls[0].c_str(),
                            static_cast<int>(one->pids[0]), one->db_pid);
                std::printf("postgres_2proc: servers %s and %s on one database\n", two->urls[0].c_str(),
                            two->urls[1].c_str());
                targets.push_back(std::move(one));
                targets.push_back(std::move(two));
            } else {
                std::printf("postgres: not measured: a lobby process did not start\n");
                stop_servers(*one);
                stop_servers(*two);
            }
        }
    }
    std::fflush(stdout);

    for (const auto& t : targets) register_target(*t);
    benchmark::RunSpecifiedBenchmarks();
    for (const auto& t : targets) {
        std::printf("%s: lobby peak RSS after all runs: %.1f MiB\n", t->name.c_str(),
                    static_cast<double>(status_kb(t->pids.front(), "VmHWM")) / 1024.0);
        stop_servers(*t);
    }
    postgres.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    benchmark::Shutdown();
    return 0;
}
