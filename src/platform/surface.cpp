#include "platform/surface.h"

#include "platform/layout_recorder.h"

#include <SDL2/SDL2_rotozoom.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

void SurfaceDeleter::operator()(SDL_Surface* s) const {
    if (!s) return;
    // The renderer draws into this surface's pixels, so it has to go before the surface does.
    // Nothing else may be stored in userdata, because whatever is there is destroyed as a
    // renderer.
    if (s->userdata) SDL_DestroyRenderer(static_cast<SDL_Renderer*>(s->userdata));
    s->userdata = nullptr;
    SDL_FreeSurface(s);
}

SurfacePtr make_surface(int w, int h) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, std::max(w, 1), std::max(h, 1), 32, GAME_PIXEL_FORMAT);
    if (!s) return nullptr;
    SDL_FillRect(s, nullptr, 0);
    SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_BLEND);
    return SurfacePtr(s);
}

SurfacePtr make_filled_surface(int w, int h, Color c) {
    SurfacePtr s = make_surface(w, h);
    if (s) fill(s.get(), c);
    return s;
}

SurfacePtr copy_surface(const SDL_Surface* src) {
    if (!src) return nullptr;
    // SDL's signature lacks const; the cast is only there to pass the source to the conversion.
    SDL_Surface* s = SDL_ConvertSurfaceFormat(const_cast<SDL_Surface*>(src), GAME_PIXEL_FORMAT, 0);
    if (!s) return nullptr;
    s->userdata = nullptr;  // never share the source's cached renderer
    // The fallback in blit hands such a copy to SDL_BlitSurface and relies on this mode to have it
    // blended rather than copied.
    SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_BLEND);
    SDL_SetSurfaceAlphaMod(s, 255);
    return SurfacePtr(s);
}

void fill_area(SDL_Surface* dst, const SDL_Rect* r, Uint32 pixel) {
#ifdef __EMSCRIPTEN__
    // SDL's fill has vector code only for desktop processors; in the page it
    // stores one pixel at a time. A plain loop becomes vector stores there.
    if (dst->format->BytesPerPixel == 4) {
        SDL_Rect area = dst->clip_rect;
        if (r && !SDL_IntersectRect(r, &dst->clip_rect, &area)) return;
        for (int y = area.y; y < area.y + area.h; ++y) {
            uint32_t* row = pixel_row(dst, y) + area.x;
            for (int x = 0; x < area.w; ++x) row[x] = pixel;
        }
        return;
    }
#endif
    SDL_FillRect(dst, r, pixel);
}

void fill(SDL_Surface* dst, Color c) {
    if (dst && c.a == 255) layout_recorder::note_fill(dst, Rect{0, 0, dst->w, dst->h});
    if (dst) fill_area(dst, nullptr, SDL_MapRGBA(dst->format, c.r, c.g, c.b, c.a));
}

void fill_rect(SDL_Surface* dst, const Rect& r, Color c) {
    if (!dst || r.w <= 0 || r.h <= 0) return;
    if (c.a == 255) layout_recorder::note_fill(dst, r);
    SDL_Rect sr{r.x, r.y, r.w, r.h};
    fill_area(dst, &sr, SDL_MapRGBA(dst->format, c.r, c.g, c.b, c.a));
}

namespace {

// round(v / 255) for v in 0..255*255 without a division.
inline uint32_t div255(uint32_t v) {
    // Adding 128 rounds to nearest, and adding v >> 8 corrects for shifting by 256 instead of
    // dividing by 255. For 128 * 255 = 32640: 32768 + 128 = 32896, and 32896 >> 8 = 128.
    v += 128;
    return (v + (v >> 8)) >> 8;
}

// Straight-alpha "source over destination" of one ARGB pixel, with the
// source's alpha already scaled. Over an opaque destination it is the usual
// mix; over a transparent one the colour keeps its own value instead of being
// darkened toward the transparent pixel's black.
inline uint32_t over(uint32_t s, uint32_t sa, uint32_t d) {
    const uint32_t da = d >> 24;
    // Either the source hides the destination or there is nothing beneath it. Taking da == 0 here
    // also keeps total above zero in the division below, even for sa == 0.
    if (sa == 255 || da == 0) return (s & 0x00FFFFFFu) | sa << 24;
    const uint32_t isa = 255 - sa;
    if (da == 255) {
        uint32_t r = div255(((s >> 16) & 0xFF) * sa + ((d >> 16) & 0xFF) * isa);
        uint32_t g = div255(((s >> 8) & 0xFF) * sa + ((d >> 8) & 0xFF) * isa);
        uint32_t b = div255((s & 0xFF) * sa + (d & 0xFF) * isa);
        return 0xFF000000u | r << 16 | g << 8 | b;
    }
    // Half-transparent over half-transparent: sa = 128 and da = 128 give wd = 128 * 127 = 16256,
    // ws = 32640 and total = 48896, so the output alpha is 192. A source red of 255 over 0 becomes
    // 170, its share of the total weight.
    const uint32_t wd = da * isa;            // destination weight, scaled by 255
    const uint32_t ws = sa * 255;            // source weight, scaled by 255
    const uint32_t total = ws + wd;          // = out alpha * 255
    auto mix = [&](uint32_t sc, uint32_t dc) { return (sc * ws + dc * wd + total / 2) / total; };
    uint32_t oa = div255(total);
    return oa << 24 | mix((s >> 16) & 0xFF, (d >> 16) & 0xFF) << 16 | mix((s >> 8) & 0xFF, (d >> 8) & 0xFF) << 8 |
           mix(s & 0xFF, d & 0xFF);
}

}  // namespace

namespace {

// Row yy of the blit of src at (x, y) onto dst, over the destination columns [x0, x1).
inline void blit_row(SDL_Surface* dst, const SDL_Surface* src, int x, int y, int yy, int x0, int x1, int alpha) {
    const uint32_t* srow = pixel_row(src, yy - y);
    uint32_t* drow = pixel_row(dst, yy);
    if (alpha == 255) {
        // The usual case, without the fade's multiply: opaque pixels are copied.
        for (int xx = x0; xx < x1; ++xx) {
            const uint32_t sp = srow[xx - x];
            const uint32_t sa = sp >> 24;
            if (sa == 255) {
                drow[xx] = sp;
            } else if (sa != 0) {
                drow[xx] = over(sp, sa, drow[xx]);
            }
        }
        return;
    }
    for (int xx = x0; xx < x1; ++xx) {
        const uint32_t sp = srow[xx - x];
        const uint32_t sa = div255((sp >> 24) * static_cast<uint32_t>(alpha));
        if (sa == 0) continue;
        drow[xx] = over(sp, sa, drow[xx]);
    }
}

}  // namespace

void blit(SDL_Surface* dst, SDL_Surface* src, int x, int y, int alpha) {
    if (!dst || !src || alpha <= 0) return;
    alpha = std::min(alpha, 255);
    if (src->format->format != SDL_PIXELFORMAT_ARGB8888 || dst->format->format != SDL_PIXELFORMAT_ARGB8888) {
        SurfacePtr conv = copy_surface(src);
        if (!conv) return;
        if (dst->format->format == SDL_PIXELFORMAT_ARGB8888) {
            blit(dst, conv.get(), x, y, alpha);
            return;
        }
        // A destination in another format (a window surface): SDL's blend is right there.
        SDL_SetSurfaceAlphaMod(conv.get(), static_cast<Uint8>(alpha));
        SDL_Rect at{x, y, conv->w, conv->h};
        SDL_BlitSurface(conv.get(), nullptr, dst, &at);
        return;
    }
    const SDL_Rect clip = dst->clip_rect;
    const int x0 = std::max(x, clip.x), y0 = std::max(y, clip.y);
    const int x1 = std::min(x + src->w, clip.x + clip.w), y1 = std::min(y + src->h, clip.y + clip.h);
    for (int yy = y0; yy < y1; ++yy) blit_row(dst, src, x, y, yy, x0, x1, alpha);
}

namespace {

// An opaque stretch shorter than this is blended with its neighbours: a copy
// call costs more than a few blended pixels.
constexpr int MIN_COPY_RUN = 8;
// A transparent gap shorter than this stays inside a blended run.
constexpr int MIN_SKIP_GAP = 4;

#if defined(__clang__) || (defined(__GNUC__) && __GNUC__ >= 12)
using U16x8 = uint16_t __attribute__((vector_size(16)));
using U8x8 = uint8_t __attribute__((vector_size(8)));

// over() of two pixels onto two opaque ones, channel by channel in 16 bits
// (s * sa + d * (255 - sa) stays below 65536, and so does div255's sum).
// Over an opaque destination every source alpha, 0 and 255 too, comes out
// of the mix as over() gives it.
inline void over_two_opaque(uint32_t* d, const uint32_t* s) {
    U8x8 s8, d8;
    std::memcpy(&s8, s, 8);
    std::memcpy(&d8, d, 8);
    const U16x8 sv = __builtin_convertvector(s8, U16x8), dv = __builtin_convertvector(d8, U16x8);
    const U16x8 sa = __builtin_shufflevector(sv, sv, 3, 3, 3, 3, 7, 7, 7, 7);
    U16x8 t = sv * sa + dv * (255 - sa) + 128;
    t = (t + (t >> 8)) >> 8;
    const U8x8 out = __builtin_convertvector(t, U8x8);
    uint32_t px[2];
    std::memcpy(px, &out, 8);
    d[0] = px[0] | 0xFF000000u;
    d[1] = px[1] | 0xFF000000u;
}
#endif

// One source pixel over one destination pixel at full opacity, as blit_row does it.
inline void blend_one(uint32_t& d, uint32_t s) {
    const uint32_t sa = s >> 24;
    if (sa == 255) {
        d = s;
    } else if (sa != 0) {
        d = over(s, sa, d);
    }
}

// The blended part of a blit at full opacity: n source pixels over n
// destination pixels, as blit_row does them.
void blend_span(uint32_t* d, const uint32_t* s, int n) {
    int k = 0;
#if defined(__clang__) || (defined(__GNUC__) && __GNUC__ >= 12)
    // Four at a time where the destination is opaque (the screen, mostly).
    for (; k + 4 <= n; k += 4) {
        if ((d[k] & d[k + 1] & d[k + 2] & d[k + 3]) >> 24 != 255) {
            for (int j = k; j < k + 4; ++j) blend_one(d[j], s[j]);
            continue;
        }
        over_two_opaque(d + k, s + k);
        over_two_opaque(d + k + 2, s + k + 2);
    }
#endif
    for (; k < n; ++k) blend_one(d[k], s[k]);
}


}  // namespace

PictureRuns visible_runs(const SDL_Surface* s) {
    PictureRuns out;
    if (!s || s->format->format != SDL_PIXELFORMAT_ARGB8888) return out;
    out.rows.reserve(static_cast<size_t>(s->h) + 1);
    for (int y = 0; y < s->h; ++y) {
        out.rows.push_back(static_cast<int>(out.runs.size()));
        const size_t row_first = out.runs.size();
        const uint32_t* row = pixel_row(s, y);
        int x = 0;
        while (x < s->w) {
            const int gap0 = x;
            while (x < s->w && (row[x] >> 24) == 0) ++x;
            if (x == s->w) break;
            const int gap = x - gap0;
            // The stretch of pixels that are all opaque, or all translucent.
            const int x0 = x;
            const bool opaque = (row[x] >> 24) == 255;
            while (x < s->w && (row[x] >> 24) != 0 && ((row[x] >> 24) == 255) == opaque) ++x;
            if (opaque && x - x0 >= MIN_COPY_RUN) {
                out.runs.push_back(PictureRuns::Run{x0, x, true});
            } else if (out.runs.size() > row_first && !out.runs.back().opaque && gap < MIN_SKIP_GAP) {
                out.runs.back().x1 = x;  // joins the blended run before it
            } else {
                out.runs.push_back(PictureRuns::Run{x0, x, false});
            }
        }
    }
    out.rows.push_back(static_cast<int>(out.runs.size()));
    return out;
}

void blit_runs(SDL_Surface* dst, SDL_Surface* src, int x, int y, const PictureRuns& runs) {
    if (!dst || !src || src->format->format != SDL_PIXELFORMAT_ARGB8888 ||
        dst->format->format != SDL_PIXELFORMAT_ARGB8888 || runs.rows.size() != static_cast<size_t>(src->h) + 1) {
        blit(dst, src, x, y);
        return;
    }
    const SDL_Rect clip = dst->clip_rect;
    const int y0 = std::max(y, clip.y), y1 = std::min(y + src->h, clip.y + clip.h);
    // The clip in the picture's columns.
    const int c0 = clip.x - x, c1 = clip.x + clip.w - x;
    for (int yy = y0; yy < y1; ++yy) {
        const int r = yy - y;
        const uint32_t* srow = pixel_row(src, r);
        uint32_t* drow = pixel_row(dst, yy);
        for (int i = runs.rows[static_cast<size_t>(r)]; i < runs.rows[static_cast<size_t>(r) + 1]; ++i) {
            const PictureRuns::Run& run = runs.runs[static_cast<size_t>(i)];
            const int a = std::max(run.x0, c0), b = std::min(run.x1, c1);
            if (a >= b) continue;
            if (run.opaque) {
                std::memcpy(drow + (x + a), srow + a, static_cast<size_t>(b - a) * 4);
                continue;
            }
            blend_span(drow + (x + a), srow + a, b - a);
        }
    }
}

void blit_centered(SDL_Surface* dst, SDL_Surface* src, double cx, double cy, int alpha) {
    if (!src) return;
    // Odd sizes land on a half pixel, which lround moves away from zero: a 5-wide image centred on
    // 50 starts at 47.5, so at 48.
    blit(dst, src, static_cast<int>(std::lround(cx - src->w / 2.0)),
         static_cast<int>(std::lround(cy - src->h / 2.0)), alpha);
}

Color get_pixel(const SDL_Surface* s, int x, int y) {
    if (!s || x < 0 || y < 0 || x >= s->w || y >= s->h) return Color(0, 0, 0, 0);
    const Uint8* row = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
    Uint32 v = 0;
    // The raw value is read at the surface's own depth and SDL_GetRGBA decodes it, including the
    // palette lookup for 8-bit surfaces. Formats without alpha come back opaque.
    switch (s->format->BytesPerPixel) {
        case 4: v = reinterpret_cast<const Uint32*>(row)[x]; break;
        case 3: {
            const Uint8* p = row + x * 3;
            // Three-byte pixels cannot be read as one integer, so the bytes are joined in the
            // order the machine would have stored them.
            v = SDL_BYTEORDER == SDL_LIL_ENDIAN ? (p[0] | p[1] << 8 | p[2] << 16) : (p[2] | p[1] << 8 | p[0] << 16);
            break;
        }
        case 2: v = reinterpret_cast<const Uint16*>(row)[x]; break;
        default: v = row[x]; break;
    }
    Uint8 r, g, b, a;
    SDL_GetRGBA(v, s->format, &r, &g, &b, &a);
    return Color(r, g, b, a);
}

void set_pixel(SDL_Surface* s, int x, int y, Color c) {
    // Unlike get_pixel, this handles only 4-byte formats; a write to any other surface or outside
    // the image is silently dropped.
    if (!s || x < 0 || y < 0 || x >= s->w || y >= s->h || s->format->BytesPerPixel != 4) return;
    Uint8* row = static_cast<Uint8*>(s->pixels) + y * s->pitch;
    reinterpret_cast<Uint32*>(row)[x] = SDL_MapRGBA(s->format, c.r, c.g, c.b, c.a);
}

SDL_Renderer* surface_renderer(SDL_Surface* s) {
    if (!s) return nullptr;
    // A failed creation leaves userdata null, so the next call tries again. Callers must not
    // destroy the result, and it is invalid once the surface is freed.
    if (!s->userdata) s->userdata = SDL_CreateSoftwareRenderer(s);
    return static_cast<SDL_Renderer*>(s->userdata);
}

namespace {

// Premultiplied RGBA in floats, so transparent pixels never bleed their colour
// into their neighbours while filtering.
struct Px {
    // All four run from 0 to 255, with colour already multiplied by the alpha fraction: red 200 at
    // alpha 128 is stored as about 100.4, with a = 128.
    float r = 0, g = 0, b = 0, a = 0;
};

std::vector<Px> read_premultiplied(SDL_Surface* src) {
    // Pictures in the game's own format are read as they are; others are converted once.
    SurfacePtr conv;
    const SDL_Surface* from = src;
    if (src->format->format != GAME_PIXEL_FORMAT) {
        conv = copy_surface(src);
        if (!conv) return std::vector<Px>(static_cast<size_t>(src->w) * src->h);
        from = conv.get();
    }
    std::vector<Px> out(static_cast<size_t>(src->w) * src->h);
    for (int y = 0; y < src->h; ++y) {
        const Uint32* row = pixel_row(from, y);
        for (int x = 0; x < src->w; ++x) {
            Uint32 v = row[x];
            float a = ((v >> 24) & 0xFF) / 255.0f;
            out[static_cast<size_t>(y) * src->w + x] =
                Px{((v >> 16) & 0xFF) * a, ((v >> 8) & 0xFF) * a, (v & 0xFF) * a, a * 255.0f};
        }
    }
    return out;
}

// How one axis of `n_in` samples becomes `n_out`: for each output sample the
// input samples it reads and their weights. Worked out once per axis and used
// for every row (or column), with the same arithmetic as sample by sample.
struct AxisTaps {
    struct Tap {
        int k;
        double w;
    };
    bool shrink = true;
    std::vector<int> first;    // per output: index of its first tap (shrinking)
    std::vector<Tap> taps;     // shrinking: the covered samples and their share
    std::vector<double> total; // shrinking: the sum of the shares
    std::vector<int> k0, k1;   // enlarging: the two neighbours
    std::vector<float> f;      // enlarging: the fraction between them
};

AxisTaps axis_taps(int n_in, int n_out) {
    AxisTaps t;
    const double scale = static_cast<double>(n_in) / n_out;
    t.shrink = scale >= 1.0;
    if (t.shrink) {
        t.first.resize(static_cast<size_t>(n_out) + 1);
        t.total.resize(static_cast<size_t>(n_out));
        for (int i = 0; i < n_out; ++i) {
            t.first[static_cast<size_t>(i)] = static_cast<int>(t.taps.size());
            const double a = i * scale, b = (i + 1) * scale;
            double total = 0;
            for (int k = static_cast<int>(a); k < n_in && k < b; ++k) {
                const double w = std::min<double>(k + 1, b) - std::max<double>(k, a);
                if (w <= 0) continue;
                t.taps.push_back(AxisTaps::Tap{k, w});
                total += w;
            }
            t.total[static_cast<size_t>(i)] = total;
        }
        t.first[static_cast<size_t>(n_out)] = static_cast<int>(t.taps.size());
    } else {
        t.k0.resize(static_cast<size_t>(n_out));
        t.k1.resize(static_cast<size_t>(n_out));
        t.f.resize(static_cast<size_t>(n_out));
        for (int i = 0; i < n_out; ++i) {
            const double pos = std::clamp((i + 0.5) * scale - 0.5, 0.0, static_cast<double>(n_in - 1));
            const int k0 = static_cast<int>(pos);
            t.k0[static_cast<size_t>(i)] = k0;
            t.k1[static_cast<size_t>(i)] = std::min(k0 + 1, n_in - 1);
            t.f[static_cast<size_t>(i)] = static_cast<float>(pos - k0);
        }
    }
    return t;
}

// Resample one line with `stride` apart in and out.
// Shrinking averages the covered area; enlarging interpolates linearly.
void resample_line(const AxisTaps& t, const Px* in, int in_stride, Px* out, int n_out, int out_stride) {
    for (int i = 0; i < n_out; ++i) {
        Px acc;
        if (t.shrink) {
            const size_t ui = static_cast<size_t>(i);
            for (int j = t.first[ui]; j < t.first[ui + 1]; ++j) {
                const AxisTaps::Tap& tap = t.taps[static_cast<size_t>(j)];
                const Px& p = in[tap.k * in_stride];
                acc.r += static_cast<float>(p.r * tap.w);
                acc.g += static_cast<float>(p.g * tap.w);
                acc.b += static_cast<float>(p.b * tap.w);
                acc.a += static_cast<float>(p.a * tap.w);
            }
            if (t.total[ui] > 0) {
                float f = static_cast<float>(1.0 / t.total[ui]);
                acc = Px{acc.r * f, acc.g * f, acc.b * f, acc.a * f};
            }
        } else {
            const size_t ui = static_cast<size_t>(i);
            const float f = t.f[ui];
            const Px& p0 = in[t.k0[ui] * in_stride];
            const Px& p1 = in[t.k1[ui] * in_stride];
            acc = Px{p0.r + (p1.r - p0.r) * f, p0.g + (p1.g - p0.g) * f, p0.b + (p1.b - p0.b) * f,
                     p0.a + (p1.a - p0.a) * f};
        }
        out[i * out_stride] = acc;
    }
}

// lround for the filter's results: a plain add-and-cut where the value is
// not negative (exact in double for any float), lround itself otherwise.
inline long round_sample(float v) {
    return v >= 0.0f ? static_cast<long>(static_cast<double>(v) + 0.5) : std::lround(v);
}

}  // namespace

SurfacePtr smooth_scale(SDL_Surface* src, int w, int h) {
    if (!src || w <= 0 || h <= 0) return nullptr;
    std::vector<Px> in = read_premultiplied(src);
    std::vector<Px> mid(static_cast<size_t>(w) * src->h);
    const AxisTaps across = axis_taps(src->w, w);
    for (int y = 0; y < src->h; ++y) resample_line(across, &in[static_cast<size_t>(y) * src->w], 1, &mid[static_cast<size_t>(y) * w], w, 1);
    std::vector<Px> out(static_cast<size_t>(w) * h);
    const AxisTaps down = axis_taps(src->h, h);
    for (int x = 0; x < w; ++x) resample_line(down, &mid[x], w, &out[x], h, w);

    SurfacePtr dst = make_surface(w, h);
    if (!dst) return nullptr;
    for (int y = 0; y < h; ++y) {
        Uint32* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(dst->pixels) + y * dst->pitch);
        for (int x = 0; x < w; ++x) {
            const Px& p = out[static_cast<size_t>(y) * w + x];
            int a = std::clamp(static_cast<int>(round_sample(p.a)), 0, 255);
            auto un = [&](float c) {
                return a == 0 ? 0 : std::clamp(static_cast<int>(round_sample(c * 255.0f / p.a)), 0, 255);
            };
            row[x] = static_cast<Uint32>(a) << 24 | static_cast<Uint32>(un(p.r)) << 16 |
                     static_cast<Uint32>(un(p.g)) << 8 | static_cast<Uint32>(un(p.b));
        }
    }
    return dst;
}

SurfacePtr scale_nearest(SDL_Surface* src, int w, int h) {
    if (!src || w <= 0 || h <= 0) return nullptr;
    SurfacePtr conv = copy_surface(src);
    SurfacePtr dst = make_surface(w, h);
    if (!conv || !dst) return nullptr;
    for (int y = 0; y < h; ++y) {
        // The product is formed in 64 bits so large sizes cannot overflow. Scaling 3 rows to 5
        // picks source rows 0, 0, 1, 1, 2, and the index stays below conv->h.
        int sy = static_cast<int>(static_cast<long long>(y) * conv->h / h);
        const Uint32* srow = reinterpret_cast<const Uint32*>(static_cast<Uint8*>(conv->pixels) + sy * conv->pitch);
        Uint32* drow = reinterpret_cast<Uint32*>(static_cast<Uint8*>(dst->pixels) + y * dst->pitch);
        for (int x = 0; x < w; ++x) drow[x] = srow[static_cast<long long>(x) * conv->w / w];
    }
    return dst;
}

SurfacePtr rotate(SDL_Surface* src, double degrees) {
    if (!src) return nullptr;
    SurfacePtr conv = copy_surface(src);
    if (!conv) return nullptr;
    // Quarter turns are exact (no margin, no resampling).
    double turns = degrees / 90.0;
    SDL_Surface* r = nullptr;
    if (turns == std::floor(turns)) {
        // The library counts clockwise quarter turns while degrees run counter-clockwise, so the
        // sign is flipped and wrapped into 0..3: 90 degrees becomes 3 and -90 becomes 1.
        int clockwise = static_cast<int>(((-static_cast<long long>(turns)) % 4 + 4) % 4);
        r = rotateSurface90Degrees(conv.get(), clockwise);
    } else {
        r = rotozoomSurface(conv.get(), degrees, 1.0, SMOOTHING_OFF);
    }
    if (!r) return nullptr;
    // Brings the library's result into the game's format and under SurfacePtr ownership; the
    // intermediate surface is freed by hand.
    SurfacePtr out = copy_surface(r);
    SDL_FreeSurface(r);
    return out;
}

SurfacePtr flip_horizontal(SDL_Surface* src) {
    if (!src) return nullptr;
    SurfacePtr conv = copy_surface(src);
    SurfacePtr dst = make_surface(conv->w, conv->h);
    for (int y = 0; y < conv->h; ++y) {
        const Uint32* srow = reinterpret_cast<const Uint32*>(static_cast<Uint8*>(conv->pixels) + y * conv->pitch);
        Uint32* drow = reinterpret_cast<Uint32*>(static_cast<Uint8*>(dst->pixels) + y * dst->pitch);
        for (int x = 0; x < conv->w; ++x) drow[x] = srow[conv->w - 1 - x];
    }
    return dst;
}
