/*
 * Keeps scaled and turned copies of source surfaces, keyed by source address and drawing
 * parameters, plus whole still layers keyed by id. A request goes through source, which drops the
 * pictures of a source whose pixels changed, then through a lookup, and on a miss through keep,
 * which stores the new picture under a byte limit. last_ points into the kept pictures, so it has
 * to be reset whenever they are erased. The change checks and the ages both depend on new_frame
 * advancing frame_.
 */
#include "render/picture_cache.h"

#include <cmath>
#include <cstring>

#include "platform/draw.h"
#include "platform/program_values.h"
#include "render/scaling.h"

namespace {

// Beyond this the cache empties itself rather than grow (a few hundred big
// enlarged shots at most are ever on screen at once).
constexpr size_t KEPT_BYTES_LIMIT = size_t{64} << 20;
// Pictures this large are made each time: a billboard right in front of the
// camera is rare and would crowd out everything else.
constexpr long long KEPT_PICTURE_MAX_PIXELS = 512LL * 512LL;
// Pictures unused for this many frames are dropped.
constexpr long long KEPT_UNUSED_FRAMES = 180;

// Mixes in the size, pixel address, format and every pixel byte. Bytes between a row's end and the
// pitch are left out, as they are not part of the picture.
uint64_t picture_fingerprint(const SDL_Surface* s) {
    uint64_t h = 1469598103934665603ull ^ (static_cast<uint64_t>(s->w) << 32 | static_cast<uint32_t>(s->h));
    h ^= reinterpret_cast<uintptr_t>(s->pixels);
    h *= 1099511628211ull;
    h ^= s->format->format;
    const int row_bytes = s->w * s->format->BytesPerPixel;
    for (int y = 0; y < s->h; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch;
        int x = 0;
        for (; x + 8 <= row_bytes; x += 8) {
            uint64_t v;
            std::memcpy(&v, row + x, 8);
            h = (h ^ v) * 1099511628211ull;
        }
        for (; x < row_bytes; ++x) h = (h ^ row[x]) * 1099511628211ull;
    }
    return h;
}

size_t picture_bytes(const SDL_Surface* s) { return static_cast<size_t>(s->pitch) * static_cast<size_t>(s->h); }

}  // namespace

size_t PictureCache::KeyHash::operator()(const Key& k) const {
    uint64_t h = static_cast<uint64_t>(k.w) * 73856093u ^ static_cast<uint64_t>(k.h) * 19349663u ^
                 static_cast<uint64_t>(k.quality) * 83492791u ^ static_cast<uint64_t>(k.factor) * 2654435761u;
    h ^= k.degrees_bits + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return static_cast<size_t>(h);
}

void PictureCache::new_frame() {
    ++frame_;
    last_ = nullptr;
    // Sweeping every 60 frames means a picture goes 181 to 240 frames after its last use. last_ is
    // reset first because the sweep may erase what it points to.
    if (frame_ % 60 == 0) forget_unused();
}

void PictureCache::clear() {
    last_ = nullptr;
    sources_.clear();
    stills_.clear();
    bytes_ = 0;
}

// The layer is rebuilt only when a size or ARENA_RECT changes, so draw must otherwise paint the
// same thing for an id; a change in its output goes unnoticed until clear.
void PictureCache::lay_still(SDL_Surface* dst, int id, const std::function<void(SDL_Surface*)>& draw) {
    if (!dst) return;
    if (!drawing_caches_enabled() || dst->format->format != GAME_PIXEL_FORMAT) {
        draw(dst);
        return;
    }
    Still& st = stills_[id];
    if (!st.layer || st.w != dst->w || st.h != dst->h || st.screen_w != SCREEN_W || st.screen_h != SCREEN_H ||
        !(st.arena == ARENA_RECT)) {
        st = Still{dst->w, dst->h, SCREEN_W, SCREEN_H, ARENA_RECT, true, make_surface(dst->w, dst->h), {}};
        if (!st.layer) {
            draw(dst);
            return;
        }
        draw(st.layer.get());
        const size_t row_bytes = static_cast<size_t>(st.w) * 4;
        int source_y = -1;
        for (int y = 0; y < st.h && st.copyable; ++y) {
            const uint32_t* row = pixel_row(st.layer.get(), y);
            // A row like the one before is copied from that same row, which
            // stays in the processor's cache (the floor between grid lines).
            if (source_y >= 0 && std::memcmp(row, pixel_row(st.layer.get(), source_y), row_bytes) == 0) {
                // Walks back over the runs of row y - 1 and repeats them for y, keeping their
                // source row. If row 10 has a run from 5 to 20 and row 11 is the same, this adds
                // 11, 5, 20, 10.
                const size_t n = st.runs.size();
                for (size_t i = n; i >= 4 && st.runs[i - 4] == y - 1; i -= 4) {
                    st.runs.insert(st.runs.end(), {y, st.runs[i - 3], st.runs[i - 2], st.runs[i - 1]});
                }
                continue;
            }
            source_y = y;
            for (int x = 0; x < st.w;) {
                const uint32_t a = row[x] >> 24;
                if (a == 0) {
                    ++x;
                    continue;
                }
                if (a != 255) {
                    st.copyable = false;  // blending would differ from drawing on the screen
                    break;
                }
                const int start = x;
                while (x < st.w && (row[x] >> 24) == 255) ++x;
                st.runs.insert(st.runs.end(), {y, start, x - 1, y});
            }
        }
        if (!st.copyable) {
            st.layer.reset();
            st.runs.clear();
            // The 1 x 1 layer keeps st.layer non-null, so later calls go straight to draw instead
            // of repeating the scan.
            st.layer = make_surface(1, 1);
        }
    }
    if (!st.copyable) {
        draw(dst);
        return;
    }
    // Opaque colours are written as they are, so copying the drawn pixels is drawing them.
    for (size_t i = 0; i + 3 < st.runs.size(); i += 4) {
        const int y = st.runs[i], x0 = st.runs[i + 1], x1 = st.runs[i + 2], from = st.runs[i + 3];
        std::memcpy(pixel_row(dst, y) + x0, pixel_row(st.layer.get(), from) + x0, static_cast<size_t>(x1 - x0 + 1) * 4);
    }
}

void PictureCache::forget_unused() {
    for (auto it = sources_.begin(); it != sources_.end();) {
        auto& pictures = it->second.pictures;
        for (auto p = pictures.begin(); p != pictures.end();) {
            if (frame_ - p->second.used > KEPT_UNUSED_FRAMES) {
                bytes_ -= picture_bytes(p->second.picture.get());
                p = pictures.erase(p);
            } else {
                ++p;
            }
        }
        it = pictures.empty() ? sources_.erase(it) : std::next(it);
    }
}

// A new entry has checked at -1, so its first use takes a fingerprint. Later requests in the same
// frame skip the pixel scan, so a source must be repainted before its first request of the frame
// to show up in that frame.
PictureCache::Source& PictureCache::source(SDL_Surface* src) {
    Source& s = sources_[src];
    if (s.checked != frame_) {
        // A source redrawn in place, or freed and another made at its address,
        // must not show its old pictures.
        const uint64_t now = picture_fingerprint(src);
        if (now != s.fingerprint) {
            for (auto& [key, kept] : s.pictures) bytes_ -= picture_bytes(kept.picture.get());
            s.pictures.clear();
            last_ = nullptr;
            s.fingerprint = now;
        }
        s.checked = frame_;
    }
    return s;
}

SDL_Surface* PictureCache::keep(Source& s, const Key& key, SurfacePtr picture) {
    if (!picture) return nullptr;
    const size_t bytes = picture_bytes(picture.get());
    if (bytes_ + bytes > KEPT_BYTES_LIMIT) {
        // Only the inner maps are emptied: erasing from sources_ would leave the reference s
        // dangling.
        for (auto& [src, other] : sources_) other.pictures.clear();
        last_ = nullptr;
        bytes_ = 0;
    }
    Kept& k = s.pictures[key];
    if (k.picture) bytes_ -= picture_bytes(k.picture.get());
    k.picture = std::move(picture);
    k.runs = visible_runs(k.picture.get());
    k.used = frame_;
    bytes_ += bytes;
    last_ = &k;
    return k.picture.get();
}

SDL_Surface* PictureCache::scaled(SDL_Surface* src, int w, int h, int quality) {
    if (!src || w <= 0 || h <= 0) return nullptr;
    // The product is taken in long long so it cannot overflow int. A 512 x 512 picture is still
    // kept; 513 x 512 goes to transient_, which the next such picture replaces.
    if (!drawing_caches_enabled() || static_cast<long long>(w) * h > KEPT_PICTURE_MAX_PIXELS) {
        last_ = nullptr;
        transient_ = gfx_scale(src, w, h, quality);
        return transient_.get();
    }
    Source& s = source(src);
    // turned leaves w and h at 0, while here both are at least 1, so the two kinds never share a
    // key.
    const Key key{w, h, quality, 0, 0};
    auto it = s.pictures.find(key);
    if (it != s.pictures.end()) {
        it->second.used = frame_;
        last_ = &it->second;
        return it->second.picture.get();
    }
    return keep(s, key, gfx_scale(src, w, h, quality));
}

SDL_Surface* PictureCache::turned(SDL_Surface* src, int factor, int quality, double degrees) {
    if (!src) return nullptr;
    // Each step has a fallback: a failed enlargement turns src itself, and a failed turn gives the
    // enlarged or copied picture. src is copied, never handed out, because the cache owns what it
    // returns.
    auto make = [&]() -> SurfacePtr {
        SurfacePtr big;
        SDL_Surface* img = src;
        if (factor > 1) {
            big = gfx_scale(src, src->w * factor, src->h * factor, quality);
            if (big) img = big.get();
        }
        if (degrees == 0.0) return big ? std::move(big) : copy_surface(src);
        SurfacePtr out = rotate(img, degrees);
        if (out) return out;
        return big ? std::move(big) : copy_surface(src);
    };
    uint64_t bits = 0;
    // The exact bits serve as the key, so nearby angles are kept as separate pictures.
    std::memcpy(&bits, &degrees, sizeof bits);
    if (!drawing_caches_enabled()) {
        last_ = nullptr;
        transient_ = make();
        return transient_.get();
    }
    Source& s = source(src);
    const Key key{0, 0, quality, factor, bits};
    auto it = s.pictures.find(key);
    if (it != s.pictures.end()) {
        it->second.used = frame_;
        last_ = &it->second;
        return it->second.picture.get();
    }
    return keep(s, key, make());
}

void PictureCache::draw(SDL_Surface* dst, SDL_Surface* picture, int x, int y) const {
    // Runs are at hand only for the picture returned last; after asking for two different
    // pictures, drawing the first one blits it whole.
    if (last_ && picture && last_->picture.get() == picture) {
        blit_runs(dst, picture, x, y, last_->runs);
    } else {
        blit(dst, picture, x, y);
    }
}

SDL_Surface* PictureCache::scratch(int slot, int w, int h) {
    // Only the lowest bit counts, so slot 2 is slot 0 again. A second request for a slot wipes or
    // replaces the layer given out before.
    SurfacePtr& layer = scratch_[slot & 1];
    if (!drawing_caches_enabled()) layer.reset();
    if (!layer || layer->w != w || layer->h != h) {
        layer = make_surface(w, h);
    } else {
        SDL_FillRect(layer.get(), nullptr, 0);
    }
    return layer.get();
}
