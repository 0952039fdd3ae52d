// The first screen of every run: the local profiles as clickable rows, the
// new-profile name entry, the question before a profile is deleted and the
// 2D/3D view picker shown when one is chosen.
#pragma once

#include <SDL2/SDL.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"
#include "platform/screen_text.h"
#include "render/button.h"
#include "storage/profile_db.h"

// What the screen reports: `action` is "select" and `id` the chosen profile.
struct ProfileScreenResult {
    std::string action;
    int id = 0;
    bool view_3d = false;  // with "select": the chase-camera view was chosen
    bool operator==(const ProfileScreenResult&) const = default;
};

// Names typed on the screen hold at most this many characters.
inline constexpr int PROFILE_NAME_MAX_CHARS = screen_text::NAME_MAX_CHARS;
// How long (frames) a message set with show_error stays up.
inline constexpr int PROFILE_ERROR_FRAMES = 240;
// After the delete question closes, the rows ignore presses for this many
// drawn frames: the second press of a double click on YES or NO would
// otherwise land on whichever profile has moved up under the pointer.
inline constexpr int DELETE_SETTLE_FRAMES = 30;
// The question's second line, under "Delete <name>?".
inline constexpr const char* DELETE_QUESTION_DETAIL = "Its drawings and progress go too.";

// Geometry at the current SCREEN_W x SCREEN_H.
// Row i (from 0): (W/2 - 220, 140 + 70 i), 440 x 58. Rows never scroll.
Rect profile_row_rect(int i);
// The delete box of row i: 50 in from the row's right edge, 14 down, 36 x 30.
Rect profile_delete_rect(int i);
// The picker's click rows for "2D" and "3D".
Rect picker_2d_rect();
Rect picker_3d_rect();
// The delete question's card, (W/2 - 230, H/2 - 90), 460 x 180, and its two
// buttons, YES (W/2 - 130, H/2 + 20) and NO (W/2 + 20, H/2 + 20), 110 x 42;
// neither lies on a row's delete box, so a double click on X never confirms.
Rect delete_question_rect();
Rect delete_yes_rect();
Rect delete_no_rect();
// "Delete <name>?" with the name shortened ("...") so the line fits the card.
std::string delete_question_title(const std::string& name);
// The display colour of a profile ("r,g,b" as whole numbers 0..255), or COL_BLUE
// when the text is anything else.
Color parse_profile_color(const std::string& text);

class ProfileScreen {
public:
    // Reads the profile list; list mode, "2D" selected.
    explicit ProfileScreen(ProfileDB& store);

    // Reads the profile list again (the PROFILES tab calls this).
    void refresh();
    // Every input event while the scene is shown. Returns ("select", id) when the
    // player has chosen a profile and its view; is_3d_mode is then already set.
    // Typed characters come as SDL_TEXTINPUT; Return, Escape, Backspace and
    // Space as key presses. Clicks use the position the event carries.
    std::optional<ProfileScreenResult> handle_event(const SDL_Event& event);
    // Draws the whole screen; `mouse` gives the hover states. Counts the error
    // line down by one frame.
    void draw(SDL_Surface* surface, long long tick, Point mouse);
    // A short red line under the title, e.g. when the chosen profile could not be read.
    void show_error(const std::string& text);

    // Which of the four modes is open.
    bool list_mode() const { return !creating && !show_dimension_picker && !delete_pid; }

    ProfileDB& db;
    std::vector<ProfileListEntry> profiles;
    // Name entry.
    bool creating = false;
    std::string input_text;
    // 2D/3D picker.
    bool show_dimension_picker = false;
    int picker_pid = 0;
    std::string selected_dimension = "2D";
    // Delete question: the profile it asks about (by id, so YES deletes that
    // profile whatever the list holds by then) and the name it shows.
    std::optional<int> delete_pid;
    std::string delete_name;
    // Drawn frames left during which the rows ignore presses.
    int settle_frames = 0;
    Button create_button;
    Button proceed_button;
    Button yes_button;
    Button no_button;
    // The error line and the frames it has left.
    std::string error_text;
    int error_timer = 0;

private:
    std::optional<ProfileScreenResult> picker_event(const SDL_Event& event);
    void entry_event(const SDL_Event& event);
    void list_event(const SDL_Event& event);
    void question_event(const SDL_Event& event);
    void close_question();
    // Creates a profile named `name` (already trimmed, not empty) and opens the
    // picker for it; false when the store refused it.
    bool create_and_pick(const std::string& name);
    void open_picker(int pid);
    void open_entry();
    void close_entry();
    ProfileScreenResult choose();
    // Keeps the buttons where the current screen size puts them.
    void place_buttons();
    void draw_rows(SDL_Surface* surface, Point mouse);
    void draw_entry(SDL_Surface* surface);
    void draw_picker(SDL_Surface* surface, Point mouse);
    void draw_question(SDL_Surface* surface, Point mouse);

    // Whether this screen switched SDL's text input on (and so switches it off).
    bool started_text_input_ = false;
};
