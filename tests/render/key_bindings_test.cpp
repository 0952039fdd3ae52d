// The player's keys: today's keys by default, the refusals that keep the
// game's own keys working and one key on one action, the stored text and
// what a damaged stored text falls back to, and movement through chosen keys.
#include "render/key_bindings.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "render/movement_input.h"

namespace {

// Sets only the event type, the pressed state and the scancode, because bindings are looked up by
// scancode. The key symbol is not filled in, so code that compared symbols would not see the key
// asked for here.
SDL_Event key_press(SDL_Scancode sc) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = sc;
    return e;
}

// Builds a stand-alone keyboard state of the shape SDL_GetKeyboardState gives: one byte per
// scancode, 1 while held. It has the full SDL_NUM_SCANCODES length so that a lookup of any bound
// key stays inside the array.
std::array<Uint8, SDL_NUM_SCANCODES> held(std::initializer_list<SDL_Scancode> keys) {
    std::array<Uint8, SDL_NUM_SCANCODES> state{};
    for (SDL_Scancode k : keys) state[k] = 1;
    return state;
}

TEST(KeyBindings, DefaultsAreTheKeysTheGameAlwaysHad) {
    const KeyBindings kb;
    struct Case {
        SDL_Scancode key;
        GameAction action;
    } cases[] = {
        {SDL_SCANCODE_W, GameAction::move_up},      {SDL_SCANCODE_UP, GameAction::move_up},
        {SDL_SCANCODE_A, GameAction::move_left},    {SDL_SCANCODE_LEFT, GameAction::move_left},
        {SDL_SCANCODE_S, GameAction::move_down},    {SDL_SCANCODE_DOWN, GameAction::move_down},
        {SDL_SCANCODE_D, GameAction::move_right},   {SDL_SCANCODE_RIGHT, GameAction::move_right},
        {SDL_SCANCODE_SPACE, GameAction::super},    {SDL_SCANCODE_H, GameAction::hyper},
        {SDL_SCANCODE_E, GameAction::music_box},    {SDL_SCANCODE_ESCAPE, GameAction::pause},
    };
    // Each default key goes through all three ways of asking: scancode to action, key event and
    // held state. A change that reaches only one of them fails here.
    for (const Case& c : cases) {
        EXPECT_EQ(kb.action_of(c.key), c.action) << key_label(c.key);
        EXPECT_TRUE(kb.pressed(key_press(c.key), c.action)) << key_label(c.key);
        const auto state = held({c.key});
        EXPECT_TRUE(kb.held(state.data(), c.action)) << key_label(c.key);
    }
    // Q belongs to no action by default, which is what lets the later tests use it as a free key.
    EXPECT_FALSE(kb.action_of(SDL_SCANCODE_Q));
    EXPECT_EQ(kb.keys_text(GameAction::move_up), "W / Up");
    EXPECT_EQ(kb.keys_text(GameAction::super), "Space");
    // Without a keyboard state nothing counts as held; the null pointer must not be read.
    EXPECT_FALSE(kb.held(nullptr, GameAction::super));
    // A key event without a scancode is no key of any action.
    EXPECT_FALSE(kb.pressed(key_press(SDL_SCANCODE_UNKNOWN), GameAction::super));
}

TEST(KeyBindings, BindingRefusesTheGamesKeysAndKeysInUseAndSaysWhy) {
    // Slots count from 0, so 0 and 1 are the two key boxes and 2 is out of range. The slot matters
    // for a key the action already has: Space into Super's slot 0 is unchanged, but into its slot
    // 1 it is refused as a duplicate.
    struct Case {
        GameAction action;
        int slot;
        SDL_Scancode key;
        BindOutcome outcome;
        std::string message;
    } cases[] = {
        {GameAction::super, 0, SDL_SCANCODE_Q, BindOutcome::bound, "Super is now Q"},
        {GameAction::super, 0, SDL_SCANCODE_SPACE, BindOutcome::unchanged, "Super stays on Space"},
        {GameAction::super, 1, SDL_SCANCODE_W, BindOutcome::refused, "W is already used for Move up: pick another key"},
        {GameAction::super, 1, SDL_SCANCODE_SPACE, BindOutcome::refused,
         "Space is already used for Super: pick another key"},
        {GameAction::hyper, 0, SDL_SCANCODE_F11, BindOutcome::refused, "F11 is kept for full screen: pick another key"},
        {GameAction::hyper, 0, SDL_SCANCODE_M, BindOutcome::refused, "M is kept for sound on/off: pick another key"},
        {GameAction::hyper, 0, SDL_SCANCODE_ESCAPE, BindOutcome::refused,
         "Escape is kept for going back and pausing: pick another key"},
        {GameAction::pause, 0, SDL_SCANCODE_P, BindOutcome::refused,
         "Escape always pauses; use the second box for another key"},
        {GameAction::pause, 1, SDL_SCANCODE_P, BindOutcome::bound, "Pause is now Escape / P"},
        {GameAction::move_up, 2, SDL_SCANCODE_P, BindOutcome::refused, "There is no such key box"},
        {GameAction::move_up, 0, SDL_SCANCODE_UNKNOWN, BindOutcome::refused,
         "That key has no name the game knows: pick another key"},
    };
    // Every case starts from fresh defaults. With shared bindings the first case would leave Super
    // on Q, and the second could no longer report that it stays on Space.
    for (const Case& c : cases) {
        KeyBindings kb;
        const KeyBindings before = kb;
        const BindResult r = kb.bind(c.action, c.slot, c.key);
        EXPECT_EQ(r.outcome, c.outcome) << c.message;
        EXPECT_EQ(r.message, c.message);
        // Only a bound outcome may alter the bindings. The unchanged outcome takes the other
        // branch together with the refusals.
        if (c.outcome == BindOutcome::bound) {
            EXPECT_EQ(kb.key(c.action, c.slot), c.key);
            EXPECT_EQ(kb.action_of(c.key), c.action);
        } else {
            // Comparing the whole object also catches a refusal that had already cleared or moved
            // some other key.
            EXPECT_EQ(kb, before) << "a refusal changes nothing: " << c.message;
        }
    }
}

TEST(KeyBindings, AReboundKeyLeavesItsOldActionAndMovesTheFighter) {
    KeyBindings kb;
    // Slot 0 held D, so L replaces it while the Right arrow stays in slot 1. The rest of the test
    // relies on this, hence the assert.
    ASSERT_EQ(kb.bind(GameAction::move_right, 0, SDL_SCANCODE_L).outcome, BindOutcome::bound);
    EXPECT_FALSE(kb.action_of(SDL_SCANCODE_D)) << "D is free again";
    // Now D can go to another action.
    EXPECT_EQ(kb.bind(GameAction::hyper, 1, SDL_SCANCODE_D).outcome, BindOutcome::bound);

    const auto l = held({SDL_SCANCODE_L});
    const auto d = held({SDL_SCANCODE_D});
    const auto arrow = held({SDL_SCANCODE_RIGHT});
    EXPECT_EQ(get_keyboard_movement(l.data(), std::nullopt, MouseInput{}, false, kb).dx, 1);
    // D is bound to hyper by now, so holding it must not move the fighter.
    EXPECT_EQ(get_keyboard_movement(d.data(), std::nullopt, MouseInput{}, false, kb).dx, 0);
    EXPECT_EQ(get_keyboard_movement(arrow.data(), std::nullopt, MouseInput{}, false, kb).dx, 1) << "the second key stays";
    // The 3-D view moves by the chosen keys too.
    const Movement m = get_keyboard_movement(l.data(), SteeredFighter{640, 360, 0.0}, MouseInput{}, true, kb);
    // In this view the same key gives a step along y, where the flat view above gave dx 1. The
    // tolerance leaves room for rounding in the turned direction.
    EXPECT_NEAR(m.dy, 1.0, 1e-9);
}

TEST(KeyBindings, StoredTextRoundTripsAndOlderOrNewerTextsStillRead) {
    KeyBindings kb;
    kb.bind(GameAction::super, 0, SDL_SCANCODE_Q);
    kb.bind(GameAction::pause, 1, SDL_SCANCODE_P);
    kb.bind(GameAction::move_left, 0, SDL_SCANCODE_KP_4);
    const std::string text = key_bindings_text(kb);
    // An action is stored as its name with exactly two key names, and an empty second box is
    // written as an empty string, not left out.
    EXPECT_NE(text.find("\"super\":[\"Q\",\"\"]"), std::string::npos) << text;
    // The parser returns an optional, so this equality also fails when the text is refused.
    EXPECT_EQ(parse_key_bindings(text), kb);

    // A text without some actions (an older copy's, or a hand-made one) gives
    // those their defaults; actions this copy does not know are left alone.
    const auto partial = parse_key_bindings(R"({"super": ["Q", ""], "dance": ["Z", ""]})");
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->key(GameAction::super, 0), SDL_SCANCODE_Q);
    EXPECT_EQ(partial->key(GameAction::move_up, 0), SDL_SCANCODE_W);
    // An empty object is a valid text that names no action, so everything takes its default. An
    // empty string, in the next test, is refused.
    EXPECT_EQ(parse_key_bindings("{}"), KeyBindings{});
}

TEST(KeyBindings, ADamagedStoredTextIsRefusedWhole) {
    // The cases go from text that is no JSON object, through wrong shapes and unknown names, to
    // well-formed texts that break a binding rule. The one giving W to super never mentions
    // move_up: the clash appears only because the missing action gets its default W, so conflicts
    // have to be judged with the defaults filled in.
    const char* cases[] = {
        "",
        "not json",
        "[]",
        "7",
        R"({"super": "Q"})",
        R"({"super": ["Q"]})",
        R"({"super": ["Q", "", ""]})",
        R"({"super": [1, ""]})",
        R"({"super": ["No Such Key", ""]})",
        R"({"super": ["", "Q"]})",           // an action without a first key
        R"({"super": ["F11", ""]})",         // the game's own keys
        R"({"super": ["M", ""]})",
        R"({"hyper": ["Escape", ""]})",
        R"({"pause": ["P", ""]})",           // pause's first key is Escape
        R"({"super": ["W", ""]})",           // W already moves up
        R"({"super": ["Q", "Q"]})",
        R"({"super": ["Q", ""], "hyper": ["Q", ""]})",
        R"({"super": ["Q", ""]} trailing)",
    };
    for (const char* text : cases) EXPECT_FALSE(parse_key_bindings(text)) << text;
    // Spaces before {} are still valid JSON, and {} alone is accepted above, so only the length
    // can be the reason for this refusal.
    EXPECT_FALSE(parse_key_bindings(std::string(5000, ' ') + "{}")) << "a huge text is not ours";
}

}  // namespace
