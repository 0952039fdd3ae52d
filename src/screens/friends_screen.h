// The friends screen behind the FRIENDS tab: saved friends with Join and X,
// direct connect by join code or address, saving a friend, and Host Game.
#pragma once

#include <SDL2/SDL.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

struct FriendCard {
    std::string name;
    std::string address;  // join code or address, as typed
};

// How the guest peer's attempt stands, when one exists.
struct FriendsPeerLine {
    bool connecting = false;  // the attempt is still running
    bool connected = false;
    std::string status;
    bool via_relay{false};  // connected through the relay rather than directly
};

struct FriendsView {
    std::string join_ip_text, friend_name_text, friend_ip_text;
    int active_friend_input = 0;
    std::vector<FriendCard> friends;
    std::optional<FriendsPeerLine> peer;  // absent while no guest peer exists
    long long tick = 0;
    std::string pname;
    int al = 1;
    Point mouse;
};

inline constexpr int FRIEND_FIELD_MAX = 20;
inline constexpr int FRIENDS_SHOWN = 8;

// The fixed click targets.
Rect friends_field_rect(int field);  // 0 join code, 1 friend's name, 2 friend's code
Rect friends_save_rect();
Rect friends_host_rect();
Rect friends_join_rect(int i);    // i-th saved friend's Join button
Rect friends_delete_rect(int i);  // i-th saved friend's X button

// The peer line's text and colour: "Connecting…" while the attempt runs.
std::string friends_peer_text(const FriendsPeerLine& peer);

void draw_friends_screen(SDL_Surface* surface, const FriendsView& view);
