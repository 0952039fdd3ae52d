// Values the whole program shares: the frame loop, the screens and (where
// marked atomic) background tasks read and write them. The screen size, arena
// and display settings live with the tuning constants.
#pragma once

#include <SDL2/SDL.h>

#include <atomic>
#include <map>
#include <memory>

#include "platform/geometry.h"
#include "platform/surface.h"

inline bool is_fullscreen = false;
// The chase-camera view, chosen on the profile screen.
inline bool is_3d_mode = false;
// Index into GAME_MODES shown on the PLAY screen.
inline int selected_mode = 0;
// True for a player-against-player session, false for co-op.
inline std::atomic<bool> pvp_mode{false};
// Set by the update check when a newer version exists.
inline std::atomic<bool> update_available{false};

class GameServer;
class GameClient;
// The two-player peers: at most one of each. Matchmaking tasks replace them
// from background threads, so they are read and written whole (load/store).
inline std::atomic<std::shared_ptr<GameServer>> server;
inline std::atomic<std::shared_ptr<GameClient>> client;

// The last screen position of every finger currently down, by finger id.
inline std::map<SDL_FingerID, Point> active_touches;

// The profile's drawings at their in-game sizes (absent until loaded or not unlocked).
inline SurfacePtr d_char, d_proj, d_super, d_hyper, d_accessory, d_pet;

// AI preset requests the loaded profile has left (stored with its progress).
inline int ai_preset_tries = 3;
