// Which keys do what in a match: two keys per action (the second may be
// empty), chosen by the player on the settings screen and kept with the
// installation's settings. Keys are physical key positions (SDL scancodes),
// so W A S D stay in their place on every keyboard layout.
#pragma once

#include <SDL2/SDL.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

// The actions a player can give keys to, in the order the settings list them.
enum class GameAction : int { move_up, move_left, move_down, move_right, super, hyper, music_box, pause };
inline constexpr int GAME_ACTION_COUNT = 8;
inline constexpr int KEYS_PER_ACTION = 2;
inline constexpr std::array<GameAction, GAME_ACTION_COUNT> ALL_GAME_ACTIONS{
    GameAction::move_up, GameAction::move_left, GameAction::move_down, GameAction::move_right,
    GameAction::super,   GameAction::hyper,     GameAction::music_box, GameAction::pause};

// How the settings screen and the ready card name an action ("Move up").
std::string_view action_label(GameAction a);
// The stored name of an action ("move_up").
std::string_view action_id(GameAction a);
// A key's name as the game shows it ("W", "Space", "Left Shift"); "" for none.
std::string key_label(SDL_Scancode key);

// What happened to a request to put a key on an action.
enum class BindOutcome {
    bound,      // the key now does the action
    unchanged,  // it already did, in that place
    refused,    // the key is kept for the game or used by another action
};
struct BindResult {
    BindOutcome outcome = BindOutcome::refused;
    std::string message;  // one line for the player, saying what happened or why not
};

struct KeyBindings {
    // The keys of each action by slot; SDL_SCANCODE_UNKNOWN is an empty slot.
    // Pause's first key is always Escape, the game's back key.
    std::array<std::array<SDL_Scancode, KEYS_PER_ACTION>, GAME_ACTION_COUNT> keys = default_keys();

    // W A S D and the arrows move, Space super, H hypercharge, E the music box,
    // Escape pauses.
    static std::array<std::array<SDL_Scancode, KEYS_PER_ACTION>, GAME_ACTION_COUNT> default_keys();

    SDL_Scancode key(GameAction a, int slot) const;
    // Whether a key of the action is held in SDL's keyboard state (null: none).
    bool held(const Uint8* keyboard, GameAction a) const;
    // Whether `e` is a key press of a key of the action.
    bool pressed(const SDL_Event& e, GameAction a) const;
    // The action a key does, if any.
    std::optional<GameAction> action_of(SDL_Scancode key) const;
    // The action's keys as one text: "Space", "W / Up"; "-" with none.
    std::string keys_text(GameAction a) const;
    // Whether the slot can be changed (pause's Escape cannot).
    static bool slot_fixed(GameAction a, int slot);

    // Puts `key` in the action's slot. Refused for the game's own keys (F11,
    // M, Escape), keys without a name and keys another slot already holds.
    BindResult bind(GameAction a, int slot, SDL_Scancode key);

    bool operator==(const KeyBindings&) const = default;
};

// Why a key cannot be given to any action, or absent when it can.
std::optional<std::string> reserved_key_reason(SDL_Scancode key);

// The stored text: a JSON object of action ids to arrays of key names.
std::string key_bindings_text(const KeyBindings& kb);
// Reads a stored text; absent when it is not what key_bindings_text writes:
// not JSON, wrong types, unknown key names, a reserved key, or one key on
// two slots. Actions the text does not name keep their default keys (as long
// as nothing clashes); names it has that this copy does not know are ignored.
std::optional<KeyBindings> parse_key_bindings(std::string_view text);
