// Costs of the two-player connection: encoding and decoding a full match
// state, encoding a sprite bundle of six drawings, and the round trip of a
// small message between a host and a guest on loopback.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <openssl/evp.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "net/framing.h"
#include "net/game_client.h"
#include "net/game_server.h"
#include "platform/draw.h"
#include "platform/surface.h"

using nlohmann::json;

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

// The guest sends a small input; the host sees it and answers with a small
// message; the guest sees the answer. Both sides poll as the frame loop does,
// only without waiting for the next frame.
void BM_loopback_roundtrip(benchmark::State& st) {
    PeerOptions o;
    o.port = 0;
    o.try_upnp = false;
    GameServer host(o);
    if (!host.start()) {
        st.SkipWithError("host could not listen");
        return;
    }
    o.port = host.port();
    GameClient guest(o);
    if (!guest.connect("127.0.0.1")) {
        st.SkipWithError("guest could not connect");
        return;
    }
    while (!host.connected()) std::this_thread::yield();
    long long seq = 0;
    for (auto _ : st) {
        ++seq;
        guest.send_input({{"type", "input"}, {"dx", 1}, {"dy", 0}, {"f", 0.5}, {"sh", true}, {"su", false},
                          {"hy", false}, {"mb", false}, {"seq", seq}});
        while (host.get_client_input().value("seq", 0LL) != seq) std::this_thread::yield();
        host.send_state({{"type", "state"}, {"seq", seq}});
        for (;;) {
            auto s = guest.get_state();
            if (s && s->value("seq", 0LL) == seq) break;
            std::this_thread::yield();
        }
    }
    guest.stop();
    host.stop();
}
BENCHMARK(BM_loopback_roundtrip)->UseRealTime();

}  // namespace
