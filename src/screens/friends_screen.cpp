/*
 * Draws the friends page from a view of the current state: saved friends on the left, and direct
 * connection, the save form and hosting on the right. The rectangles of the fields and buttons
 * come from small functions that are also open to other code, so clicks can be tested against the
 * same places that are drawn. Most other positions are fixed pixel values, so moving a panel means
 * moving its contents by hand. The view is only read; typing, saving and connecting are left to
 * the caller.
 */
#include "screens/friends_screen.h"

#include <cctype>

#include "platform/draw.h"
#include "platform/fonts.h"
#include "platform/surface.h"
#include "render/palette.h"
#include "platform/screen_text.h"
#include "render/top_nav.h"

namespace {

constexpr Color HINT_FILL{240, 248, 255};
constexpr Color HINT_OUTLINE{180, 210, 255};
constexpr Color INFO_OUTLINE{180, 200, 240};
constexpr Color FRIEND_DELETE_FILL{220, 70, 70};

// A text made only of blanks counts as empty, so it cannot make the save button look ready.
bool field_is_blank(const std::string& s) { return screen_text::trim(s).empty(); }

void draw_friends_panel(SDL_Surface* s, const Rect& r) {
    draw_rect(s, COL_WHITE, r, 0, 12);
    draw_rect(s, COL_LIGHT_GRAY, r, 1, 12);
}

// The parameter `text_size` hides the function of that name inside this body, so text cannot be
// measured here without renaming it.
void draw_field(SDL_Surface* s, const FriendsView& v, int field, const std::string& text, int text_size, int text_y) {
    const Rect r = friends_field_rect(field);
    // The field numbers are 0 for the join code to connect to, 1 for the friend's name and 2 for
    // the friend's code. The view's active number must use the same numbering.
    const bool active = v.active_friend_input == field;
    draw_rect(s, COL_WHITE, r, 0, 10);
    draw_rect(s, active ? COL_CYAN : COL_LIGHT_GRAY, r, active ? 2 : 1, 10);
    // The cursor shows for the first 20 of every 40 ticks, and only in the active field. It is
    // added to a copy, so the typed text itself never contains the bar.
    const std::string shown = text + (active && v.tick % 40 < 20 ? "|" : "");
    if (!shown.empty()) draw_text(s, shown, TextStyle{text_size}, COL_NEAR_BLACK, 530, text_y);
}

void draw_friend_card(SDL_Surface* s, const FriendCard& f, int i) {
    // Cards are 54 high and 62 apart, which leaves a gap of 8; card 2 starts at 140 + 124 = 264.
    // The join and delete rectangles repeat these numbers and must change with them.
    const int fy = 140 + 62 * i;
    const Rect card{40, fy, 435, 54};
    draw_rect(s, COL_OFF_WHITE, card, 0, 8);
    draw_rect(s, COL_LIGHT_GRAY, card, 1, 8);
    draw_circle(s, i % 2 == 0 ? COL_BLUE : COL_PURPLE, Vec2{68.0, static_cast<double>(card.centery())}, 18);
    // The name is split into characters rather than bytes, so a first letter that takes several
    // bytes is drawn whole.
    const std::vector<std::string> letters = screen_text::characters(f.name);
    std::string initial = letters.empty() ? "" : letters.front();
    // Only a one-byte letter is raised to upper case; changing one byte of a longer character
    // would break it. The unsigned cast is needed because toupper is undefined for negative values
    // other than EOF.
    if (initial.size() == 1) initial[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(initial[0])));
    if (!initial.empty()) draw_text_centered(s, initial, TextStyle{16, true}, COL_WHITE, 68, card.centery());
    draw_text(s, f.name, TextStyle{15, true}, COL_NEAR_BLACK, 94, fy + 8);
    draw_text(s, "Code: " + f.address, TextStyle{12}, COL_DARK_GRAY, 94, fy + 28);
    const Rect join = friends_join_rect(i);
    draw_rect(s, COL_BLUE, join, 0, 6);
    draw_text(s, "Join", TextStyle{13, true}, COL_WHITE, join.left() + 5, join.centery() - 7);
    const Rect del = friends_delete_rect(i);
    draw_rect(s, FRIEND_DELETE_FILL, del, 0, 6);
    draw_text(s, "X", TextStyle{13, true}, COL_WHITE, del.centerx() - 5, del.centery() - 7);
}

}  // namespace

Rect friends_field_rect(int field) {
    switch (field) {
        case 0: return Rect{520, 135, 460, 44};
        case 1: return Rect{520, 338, 460, 40};
        // Any number other than 0 and 1 gives the friend's code field.
        default: return Rect{520, 406, 460, 40};
    }
}
Rect friends_save_rect() { return Rect{520, 458, 200, 36}; }
Rect friends_host_rect() { return Rect{520, 610, 220, 42}; }
// The 13 centres a button 28 high in a card of 54: (54 - 28) / 2. For card 1 the top is 140 + 62 +
// 13 = 215. This button ends at x 419 and the delete button starts at 425, so they do not touch.
Rect friends_join_rect(int i) { return Rect{361, 140 + 62 * i + 13, 58, 28}; }
Rect friends_delete_rect(int i) { return Rect{425, 140 + 62 * i + 13, 38, 28}; }

std::string friends_peer_text(const FriendsPeerLine& peer) {
    // The order decides when flags overlap: a peer marked both connecting and connected still
    // reads as connecting.
    if (peer.connecting) return "Connecting\u2026";
    if (peer.connected) {
        return std::string(" Connected! Switching to lobby...") + (peer.via_relay ? " (via relay)" : " (direct)");
    }
    // A failure is recognised by the word "Failed" in the status text, matched with its capital.
    // Rewording that status would lose both the mark here and the red colour on the screen.
    if (peer.status.find("Failed") != std::string::npos) return "X " + peer.status;
    return peer.status;
}

void draw_friends_screen(SDL_Surface* s, const FriendsView& v) {
    fill(s, COL_OFF_WHITE);
    draw_top_nav(s, TAB_FRIENDS, v.tick, v.pname, v.al, v.mouse);

    const Rect left{30, 95, 455, 620};
    draw_friends_panel(s, left);
    draw_text(s, "FRIENDS LIST", TextStyle{16, true}, COL_NEAR_BLACK, 50, 108);
    if (v.friends.empty()) {
        const std::string empty = "No friends saved yet - add one ->";
        const Point size = text_size(empty, TextStyle{13});
        draw_text(s, empty, TextStyle{13}, COL_GRAY, left.centerx() - size.x / 2, 200);
    } else {
        // Friends past FRIENDS_SHOWN stay in the list but get no card. The card's position is also
        // its index in the list, which ties each button to its friend.
        for (int i = 0; i < static_cast<int>(v.friends.size()) && i < FRIENDS_SHOWN; ++i) {
            draw_friend_card(s, v.friends[static_cast<size_t>(i)], i);
        }
    }

    draw_friends_panel(s, Rect{500, 95, 498, 620});
    draw_text(s, "DIRECT CONNECT", TextStyle{16, true}, COL_NEAR_BLACK, 520, 110);
    draw_field(s, v, 0, v.join_ip_text, 18, 146);
    draw_text(s, "Enter Host's Join Code (e.g. 1HGE15W) or raw IP", TextStyle{12}, COL_GRAY, 520, 184);
    const Rect hint{520, 198, 460, 32};
    draw_rect(s, HINT_FILL, hint, 0, 6);
    draw_rect(s, HINT_OUTLINE, hint, 1, 6);
    draw_text(s, "ENTER to connect", TextStyle{12}, COL_BLUE, 530, 206);

    if (v.peer) {
        // Tests the peer in the same order as friends_peer_text, so colour and wording agree. A
        // status that is neither connected nor failed gets the same orange as connecting.
        const Color c = v.peer->connecting ? COL_ORANGE
                        : v.peer->connected ? COL_GREEN
                        : v.peer->status.find("Failed") != std::string::npos ? COL_RED
                                                                             : COL_ORANGE;
        draw_text(s, friends_peer_text(*v.peer), TextStyle{13}, c, 520, 235);
    }

    draw_line(s, COL_LIGHT_GRAY, Vec2{520, 260}, Vec2{970, 260});
    draw_text(s, "SAVE A FRIEND", TextStyle{16, true}, COL_NEAR_BLACK, 520, 272);
    draw_text(s, "Save their Join Code so you can connect quickly next time!", TextStyle{12}, COL_GRAY, 520, 294);
    draw_text(s, "Friend's Name:", TextStyle{13}, COL_DARK_GRAY, 520, 320);
    draw_field(s, v, 1, v.friend_name_text, 17, 348);
    draw_text(s, "Friend's Join Code / IP:", TextStyle{13}, COL_DARK_GRAY, 520, 388);
    draw_field(s, v, 2, v.friend_ip_text, 17, 416);

    const Rect save = friends_save_rect();
    // Both texts are needed before the button turns green. This changes only its look, and the
    // rectangle stays the same either way.
    const bool can_save = !field_is_blank(v.friend_name_text) && !field_is_blank(v.friend_ip_text);
    draw_rect(s, can_save ? COL_GREEN : COL_LIGHT_GRAY, save, 0, 8);
    draw_text_centered(s, "+ Save Friend", TextStyle{14, true}, can_save ? COL_WHITE : COL_MID_GRAY, save.centerx(),
                       save.centery());

    const Rect info{520, 510, 460, 90};
    draw_rect(s, HINT_FILL, info, 0, 8);
    draw_rect(s, INFO_OUTLINE, info, 1, 8);
    draw_text(s, "How to get a Join Code:", TextStyle{13, true}, COL_BLUE, 530, 522);
    const char* lines[] = {"- Ask your friend to click 'Host Game' in the menu",
                           "- They'll see a green Join Code badge appear",
                           "- Type that code here to connect from anywhere!"};
    // The loop count must match the number of lines above. The last one starts at 540 + 32 = 572,
    // inside the box that ends at 600.
    for (int k = 0; k < 3; ++k) draw_text(s, lines[k], TextStyle{12}, COL_DARK_GRAY, 530, 540 + 16 * k);

    draw_text(s, "TAB to switch fields", TextStyle{12}, COL_GRAY, 520, 660);
    const Rect host = friends_host_rect();
    draw_rect(s, COL_BLUE, host, 0, 8);
    draw_text_centered(s, " Host Game", TextStyle{15, true}, COL_WHITE, host.centerx(), host.centery());
}
