/*
 * Drawing a picture through a precomputed list of runs must give the same pixels as blitting it
 * whole. The list is checked by its effect, with blit and blit_runs each drawing on their own
 * identical backdrop, and by its contents, with runs compared against the alpha of the pixels
 * under them. Pictures and backdrops come from generators with fixed seeds, so a failure repeats
 * exactly. Runs are in picture coordinates, so one list serves every position and clip rectangle.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "platform/draw.h"
#include "platform/surface.h"

namespace {

// A picture with every kind of row: opaque stretches long and short,
// translucent edges, transparent gaps of every length, and rows that are
// empty or full.
SurfacePtr mixed_picture(int w, int h, unsigned seed) {
    SurfacePtr s = make_surface(w, h);
    std::mt19937 rng(seed);
    // 256: any alpha.
    const uint32_t alphas[] = {0, 0, 255, 255, 255, 1, 128, 254, 256, 256, 256};
    for (int y = 0; y < h; ++y) {
        uint32_t* row = pixel_row(s.get(), y);
        const int kind = y % 5;
        int x = 0;
        while (x < w) {
            // Stretches of 1 to 20 pixels of one alpha.
            const int len = 1 + static_cast<int>(rng() % 20);
            // Rows 0, 5, 10 and so on are wholly transparent, rows 1, 6, 11 wholly opaque, and the
            // rest draw from the table. The 11 is the table's length and must change with it.
            const uint32_t pick = kind == 0 ? 0 : kind == 1 ? 255 : alphas[rng() % 11];
            for (int k = 0; k < len && x < w; ++k, ++x) {
                const uint32_t a = pick == 256 ? rng() % 256 : pick;
                // Transparent pixels get a random colour too, so visibility has to be read from
                // the alpha byte, not from the pixel being nonzero.
                row[x] = a << 24 | (rng() & 0xFFFFFFu);
            }
        }
    }
    return s;
}

// A screen-like destination: opaque pixels of every colour, with a
// translucent and a transparent corner.
SurfacePtr backdrop(int w, int h) {
    SurfacePtr d = make_surface(w, h);
    // The seed is the same on each call, so two backdrops of one size start out identical, which
    // the comparisons rely on.
    std::mt19937 rng(77);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) pixel_row(d.get(), y)[x] = 0xFF000000u | (rng() & 0xFFFFFFu);
    }
    fill_rect(d.get(), Rect{0, 0, w / 3, h / 3}, Color(10, 90, 200, 100));
    fill_rect(d.get(), Rect{w - w / 4, h - h / 4, w / 4, h / 4}, Color(0, 0, 0, 0));
    return d;
}

// Walks a's size only, so b must be at least as large.
bool same_pixels(SDL_Surface* a, SDL_Surface* b) {
    for (int y = 0; y < a->h; ++y) {
        for (int x = 0; x < a->w; ++x) {
            if (pixel_row(a, y)[x] != pixel_row(b, y)[x]) return false;
        }
    }
    return true;
}

}  // namespace

TEST(PictureRuns, ABlitByRunsPutsTheSamePixelsAsAPlainBlit) {
    const SurfacePtr pic = mixed_picture(61, 47, 3);
    const PictureRuns runs = visible_runs(pic.get());
    // 47 rows plus a closing entry, so that rows[y + 1] also exists for the last row.
    ASSERT_EQ(runs.rows.size(), 48u);
    // Inside, over each edge and corner (clipped), and wholly outside.
    const int places[][2] = {{20, 30}, {-30, 10}, {100, -20}, {130, 90}, {-50, -40}, {0, 0}, {500, 20}, {10, 400}};
    for (const auto& at : places) {
        SurfacePtr plain = backdrop(160, 120), by_runs = backdrop(160, 120);
        blit(plain.get(), pic.get(), at[0], at[1]);
        blit_runs(by_runs.get(), pic.get(), at[0], at[1], runs);
        EXPECT_TRUE(same_pixels(plain.get(), by_runs.get())) << "at " << at[0] << "," << at[1];
    }
    // Within a clip rectangle of the destination.
    SurfacePtr plain = backdrop(160, 120), by_runs = backdrop(160, 120);
    // The clip starts at (33, 21) and the picture at (15, 5), so 18 columns and 16 rows are cut
    // away, and a run crossing picture column 18 has to start partway.
    const SDL_Rect clip{33, 21, 50, 40};
    SDL_SetClipRect(plain.get(), &clip);
    SDL_SetClipRect(by_runs.get(), &clip);
    blit(plain.get(), pic.get(), 15, 5);
    blit_runs(by_runs.get(), pic.get(), 15, 5, runs);
    EXPECT_TRUE(same_pixels(plain.get(), by_runs.get())) << "in a clip rectangle";
}

TEST(PictureRuns, RunsCoverEveryVisiblePixelAndCopyOnlyOpaqueOnes) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        const SurfacePtr pic = mixed_picture(37 + static_cast<int>(seed) * 11, 9, seed);
        const PictureRuns runs = visible_runs(pic.get());
        ASSERT_EQ(runs.rows.size(), static_cast<size_t>(pic->h) + 1);
        for (int y = 0; y < pic->h; ++y) {
            const uint32_t* row = pixel_row(pic.get(), y);
            std::string covered(static_cast<size_t>(pic->w), '.');
            int last_end = -1;
            for (int i = runs.rows[static_cast<size_t>(y)]; i < runs.rows[static_cast<size_t>(y) + 1]; ++i) {
                const PictureRuns::Run& r = runs.runs[static_cast<size_t>(i)];
                ASSERT_LT(r.x0, r.x1);
                // Equality passes: a blended run may end exactly where an opaque one starts.
                ASSERT_GE(r.x0, last_end) << "runs in order, not overlapping";
                last_end = r.x1;
                for (int x = r.x0; x < r.x1; ++x) {
                    covered[static_cast<size_t>(x)] = 'x';
                    if (r.opaque) {
                        EXPECT_EQ(row[x] >> 24, 255u) << "row " << y << " column " << x;
                    }
                }
            }
            for (int x = 0; x < pic->w; ++x) {
                // Checked one way only: a blended run may also cover transparent pixels, but a
                // visible pixel outside the runs would be lost.
                if (row[x] >> 24) {
                    EXPECT_EQ(covered[static_cast<size_t>(x)], 'x') << "row " << y << " column " << x;
                }
            }
        }
    }
    // A fully transparent picture has no runs; one in another format has no rows.
    EXPECT_TRUE(visible_runs(make_surface(8, 8).get()).runs.empty());
    SDL_Surface* other = SDL_CreateRGBSurfaceWithFormat(0, 4, 4, 32, SDL_PIXELFORMAT_ABGR8888);
    EXPECT_TRUE(visible_runs(other).rows.empty());
    SDL_FreeSurface(other);
}

TEST(PictureRuns, AWideOpaqueRowIsOneCopyAndItsEdgesAreBlended) {
    SurfacePtr pic = make_surface(40, 1);
    uint32_t* row = pixel_row(pic.get(), 0);
    row[2] = 0x80112233u;  // a translucent edge, a gap of one, then 30 opaque pixels and an edge
    for (int x = 4; x < 34; ++x) row[x] = 0xFF445566u;
    row[34] = 0x40778899u;
    const PictureRuns runs = visible_runs(pic.get());
    // The runs are the edge at 2, the copy from 4 up to 34, and the edge at 34. The end of the
    // first is not checked, so it may stop at 3 or take in the gap and stop at 4.
    ASSERT_EQ(runs.runs.size(), 3u);
    EXPECT_FALSE(runs.runs[0].opaque);
    EXPECT_EQ(runs.runs[0].x0, 2);
    EXPECT_TRUE(runs.runs[1].opaque);
    EXPECT_EQ(runs.runs[1].x0, 4);
    EXPECT_EQ(runs.runs[1].x1, 34);
    EXPECT_FALSE(runs.runs[2].opaque);
    EXPECT_EQ(runs.runs[2].x1, 35);
}
