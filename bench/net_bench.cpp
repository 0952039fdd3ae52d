// Costs of the two-player connection: a host's match step and a guest's
// frame, how steadily the guest draws a walking fighter, encoding and decoding
// a full match state, encoding a sprite bundle of six drawings, fitting an oversized
// bundle into one message, what a send costs the frame loop, and the round
// trip of a small message between a host and a guest on loopback, what
// the real inkclash-relay adds (BM_relay), and how the guest's own fighter
// answers its input over a 100 ms round trip (BM_guest_prediction).
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <openssl/evp.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/framing.h"
#include "net/game_client.h"
#include "net/game_server.h"
#include "platform/socket_layer.h"
#include "net/sprite_bundle_fit.h"
#include "match/match_view.h"
#include "match/multi_match.h"
#include "match/picture_shrink.h"
#include "platform/draw.h"
#include "platform/surface.h"

using nlohmann::json;

extern char** environ;

namespace {

double round_to(double v, int decimals) {
    const double f = std::pow(10.0, decimals);
    return std::nearbyint(v * f) / f;
}

json fighter_record(int pid, std::mt19937& rng) {
    std::uniform_real_distribution<double> pos(40.0, 1200.0);
    return {{"x", round_to(pos(rng), 1)}, {"y", round_to(pos(rng) / 2, 1)}, {"hp", 87},  {"mhp", 120},
            {"lv", 4},  {"xp", 35},  {"xpn", 60},  {"sc", 42.5},
            {"su", true}, {"hc", 12.3}, {"st", "walking"}, {"f", round_to(-2.356194, 2)},
            {"ft", 1234}, {"a", true}, {"k", 7},  {"pid", pid},
            {"nm", "Player " + std::to_string(pid)}};
}

// A state as the host sends it mid-match: two fighters, six bots, 100 shots.
json full_state() {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pos(40.0, 1200.0);
    std::uniform_real_distribution<double> vel(-9.0, 9.0);
    json bots = json::array();
    const char* types[] = {"standard", "bomber", "doctor"};
    for (int i = 0; i < 6; ++i) {
        bots.push_back({{"x", round_to(pos(rng), 1)}, {"y", round_to(pos(rng) / 2, 1)}, {"hp", 37.5 + i},
                        {"a", true}, {"ft", 400 + i}, {"bid", i}, {"bt", types[i % 3]}});
    }
    json projs = json::array();
    for (int i = 0; i < 100; ++i) {
        projs.push_back({{"x", round_to(pos(rng), 1)}, {"y", round_to(pos(rng) / 2, 1)}, {"vx", round_to(vel(rng), 2)},
                         {"vy", round_to(vel(rng), 2)}, {"r", 8}, {"d", 12}, {"s", i % 10 == 0}, {"h", false},
                         {"o", i % 3 - 1}, {"l", 30 + i % 20}});
    }
    return {{"type", "state"}, {"p0", fighter_record(0, rng)}, {"p1", fighter_record(1, rng)}, {"bots", bots}, {"projs", projs}};
}

std::string base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// A 220 x 220 drawing of coloured strokes on a transparent canvas, as PNG in base64.
std::string drawing_b64(int seed) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    std::uniform_real_distribution<double> xy(10.0, 210.0);
    std::uniform_int_distribution<int> channel(0, 255);
    SurfacePtr s = make_surface(220, 220);
    for (int stroke = 0; stroke < 40; ++stroke) {
        Color c(channel(rng), channel(rng), channel(rng));
        draw_line(s.get(), c, Vec2{xy(rng), xy(rng)}, Vec2{xy(rng), xy(rng)}, 1 + stroke % 6);
        if (stroke % 5 == 0) draw_circle(s.get(), c, Vec2{xy(rng), xy(rng)}, 6 + stroke % 20, 0);
    }
    // Encode into a growing memory buffer.
    std::string png;
    SDL_RWops* out = SDL_AllocRW();
    out->hidden.unknown.data1 = &png;
    out->write = [](SDL_RWops* ctx, const void* p, size_t size, size_t num) -> size_t {
        auto* buf = static_cast<std::string*>(ctx->hidden.unknown.data1);
        buf->append(static_cast<const char*>(p), size * num);
        return num;
    };
    out->close = [](SDL_RWops* ctx) -> int {
        SDL_FreeRW(ctx);
        return 0;
    };
    out->seek = [](SDL_RWops*, Sint64, int) -> Sint64 { return -1; };
    out->size = [](SDL_RWops*) -> Sint64 { return -1; };
    out->read = [](SDL_RWops*, void*, size_t, size_t) -> size_t { return 0; };
    if (IMG_SavePNG_RW(s.get(), out, 1) != 0) return "";
    return base64(png);
}

json sprites_message() {
    json bundle = json::object();
    const char* slots[] = {"char", "proj", "super", "hyper", "accessory", "pet"};
    for (int i = 0; i < 6; ++i) bundle[slots[i]] = drawing_b64(i + 1);
    for (const char* slot : slots) {
        if (bundle[slot].get<std::string>().empty()) throw std::runtime_error("PNG encoding failed");
    }
    bundle["scripts"] = {{"ON HIT", "Heal Burst"}, {"ON KILL", "Speed Up"}};
    bundle["equipped_items"] = {"crown", "music_box"};
    return {{"type", "sprites"}, {"name", "Benchmark Player"}, {"sprites", bundle}};
}

void BM_state_encode(benchmark::State& st) {
    const json state = full_state();
    std::size_t bytes = 0;
    for (auto _ : st) {
        std::string frame = encode_frame(state);
        bytes = frame.size();
        benchmark::DoNotOptimize(frame);
    }
    st.counters["frame_bytes"] = static_cast<double>(bytes);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * bytes));
}
BENCHMARK(BM_state_encode);

void BM_state_decode(benchmark::State& st) {
    const std::string body = encode_frame(full_state()).substr(4);
    for (auto _ : st) {
        RecvResult r = decode_body(body);
        if (!r.is_message()) st.SkipWithError("state did not decode");
        benchmark::DoNotOptimize(r);
    }
    st.counters["frame_bytes"] = static_cast<double>(body.size() + 4);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * body.size()));
}
BENCHMARK(BM_state_decode);

void BM_sprites_encode(benchmark::State& st) {
    const json msg = sprites_message();
    std::size_t bytes = 0;
    for (auto _ : st) {
        std::string frame = encode_frame(msg);
        bytes = frame.size();
        benchmark::DoNotOptimize(frame);
    }
    st.counters["frame_bytes"] = static_cast<double>(bytes);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * bytes));
}
BENCHMARK(BM_sprites_encode);

// Six noise drawings at twice their largest canvases (PNG cannot compress
// noise): about twice what one message may carry, scaled down until it fits.
json oversized_sprites_message() {
    const int sides[] = {440, 200, 200, 240, 160, 160};
    const char* slots[] = {"char", "proj", "super", "hyper", "accessory", "pet"};
    std::mt19937 rng(11);
    json bundle = json::object();
    for (int i = 0; i < 6; ++i) {
        SurfacePtr s = make_surface(sides[i], sides[i]);
        SDL_LockSurface(s.get());
        for (int y = 0; y < s->h; ++y) {
            auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
            for (int x = 0; x < s->w; ++x) row[x] = rng();
        }
        SDL_UnlockSurface(s.get());
        std::string png;
        SDL_RWops* out = SDL_AllocRW();
        out->hidden.unknown.data1 = &png;
        out->write = [](SDL_RWops* ctx, const void* p, size_t size, size_t num) -> size_t {
            static_cast<std::string*>(ctx->hidden.unknown.data1)->append(static_cast<const char*>(p), size * num);
            return num;
        };
        out->close = [](SDL_RWops* ctx) -> int {
            SDL_FreeRW(ctx);
            return 0;
        };
        out->seek = [](SDL_RWops*, Sint64, int) -> Sint64 { return -1; };
        out->size = [](SDL_RWops*) -> Sint64 { return -1; };
        out->read = [](SDL_RWops*, void*, size_t, size_t) -> size_t { return 0; };
        if (IMG_SavePNG_RW(s.get(), out, 1) != 0) throw std::runtime_error("PNG encoding failed");
        bundle[slots[i]] = base64(png);
    }
    bundle["scripts"] = {{"ON HIT", "Heal Burst"}};
    bundle["equipped_items"] = {"crown"};
    return {{"type", "sprites"}, {"name", "Benchmark Player"}, {"sprites", bundle}};
}

void BM_sprites_fit_oversized(benchmark::State& st) {
    const json msg = oversized_sprites_message();
    std::size_t bytes = 0;
    for (auto _ : st) {
        auto frame = frame_within_limit(msg, shrink_b64_picture);
        if (!frame) {
            st.SkipWithError("did not fit");
            return;
        }
        bytes = frame->size();
        benchmark::DoNotOptimize(frame);
    }
    st.counters["bytes_before"] = static_cast<double>(encode_frame(msg).size());
    st.counters["frame_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_sprites_fit_oversized)->Unit(benchmark::kMillisecond);

// A host and a guest on loopback, the guest joined.
struct LoopbackSession {
    LoopbackSession() {
        PeerOptions o;
        o.port = 0;
        o.try_upnp = false;
        host = std::make_unique<GameServer>(o);
        if (!host->start()) return;
        o.port = host->port();
        guest = std::make_unique<GameClient>(o);
        if (!guest->connect("127.0.0.1")) return;
        guest->send_data({{"type", "party_join"}, {"name", "Bench"}});
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!host->connected() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        ok = host->connected();
    }
    ~LoopbackSession() {
        if (guest) guest->stop();
        if (host) host->stop();
    }
    std::unique_ptr<GameServer> host;
    std::unique_ptr<GameClient> guest;
    bool ok = false;
};

// What one send_state of a full match state costs the host's frame loop (the
// writing happens on the send thread). Every 32 sends the guest is let catch up.
void BM_send_state_frame_loop_cost(benchmark::State& st) {
    LoopbackSession s;
    if (!s.ok) {
        st.SkipWithError("no session");
        return;
    }
    json state = full_state();
    long long seq = 0;
    for (auto _ : st) {
        state["seq"] = ++seq;
        s.host->send_state(state);
        if (seq % 32 == 0) {
            st.PauseTiming();
            for (;;) {
                auto got = s.guest->get_state();
                if (got && got->value("seq", 0LL) == seq) break;
                if (!s.host->connected()) break;
                std::this_thread::yield();
            }
            st.ResumeTiming();
        }
    }
    if (!s.host->connected()) st.SkipWithError("the connection ended");
}
BENCHMARK(BM_send_state_frame_loop_cost);

// The guest sends a small input; the host sees it and answers with a small
// message; the guest sees the answer. Both sides poll as the frame loop does,
// only without waiting for the next frame.
void BM_loopback_roundtrip(benchmark::State& st) {
    LoopbackSession s;
    if (!s.ok) {
        st.SkipWithError("no session");
        return;
    }
    GameServer& host = *s.host;
    GameClient& guest = *s.guest;
    long long seq = 0;
    for (auto _ : st) {
        ++seq;
        guest.send_input({{"type", "input"}, {"dx", 1}, {"dy", 0}, {"f", 0.5}, {"sh", true}, {"su", false},
                          {"hy", false}, {"mb", false}, {"seq", seq}});
        while (host.get_client_input().value("seq", 0LL) != seq) std::this_thread::yield();
        host.send_state({{"type", "state"}, {"seq", seq}});
        for (;;) {
            auto got = guest.get_state();
            if (got && got->value("seq", 0LL) == seq) break;
            std::this_thread::yield();
        }
    }
}
BENCHMARK(BM_loopback_roundtrip)->UseRealTime();


// A co-op match in full swing on one side: both fighters (unhurt: the step
// never ends), six live bots and 100 shots crossing the arena.
void fill_match(MatchState& m, bool is_host) {
    MultiSetup setup;
    setup.is_host = is_host;
    start_multi_game(m, setup);
    m.player->god_mode = true;
    m.remote_player->god_mode = true;
}

std::vector<Projectile> hundred_shots() {
    std::vector<Projectile> shots;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> px(100.0, 1180.0), py(100.0, 620.0), ang(-3.14, 3.14);
    for (int i = 0; i < 100; ++i) {
        const int owner = i % 3 == 0 ? -1 : i % 3 - 1;
        shots.emplace_back(px(rng), py(rng), ang(rng), PROJ_SPEED, 8, 12, false, false, owner);
    }
    return shots;
}

// One host frame: the guest's requests and input, both fighters, six bots, 100
// shots, and the state of the whole match encoded and handed to the send thread.
void BM_host_step(benchmark::State& st) {
    LoopbackSession s;
    if (!s.ok) {
        st.SkipWithError("no session");
        return;
    }
    s.guest->send_input({{"type", "input"}, {"dx", 1}, {"dy", 0.5}, {"f", 0.3}, {"sh", true}, {"su", false},
                         {"hy", false}, {"mb", false}});
    MatchState m;
    fill_match(m, true);
    const std::vector<Projectile> shots = hundred_shots();
    MultiInput in;
    in.fighter.dx = -1;
    in.fighter.shoot = true;
    long long tick = 1;
    using clock = std::chrono::steady_clock;
    double total = 0;
    long long n = 0;
    for (auto _ : st) {
        st.PauseTiming();
        if (++n % 32 == 0) {
            // Let the guest read what was sent, as it does between two frames.
            s.host->send_to_client({{"type", "party_sync"}});
            for (;;) {
                auto got = s.guest->get_message();
                if ((got && (*got)["type"] == "party_sync") || !s.host->connected()) break;
                std::this_thread::yield();
            }
        }
        m.projectiles = shots;
        for (Bot& b : m.bots) {
            if (!b.alive) b.respawn();
        }
        m.net_frame_counter |= 1;  // every measured step sends a state
        st.ResumeTiming();
        const auto t0 = clock::now();
        benchmark::DoNotOptimize(host_step(m, *s.host, in, tick++, false));
        total += std::chrono::duration<double>(clock::now() - t0).count();
    }
    if (!s.host->connected()) st.SkipWithError("the connection ended");
    st.counters["frame_budget_pct"] = total / double(st.iterations()) / (1.0 / 60.0) * 100.0;
}
BENCHMARK(BM_host_step)->Unit(benchmark::kMicrosecond);

// One guest frame: a received state's bytes decoded, mirrored into the match,
// and the whole match drawn (between the last two states) at 1280 x 720.
void BM_guest_frame(benchmark::State& st) {
    MatchState host, guest;
    fill_match(host, true);
    host.projectiles = hundred_shots();
    fill_match(guest, false);
    std::vector<std::string> bodies;
    for (int f = 0; f < 2; ++f) {
        for (Projectile& p : host.projectiles) p.update();
        host.player->ftick += 2;
        const std::string frame = encode_ordered_frame(encode_state(host));
        bodies.push_back(frame.substr(4));
    }
    SurfacePtr screen = make_surface(1280, 720);
    MouseInput mouse;
    using clock = std::chrono::steady_clock;
    double total = 0, cpu = 0;
    size_t k = 0;
    // This thread's processor time, which other work on a busy machine does not inflate.
    auto cpu_seconds = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    };
    for (auto _ : st) {
        const auto t0 = clock::now();
        const double c0 = cpu_seconds();
        RecvResult r = decode_body(bodies[k++ % 2]);
        const int frame = apply_state(guest, r.message);
        benchmark::DoNotOptimize(frame);
        guest.smoother.push(guest, 2 * int(k));  // a steady host clock
        guest.smoother.advance();
        {
            StateSmoother::Placement placed(guest.smoother, guest);
            draw_match_view(screen.get(), guest, 1, mouse, DisplaySettings{}, false);
        }
        benchmark::DoNotOptimize(screen->pixels);
        cpu += cpu_seconds() - c0;
        total += std::chrono::duration<double>(clock::now() - t0).count();
    }
    st.counters["frame_budget_pct"] = total / double(st.iterations()) / (1.0 / 60.0) * 100.0;
    st.counters["cpu_budget_pct"] = cpu / double(st.iterations()) / (1.0 / 60.0) * 100.0;
}
BENCHMARK(BM_guest_frame)->Unit(benchmark::kMillisecond);

double step_sd(const std::vector<double>& xs) {
    std::vector<double> d;
    for (size_t i = 1; i < xs.size(); ++i) d.push_back(xs[i] - xs[i - 1]);
    double mean = 0, var = 0;
    for (double v : d) mean += v;
    mean /= double(d.size());
    for (double v : d) var += (v - mean) * (v - mean);
    return std::sqrt(var / double(d.size()));
}

// The host's and the guest's side of a networked match with no bots.
void start_botless_pair(MatchState& host_side, MatchState& guest_side) {
    MultiSetup hs, gs;
    hs.is_host = true;
    gs.is_host = false;
    start_multi_game(host_side, hs);
    start_multi_game(guest_side, gs);
    host_side.bots.clear();
    guest_side.bots.clear();
}

// Two frame loops at 60 frames a second on their own clocks, as two copies of
// the game are: the host's fighter walks at a constant speed and the guest
// records where it draws it, with and without blending between states. The
// counters are the standard deviation of the drawn per-frame steps (pixels).
void BM_guest_jitter(benchmark::State& st) {
    for (auto _ : st) {
        LoopbackSession s;
        if (!s.ok) {
            st.SkipWithError("no session");
            return;
        }
        MatchState hm, gm;
        start_botless_pair(hm, gm);
        hm.player->x = 100;
        constexpr int FRAMES = 300;  // 5 seconds; the fighter walks 3.6 a frame
        const auto period = std::chrono::nanoseconds(16666667);
        std::atomic<bool> done{false};
        std::thread host_loop([&] {
            MultiInput walk;
            walk.fighter.dx = 1;
            auto next = std::chrono::steady_clock::now();
            for (int f = 0; f < FRAMES + 30 && !done; ++f) {
                host_step(hm, *s.host, walk, f + 1, false);
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
        std::vector<double> raw, smooth;
        auto next = std::chrono::steady_clock::now() + period / 2;  // out of step with the host
        for (int f = 0; f < FRAMES; ++f) {
            std::this_thread::sleep_until(next);
            next += period;
            guest_step(gm, *s.guest, MultiInput{});
            if (f < 20) continue;  // until the first states are in
            raw.push_back(gm.remote_player->x);
            StateSmoother::Placement placed(gm.smoother, gm);
            smooth.push_back(gm.remote_player->x);
        }
        done = true;
        host_loop.join();
        st.counters["raw_step_sd_px"] = step_sd(raw);
        st.counters["smoothed_step_sd_px"] = step_sd(smooth);
    }
}
BENCHMARK(BM_guest_jitter)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- The relay ----
//
// The real inkclash-relay, started here on a free loopback port with its
// per-address and per-room limits raised out of the way (one address brings
// every room). BM_relay reports:
//   added_ms_p95  what the relay adds to one full "state" frame's trip from
//                 host to guest (p95 through the relay minus p95 over a direct
//                 loopback connection; frames a millisecond apart);
//   frames_per_s  "state" frames one relay process passes for 100 rooms whose
//                 hosts send as fast as it takes them;
//   relay_cores_flat_out  the relay's CPU (cores) meanwhile;
//   relay_cores_at_30fps  its CPU for 100 rooms at 30 frames a second each.
// (INKCLASH_RELAY_BIN overrides the relay's path.)

struct RelayProcessForBench {
    pid_t pid = -1;
    int port = 0;

    RelayProcessForBench() {
        std::string exe;
        if (const char* env = std::getenv("INKCLASH_RELAY_BIN")) {
            exe = env;
        } else {
            exe = (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "inkclash-relay")
                      .string();
        }
        std::vector<std::string> args = {exe, "--port", "0",
                                         // Raised for the bench only (see above).
                                         "--max-connections", "4096", "--max-connections-per-address", "4096",
                                         "--rooms-per-address", "4096", "--hello-burst", "100000",
                                         "--hello-refill", "100000", "--room-bytes-per-second", "1e12",
                                         "--room-burst-bytes", "1e12"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        if (rc != 0) {
            pid = -1;
            close(out[0]);
            return;
        }
        std::string line;
        char ch;
        while (read(out[0], &ch, 1) == 1 && ch != '\n') line += ch;
        close(out[0]);
        const std::size_t colon = line.rfind(':');
        if (line.rfind("tcp://", 0) == 0 && colon != std::string::npos) port = std::atoi(line.c_str() + colon + 1);
    }
    ~RelayProcessForBench() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    // User and system CPU seconds the relay has used so far.
    double cpu_seconds() const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t close_paren = text.rfind(')');
        if (close_paren == std::string::npos) return 0;
        std::istringstream fields(text.substr(close_paren + 2));
        std::string f;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> f; ++i) {
            if (i == 14) utime = std::atof(f.c_str());
            if (i == 15) stime = std::atof(f.c_str());
        }
        return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
};

int loopback_connection(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool send_all(int fd, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

bool take_exactly(int fd, char* out, std::size_t n) {
    std::size_t at = 0;
    while (at < n) {
        const ssize_t got = recv(fd, out + at, n - at, 0);
        if (got <= 0) return false;
        at += static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<json> take_frame(int fd) {
    char head[4];
    if (!take_exactly(fd, head, 4)) return std::nullopt;
    const uint32_t n = (uint32_t(uint8_t(head[0])) << 24) | (uint32_t(uint8_t(head[1])) << 16) |
                       (uint32_t(uint8_t(head[2])) << 8) | uint8_t(head[3]);
    if (n > 4096) return std::nullopt;
    std::string body(n, '\0');
    if (!take_exactly(fd, body.data(), n)) return std::nullopt;
    return json::parse(body, nullptr, false);
}

// A host and a guest in one relay room: their sockets, or -1s.
std::pair<int, int> relay_room(int port) {
    const int host = loopback_connection(port), guest = loopback_connection(port);
    if (host < 0 || guest < 0 || !send_all(host, encode_frame({{"relay", "open"}}))) return {-1, -1};
    const auto opened = take_frame(host);
    if (!opened || !opened->is_object()) return {-1, -1};
    if (!send_all(guest, encode_frame({{"relay", "join"}, {"room", opened->value("room", "")}}))) return {-1, -1};
    if (!take_frame(guest) || !take_frame(host)) return {-1, -1};  // "joined", "guest_joined"
    return {host, guest};
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
    return v[i];
}

// One-way times (ms) of `count` frames from `send_fd` to `recv_fd`, a millisecond apart.
template <class Receive>
std::vector<double> one_way_times(int send_fd, Receive receive, const std::string& frame, int count) {
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!send_all(send_fd, frame) || !receive()) break;
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ms;
}

// Hosts send `frame` to their guests for `seconds`: as fast as the relay takes
// them (fps 0) or `fps` a second each. Returns the frames guests received.
long long run_rooms(const std::vector<std::pair<int, int>>& rooms, const std::string& frame, double seconds,
                    int fps) {
    std::atomic<bool> stop{false};
    std::atomic<long long> bytes{0};
    std::thread receiver([&] {
        std::vector<pollfd> p;
        for (auto& r : rooms) p.push_back({r.second, POLLIN, 0});
        std::vector<char> buf(1 << 18);
        while (!stop) {
            if (poll(p.data(), p.size(), 50) <= 0) continue;
            for (auto& e : p) {
                if (!(e.revents & POLLIN)) continue;
                const ssize_t n = recv(e.fd, buf.data(), buf.size(), MSG_DONTWAIT);
                if (n > 0) bytes += n;
            }
        }
    });
    std::vector<std::size_t> at(rooms.size(), 0);
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + std::chrono::duration<double>(seconds);
    if (fps > 0) {
        const auto period = std::chrono::duration<double>(1.0 / fps);
        auto next = start;
        while (std::chrono::steady_clock::now() < until) {
            for (auto& r : rooms) send_all(r.first, frame);
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::this_thread::sleep_until(next);
        }
    } else {
        std::vector<pollfd> p;
        for (auto& r : rooms) p.push_back({r.first, POLLOUT, 0});
        while (std::chrono::steady_clock::now() < until) {
            if (poll(p.data(), p.size(), 50) <= 0) continue;
            for (std::size_t i = 0; i < p.size(); ++i) {
                if (!(p[i].revents & POLLOUT)) continue;
                const ssize_t n = send(p[i].fd, frame.data() + at[i], frame.size() - at[i], MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0) at[i] = (at[i] + static_cast<std::size_t>(n)) % frame.size();
            }
        }
    }
    // What is on its way still arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
    receiver.join();
    return bytes / static_cast<long long>(frame.size());
}

void BM_relay(benchmark::State& st) {
    RelayProcessForBench relay;
    if (relay.port <= 0) {
        st.SkipWithError("inkclash-relay did not start (build it: cmake --build build --target inkclash-relay)");
        return;
    }
    const std::string frame = encode_frame(full_state());
    std::vector<char> buf(frame.size());
    for (auto _ : st) {
        // What the relay adds to one frame's trip.
        const auto [host, guest] = relay_room(relay.port);
        std::string error;
        auto listener = tcp_listen(0, 1, error, true);
        const int direct_out = listener ? loopback_connection(listener->local_port()) : -1;
        std::shared_ptr<TcpSocket> direct_in;
        if (host < 0 || direct_out < 0 ||
            listener->accept_within(5, direct_in) != TcpSocket::AcceptStatus::accepted) {
            st.SkipWithError("no connections");
            return;
        }
        direct_in->set_read_timeout(5);
        const auto relayed = one_way_times(host, [&] { return take_exactly(guest, buf.data(), buf.size()); }, frame, 500);
        const auto direct = one_way_times(
            direct_out,
            [&] {
                std::size_t have = 0;
                while (have < buf.size()) {
                    std::size_t got = 0;
                    if (direct_in->read_some(buf.data() + have, buf.size() - have, got) != TcpSocket::ReadStatus::data) {
                        return false;
                    }
                    have += got;
                }
                return true;
            },
            frame, 500);
        close(host);
        close(guest);
        close(direct_out);
        if (relayed.size() < 500 || direct.size() < 500) {
            st.SkipWithError("a connection ended");
            return;
        }
        st.counters["relay_ms_p95"] = percentile(relayed, 0.95);
        st.counters["direct_ms_p95"] = percentile(direct, 0.95);
        st.counters["added_ms_p95"] = percentile(relayed, 0.95) - percentile(direct, 0.95);

        // 100 rooms, flat out and at 30 frames a second.
        std::vector<std::pair<int, int>> rooms;
        for (int i = 0; i < 100; ++i) {
            rooms.push_back(relay_room(relay.port));
            if (rooms.back().first < 0) {
                st.SkipWithError("a room could not be made");
                return;
            }
        }
        double cpu0 = relay.cpu_seconds();
        const double flat_seconds = 3;
        const long long flat = run_rooms(rooms, frame, flat_seconds, 0);
        double cpu1 = relay.cpu_seconds();
        st.counters["frames_per_s"] = static_cast<double>(flat) / flat_seconds;
        st.counters["relay_cores_flat_out"] = (cpu1 - cpu0) / (flat_seconds + 0.3);
        const long long paced = run_rooms(rooms, frame, flat_seconds, 30);
        const double cpu2 = relay.cpu_seconds();
        st.counters["relay_cores_at_30fps"] = (cpu2 - cpu1) / (flat_seconds + 0.3);
        st.counters["paced_frames_per_s"] = static_cast<double>(paced) / flat_seconds;
        for (auto& r : rooms) {
            close(r.first);
            close(r.second);
        }
    }
    st.counters["frame_bytes"] = static_cast<double>(frame.size());
}
BENCHMARK(BM_relay)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- The guest's own prediction over a real delay ----
//
// DelayingProxy sits between a guest and its host on 127.0.0.1 and holds every
// byte for `delay` in each direction, as a 100 ms round trip over the internet
// does (no loss, no reordering: TCP's own).

class DelayingProxy {
public:
    DelayingProxy(int target_port, std::chrono::milliseconds delay) : target_port_(target_port), delay_(delay) {
        listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = 0;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(listen_fd_, 1) != 0 || getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            return;
        }
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { serve(); });
    }
    ~DelayingProxy() {
        stop_ = true;
        if (listen_fd_ >= 0) shutdown(listen_fd_, SHUT_RDWR);
        if (acceptor_.joinable()) acceptor_.join();
        for (Direction* d : {&up_, &down_}) {
            std::lock_guard<std::mutex> g(d->lock);
            if (d->from >= 0) shutdown(d->from, SHUT_RDWR);
            if (d->to >= 0) shutdown(d->to, SHUT_RDWR);
            d->ready.notify_all();
        }
        for (std::thread& t : pumps_) t.join();
        for (int fd : {listen_fd_, up_.from, up_.to}) {
            if (fd >= 0) close(fd);
        }
    }
    int port() const { return port_; }

private:
    struct Direction {
        int from = -1, to = -1;
        std::mutex lock;
        std::condition_variable ready;
        std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> held;
        bool closed = false;
    };

    void serve() {
        const int in = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (in < 0 || stop_) return;
        const int out = loopback_connection(target_port_);
        if (out < 0) {
            close(in);
            return;
        }
        int one = 1;
        setsockopt(in, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        up_.from = in;
        up_.to = out;
        down_.from = out;
        down_.to = in;
        for (Direction* d : {&up_, &down_}) {
            pumps_.emplace_back([this, d] { read_side(*d); });
            pumps_.emplace_back([this, d] { write_side(*d); });
        }
    }
    void read_side(Direction& d) {
        std::vector<char> buf(1 << 16);
        while (!stop_) {
            const ssize_t n = recv(d.from, buf.data(), buf.size(), 0);
            std::lock_guard<std::mutex> g(d.lock);
            if (n <= 0) {
                d.closed = true;
                d.ready.notify_all();
                return;
            }
            d.held.emplace_back(std::chrono::steady_clock::now() + delay_, std::string(buf.data(), size_t(n)));
            d.ready.notify_all();
        }
    }
    void write_side(Direction& d) {
        std::unique_lock<std::mutex> g(d.lock);
        while (!stop_) {
            if (d.held.empty()) {
                if (d.closed) break;
                d.ready.wait(g);
                continue;
            }
            const auto due = d.held.front().first;
            if (std::chrono::steady_clock::now() < due) {
                d.ready.wait_until(g, due);
                continue;
            }
            std::string bytes = std::move(d.held.front().second);
            d.held.pop_front();
            g.unlock();
            const bool sent = send_all(d.to, bytes);
            g.lock();
            if (!sent) break;
        }
        shutdown(d.to, SHUT_WR);
    }

    int target_port_;
    std::chrono::milliseconds delay_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    Direction up_, down_;
    std::thread acceptor_;
    std::vector<std::thread> pumps_;
};

// The guest's walk: eight headings in turn, 20 frames each, round a loop that
// stays in the arena, while the aim sweeps round all the time.
FighterInput guest_walk(int frame) {
    static constexpr double HEADINGS[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    const auto& h = HEADINGS[(frame / 20) % 8];
    FighterInput in;
    in.dx = h[0];
    in.dy = h[1];
    in.facing = std::remainder(frame * 0.07, 2 * M_PI);
    return in;
}

// A host and a guest each at 60 frames a second on its own clock, joined
// through a DelayingProxy of 50 ms each way. The guest walks and turns
// (guest_walk) and draws every frame as the game does: 15 seconds with the
// prediction, then 10 as a copy without it. Counters:
//   own_input_to_screen_ms  from reading an input that turns the guest's own
//                           fighter to the end of drawing the first frame that
//                           shows it going the new way (mean over the turns);
//   without_prediction_ms   the same for a guest of a copy without input
//                           numbers, which shows only the host's word;
//   correction_p95_px       how far the host's states moved the predicted
//                           fighter (95th percentile over the states);
//   states_answered         states the prediction started again from.
void BM_guest_prediction(benchmark::State& st) {
    for (auto _ : st) {
        PeerOptions o;
        o.port = 0;
        o.try_upnp = false;
        GameServer host(o);
        if (!host.start()) {
            st.SkipWithError("the host did not start");
            return;
        }
        DelayingProxy proxy(host.port(), std::chrono::milliseconds(50));
        if (proxy.port() <= 0) {
            st.SkipWithError("the proxy did not start");
            return;
        }
        o.port = proxy.port();
        GameClient guest(o);
        if (!guest.connect("127.0.0.1")) {
            st.SkipWithError("the guest did not connect through the proxy");
            return;
        }
        guest.send_data({{"type", "party_join"}, {"name", "Bench"}});
        const auto joined_by = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!host.connected() && std::chrono::steady_clock::now() < joined_by) std::this_thread::yield();
        if (!host.connected()) {
            st.SkipWithError("no session");
            return;
        }

        MatchState hm, gm;
        start_botless_pair(hm, gm);
        const auto period = std::chrono::nanoseconds(16666667);
        std::atomic<bool> done{false};
        std::thread host_loop([&] {
            auto next = std::chrono::steady_clock::now();
            for (long long f = 1; !done; ++f) {
                host_step(hm, host, MultiInput{}, f, false);
                next += period;
                std::this_thread::sleep_until(next);
            }
        });

        SurfacePtr screen = make_surface(1280, 720);
        MouseInput mouse;
        using clock = std::chrono::steady_clock;
        std::vector<double> corrections;
        long long answered = 0;
        // `frames` guest frames; each turn's time from reading the input to
        // the end of the first drawn frame that shows it. `predicted` false:
        // the guest of a copy without input numbers (it sends none, so the
        // host answers none) mirroring the host's word, eased as ever.
        auto play = [&](int frames, bool predicted) {
            std::vector<double> latencies;
            double last_x = gm.player->x, last_y = gm.player->y;
            // A turn waiting to be seen: when its input was read, and the new heading.
            bool turn_waiting = false;
            clock::time_point turn_at{};
            Vec2 turn_dir{};
            auto next = clock::now() + period / 2;  // out of step with the host
            for (int f = 0; f < frames; ++f) {
                std::this_thread::sleep_until(next);
                next += period;
                MultiInput in;
                in.fighter = guest_walk(f);
                const auto read_at = clock::now();
                if (f >= 60 && f % 20 == 0) {
                    const double len = std::hypot(in.fighter.dx, in.fighter.dy);
                    turn_waiting = true;
                    turn_at = read_at;
                    turn_dir = Vec2{in.fighter.dx / len, in.fighter.dy / len};
                }
                if (predicted) {
                    guest_step(gm, guest, in);
                    if (gm.prediction.answered_states() != answered) {
                        answered = gm.prediction.answered_states();
                        if (answered > 1) corrections.push_back(gm.prediction.last_correction_px());
                    }
                } else {
                    const FighterInput& fi = in.fighter;
                    guest.send_input({{"type", "input"}, {"dx", fi.dx}, {"dy", fi.dy}, {"f", fi.facing},
                                      {"sh", false}, {"su", false}, {"hy", false}, {"mb", false}});
                    if (std::optional<json> s = guest.get_state()) {
                        const int frame = apply_state(gm, *s);
                        gm.smoother.push(gm, frame >= 0 ? frame : 0);
                    }
                    gm.smoother.advance();
                }
                double drawn_x, drawn_y;
                {
                    StateSmoother::Placement placed(gm.smoother, gm);
                    GuestPrediction::Placement own(gm.prediction, &*gm.player);
                    drawn_x = gm.player->x;
                    drawn_y = gm.player->y;
                    draw_match_view(screen.get(), gm, f, mouse, DisplaySettings{}, false);
                }
                benchmark::DoNotOptimize(screen->pixels);
                const auto shown_at = clock::now();
                const double mx = drawn_x - last_x, my = drawn_y - last_y, step = std::hypot(mx, my);
                last_x = drawn_x;
                last_y = drawn_y;
                // Seen when the drawn step goes the new way (within 10 degrees).
                if (turn_waiting && step > PLAYER_SPEED / 2 && (mx * turn_dir.x + my * turn_dir.y) / step > 0.985) {
                    latencies.push_back(std::chrono::duration<double, std::milli>(shown_at - turn_at).count());
                    turn_waiting = false;
                }
            }
            return latencies;
        };
        const std::vector<double> latencies = play(900, true);  // 15 seconds
        const bool was_predicted = gm.prediction.active();
        gm.prediction.reset();
        const std::vector<double> unpredicted = play(600, false);
        done = true;
        host_loop.join();
        guest.stop();
        host.stop();
        if (!was_predicted || latencies.empty() || corrections.empty() || unpredicted.empty()) {
            st.SkipWithError("the guest's fighter was never predicted");
            return;
        }
        auto mean = [](const std::vector<double>& v) {
            double sum = 0;
            for (double x : v) sum += x;
            return sum / double(v.size());
        };
        st.counters["own_input_to_screen_ms"] = mean(latencies);
        st.counters["without_prediction_ms"] = mean(unpredicted);
        st.counters["own_input_to_screen_ms_max"] = *std::max_element(latencies.begin(), latencies.end());
        st.counters["correction_p95_px"] = percentile(corrections, 0.95);
        st.counters["correction_max_px"] = *std::max_element(corrections.begin(), corrections.end());
        st.counters["states_answered"] = static_cast<double>(answered);
        st.counters["turns_seen"] = static_cast<double>(latencies.size());
    }
}
BENCHMARK(BM_guest_prediction)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
