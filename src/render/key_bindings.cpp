/*
 * Maps game actions to key positions, answers input queries against that table, and turns it into
 * stored JSON text and back. A GameAction's number is the row index into both the names and the
 * keys, so these tables must keep the enum's order. Empty slots hold SDL_SCANCODE_UNKNOWN, which
 * the lookups skip so that it never matches. bind and parse_key_bindings both enforce the reserved
 * keys and one slot per key, but writing to keys directly skips those checks.
 */
#include "render/key_bindings.h"

#include <nlohmann/json.hpp>

namespace {

constexpr size_t idx(GameAction a) { return static_cast<size_t>(a); }

struct ActionNames {
    std::string_view id, label;
};
// The ids are the JSON names that parse_key_bindings looks up. After changing one, an older stored
// text would no longer match it, and the action would fall back to its default keys.
constexpr std::array<ActionNames, GAME_ACTION_COUNT> ACTION_NAMES{{
    {"move_up", "Move up"},
    {"move_left", "Move left"},
    {"move_down", "Move down"},
    {"move_right", "Move right"},
    {"super", "Super"},
    {"hyper", "Hypercharge"},
    {"music_box", "Music box"},
    {"pause", "Pause"},
}};

// A stored text longer than this is not ours (two names a slot, eight actions).
constexpr size_t MAX_STORED_TEXT = 4096;

}  // namespace

std::string_view action_label(GameAction a) { return ACTION_NAMES[idx(a)].label; }
std::string_view action_id(GameAction a) { return ACTION_NAMES[idx(a)].id; }

std::string key_label(SDL_Scancode key) {
    if (key == SDL_SCANCODE_UNKNOWN) return "";
    const char* name = SDL_GetScancodeName(key);
    return name ? name : "";
}

std::array<std::array<SDL_Scancode, KEYS_PER_ACTION>, GAME_ACTION_COUNT> KeyBindings::default_keys() {
    return {{
        {SDL_SCANCODE_W, SDL_SCANCODE_UP},
        {SDL_SCANCODE_A, SDL_SCANCODE_LEFT},
        {SDL_SCANCODE_S, SDL_SCANCODE_DOWN},
        {SDL_SCANCODE_D, SDL_SCANCODE_RIGHT},
        {SDL_SCANCODE_SPACE, SDL_SCANCODE_UNKNOWN},
        {SDL_SCANCODE_H, SDL_SCANCODE_UNKNOWN},
        {SDL_SCANCODE_E, SDL_SCANCODE_UNKNOWN},
        {SDL_SCANCODE_ESCAPE, SDL_SCANCODE_UNKNOWN},
    }};
}

SDL_Scancode KeyBindings::key(GameAction a, int slot) const {
    if (slot < 0 || slot >= KEYS_PER_ACTION) return SDL_SCANCODE_UNKNOWN;
    return keys[idx(a)][static_cast<size_t>(slot)];
}

bool KeyBindings::held(const Uint8* keyboard, GameAction a) const {
    if (!keyboard) return false;
    for (SDL_Scancode k : keys[idx(a)]) {
        // SDL's state array has SDL_NUM_SCANCODES entries, so the range test comes before the
        // read.
        if (k > SDL_SCANCODE_UNKNOWN && k < SDL_NUM_SCANCODES && keyboard[k]) return true;
    }
    return false;
}

bool KeyBindings::pressed(const SDL_Event& e, GameAction a) const {
    if (e.type != SDL_KEYDOWN || e.key.keysym.scancode == SDL_SCANCODE_UNKNOWN) return false;
    for (SDL_Scancode k : keys[idx(a)]) {
        if (k == e.key.keysym.scancode) return true;
    }
    return false;
}

std::optional<GameAction> KeyBindings::action_of(SDL_Scancode key) const {
    // Without this, an empty slot would match: with the default keys, the answer would be super.
    if (key == SDL_SCANCODE_UNKNOWN) return std::nullopt;
    for (GameAction a : ALL_GAME_ACTIONS) {
        for (SDL_Scancode k : keys[idx(a)]) {
            if (k == key) return a;
        }
    }
    return std::nullopt;
}

std::string KeyBindings::keys_text(GameAction a) const {
    std::string out;
    for (SDL_Scancode k : keys[idx(a)]) {
        if (k == SDL_SCANCODE_UNKNOWN) continue;
        if (!out.empty()) out += " / ";
        out += key_label(k);
    }
    return out.empty() ? "-" : out;
}

bool KeyBindings::slot_fixed(GameAction a, int slot) { return a == GameAction::pause && slot == 0; }

std::optional<std::string> reserved_key_reason(SDL_Scancode key) {
    switch (key) {
        case SDL_SCANCODE_ESCAPE: return "Escape is kept for going back and pausing";
        case SDL_SCANCODE_F11: return "F11 is kept for full screen";
        case SDL_SCANCODE_M: return "M is kept for sound on/off";
        default: break;
    }
    // The range is tested first, so key_label only sees a scancode within SDL's table. The
    // empty-slot value is refused here too, which means bind cannot clear a slot.
    if (key <= SDL_SCANCODE_UNKNOWN || key >= SDL_NUM_SCANCODES || key_label(key).empty()) {
        return "That key has no name the game knows";
    }
    return std::nullopt;
}

// Nothing is written until every check has passed, so a refusal leaves the table as it was.
BindResult KeyBindings::bind(GameAction a, int slot, SDL_Scancode key) {
    const std::string what(action_label(a));
    if (slot < 0 || slot >= KEYS_PER_ACTION) return {BindOutcome::refused, "There is no such key box"};
    if (slot_fixed(a, slot)) return {BindOutcome::refused, "Escape always pauses; use the second box for another key"};
    if (const auto why = reserved_key_reason(key)) return {BindOutcome::refused, *why + ": pick another key"};
    // This must come before action_of, which would find the key in this very slot and report it as
    // used. A key in the action's other slot is still refused: W for move_up's second box fails
    // while W is in its first.
    if (keys[idx(a)][static_cast<size_t>(slot)] == key) {
        return {BindOutcome::unchanged, what + " stays on " + key_label(key)};
    }
    if (const auto other = action_of(key)) {
        return {BindOutcome::refused,
                key_label(key) + " is already used for " + std::string(action_label(*other)) + ": pick another key"};
    }
    keys[idx(a)][static_cast<size_t>(slot)] = key;
    return {BindOutcome::bound, what + " is now " + keys_text(a)};
}

std::string key_bindings_text(const KeyBindings& kb) {
    nlohmann::json doc = nlohmann::json::object();
    for (GameAction a : ALL_GAME_ACTIONS) {
        nlohmann::json names = nlohmann::json::array();
        // An empty slot is written as an empty string, so both slots keep their place in the
        // array.
        for (SDL_Scancode k : kb.keys[idx(a)]) names.push_back(key_label(k));
        doc[std::string(action_id(a))] = names;
    }
    return doc.dump();
}

std::optional<KeyBindings> parse_key_bindings(std::string_view text) {
    if (text.size() > MAX_STORED_TEXT) return std::nullopt;
    // The last argument turns off exceptions: bad JSON comes back as a discarded value.
    const nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    KeyBindings kb;
    for (GameAction a : ALL_GAME_ACTIONS) {
        const auto it = doc.find(std::string(action_id(a)));
        if (it == doc.end()) continue;  // an action this text predates: its defaults
        if (!it->is_array() || it->size() != KEYS_PER_ACTION) return std::nullopt;
        for (int slot = 0; slot < KEYS_PER_ACTION; ++slot) {
            const nlohmann::json& name = (*it)[static_cast<size_t>(slot)];
            if (!name.is_string()) return std::nullopt;
            const std::string& s = name.get_ref<const std::string&>();
            SDL_Scancode key = SDL_SCANCODE_UNKNOWN;
            if (!s.empty()) {
                key = SDL_GetScancodeFromName(s.c_str());
                if (key == SDL_SCANCODE_UNKNOWN) return std::nullopt;
            }
            // Escape is a reserved key, so pause's first slot is settled before the general rule
            // below would refuse it.
            if (KeyBindings::slot_fixed(a, slot)) {
                if (key != SDL_SCANCODE_ESCAPE) return std::nullopt;
                continue;
            }
            // The first box of every action holds a key; none holds a reserved one.
            if (key == SDL_SCANCODE_UNKNOWN ? slot == 0 : reserved_key_reason(key).has_value()) return std::nullopt;
            kb.keys[idx(a)][static_cast<size_t>(slot)] = key;
        }
    }
    // One key, one action.
    std::array<bool, SDL_NUM_SCANCODES> seen{};
    // Runs on the merged table, so a stored key can clash with a default: if the text puts H on
    // move_up and leaves out hyper, the whole text is refused. Empty slots may repeat.
    for (const auto& slots : kb.keys) {
        for (SDL_Scancode k : slots) {
            if (k == SDL_SCANCODE_UNKNOWN) continue;
            if (seen[static_cast<size_t>(k)]) return std::nullopt;
            seen[static_cast<size_t>(k)] = true;
        }
    }
    return kb;
}
