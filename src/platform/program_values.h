// The run-time values the whole program shares, in one place: the logical
// screen and arena, display settings, the view mode, the two-player peers, the
// fingers on the screen, the profile's play images and the queue through which
// background tasks hand work to the frame loop. The frame loop owns them;
// values marked atomic are also read or written by background tasks.
#pragma once

#include <SDL2/SDL.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/action_queue.h"
#include "platform/atomic_shared_ptr.h"
#include "platform/geometry.h"
#include "platform/surface.h"

// ---- Screen and arena ----
inline constexpr int FPS = 60;
inline constexpr int BASE_SCREEN_W = 1280;
inline constexpr int BASE_SCREEN_H = 720;
inline constexpr int ARENA_MARGIN = 40;

// Set once at start-up by set_screen_size(); read everywhere afterwards.
inline int SCREEN_W = BASE_SCREEN_W;
inline int SCREEN_H = BASE_SCREEN_H;
inline Rect ARENA_RECT{ARENA_MARGIN, ARENA_MARGIN, BASE_SCREEN_W - 2 * ARENA_MARGIN, BASE_SCREEN_H - 2 * ARENA_MARGIN};

// Sets SCREEN_W, SCREEN_H and the arena that follows from them.
void set_screen_size(int w, int h);

// The logical screen size for a page of the given inner size (browser build):
// height 720, width 720 * w / h rounded half to even and clamped to 960..2560.
// An absent, non-positive or unreadable page size gives 1280 x 720.
std::pair<int, int> logical_screen_size(std::optional<std::pair<double, double>> page_size);

// ---- Platform flag and display settings (not stored; last for one run) ----
#if defined(__ANDROID__) || defined(__EMSCRIPTEN__)
inline constexpr bool IS_MOBILE = true;
#else
inline constexpr bool IS_MOBILE = false;
#endif
inline bool mobile_controls_enabled = IS_MOBILE;
// Image scaling quality 0 (Low) .. 3 (Ultra).
inline int graphics_quality = IS_MOBILE ? 0 : 2;
inline bool is_fullscreen = false;
// The chase-camera view, chosen on the profile screen.
inline bool is_3d_mode = false;

// ---- Menu and session choices ----
// Index into GAME_MODES shown on the PLAY screen.
inline int selected_mode = 0;
// True for a player-against-player session, false for co-op.
inline std::atomic<bool> pvp_mode{false};
// Set by the update check when a newer version exists.
inline std::atomic<bool> update_available{false};
// The newer version as the web site wrote it (trimmed); "" until one is
// announced. Written only on the frame loop.
inline std::string latest_version_str;

// Online matchmaking: what the search is doing, how it ended and the flag
// that stops its tasks. Written by those tasks and the frame loop, whole values only.
enum class MatchmakingState { idle, searching, hosting };
enum class MatchmakingSuccess { none, client, host };
inline std::atomic<MatchmakingState> matchmaking_state{MatchmakingState::idle};
inline std::atomic<MatchmakingSuccess> matchmaking_success{MatchmakingSuccess::none};
inline std::atomic<bool> matchmaking_cancel{false};

class GameServer;
class GameClient;
// The two-player peers: at most one of each. Matchmaking tasks replace them
// from background threads, so they are read and written whole (load/store).
inline AtomicSharedPtr<GameServer> server;
inline AtomicSharedPtr<GameClient> client;

// ---- Input ----
// The last screen position of every finger currently down, by finger id.
inline std::map<SDL_FingerID, Point> active_touches;

// ---- Profile ----
// The profile's drawings at their in-game sizes (absent until loaded or not unlocked).
inline SurfacePtr d_char, d_proj, d_super, d_hyper, d_accessory, d_pet;
// AI preset requests the loaded profile has left (stored with its progress).
inline int ai_preset_tries = 3;
// AI preset generations whose worker is still requesting pictures; the load
// list shows its progress line while this is above 0.
inline std::atomic<int> _ai_preset_loading{0};

// ---- Hand-over to the frame loop ----
// Background tasks put actions here; the frame loop runs them at the start of
// the next frame.
inline ActionQueue db_queue;
