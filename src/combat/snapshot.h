// Helpers for the compact snapshot records that carry fighters, bots, shots
// and candies from the host to the guest: decimal rounding and defensive readers for
// records that arrive from another machine.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class Bot;
class Candy;
class Projectile;

namespace snapshot {

using nlohmann::json;

// What a state from the other machine may hold. A genuine host stays far
// inside these; anything past them is cut off or refused, so a hostile state
// can neither stall the frame nor overflow a drawing.
inline constexpr std::size_t MAX_STATE_SHOTS = 512;
inline constexpr std::size_t MAX_STATE_CANDIES = 16;
// Positions (x and y) beyond this distance from the screen's origin.
inline constexpr double MAX_RECORD_COORD = 100000.0;
// The largest shot radius a record may claim (a level-10 hyper is under 100).
inline constexpr int MAX_RECORD_SHOT_RADIUS = 200;

// Round to n decimals, ties to even, on the exact stored binary value (as a
// correctly rounded decimal conversion does): 100.25 -> 100.2, 100.35 -> 100.3.
// Returns the double nearest to the rounded decimal. Non-finite values pass through.
double round_decimals(double v, int n);

// A JSON number for a value that is whole most of the time: an integer when it
// is whole (and fits), otherwise the double itself, unrounded.
nlohmann::ordered_json number_value(double v);

// Readers for one member of a record. Each returns false, leaving `out`
// untouched, when the member is missing or holds the wrong JSON type.
// Numbers must be finite; whole numbers may arrive as integral floats and
// must fit an int.
bool read_number(const json& d, const char* key, double& out);
bool read_int(const json& d, const char* key, int& out);
bool read_bool(const json& d, const char* key, bool& out);
bool read_string(const json& d, const char* key, std::string& out);
// A position member: a finite number no further than MAX_RECORD_COORD from 0.
bool read_coord(const json& d, const char* key, double& out);

// Applies every bot record of `records` (a JSON array) to the bot whose index
// in `bots` equals the record's "bid". Records with a missing, malformed or
// out-of-range "bid", and malformed records, are skipped. Returns how many were applied.
int apply_bot_records(std::vector<Bot>& bots, const json& records);

// The shots rebuilt from a JSON array of shot records, skipping malformed ones
// (art is the caller's: it goes by owner).
// At most MAX_STATE_SHOTS records are read; the rest are left out.
std::vector<Projectile> rebuild_projectiles(const json& records);

// The guest's candies rebuilt from a JSON array of candy records: the live
// ones of at most MAX_STATE_CANDIES records, malformed ones skipped. A candy
// already in `before` (same "cid") keeps its bobbing step, so it does not
// jump between states.
std::vector<Candy> rebuild_candies(const std::vector<Candy>& before, const json& records);

}  // namespace snapshot
