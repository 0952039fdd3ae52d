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

// Each round scales one side by at most this much and at least by MIN_STEP,
// so a picture far too big gets there in a few rounds and one just over the
// limit loses little.
constexpr double MIN_STEP = 0.25;
constexpr double MAX_STEP = 0.95;
// PNG size follows the area; aiming a little under what is needed saves a round.
constexpr double AIM = 0.95;
constexpr int MAX_ROUNDS = 64;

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
        auto largest = std::max_element(pictures.begin(), pictures.end(), [](const Picture& a, const Picture& b) {
            if (a.spent != b.spent) return a.spent;  // spent ones rank lowest
            return a.size < b.size;
        });
        if (largest == pictures.end() || largest->spent) return std::nullopt;
        const std::size_t body = frame.size() - 4;
        const std::size_t excess = body - limit;
        // Just enough off the largest picture when it can give that much.
        const double keep = largest->size > excess ? static_cast<double>(largest->size - excess) / largest->size : 0.0;
        const double step = std::clamp(std::sqrt(keep) * AIM, MIN_STEP, MAX_STEP);
        const double factor = largest->factor * step;
        std::optional<std::string> smaller = shrink(largest->original, factor);
        if (!smaller || smaller->size() >= largest->size) {
            largest->spent = true;  // unreadable, or already as small as it gets
            continue;
        }
        largest->factor = factor;
        largest->size = smaller->size();
        bundle[largest->slot] = std::move(*smaller);
        frame = encode_frame(fitted);
        if (frame_fits(frame, limit)) return frame;
    }
    return std::nullopt;
}
