#include "screens/leaderboard_screen.h"

#include <algorithm>
#include <set>

#include "platform/draw.h"
#include "platform/fonts.h"
#include "platform/program_values.h"
#include "render/drawn_rect.h"
#include "render/palette.h"
#include "render/top_nav.h"

namespace {

// The card stays at this spot whatever the screen width.
constexpr Rect CARD{80, 125, 640, 420};
// The tenth row starts at 175 + 9 * 34 = 481 and its band ends at 509, inside the card's bottom
// edge at 545. A twelfth row would start at 549, so raising LEADERBOARD_MAX_ROWS that far needs a
// new layout.
constexpr int FIRST_ROW_Y = 175;
constexpr int ROW_STEP = 34;
constexpr int RANK_MARK_X = 105;  // left of the 20 x 20 medal square
constexpr int NAME_X = 180;
constexpr int LEVEL_CX = 460;
constexpr int KILLS_CX = 600;

constexpr Color ROW_SELF_FILL{255, 243, 204};
constexpr Color ROW_EVEN_FILL{248, 248, 252};
constexpr std::array<Color, 3> MEDALS{{{255, 215, 0}, {192, 192, 192}, {205, 127, 50}}};
constexpr Color TAG_LOCAL_TEXT{80, 120, 240};
constexpr Color TAG_LOCAL_FILL{220, 235, 255};
constexpr Color TAG_ONLINE_TEXT{60, 160, 80};
constexpr Color TAG_ONLINE_FILL{220, 248, 230};

// Names come from any server; a row draws at most this many characters of one
// (the lobby's own limit), so a huge name cannot stall every frame.
constexpr size_t MAX_SHOWN_NAME_CHARS = 100;

// UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so the cut cannot fall
// inside a character. A name of exactly 100 characters comes back whole; with 101, the count
// passes the limit on the first byte of the last one and everything before it is kept.
std::string shown_name(const std::string& name) {
    size_t chars = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        // Count UTF-8 lead bytes; cut before the first character past the limit.
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80 && ++chars > MAX_SHOWN_NAME_CHARS) {
            return name.substr(0, i);
        }
    }
    return name;
}

// Text whose horizontal centre is cx, top at y.
void draw_rank_mark(SDL_Surface* s, int rank, int y) {
    // Ranks start at 1. A rank of 0 would also enter this branch, and rank - 1 would then index
    // far outside the three medals.
    if (rank <= 3) {
        const Rect square{RANK_MARK_X, y + 1, 20, 20};
        draw_circle(s, MEDALS[static_cast<size_t>(rank - 1)],
                    Vec2{double(square.centerx()), double(square.centery())}, 10);
        draw_drawn_rect(s, COL_NEAR_BLACK, square, 1);
        draw_text_centered(s, std::to_string(rank), TextStyle{11, true}, rank == 3 ? COL_WHITE : COL_NEAR_BLACK,
                           square.centerx(), square.centery());
    } else {
        draw_text_centered_x(s, std::to_string(rank) + ".", TextStyle{15, true}, COL_DARK_GRAY, RANK_MARK_X + 10, y + 3);
    }
}

void draw_row(SDL_Surface* s, const RankingEntry& e, int rank, int y, const std::string& pname) {
    const bool self = e.is_local && e.name == pname;
    const Rect band{95, y - 4, 610, 32};
    if (self) {
        draw_rect(s, ROW_SELF_FILL, band, 0, 6);
        draw_drawn_rect(s, COL_GOLD, band, 1, 6);
    } else if (rank % 2 == 0) {
        draw_rect(s, ROW_EVEN_FILL, band, 0, 6);
    }
    draw_rank_mark(s, rank, y);

    const TextStyle name_style{14, self};
    const TextStyle tag_style{12};
    const std::string tag = e.is_local ? "LOCAL" : "ONLINE";
    // The name and its tag end before the level column: a wide name is cut.
    const int name_room = LEVEL_CX - 24 - NAME_X - (text_size(tag, tag_style).x + 13);
    const std::string name = fit_text(shown_name(e.name), name_style, name_room);
    draw_text(s, name, name_style, COL_NEAR_BLACK, NAME_X, y + 3);
    const int name_w = text_size(name, name_style).x;

    const Rect tag_box{NAME_X + 5 + name_w, y + 2, text_size(tag, tag_style).x + 8, 18};
    draw_rect(s, e.is_local ? TAG_LOCAL_FILL : TAG_ONLINE_FILL, tag_box, 0, 4);
    draw_text(s, tag, tag_style, e.is_local ? TAG_LOCAL_TEXT : TAG_ONLINE_TEXT, tag_box.x + 4, tag_box.y + 2);

    draw_text_centered_x(s, std::to_string(e.level), name_style, COL_NEAR_BLACK, LEVEL_CX, y + 3);
    draw_text_centered_x(s, std::to_string(e.kills), name_style, COL_NEAR_BLACK, KILLS_CX, y + 3);
}

}  // namespace

std::vector<RankingEntry> build_leaderboard_ranking(const std::vector<ProfileListEntry>& local,
                                                    const Leaderboard& online) {
    std::vector<RankingEntry> rows;
    std::set<std::string> local_names;
    for (const ProfileListEntry& p : local) {
        // The entry is filled by position, kills before level. Both are plain ints, so swapping
        // them would compile and quietly sort by the wrong number.
        rows.push_back(RankingEntry{p.name, p.total_kills, p.ap_level, true});
        local_names.insert(p.name);
    }
    // Checks against local names only, so the local loop has to finish first. Two online entries
    // that share a name both stay.
    auto add_online = [&](const LeaderboardEntry& e) {
        // A player who is also on this machine is shown once, as the local row.
        if (!local_names.count(e.name)) rows.push_back(RankingEntry{e.name, e.kills, e.level, false});
    };
    // Placeholders pass through the same check, so a local profile named like one of them replaces
    // it.
    if (online.empty()) {
        for (const LeaderboardEntry& e : PLACEHOLDER_ONLINE_ENTRIES) add_online(e);
    } else {
        for (const LeaderboardEntry& e : online) add_online(e);
    }
    // Stable: equal kills keep local rows ahead of online ones.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const RankingEntry& a, const RankingEntry& b) { return a.kills > b.kills; });
    // Cutting after the sort drops the lowest totals: 4 local rows and 7 placeholders with no
    // shared name make 11, and the one ranked last goes.
    if (rows.size() > static_cast<size_t>(LEADERBOARD_MAX_ROWS)) rows.resize(LEADERBOARD_MAX_ROWS);
    return rows;
}

void draw_leaderboard_screen(SDL_Surface* surface, ProfileDB& db, const Leaderboard& online, long long tick,
                             const std::string& pname, int al, Point mouse) {
    // Leaving here also skips the database read below.
    if (!surface) return;
    const std::vector<RankingEntry> rows = build_leaderboard_ranking(db.list_profiles(), online);

    fill(surface, COL_OFF_WHITE);
    draw_top_nav(surface, TAB_LEADER, tick, pname, al, mouse);

    draw_text_centered_x(surface, "Global & Local Leaderboard", TextStyle{28, true}, COL_NEAR_BLACK, SCREEN_W / 2, 75);

    draw_rect(surface, COL_WHITE, CARD, 0, 12);
    draw_drawn_rect(surface, COL_NEAR_BLACK, CARD, 3, 12);

    const TextStyle head{15, true};
    draw_text(surface, "Rank", head, COL_GRAY, 110, 140);
    draw_text(surface, "Player Name", head, COL_GRAY, NAME_X, 140);
    draw_text(surface, "AP Level", head, COL_GRAY, 440, 140);
    draw_text(surface, "Total Kills", head, COL_GRAY, 580, 140);
    draw_line(surface, COL_MID_GRAY, Vec2{100, 165}, Vec2{700, 165}, 1);

    for (size_t i = 0; i < rows.size(); ++i) {
        const int rank = static_cast<int>(i) + 1;
        draw_row(surface, rows[i], rank, FIRST_ROW_Y + ROW_STEP * static_cast<int>(i), pname);
    }

    draw_text(surface, "ESC to go back", TextStyle{13}, COL_GRAY, SCREEN_W / 2 - 50, SCREEN_H - 30);
}
