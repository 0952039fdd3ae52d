/*
 * Checks the shop screen in two ways: its wording functions are called directly, and whole frames
 * are drawn and then sampled for colours. drawn() passes the balance, the owned items and the
 * mouse to draw_marketplace_screen and keeps the returned map from item id to button rectangle.
 * Most pixel positions are derived from that map, so a test has to draw once before it reads
 * rects. The purchase message and its timer live in the fixture and go into every draw, which also
 * counts the timer down.
 */
#include "screens/marketplace_screen.h"

#include <gtest/gtest.h>

#include <cctype>

#include "combat/marketplace.h"
#include "platform/fonts.h"
#include "platform/program_values.h"
#include "platform/surface.h"
#include "render/palette.h"
#include "screens/screen_test_util.h"
#include "render/top_nav.h"

namespace {

// This is also the colour of a hovered button when its pulse is at zero, so the hover test uses it
// only for the button that is not hovered.
constexpr Color BUY_FILL{255, 204, 0};
constexpr Color OWNED_FILL{180, 230, 180};

class MarketplaceTest : public ::testing::Test {
protected:
    void SetUp() override { set_screen_size(1280, 720); }

    // The default mouse position is left of both buttons, so nothing is hovered unless a test asks
    // for it. With timer at 0 no purchase message shows.
    SurfacePtr drawn(double dust, const std::vector<std::string>& owned, long long tick = 0, Point mouse = {0, 300}) {
        SurfacePtr s = make_surface(1280, 720);
        rects = draw_marketplace_screen(s.get(), dust, owned, tick, "Ann", 4, mouse, msg, timer);
        return s;
    }
    // A point inside a button's face, clear of its border and label.
    static Point face(const Rect& r) { return Point{r.x + 10, r.y + 10}; }

    // Replaced by each draw and empty before the first one, when at() would throw.
    std::map<std::string, Rect> rects;
    std::string msg;
    int timer = 0;
};

TEST_F(MarketplaceTest, DescriptionsWrapPerSourceLine) {
    using Lines = std::vector<std::string>;
    // Line breaks in the text are kept as breaks, but empty lines are dropped, so "\n\n" gives no
    // lines at all. The limit of 28 is inclusive: 25 letters, a space and "12" fit, while "123"
    // makes 29 and wraps. Unlike the menu's wrapping, an overlong first word gets no empty line in
    // front of it.
    struct Case {
        std::string_view desc;
        Lines want;
    } cases[] = {
        {MARKETPLACE_ITEMS[0].desc, {"Auto-fires a cursor attack", "that stuns & pushes enemies", "5s"}},
        {MARKETPLACE_ITEMS[1].desc, {"Press E to throw!", "Freezes or repels enemies", "(50/50)"}},
        {"", {}},
        {"\n\n", {}},
        // 28 characters exactly still fit; a longer word stands alone.
        {"abcdefghijklmnopqrstuvwxy 12", {"abcdefghijklmnopqrstuvwxy 12"}},
        {"abcdefghijklmnopqrstuvwxy 123", {"abcdefghijklmnopqrstuvwxy", "123"}},
        {"abcdefghijklmnopqrstuvwxyz0123 x", {"abcdefghijklmnopqrstuvwxyz0123", "x"}},
        {"a  b", {"a b"}},  // each step trims, so doubled spaces do not pile up
    };
    for (const Case& c : cases) EXPECT_EQ(wrap_item_desc(c.desc), c.want) << c.desc;
}

TEST_F(MarketplaceTest, TheMusicBoxCardNamesThePlayersThrowKeys) {
    const std::string_view box = MARKETPLACE_ITEMS[1].desc;
    // A key text of "-" or an empty one counts as no key set, and the card then points to the
    // settings. The last case passes the Music Box's text with another item's id, which shows that
    // the id decides and not the wording.
    struct Case {
        std::string_view id, keys;
        std::string first_line;
    } cases[] = {
        {"music_box", "E", "Press E to throw!"},
        {"music_box", "Q / Right Ctrl", "Press Q / Right Ctrl to throw!"},
        {"music_box", "-", "Set a key to throw it in SETTINGS!"},
        {"music_box", "", "Set a key to throw it in SETTINGS!"},
        {"cursor_hat", "Q", "Press E to throw!"},  // only the Music Box's own line follows the keys
    };
    for (const Case& c : cases) {
        const std::string shown = shown_item_desc(c.id, box, c.keys);
        EXPECT_EQ(shown.substr(0, shown.find('\n')), c.first_line) << c.keys;
        // Both substrings start at the first line break itself, so the comparison also covers the
        // break between the replaced line and the rest.
        EXPECT_EQ(shown.substr(shown.find('\n')), box.substr(box.find('\n'))) << "the rest stays";
    }
    EXPECT_EQ(shown_item_desc("cursor_hat", MARKETPLACE_ITEMS[0].desc, "Q"), MARKETPLACE_ITEMS[0].desc);
}

TEST_F(MarketplaceTest, Texts) {
    EXPECT_EQ(balance_text(100.0), " 100.0 Vorivo Duvu");
    EXPECT_EQ(balance_text(99.5), " 99.5 Vorivo Duvu");
    EXPECT_EQ(balance_text(0.25), " 0.2 Vorivo Duvu");  // an exact half rounds to even
    // The shortfall is rounded to a whole number with exact halves going to the even side: 100 -
    // 99.5 = 0.5 gives 0, while 1.5 and 2.5 both give 2. Other values go to the nearest, so 111 -
    // 99.4 = 11.6 gives 12.
    struct Case {
        int cost;
        double dust;
        const char* want;
    } cases[] = {
        {111, 100.0, "Need 11 more Vorivo Duvu"}, {100, 99.5, "Need 0 more Vorivo Duvu"},
        {100, 98.5, "Need 2 more Vorivo Duvu"},   {100, 97.5, "Need 2 more Vorivo Duvu"},
        {100, 0.0, "Need 100 more Vorivo Duvu"},  {111, 99.4, "Need 12 more Vorivo Duvu"},
    };
    for (const Case& c : cases) EXPECT_EQ(need_more_text(c.cost, c.dust), c.want) << c.dust;
    EXPECT_EQ(price_text(100), " 100 Vorivo Duvu");
    // The second argument says whether the item was equipped on purchase, and it changes only the
    // advice after the item's name.
    EXPECT_EQ(bought_message("cursor_hat", true), "✓ Bought Cursor Hat! Equipped - change it in LOCKER > Items");
    EXPECT_EQ(bought_message("music_box", false), "✓ Bought Music Box! Equip it in LOCKER > Items");
    EXPECT_EQ(purchase_failed_message("Not enough Vorivo Duvu"), "✗ Not enough Vorivo Duvu");
}

// The currency has one name on every line the shop shows ("VD" where short).
TEST_F(MarketplaceTest, EveryTextNamesTheCurrencyOneWayAndFits) {
    std::vector<std::string> texts{balance_text(1234.5), SHOP_EARN_HINT, SHOP_SHARED_NOTE};
    for (const MarketplaceItem& item : MARKETPLACE_ITEMS) {
        texts.push_back(price_text(item.cost));
        texts.push_back(need_more_text(item.cost, 0.0));
        texts.push_back(bought_message(item.id, true));
        texts.push_back(bought_message(item.id, false));
    }
    for (const std::string& t : texts) {
        std::string lower = t;
        // The cast matters because the messages hold multi-byte characters such as the check mark.
        // Where char is signed those bytes are negative, and std::tolower is undefined for
        // negative values other than EOF.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(lower.find("dust"), std::string::npos) << t;
        // Purchase messages mention no price, so the word "Bought" excuses them from naming the
        // currency.
        EXPECT_TRUE(t.find("Vorivo Duvu") != std::string::npos || t.find(" VD") != std::string::npos ||
                    t.find("Bought") != std::string::npos)
            << t;
    }
    // Each fits where it is drawn: the button, the price pill on its card, the lines across the screen.
    for (const MarketplaceItem& item : MARKETPLACE_ITEMS) {
        // The button is 220 wide and keeps 8 pixels free on each side. A balance of 0 gives the
        // largest shortfall and so the widest text for a balance that is not negative.
        EXPECT_LE(text_size(need_more_text(item.cost, 0.0), TextStyle{12}).x, 220 - 16) << item.id;
        EXPECT_LE(text_size(price_text(item.cost), TextStyle{14, true}).x + 22, 260 - 20) << item.id;
        // The equipped wording is the longer of the two, so the other one needs no measuring.
        EXPECT_LE(text_size(bought_message(item.id, true), TextStyle{14, true}).x, 1280 - 40) << item.id;
    }
    EXPECT_LE(text_size(SHOP_SHARED_NOTE, TextStyle{13}).x, 1280 - 40);
    EXPECT_LE(text_size(SHOP_EARN_HINT, TextStyle{11, false, true}).x, 1280 - 40);
}

TEST_F(MarketplaceTest, TheShopSaysWhoseBalanceItIs) {
    SurfacePtr s = drawn(50.0, {});
    // Under the cards, above the purchase line.
    const int cards_bottom = rects.at("cursor_hat").bottom() + 22;
    // The strip begins 12 pixels under the cards, whose bottom edge lies 22 below that of the
    // buttons.
    const Rect note{200, cards_bottom + 12, 880, 20};
    EXPECT_GT(count_near(s.get(), note, COL_DARK_GRAY, 25), 100);
    EXPECT_LT(note.bottom(), 650) << "clear of the purchase message";
}

TEST_F(MarketplaceTest, ButtonRectanglesForEveryItem) {
    // The same positions are expected with nothing owned and with everything owned, so a click
    // area does not shift after a purchase.
    for (const std::vector<std::string>& owned : {std::vector<std::string>{}, {"cursor_hat", "music_box"}}) {
        drawn(0.0, owned);
        ASSERT_EQ(rects.size(), 2u);
        const Rect hat = rects.at("cursor_hat"), box = rects.at("music_box");
        // Two cards of 260 with a gap of 40 take 560 pixels, which puts the first card at 640 -
        // 280 = 360. The button is inset by 20 on both sides, leaving 220.
        EXPECT_EQ(hat.x, 640 - 280 + 20);
        EXPECT_EQ(box.x, hat.x + 300);
        EXPECT_EQ(hat.w, 220);
        EXPECT_EQ(hat.h, 42);
        EXPECT_EQ(box.y, hat.y);
        EXPECT_EQ(box.w, 220);
        // Cards sit below the title and the badge, and the buttons stay clear of the hint line.
        EXPECT_GT(hat.y - 276, 78 + 30 + 10 + 32);
        EXPECT_LT(hat.bottom(), 720 - 30);
    }
}

TEST_F(MarketplaceTest, ButtonLooksByOwnershipAndBalance) {
    SurfacePtr s = drawn(100.0, {});
    // A balance equal to the price of 100 is enough. The other item costs 111, so its button is
    // grey in the same frame.
    EXPECT_EQ(get_pixel(s.get(), face(rects.at("cursor_hat")).x, face(rects.at("cursor_hat")).y), BUY_FILL);
    EXPECT_EQ(get_pixel(s.get(), face(rects.at("music_box")).x, face(rects.at("music_box")).y), COL_LIGHT_GRAY);
    EXPECT_GT(count_near(s.get(), rects.at("music_box"), COL_GRAY, 15), 20) << "Need 11 more Vorivo Duvu";
    // The rectangle is shrunk first so that the dark border does not count as label ink.
    EXPECT_GT(count_near(s.get(), rects.at("cursor_hat").inflated(-4), COL_NEAR_BLACK, 20), 20) << "BUY";

    // 99.5 is not enough for 100, whatever the rounding of the shortfall shows.
    SurfacePtr t = drawn(99.5, {});
    EXPECT_EQ(get_pixel(t.get(), face(rects.at("cursor_hat")).x, face(rects.at("cursor_hat")).y), COL_LIGHT_GRAY);

    // Owned shows OWNED even when unaffordable.
    SurfacePtr o = drawn(0.0, {"music_box"});
    const Rect box = rects.at("music_box");
    EXPECT_EQ(get_pixel(o.get(), face(box).x, face(box).y), OWNED_FILL);
    EXPECT_GT(count_near(o.get(), box, Color(40, 130, 60), 15), 20) << "green OWNED";
    EXPECT_EQ(get_pixel(o.get(), face(rects.at("cursor_hat")).x, face(rects.at("cursor_hat")).y), COL_LIGHT_GRAY);
}

TEST_F(MarketplaceTest, HoveredBuyButtonPulses) {
    // This draw only serves to learn where the buttons are, so that the mouse can be placed on
    // one.
    drawn(500.0, {});
    const Rect hat = rects.at("cursor_hat");
    const Point inside{hat.centerx(), hat.y + 3};
    struct Case {
        // Green is 204 minus int(sin(tick * 0.12) * 8). The conversion cuts toward zero, so values
        // just short of 8 and -8 become 7 and -7, giving 197 and 211.
        long long tick;
        int green;
    } cases[] = {
        {0, 204},   // sin 0
        {13, 197},  // int(sin(1.56) * 8) = 7
        {39, 211},  // int(sin(4.68) * 8) = -7
    };
    for (const Case& c : cases) {
        SurfacePtr s = drawn(500.0, {}, c.tick, inside);
        EXPECT_EQ(get_pixel(s.get(), face(hat).x, face(hat).y), Color(255, c.green, 0)) << c.tick;
        const Rect box = rects.at("music_box");
        // The balance of 500 affords both items, so the second button is a live BUY button that
        // keeps its plain fill.
        EXPECT_EQ(get_pixel(s.get(), face(box).x, face(box).y), BUY_FILL) << "not hovered";
    }
}

TEST_F(MarketplaceTest, BalanceBadgeAndShopTab) {
    SurfacePtr s = drawn(99.5, {});
    const Rect shop = nav_tab_rect(1280, TAB_SHOP);
    EXPECT_EQ(get_pixel(s.get(), shop.x + 8, shop.y + 6), COL_GOLD);
    // The badge: gold, centred, between the title and the cards.
    const int card_top = rects.at("cursor_hat").y - 276;
    // The search area runs from y 110 to the start of the 30-pixel gap above the cards. More than
    // 1500 gold pixels call for a filled badge, not just gold lettering.
    const Rect between{500, 110, 280, card_top - 30 - 110};
    EXPECT_GT(count_colour(s.get(), between, COL_GOLD), 1500);
    EXPECT_EQ(get_pixel(s.get(), 640, card_top - 16), COL_OFF_WHITE) << "30 pixels of gap above the cards";
}

TEST_F(MarketplaceTest, IconsAreDrawnInTheirBoxes) {
    SurfacePtr s = drawn(0.0, {});
    // A card's top lies 276 above its button. Each icon is centred on its card, 130 from the left
    // edge and 90 from the top, and the samples below are offsets from that centre.
    const int cy = rects.at("cursor_hat").y - 276;
    // Cursor: black arrow with a white inside and a gold hat at its tip.
    const int hx = 360 + 130, hy = cy + 90;
    EXPECT_EQ(get_pixel(s.get(), hx - 13, hy + 10), COL_NEAR_BLACK);
    EXPECT_EQ(get_pixel(s.get(), hx - 8, hy + 2), COL_WHITE);
    EXPECT_EQ(get_pixel(s.get(), hx - 10, hy - 35), COL_GOLD) << "crown";
    // Far enough from the arrow to land on the plain background of the box.
    EXPECT_EQ(get_pixel(s.get(), hx + 30, hy + 30), Color(242, 242, 250)) << "icon box";
    // Music box: wood, a dark line 10 below its top and a dark knob.
    const int mx = 660 + 130, my = cy + 90;
    EXPECT_EQ(get_pixel(s.get(), mx - 5, my + 8), Color(180, 130, 70));
    EXPECT_EQ(get_pixel(s.get(), mx - 5, my - 4), COL_NEAR_BLACK);
    EXPECT_EQ(get_pixel(s.get(), mx + 15, my - 9), COL_NEAR_BLACK);
}

TEST_F(MarketplaceTest, PurchaseMessageCountsDownAndShowsItsColour) {
    const Rect line{340, 650, 600, 20};
    msg = bought_message("cursor_hat", true);
    // A timer of 3 gives three visible frames that leave it at 2, 1 and 0. The draw that starts at
    // 0 shows nothing and must not take the timer below 0.
    timer = 3;
    SurfacePtr s = drawn(0.0, {"cursor_hat"});
    EXPECT_EQ(timer, 2);
    EXPECT_GT(count_near(s.get(), line, COL_GREEN, 25), 20);
    // The draw is given no colour, so green or red has to follow from the message itself.
    EXPECT_EQ(count_near(s.get(), line, Color(230, 60, 80), 25), 0);
    drawn(0.0, {"cursor_hat"});
    SurfacePtr last = drawn(0.0, {"cursor_hat"});
    EXPECT_EQ(timer, 0);
    EXPECT_GT(count_near(last.get(), line, COL_GREEN, 25), 20) << "the last of its frames";
    SurfacePtr gone = drawn(0.0, {"cursor_hat"});
    EXPECT_EQ(timer, 0);
    EXPECT_EQ(count_near(gone.get(), line, COL_GREEN, 25), 0);

    msg = purchase_failed_message("Not enough Vorivo Duvu");
    timer = MARKETPLACE_MSG_FRAMES;
    SurfacePtr f = drawn(0.0, {});
    EXPECT_EQ(timer, MARKETPLACE_MSG_FRAMES - 1);
    EXPECT_GT(count_near(f.get(), line, Color(230, 60, 80), 25), 20);
    EXPECT_EQ(count_near(f.get(), line, COL_GREEN, 25), 0);
}

TEST_F(MarketplaceTest, MarkMissingFromTheFontIsDrawnAsStrokes) {
    const TextStyle style{14, true};
    TTF_Font* font = get_font(style);
    ASSERT_NE(font, nullptr);
    // With the glyph present the mark is drawn as ordinary text, and the stroke positions checked
    // below would not apply.
    if (TTF_GlyphIsProvided32(font, 0x2713)) GTEST_SKIP() << "this system's game font has the check mark";
    msg = bought_message("cursor_hat", true);
    timer = 1;
    SurfacePtr s = drawn(0.0, {"cursor_hat"});
    // The mark takes several bytes, so its length is taken from the string instead of assuming 1.
    // What remains starts at the space after it.
    const Point rest = text_size(msg.substr(std::string("✓").size()), style);
    // The strokes take 11 pixels, and mark and text are centred on x 640 as one piece, so half of
    // their joint width gives the left edge.
    const int x = 640 - (11 + rest.x) / 2, my = 720 - 70 + rest.y / 2;
    // A tick: its low point and its right arm are inked, the top-left of its box is not (no empty-glyph box).
    EXPECT_EQ(get_pixel(s.get(), x + 4, my + 4), COL_GREEN);
    EXPECT_EQ(get_pixel(s.get(), x + 9, my - 4), COL_GREEN);
    // A font's box for a missing glyph would put ink in this corner, while a tick leaves it blank.
    EXPECT_EQ(count_near(s.get(), Rect{x, my - 8, 3, 4}, COL_GREEN, 60), 0);
}

}  // namespace
