#include "net/sprite_bundle_fit.h"

#include <algorithm>
#include <cmath>
#include <vector>

using nlohmann::json;

namespace {

// One picture of the bundle and how far it has been scaled so far.
struct Picture {
    const char* slot;
    std::string original;
    double factor = 1.0;
    std::size_t size = 0;  // length of the text now in the bundle
    bool spent = false;    // scaling it further gains nothing
};

// PNG size follows the area only roughly; aiming a little under the goal
// saves a round.
constexpr double AIM = 0.95;
// Every round takes at least this much off each side it touches, so it
// always gets somewhere.
constexpr double MAX_STEP = 0.95;
constexpr int MAX_ROUNDS = 16;

// The cap that the pictures still to be shrunk must keep under so that all of
// them together take at most `budget` bytes: pictures below the cap stay as
// they are, larger ones come down to it. Absent when even nothing would do.
std::optional<double> size_cap(std::vector<std::size_t> sizes, double budget) {
    if (budget <= 0) return std::nullopt;
    std::sort(sizes.begin(), sizes.end(), std::greater<>());
    double rest = 0;  // the pictures below the cap
    for (std::size_t s : sizes) rest += static_cast<double>(s);
    for (std::size_t k = 1; k <= sizes.size(); ++k) {
        rest -= static_cast<double>(sizes[k - 1]);
        const double cap = (budget - rest) / static_cast<double>(k);
        if (cap > 0 && (k == sizes.size() || cap >= static_cast<double>(sizes[k]))) return cap;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> frame_within_limit(const json& message, const PictureShrinker& shrink, std::size_t limit) {
    std::string frame = encode_frame(message);
    if (frame_fits(frame, limit)) return frame;
    if (!shrink || !message.is_object()) return std::nullopt;
    auto bundle_it = message.find("sprites");
    if (bundle_it == message.end() || !bundle_it->is_object()) return std::nullopt;

    json fitted = message;
    json& bundle = fitted["sprites"];
    std::vector<Picture> pictures;
    for (const char* slot : SPRITE_BUNDLE_SLOTS) {
        auto it = bundle.find(slot);
        if (it == bundle.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) continue;
        Picture p{slot, it->get<std::string>()};
        p.size = p.original.size();
        pictures.push_back(std::move(p));
    }

    for (int round = 0; round < MAX_ROUNDS; ++round) {
        // Everything but the pictures still to be shrunk is fixed.
        double fixed = static_cast<double>(frame.size() - 4);
        std::vector<std::size_t> sizes;
        for (const Picture& p : pictures) {
            if (p.spent) continue;
            fixed -= static_cast<double>(p.size);
            sizes.push_back(p.size);
        }
        std::optional<double> cap = size_cap(sizes, static_cast<double>(limit) - fixed);
        if (!cap) return std::nullopt;
        bool changed = false;
        // The largest pictures come down to the cap; the others keep every pixel.
        for (Picture& p : pictures) {
            if (p.spent || static_cast<double>(p.size) <= *cap) continue;
            const double step = std::min(std::sqrt(*cap / static_cast<double>(p.size)) * AIM, MAX_STEP);
            const double factor = p.factor * step;
            std::optional<std::string> smaller = shrink(p.original, factor);
            if (!smaller || smaller->size() >= p.size) {
                p.spent = true;  // unreadable, or already as small as it gets
                continue;
            }
            p.factor = factor;
            p.size = smaller->size();
            bundle[p.slot] = std::move(*smaller);
            changed = true;
        }
        if (changed) {
            frame = encode_frame(fitted);
            if (frame_fits(frame, limit)) return frame;
        }
    }
    return std::nullopt;
}
