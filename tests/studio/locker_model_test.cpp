// The locker model on its own, with no screen: painting in pixels of one
// picture, pictures from outside and the scripts map.
#include "studio/locker_model.h"

#include <gtest/gtest.h>

#include "platform/surface.h"
#include "studio_test_util.h"

using namespace studio_test;

namespace {
constexpr Color INK{20, 20, 25};  // palette colour 0
}  // namespace

TEST(LockerModel, PressesCountOnlyInsideThePicture) {
    struct Case {
        int slot;
        Point at;
        bool inside;
    } cases[] = {
        {0, {0, 0}, true},   {0, {139, 139}, true}, {0, {140, 5}, false}, {0, {5, 140}, false},
        {0, {-1, 5}, false}, {1, {59, 0}, true},    {1, {60, 0}, false},  {6, {5, 5}, false},  // no picture on tab 6
    };
    for (const Case& k : cases) {
        LockerModel m(1);
        m.press_brush(k.slot, k.at);
        EXPECT_EQ(m.drawing(), k.inside) << k.slot << " " << k.at.x << "," << k.at.y;
        if (k.inside) {
            EXPECT_EQ(get_pixel(m.picture(k.slot), k.at.x, k.at.y), INK);
        } else if (m.picture(k.slot)) {
            EXPECT_EQ(opaque_count(m.picture(k.slot)), 0);
        }
        m.release_brush();
        m.press_eraser(k.slot, k.at);
        EXPECT_EQ(m.erasing(), k.inside);
    }
}

TEST(LockerModel, AStrokeCutAtThePictureEdgeIsNotJoined) {
    LockerModel m(1);
    m.change_brush_size(-100);  // radius 2
    m.press_brush(0, {10, 70});
    m.move_to(0, {-3, 70});  // out: the stroke is cut
    EXPECT_FALSE(m.last_point());
    m.move_to(0, {120, 70});  // back in: nothing painted yet
    m.move_to(0, {125, 70});
    m.release_brush();
    EXPECT_EQ(get_pixel(m.picture(0), 10, 70), INK);
    EXPECT_EQ(get_pixel(m.picture(0), 122, 70), INK);
    for (int x = 13; x <= 117; ++x) ASSERT_EQ(get_pixel(m.picture(0), x, 70).a, 0) << x;
    EXPECT_EQ(m.history(0).undo_steps(), 1u);  // one stroke, one step
}

TEST(LockerModel, StoredPicturesStartTheHistoryAndOthersAreUndoSteps) {
    LockerModel m(5);
    SurfacePtr small = make_filled_surface(140, 140, Color(200, 30, 40));
    m.load_picture(0, small.get());
    EXPECT_EQ(get_pixel(m.picture(0), 219, 219), Color(200, 30, 40));  // scaled to the 220 side
    EXPECT_EQ(m.history(0).undo_steps(), 0u);
    EXPECT_FALSE(m.undo(0));

    SurfacePtr blue = make_filled_surface(10, 10, Color(0, 0, 250));
    m.set_picture(0, blue.get());
    EXPECT_EQ(get_pixel(m.picture(0), 0, 0), Color(0, 0, 250));
    EXPECT_TRUE(m.undo(0));
    EXPECT_EQ(get_pixel(m.picture(0), 0, 0), Color(200, 30, 40));
    // Out-of-range slots and absent pictures change nothing.
    m.set_picture(6, blue.get());
    m.set_picture(-1, blue.get());
    m.set_picture(1, nullptr);
    EXPECT_EQ(m.history(1).undo_steps(), 0u);
    EXPECT_EQ(m.picture(6), nullptr);
}

TEST(LockerModel, ScriptsHoldOnlyTheFourTriggers) {
    LockerModel m(1);
    m.set_script("FLY", "HIGH");
    m.set_scripts({{"ON HIT", "TELEPORT"}, {"BOGUS", "TRIPLE SHOT"}});
    EXPECT_EQ(m.scripts(), (ActiveScripts{{"ON SHOOT", "NONE"}, {"ON HIT", "TELEPORT"}, {"ON KILL", "NONE"}, {"ALWAYS", "NONE"}}));
    // A traded bundle's scripts: trigger keys with text values only.
    m.take_bundle({{"scripts", {{"ALWAYS", "HEAL WAVE"}, {"ON KILL", 5}, {"X", "Y"}}}});
    EXPECT_EQ(m.scripts().at("ALWAYS"), "HEAL WAVE");
    EXPECT_EQ(m.scripts().at("ON KILL"), "NONE");
    EXPECT_EQ(m.scripts().size(), 4u);
}
