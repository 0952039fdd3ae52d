#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/canvas_present.h"
#include "platform/surface.h"

namespace {

// What SDL's window surface in the page shows of a frame: the frame converted
// to R, G, B, X bytes, each X then set to 255.
std::vector<uint8_t> as_sdl_shows_it(SDL_Surface* frame) {
    std::vector<uint8_t> out(static_cast<size_t>(frame->w) * frame->h * 4);
    EXPECT_EQ(SDL_ConvertPixels(frame->w, frame->h, frame->format->format, frame->pixels, frame->pitch,
                                SDL_PIXELFORMAT_XBGR8888, out.data(), frame->w * 4),
              0);
    for (size_t i = 3; i < out.size(); i += 4) out[i] = 255;
    return out;
}

void fill_random(SDL_Surface* s, unsigned seed) {
    std::mt19937 rng(seed);
    for (int y = 0; y < s->h; ++y) {
        uint32_t* row = pixel_row(s, y);
        for (int x = 0; x < s->w; ++x) row[x] = rng();  // every alpha too, not only opaque pixels
    }
}

}  // namespace

TEST(CanvasPresent, TheCanvasBytesAreWhatSdlsWindowSurfaceShows) {
    // Widths that are and are not a multiple of the vector width, a one-pixel
    // frame and the page's own sizes.
    const int sizes[][2] = {{1, 1}, {3, 2}, {5, 7}, {17, 3}, {960, 720}, {1280, 720}, {2560, 4}};
    unsigned seed = 1;
    for (const auto& wh : sizes) {
        SurfacePtr frame = make_surface(wh[0], wh[1]);
        fill_random(frame.get(), seed++);
        std::vector<uint8_t> bytes(static_cast<size_t>(wh[0]) * wh[1] * 4, 0);
        ASSERT_TRUE(to_canvas_bytes(frame.get(), bytes.data()));
        EXPECT_EQ(bytes, as_sdl_shows_it(frame.get())) << wh[0] << " x " << wh[1];
    }
}

TEST(CanvasPresent, RowsAreReadByTheSurfacesPitchAndPackedTight) {
    // A frame whose rows are longer than its pixels (a window into a wider image).
    const int w = 13, h = 5, pitch_px = 20;
    std::vector<uint32_t> pixels(static_cast<size_t>(pitch_px) * h);
    std::mt19937 rng(9);
    for (uint32_t& p : pixels) p = rng();
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), w, h, 32, pitch_px * 4, GAME_PIXEL_FORMAT);
    ASSERT_NE(s, nullptr);
    std::vector<uint8_t> bytes(static_cast<size_t>(w) * h * 4 + 8, 0xAB);
    ASSERT_TRUE(to_canvas_bytes(s, bytes.data()));
    EXPECT_EQ(bytes[static_cast<size_t>(w) * h * 4], 0xAB) << "wrote past the image";
    bytes.resize(static_cast<size_t>(w) * h * 4);
    EXPECT_EQ(bytes, as_sdl_shows_it(s));
    SDL_FreeSurface(s);
}

TEST(CanvasPresent, OnlyTheGamesPixelFormatIsTaken) {
    SDL_Surface* other = SDL_CreateRGBSurfaceWithFormat(0, 4, 4, 32, SDL_PIXELFORMAT_ABGR8888);
    ASSERT_NE(other, nullptr);
    std::vector<uint8_t> bytes(64, 7);
    EXPECT_FALSE(to_canvas_bytes(other, bytes.data()));
    EXPECT_FALSE(to_canvas_bytes(nullptr, bytes.data()));
    EXPECT_EQ(bytes, std::vector<uint8_t>(64, 7)) << "nothing is written for a frame it does not take";
    SDL_FreeSurface(other);
    // The desktop has no page: the window presents the frame itself.
    SurfacePtr frame = make_surface(4, 4);
    EXPECT_FALSE(present_on_canvas(frame.get()));
}
