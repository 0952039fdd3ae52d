/*
 * Holds one pick-up's kind, position and animation, and copies it through snapshots. update only
 * advances the frame counter, from which draw derives the bobbing, so the stored position never
 * moves with the animation. from_dict checks a whole record before it changes the candy.
 */
#include "combat/candy.h"

#include <algorithm>
#include <cmath>

#include "platform/game_random.h"
#include "platform/num.h"
#include "combat/snapshot.h"
#include "combat/tuning.h"
#include "platform/draw.h"

Candy::Candy(double x_, double y_, std::optional<std::string> type, int cid_) : x(x_), y(y_), cid(cid_) {
    if (type) {
        candy_type = std::move(*type);
    } else {
        candy_type = std::string(CANDY_TYPES[game_random().index(CANDY_TYPES.size())]);
    }
    // A random starting phase keeps candies from bobbing in unison.
    ftick = game_random().randint(0, 100);
}

void Candy::update() { ftick += 1; }

Rect Candy::get_rect() const {
    // The box follows the resting position, not the bob: at size 24, x = 100.5 gives a left edge
    // of 88.
    return Rect{num::trunc_int(x - size / 2), num::trunc_int(y - size / 2), size, size};
}

void Candy::draw(SDL_Surface* surface) const {
    if (!alive || !surface) return;
    // Swings up to 4 pixels either way, one full cycle in about 63 frames.
    const double bob = std::sin(ftick * 0.1) * 4;
    const int cx = num::trunc_int(x);
    const int cy = num::trunc_int(y + bob);

    // The shadow uses y without the bob, so it stays on the ground while the candy rises and
    // falls.
    draw_ellipse(surface, Color(0, 0, 0, 30), Rect{cx - 10, num::floor_int(y) + 12, 20, 6});

    // These starting colours are the shield's; the other three kinds replace them.
    Color main{0, 210, 255}, accent{200, 245, 255};
    if (candy_type == "cherry") {
        main = {240, 40, 70};
        accent = {255, 180, 190};
    } else if (candy_type == "speed") {
        main = {255, 215, 0};
        accent = {255, 255, 200};
    } else if (candy_type == "power") {
        main = {180, 50, 240};
        accent = {230, 170, 255};
    }
    auto p = [](int a, int b) { return Vec2{double(a), double(b)}; };
    // The wrapper ends come first because their inner tips, 8 pixels from the centre, must
    // disappear under the circle of radius 10.
    draw_polygon(surface, accent, {p(cx - 14, cy - 6), p(cx - 8, cy), p(cx - 14, cy + 6)});
    draw_polygon(surface, accent, {p(cx + 14, cy - 6), p(cx + 8, cy), p(cx + 14, cy + 6)});
    draw_circle(surface, main, p(cx, cy), 10);
    draw_circle(surface, COL_WHITE, p(cx - 3, cy - 3), 3);
}

nlohmann::ordered_json Candy::to_dict() const {
    using snapshot::round_decimals;
    return nlohmann::ordered_json{
        {"x", round_decimals(x, 1)}, {"y", round_decimals(y, 1)}, {"t", candy_type}, {"a", alive}, {"cid", cid},
    };
}

bool Candy::from_dict(const nlohmann::json& d) {
    using namespace snapshot;
    double nx = 0, ny = 0;
    std::string t;
    bool a = false;
    int c = 0;
    if (!read_coord(d, "x", nx) || !read_coord(d, "y", ny) || !read_string(d, "t", t) || !read_bool(d, "a", a)) {
        return false;
    }
    // Only the four kinds exist; any other text is not a candy.
    if (std::find(CANDY_TYPES.begin(), CANDY_TYPES.end(), t) == CANDY_TYPES.end()) return false;
    // The id is optional, but a wrong type still rejects the record. Without one, cid becomes 0
    // rather than keeping its old value.
    if (d.contains("cid") && !read_int(d, "cid", c)) return false;
    x = nx;
    y = ny;
    candy_type = std::move(t);
    alive = a;
    cid = c;
    return true;
}
