// The chase-camera view of a match: a camera 140 units behind the local
// fighter looks along its aim; the arena, fighters, bots, shots and sparks are
// projected with a perspective divide and drawn far to near as flat billboards.
#pragma once

#include <SDL2/SDL.h>

#include <optional>
#include <vector>

#include "combat/bot.h"
#include "combat/candy.h"
#include "combat/particle.h"
#include "combat/player_state.h"
#include "combat/projectile.h"

class PictureCache;

// Where the camera stands and looks.
struct ChaseCamera {
    double x = 0.0, y = 0.0;
    double facing = 0.0;
};
// A world point on the screen, with the projection scale there.
struct Projected {
    int x = 0, y = 0;
    double scale = 0.0;
};

inline constexpr double CAMERA_BACK = 140;
inline constexpr double CAMERA_FOCAL = 400;
inline constexpr double CAMERA_NEAR = 10;
inline constexpr double FLOOR_HEIGHT = 100;
inline constexpr double WALL_TOP_HEIGHT = -100;
inline constexpr double FLIGHT_HEIGHT = 70;

// The camera 140 units behind the fighter, looking along its facing.
ChaseCamera chase_camera(const PlayerState& player);
// World point (x, y) at height offset h on the screen; absent when it lies at
// depth 10 or less (behind or too near the camera).
std::optional<Projected> project_point(const ChaseCamera& cam, double x, double y, double h);

// The whole match view (the HUD and overlays come on top, as in the 2-D view).
// Pictures are scaled, and the floor grid spaced, by graphics quality `quality`;
// with `pictures` each drawing is scaled once per size and kept there.
// Candies, when given, stand on the floor like the bots.
void draw_3d_game_scene(SDL_Surface* surface, const PlayerState& player, const PlayerState* remote_player,
                        const std::vector<Bot>& bots, const std::vector<Projectile>& projectiles,
                        const std::vector<Particle>& particles, long long tick, int quality = 2,
                        PictureCache* pictures = nullptr, const std::vector<Candy>* candies = nullptr);

// One fighter standing on its projected base point `pb`, its name above it
// unless `show_name` is false (the scene leaves out the local player's own).
void draw_nextbot(SDL_Surface* surface, const PlayerState& p, Point pb, double scale, SDL_Surface* d_char,
                  SDL_Surface* d_acc, SDL_Surface* d_pet, int quality = 2, PictureCache* pictures = nullptr,
                  bool show_name = true);
// The ink of a bot in this view: red for the standard bot, its own for a
// bomber and a doctor, so each kind reads apart.
inline constexpr Color BOT_INK_3D_BOMBER{235, 120, 20};
inline constexpr Color BOT_INK_3D_DOCTOR{30, 150, 90};
Color bot_ink_3d(const Bot& b);
// Close enough (this projection scale or more) a bot's name shows above its bar.
inline constexpr double BOT_NAME_MIN_SCALE = 1.0;
// One bot with an HP bar: a world opponent's drawing, else a stick figure of
// its kind in its kind's ink.
void draw_bot_nextbot(SDL_Surface* surface, const Bot& b, Point pb, double scale, int quality = 2,
                      PictureCache* pictures = nullptr);
// One candy standing at its projected floor point.
void draw_candy_3d(SDL_Surface* surface, const Candy& c, Point pc, double scale, int quality = 2,
                   PictureCache* pictures = nullptr);
// One shot at its projected point.
void draw_proj_3d(SDL_Surface* surface, const Projectile& pr, Point pp, double scale, int quality = 2,
                  PictureCache* pictures = nullptr);
// One spark.
void draw_particle_3d(SDL_Surface* surface, Point pp, double scale, Color color, int base_rad);
