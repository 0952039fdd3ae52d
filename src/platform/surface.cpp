#include "platform/surface.h"

#include "platform/layout_recorder.h"

#include <SDL2/SDL2_rotozoom.h>

#include <algorithm>
#include <cmath>
#include <vector>

void SurfaceDeleter::operator()(SDL_Surface* s) const {
    if (!s) return;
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
    SDL_Surface* s = SDL_ConvertSurfaceFormat(const_cast<SDL_Surface*>(src), GAME_PIXEL_FORMAT, 0);
    if (!s) return nullptr;
    s->userdata = nullptr;  // never share the source's cached renderer
    SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_BLEND);
    SDL_SetSurfaceAlphaMod(s, 255);
    return SurfacePtr(s);
}

void fill(SDL_Surface* dst, Color c) {
    if (dst && c.a == 255) layout_recorder::note_fill(dst, Rect{0, 0, dst->w, dst->h});
    if (dst) SDL_FillRect(dst, nullptr, SDL_MapRGBA(dst->format, c.r, c.g, c.b, c.a));
}

void fill_rect(SDL_Surface* dst, const Rect& r, Color c) {
    if (!dst || r.w <= 0 || r.h <= 0) return;
    if (c.a == 255) layout_recorder::note_fill(dst, r);
    SDL_Rect sr{r.x, r.y, r.w, r.h};
    SDL_FillRect(dst, &sr, SDL_MapRGBA(dst->format, c.r, c.g, c.b, c.a));
}

namespace {

// round(v / 255) for v in 0..255*255 without a division.
inline uint32_t div255(uint32_t v) {
    v += 128;
    return (v + (v >> 8)) >> 8;
}

// Straight-alpha "source over destination" of one ARGB pixel, with the
// source's alpha already scaled. Over an opaque destination it is the usual
// mix; over a transparent one the colour keeps its own value instead of being
// darkened toward the transparent pixel's black.
inline uint32_t over(uint32_t s, uint32_t sa, uint32_t d) {
    const uint32_t da = d >> 24;
    if (sa == 255 || da == 0) return (s & 0x00FFFFFFu) | sa << 24;
    const uint32_t isa = 255 - sa;
    if (da == 255) {
        uint32_t r = div255(((s >> 16) & 0xFF) * sa + ((d >> 16) & 0xFF) * isa);
        uint32_t g = div255(((s >> 8) & 0xFF) * sa + ((d >> 8) & 0xFF) * isa);
        uint32_t b = div255((s & 0xFF) * sa + (d & 0xFF) * isa);
        return 0xFF000000u | r << 16 | g << 8 | b;
    }
    const uint32_t wd = da * isa;            // destination weight, scaled by 255
    const uint32_t ws = sa * 255;            // source weight, scaled by 255
    const uint32_t total = ws + wd;          // = out alpha * 255
    auto mix = [&](uint32_t sc, uint32_t dc) { return (sc * ws + dc * wd + total / 2) / total; };
    uint32_t oa = div255(total);
    return oa << 24 | mix((s >> 16) & 0xFF, (d >> 16) & 0xFF) << 16 | mix((s >> 8) & 0xFF, (d >> 8) & 0xFF) << 8 |
           mix(s & 0xFF, d & 0xFF);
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
    for (int yy = y0; yy < y1; ++yy) {
        const uint32_t* srow = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(src->pixels) + (yy - y) * src->pitch);
        uint32_t* drow = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(dst->pixels) + yy * dst->pitch);
        for (int xx = x0; xx < x1; ++xx) {
            const uint32_t sp = srow[xx - x];
            uint32_t sa = sp >> 24;
            if (alpha != 255) sa = div255(sa * static_cast<uint32_t>(alpha));
            if (sa == 0) continue;
            drow[xx] = over(sp, sa, drow[xx]);
        }
    }
}

void blit_centered(SDL_Surface* dst, SDL_Surface* src, double cx, double cy, int alpha) {
    if (!src) return;
    blit(dst, src, static_cast<int>(std::lround(cx - src->w / 2.0)),
         static_cast<int>(std::lround(cy - src->h / 2.0)), alpha);
}

Color get_pixel(const SDL_Surface* s, int x, int y) {
    if (!s || x < 0 || y < 0 || x >= s->w || y >= s->h) return Color(0, 0, 0, 0);
    const Uint8* row = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
    Uint32 v = 0;
    switch (s->format->BytesPerPixel) {
        case 4: v = reinterpret_cast<const Uint32*>(row)[x]; break;
        case 3: {
            const Uint8* p = row + x * 3;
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
    if (!s || x < 0 || y < 0 || x >= s->w || y >= s->h || s->format->BytesPerPixel != 4) return;
    Uint8* row = static_cast<Uint8*>(s->pixels) + y * s->pitch;
    reinterpret_cast<Uint32*>(row)[x] = SDL_MapRGBA(s->format, c.r, c.g, c.b, c.a);
}

SDL_Renderer* surface_renderer(SDL_Surface* s) {
    if (!s) return nullptr;
    if (!s->userdata) s->userdata = SDL_CreateSoftwareRenderer(s);
    return static_cast<SDL_Renderer*>(s->userdata);
}

namespace {

// Premultiplied RGBA in floats, so transparent pixels never bleed their colour
// into their neighbours while filtering.
struct Px {
    float r = 0, g = 0, b = 0, a = 0;
};

std::vector<Px> read_premultiplied(SDL_Surface* src) {
    SurfacePtr conv = copy_surface(src);
    std::vector<Px> out(static_cast<size_t>(src->w) * src->h);
    for (int y = 0; y < src->h; ++y) {
        const Uint32* row = reinterpret_cast<const Uint32*>(static_cast<Uint8*>(conv->pixels) + y * conv->pitch);
        for (int x = 0; x < src->w; ++x) {
            Uint32 v = row[x];
            float a = ((v >> 24) & 0xFF) / 255.0f;
            out[static_cast<size_t>(y) * src->w + x] =
                Px{((v >> 16) & 0xFF) * a, ((v >> 8) & 0xFF) * a, (v & 0xFF) * a, a * 255.0f};
        }
    }
    return out;
}

// Resample one axis: `n_in` samples with `stride` apart become `n_out` samples.
// Shrinking averages the covered area; enlarging interpolates linearly.
void resample_line(const Px* in, int n_in, int in_stride, Px* out, int n_out, int out_stride) {
    double scale = static_cast<double>(n_in) / n_out;
    for (int i = 0; i < n_out; ++i) {
        Px acc;
        if (scale >= 1.0) {
            double a = i * scale, b = (i + 1) * scale;
            double total = 0;
            for (int k = static_cast<int>(a); k < n_in && k < b; ++k) {
                double w = std::min<double>(k + 1, b) - std::max<double>(k, a);
                if (w <= 0) continue;
                const Px& p = in[k * in_stride];
                acc.r += static_cast<float>(p.r * w);
                acc.g += static_cast<float>(p.g * w);
                acc.b += static_cast<float>(p.b * w);
                acc.a += static_cast<float>(p.a * w);
                total += w;
            }
            if (total > 0) {
                float t = static_cast<float>(1.0 / total);
                acc = Px{acc.r * t, acc.g * t, acc.b * t, acc.a * t};
            }
        } else {
            double pos = std::clamp((i + 0.5) * scale - 0.5, 0.0, static_cast<double>(n_in - 1));
            int k0 = static_cast<int>(pos);
            int k1 = std::min(k0 + 1, n_in - 1);
            float f = static_cast<float>(pos - k0);
            const Px& p0 = in[k0 * in_stride];
            const Px& p1 = in[k1 * in_stride];
            acc = Px{p0.r + (p1.r - p0.r) * f, p0.g + (p1.g - p0.g) * f, p0.b + (p1.b - p0.b) * f,
                     p0.a + (p1.a - p0.a) * f};
        }
        out[i * out_stride] = acc;
    }
}

}  // namespace

SurfacePtr smooth_scale(SDL_Surface* src, int w, int h) {
    if (!src || w <= 0 || h <= 0) return nullptr;
    std::vector<Px> in = read_premultiplied(src);
    std::vector<Px> mid(static_cast<size_t>(w) * src->h);
    for (int y = 0; y < src->h; ++y) resample_line(&in[static_cast<size_t>(y) * src->w], src->w, 1, &mid[static_cast<size_t>(y) * w], w, 1);
    std::vector<Px> out(static_cast<size_t>(w) * h);
    for (int x = 0; x < w; ++x) resample_line(&mid[x], src->h, w, &out[x], h, w);

    SurfacePtr dst = make_surface(w, h);
    if (!dst) return nullptr;
    for (int y = 0; y < h; ++y) {
        Uint32* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(dst->pixels) + y * dst->pitch);
        for (int x = 0; x < w; ++x) {
            const Px& p = out[static_cast<size_t>(y) * w + x];
            int a = std::clamp(static_cast<int>(std::lround(p.a)), 0, 255);
            auto un = [&](float c) {
                return a == 0 ? 0 : std::clamp(static_cast<int>(std::lround(c * 255.0f / p.a)), 0, 255);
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
        int clockwise = static_cast<int>(((-static_cast<long long>(turns)) % 4 + 4) % 4);
        r = rotateSurface90Degrees(conv.get(), clockwise);
    } else {
        r = rotozoomSurface(conv.get(), degrees, 1.0, SMOOTHING_OFF);
    }
    if (!r) return nullptr;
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
