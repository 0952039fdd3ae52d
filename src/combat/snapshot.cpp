#include "combat/snapshot.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "combat/bot.h"
#include "combat/candy.h"
#include "combat/projectile.h"
#include "combat/tuning.h"
#include "platform/number_text.h"

namespace snapshot {

double round_decimals(double v, int n) {
    if (!std::isfinite(v)) return v;
    // Fast path, taken by nearly every value: scale, and when the scaled value
    // is clearly away from a tie its nearest whole number is the answer (the one
    // rounding error of the product is far below the margin). Dividing the
    // whole number by the exact power of ten gives the nearest double.
    static constexpr double P10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    if (n >= 0 && n <= 8) {
        const double y = v * P10[n];
        if (std::fabs(y) < 1e9) {
            const double fl = std::floor(y);
            const double frac = y - fl;
            if (std::fabs(frac - 0.5) > 1e-6) {
                const double r = (frac > 0.5 ? fl + 1 : fl) / P10[n];
                return r == 0 ? std::copysign(0.0, v) : r;
            }
        }
    }
    // Near a tie, or out of the fast path's range: to_chars with a precision
    // formats the exact binary value, rounding half to even; reading the text
    // back gives the nearest double.
    const std::optional<std::string> text = num::fixed_text(v, n);
    if (!text) return v;
    const auto back = num::read_double(text->data(), text->data() + text->size());
    return back ? back->first : v;
}

nlohmann::ordered_json number_value(double v) {
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.0e15) {
        return nlohmann::ordered_json(static_cast<long long>(v));
    }
    return nlohmann::ordered_json(v);
}

namespace {

const json* member(const json& d, const char* key) {
    if (!d.is_object()) return nullptr;
    auto it = d.find(key);
    if (it == d.end()) return nullptr;
    return &*it;
}

}  // namespace

bool read_number(const json& d, const char* key, double& out) {
    const json* v = member(d, key);
    if (!v || !v->is_number()) return false;
    double x = v->get<double>();
    if (!std::isfinite(x)) return false;
    out = x;
    return true;
}

bool read_coord(const json& d, const char* key, double& out) {
    double v = 0;
    if (!read_number(d, key, v) || std::fabs(v) > MAX_RECORD_COORD) return false;
    out = v;
    return true;
}

bool read_int(const json& d, const char* key, int& out) {
    const json* v = member(d, key);
    if (!v) return false;
    constexpr long long lo = std::numeric_limits<int>::min();
    constexpr long long hi = std::numeric_limits<int>::max();
    if (v->is_number_unsigned()) {
        auto u = v->get<unsigned long long>();
        if (u > static_cast<unsigned long long>(hi)) return false;
        out = static_cast<int>(u);
        return true;
    }
    if (v->is_number_integer()) {
        auto i = v->get<long long>();
        if (i < lo || i > hi) return false;
        out = static_cast<int>(i);
        return true;
    }
    if (v->is_number_float()) {
        double x = v->get<double>();
        if (!std::isfinite(x) || x != std::floor(x) || x < static_cast<double>(lo) || x > static_cast<double>(hi)) {
            return false;
        }
        out = static_cast<int>(x);
        return true;
    }
    return false;
}

bool read_bool(const json& d, const char* key, bool& out) {
    const json* v = member(d, key);
    if (!v || !v->is_boolean()) return false;
    out = v->get<bool>();
    return true;
}

bool read_string(const json& d, const char* key, std::string& out) {
    const json* v = member(d, key);
    if (!v || !v->is_string()) return false;
    out = v->get<std::string>();
    return true;
}

int apply_bot_records(std::vector<Bot>& bots, const json& records) {
    if (!records.is_array()) return 0;
    int applied = 0;
    for (const json& rec : records) {
        int bid = 0;
        if (!read_int(rec, "bid", bid)) continue;
        if (bid < 0 || static_cast<size_t>(bid) >= bots.size()) continue;
        if (bots[static_cast<size_t>(bid)].from_dict(rec)) ++applied;
    }
    return applied;
}

std::vector<Projectile> rebuild_projectiles(const json& records) {
    std::vector<Projectile> out;
    if (!records.is_array()) return out;
    const std::size_t count = std::min(records.size(), MAX_STATE_SHOTS);
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (auto p = Projectile::from_record(records[i])) out.push_back(std::move(*p));
    }
    return out;
}

std::vector<Candy> rebuild_candies(const std::vector<Candy>& before, const json& records) {
    std::vector<Candy> out;
    if (!records.is_array()) return out;
    const std::size_t count = std::min(records.size(), MAX_STATE_CANDIES);
    for (std::size_t i = 0; i < count; ++i) {
        const json& rec = records[i];
        int cid = 0;
        if (rec.is_object() && rec.contains("cid") && !read_int(rec, "cid", cid)) continue;
        const auto known = std::find_if(before.begin(), before.end(), [&](const Candy& c) { return c.cid == cid; });
        // A new candy starts its bobbing at a random step, as on the host.
        Candy c = known != before.end() ? *known : Candy(0, 0, std::string(CANDY_TYPES[0]), cid);
        if (!c.from_dict(rec) || !c.alive) continue;
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace snapshot
