// Where a bot appears: a spot drawn at random that keeps its distance from the
// fighters, so nobody is hit by a bot that appears on top of them.
#pragma once

#include <functional>
#include <vector>

#include "platform/geometry.h"

// Spots drawn before pick_spawn_spot settles for the best of them.
inline constexpr int SPAWN_SPOT_TRIES = 200;

// Draws spots with `draw` until one lies at least `clearance` from every point
// of `keep_clear`; after SPAWN_SPOT_TRIES draws it takes the one farthest from
// its nearest point. With nothing to keep clear of (or no clearance) the first
// draw is taken, so the generator is used exactly as by a plain draw.
Vec2 pick_spawn_spot(const std::function<Vec2()>& draw, const std::vector<Vec2>& keep_clear, double clearance);
