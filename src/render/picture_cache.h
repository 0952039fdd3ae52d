// The pictures a match view draws again frame after frame, scaled or turned
// once and kept: billboards at the sizes the camera shows them, enlarged and
// turned shot art, and scratch layers for the stick figures. A picture is
// rebuilt when its source's pixels change; pictures unused for a while go.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <vector>

#include "platform/surface.h"

class PictureCache {
public:
    // Marks the start of a frame: each source is checked for changes once a
    // frame, and pictures unused for a few seconds are let go.
    void new_frame();
    // `src` scaled to w x h by `gfx_scale` at `quality`; null for no source or
    // a size below one pixel. Owned by the cache; valid until its next call.
    SDL_Surface* scaled(SDL_Surface* src, int w, int h, int quality);
    // Shot art enlarged `factor` times by `gfx_scale` at `quality` (factor 1:
    // as drawn) and then turned by `degrees` with `rotate` (0: not turned).
    // Owned by the cache; valid until its next call.
    SDL_Surface* turned(SDL_Surface* src, int factor, int quality, double degrees);
    // Blits `picture` with its top-left at (x, y): a picture this cache just
    // returned copies its opaque runs and skips its transparent ones, any
    // other is blitted whole.
    void draw(SDL_Surface* dst, SDL_Surface* picture, int x, int y) const;
    // A transparent w x h layer to draw on (slot 0 or 1), cleared; its
    // drawing layer is kept from one use to the next.
    SDL_Surface* scratch(int slot, int w, int h);
    // What `draw` puts on `dst`, for a picture that stays the same while the
    // screen's size does (the arena floor): drawn once onto a transparent
    // layer of dst's size, after that copied from there. `id` names it. A
    // picture with any translucent pixel is drawn by `draw` every time.
    void lay_still(SDL_Surface* dst, int id, const std::function<void(SDL_Surface*)>& draw);
    // Forgets every kept picture.
    void clear();
    // Bytes of pixels kept (for the limit and the tests).
    size_t kept_bytes() const { return bytes_; }

private:
    struct Key {
        int w = 0, h = 0, quality = 0, factor = 0;
        uint64_t degrees_bits = 0;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const;
    };
    struct Kept {
        SurfacePtr picture;
        PictureRuns runs;  // visible_runs of the picture
        long long used = 0;
    };
    struct Source {
        uint64_t fingerprint = 0;
        long long checked = -1;  // the frame it was last compared in
        std::unordered_map<Key, Kept, KeyHash> pictures;
    };

    struct Still {
        int w = 0, h = 0, screen_w = 0, screen_h = 0;
        Rect arena;
        bool copyable = false;
        SurfacePtr layer;
        std::vector<int> runs;  // y, x0, x1 and the layer row to copy from, of each run of drawn pixels
    };

    Source& source(SDL_Surface* src);
    SDL_Surface* keep(Source& s, const Key& key, SurfacePtr picture);
    void forget_unused();

    std::unordered_map<const SDL_Surface*, Source> sources_;
    SurfacePtr scratch_[2];
    SurfacePtr transient_;  // the last picture made without keeping it
    const Kept* last_ = nullptr;  // the kept picture returned last
    std::map<int, Still> stills_;
    long long frame_ = 0;
    size_t bytes_ = 0;
};
