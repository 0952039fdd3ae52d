// Everything the frame loop keeps for the whole run: scene control, the
// profile session, the studio, the match and the two-player session fields.
// It belongs to the frame-loop thread; background tasks reach it only through
// actions on the shared state's queue (and the few values kept there).
#pragma once

#include <SDL2/SDL.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/scenes.h"
#include "app/shared_state.h"
#include "match/match_state.h"
#include "net/framing.h"
#include "platform/geometry.h"
#include "platform/surface.h"
#include "platform/virtual_gamepad.h"
#include "render/button.h"
#include "render/display_settings.h"
#include "render/key_bindings.h"
#include "render/fade_transition.h"
#include "screens/main_menu.h"
#include "screens/profile_screen.h"
#include "screens/settings_screen.h"
#include "storage/profile_db.h"
#include "studio/drawing_canvas.h"

class GameClient;
class PageMatchmaking;

// The loaded profile's drawings at their in-game sizes (empty until loaded or
// while the slot is locked).
struct PlayPictures {
    SurfacePtr character, projectile, super, hyper, accessory, pet;
};

struct AppState {
    // ---- Long-lived objects ----
    std::unique_ptr<ProfileDB> db;  // the only database connection; opened by GameApp::start
    std::unique_ptr<ProfileScreen> profile_screen;  // made by GameApp::start over `db`
    // Shared with background tasks (queue, peers, matchmaking); never replaced.
    std::shared_ptr<SharedState> shared = std::make_shared<SharedState>();

    // ---- Display and input ----
    DisplaySettings display;  // restored from the store at start (GameApp::start)
    KeyBindings key_bindings;  // the player's keys, likewise stored
    // The settings screen's key box waiting for a key (action * 2 + slot), and
    // the last line on a key change (red when it was refused).
    std::optional<int> key_waiting;
    std::string key_message;
    bool key_message_refused = false;
    // Gamepads the developer console plugged in (they exist only in SDL).
    std::vector<std::unique_ptr<VirtualGamepad>> virtual_pads;
    // The last screen position of every finger currently down, by finger id.
    std::map<SDL_FingerID, Point> active_touches;
    // Set when the web site announces a newer version (the menu's banner).
    bool update_available = false;
    std::string latest_version;

    // ---- Scene control ----
    std::string scene{SCENE_PROFILES};
    std::optional<std::string> pending_scene;
    long long tick = 0;  // frames since start; never reset
    bool running = true;
    FadeTransition fade;
    Point mouse;  // read once at the start of each frame

    // ---- Profile session ----
    std::optional<int> pid;
    std::string profile_name;
    int ap_level = 1;
    int ap_xp = 0;
    int total_kills = 0;
    int total_games = 0;
    int best_kills = 0;
    std::optional<std::map<std::string, std::string>> active_scripts;
    double eraser_dust = 0.0;
    std::vector<std::string> owned_items;
    std::vector<std::string> equipped_items;
    std::optional<std::string> game_serial;
    PlayPictures pictures;
    // AI preset requests the profile has left (stored with its progress).
    int ai_preset_tries = 3;
    // Index into GAME_MODES shown on the PLAY screen.
    int selected_mode = 0;
    // Server answers queued for this state hold a weak reference to this token
    // and do nothing once the state is gone or started afresh.
    std::shared_ptr<const bool> lifetime = std::make_shared<const bool>(true);

    // ---- Studio ----
    // The studio of the "draw" and "multi_draw" scenes; a fresh one is made
    // each time the player is sent there.
    std::unique_ptr<DrawingCanvas> canvas;
    bool solo_ready_to_start = false;

    // ---- Click targets returned by the last drawing of their screens ----
    MenuHits menu_hits;
    SettingsRects settings_rects;

    // ---- Match (fighters, bots, shots, flags; solo and networked) ----
    MatchState match;
    // The developer console's freeze: the solo match leaves bots and candies where they are.
    bool enemies_frozen = false;

    // ---- Marketplace ----
    std::string marketplace_msg;
    int marketplace_msg_timer = 0;
    std::map<std::string, Rect> marketplace_rects;

    // ---- Two-player session ----
    std::string party_client_name;
    SurfacePtr party_client_char;  // the other player's character, 44 x 44, or empty
    std::map<std::string, Rect> party_rects;  // the party lobby's buttons as last drawn
    std::vector<FriendEntry> friends;         // the friends screen's list ...
    std::optional<int> friends_pid;           // ... read for this profile (absent: read again)
    int net_port = NET_PORT;  // the port of two-player sessions (tests pick a free one)
    // The guest peer whose connection attempt is still running.
    std::shared_ptr<GameClient> connecting_client;
    // The matchmaking search stepped by the frame loop (the page, which has
    // no background tasks), while one runs.
    std::shared_ptr<PageMatchmaking> polled_search;
    int party_mode_idx = 0;
    bool party_host_started = false;
    std::string join_ip_text;
    std::string friend_name_text;
    std::string friend_ip_text;
    int active_friend_input = 0;
    bool host_ready_to_start = false;
    bool client_submitted_draw = false;
    // Why the match's session ended under this player ("The host left the
    // session."), shown over the match until Escape or a click; empty otherwise.
    std::string session_notice;

    // ---- Pause menus, made once from the final screen size ----
    Button pause_resume, pause_restart, pause_quit;        // solo match
    Button net_pause_resume, net_pause_quit;               // networked match
};
