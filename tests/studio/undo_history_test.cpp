/*
 * Checks undo and redo of picture edits on small in-memory surfaces. Each edit is bracketed by
 * begin, which keeps a copy of the picture, and commit, which compares it with the current pixels
 * and records a step only if something differs. Undo and redo then write into the surface passed
 * to them, so the tests judge them by reading pixels back.
 */
#include "studio/undo_history.h"

#include <gtest/gtest.h>

#include "platform/surface.h"
#include "studio_test_util.h"

using studio_test::pixels_of;

TEST(UndoHistory, StepsKeepOnlyTheChangedRectangle) {
    SurfacePtr pic = make_surface(100, 100);
    UndoHistory h(10, 1 << 20);
    const auto blank = pixels_of(pic.get());
    h.begin(pic.get());
    EXPECT_TRUE(h.is_open());
    set_pixel(pic.get(), 10, 20, Color(1, 2, 3));
    set_pixel(pic.get(), 14, 22, Color(1, 2, 3));
    // If this call took a new copy, the step would cover only pixel (12, 21), and undo would leave
    // the first two pixels drawn.
    h.begin(pic.get());  // already open: the first copy stays
    set_pixel(pic.get(), 12, 21, Color(4, 5, 6));
    ASSERT_TRUE(h.commit(pic.get()));
    EXPECT_FALSE(h.is_open());
    // 60 bytes hold one version of the rectangle, not a before and an after.
    EXPECT_EQ(h.bytes(), 5u * 3u * 4u);  // x 10..14, y 20..22
    const auto drawn = pixels_of(pic.get());

    EXPECT_TRUE(h.undo(pic.get()));
    EXPECT_EQ(pixels_of(pic.get()), blank);
    EXPECT_FALSE(h.undo(pic.get()));
    EXPECT_TRUE(h.redo(pic.get()));
    EXPECT_EQ(pixels_of(pic.get()), drawn);
    EXPECT_FALSE(h.redo(pic.get()));
}

TEST(UndoHistory, UnchangedPictureRecordsNothing) {
    SurfacePtr pic = make_surface(20, 20);
    UndoHistory h(10, 1 << 20);
    EXPECT_FALSE(h.commit(pic.get()));  // nothing open
    h.begin(pic.get());
    set_pixel(pic.get(), 3, 3, Color(9, 9, 9));
    // Puts the pixel back to its starting value, so commit must compare contents rather than
    // notice writes.
    set_pixel(pic.get(), 3, 3, Color(0, 0, 0, 0));
    EXPECT_FALSE(h.commit(pic.get()));
    EXPECT_EQ(h.undo_steps(), 0u);
}

TEST(UndoHistory, NewStepForgetsRedoAndLimitsDropTheOldest) {
    SurfacePtr pic = make_surface(10, 10);
    UndoHistory h(3, 1 << 20);
    for (int i = 0; i < 5; ++i) {
        h.begin(pic.get());
        set_pixel(pic.get(), i, 0, Color(200, 0, 0));
        ASSERT_TRUE(h.commit(pic.get()));
    }
    // Strokes 0 and 1 were dropped, leaving 2, 3 and 4.
    EXPECT_EQ(h.undo_steps(), 3u);
    EXPECT_TRUE(h.undo(pic.get()));
    EXPECT_EQ(h.redo_steps(), 1u);
    h.begin(pic.get());
    set_pixel(pic.get(), 9, 9, Color(0, 200, 0));
    h.commit(pic.get());
    EXPECT_EQ(h.redo_steps(), 0u);
    // Three undos reach back to the state after the second stroke; the first two are gone.
    while (h.undo(pic.get())) {
    }
    EXPECT_EQ(get_pixel(pic.get(), 1, 0), Color(200, 0, 0));
    EXPECT_EQ(get_pixel(pic.get(), 2, 0).a, 0);

    // The byte limit: each whole-picture step is 400 bytes; 1000 bytes hold two.
    UndoHistory small(50, 1000);
    for (int i = 0; i < 6; ++i) {
        small.begin(pic.get());
        fill(pic.get(), Color(i * 10, 0, 0));
        small.commit(pic.get());
        EXPECT_LE(small.bytes(), 1000u);
    }
    // A third step would make 1200 bytes, so the oldest goes and 800 remain.
    EXPECT_EQ(small.undo_steps(), 2u);
    // A single step larger than the limit is still kept.
    UndoHistory tiny(50, 10);
    tiny.begin(pic.get());
    fill(pic.get(), Color(1, 1, 1));
    EXPECT_TRUE(tiny.commit(pic.get()));
    EXPECT_EQ(tiny.undo_steps(), 1u);
}
