/*
 * Converts surfaces to base64 PNG text and back. Encoding lets SDL_image write a PNG into a string
 * through a small in-memory stream, then encodes that string. Decoding checks the raw bytes first
 * (signature, declared size and, for a PNG, the chunk lengths), so a broken or oversized picture
 * is refused before the image library sees it. The decoded surface is measured once more and
 * copied before the caller gets it.
 */
#include "storage/sprite_codec.h"

#include <SDL2/SDL_image.h>

#include <cstring>
#include <mutex>

#include "storage/base64.h"

namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint32_t be16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }

bool is_png(const uint8_t* d, size_t n) { return n >= 8 && std::memcmp(d, PNG_SIGNATURE, 8) == 0; }
bool is_jpeg(const uint8_t* d, size_t n) { return n >= 3 && d[0] == 0xff && d[1] == 0xd8 && d[2] == 0xff; }

// PNG: the header chunk must come first and says the size.
std::optional<std::pair<int, int>> png_size(const uint8_t* d, size_t n) {
    // Signature (8), chunk length and type (8) and the header's 13 data bytes make 29, which
    // covers the reads below: width at offset 16, height at 20.
    if (n < 8 + 8 + 13) return std::nullopt;
    if (be32(d + 8) != 13 || std::memcmp(d + 12, "IHDR", 4) != 0) return std::nullopt;
    uint32_t w = be32(d + 16), h = be32(d + 20);
    if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff) return std::nullopt;
    return std::pair<int, int>(static_cast<int>(w), static_cast<int>(h));
}

// PNG: every chunk up to the end chunk lies whole within the bytes. The
// image library does not notice a chunk that claims more bytes than there
// are: it would checksum up to 2 GiB of nothing, taking seconds for a
// picture of a hundred bytes.
bool png_chunks_within(const uint8_t* d, size_t n) {
    size_t i = 8;
    // A chunk has 12 bytes besides its data: length, type and checksum. The length test keeps i at
    // or below n, so n - i cannot wrap; at the start that rests on the caller having matched the
    // 8-byte signature. With n = 100 and i = 33 a chunk may claim at most 55 data bytes.
    while (n - i >= 12) {
        const uint32_t len = be32(d + i);
        if (len > 0x7fffffff || len > n - i - 12) return false;
        if (std::memcmp(d + i + 4, "IEND", 4) == 0) return true;
        i += 12 + len;
    }
    return false;
}

// JPEG: walk the segments up to the first start-of-frame.
std::optional<std::pair<int, int>> jpeg_size(const uint8_t* d, size_t n) {
    size_t i = 2;
    while (i + 4 <= n) {
        if (d[i] != 0xff) return std::nullopt;
        uint8_t m = d[i + 1];
        if (m == 0xff) {  // fill byte
            ++i;
            continue;
        }
        if (m == 0x01 || (m >= 0xd0 && m <= 0xd7)) {  // markers without a length
            i += 2;
            continue;
        }
        if (m == 0xd9 || m == 0xda) return std::nullopt;  // image data before any frame header
        uint32_t len = be16(d + i + 2);
        if (len < 2) return std::nullopt;
        // C0 to CF mark frame headers, except C4, C8 and CC, which share the range but describe no
        // frame.
        bool sof = m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc;
        if (sof) {
            if (len < 7 || i + 2 + 7 > n) return std::nullopt;
            uint32_t h = be16(d + i + 5), w = be16(d + i + 7);
            if (w == 0 || h == 0) return std::nullopt;
            return std::pair<int, int>(static_cast<int>(w), static_cast<int>(h));
        }
        // The length counts its own two bytes but not the marker, so a segment of length 16 moves
        // i by 18.
        i += 2 + len;
    }
    return std::nullopt;
}

void init_image_library() {
    static std::once_flag once;
    std::call_once(once, [] { IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG); });
}

// SDL stream that appends everything written to a string.
struct StringSink {
    std::string* out;
    Sint64 pos = 0;
};

Sint64 sink_size(SDL_RWops* rw) { return static_cast<Sint64>(static_cast<StringSink*>(rw->hidden.unknown.data1)->out->size()); }

Sint64 sink_seek(SDL_RWops* rw, Sint64 offset, int whence) {
    auto* s = static_cast<StringSink*>(rw->hidden.unknown.data1);
    Sint64 base = whence == RW_SEEK_SET ? 0 : whence == RW_SEEK_CUR ? s->pos : static_cast<Sint64>(s->out->size());
    // A position before the start fails and leaves the old one in force. One past the end is
    // accepted; the next write then fills the gap with zeros.
    if (base + offset < 0) return -1;
    s->pos = base + offset;
    return s->pos;
}

size_t sink_read(SDL_RWops*, void*, size_t, size_t) { return 0; }

size_t sink_write(SDL_RWops* rw, const void* ptr, size_t size, size_t num) {
    auto* s = static_cast<StringSink*>(rw->hidden.unknown.data1);
    size_t bytes = size * num;
    // Writing starts at the current position, over old bytes if there are some: 25 bytes at
    // position 8 end at 33, and the string grows only when it is shorter than that.
    size_t end = static_cast<size_t>(s->pos) + bytes;
    if (s->out->size() < end) s->out->resize(end);
    std::memcpy(s->out->data() + s->pos, ptr, bytes);
    s->pos = static_cast<Sint64>(end);
    return num;
}

int sink_close(SDL_RWops* rw) {
    // Frees just the stream object; the sink and its string live on the stack of surface_to_b64.
    SDL_FreeRW(rw);
    return 0;
}

}  // namespace

std::optional<std::pair<int, int>> declared_image_size(const uint8_t* data, size_t size) {
    if (!data) return std::nullopt;
    if (is_png(data, size)) return png_size(data, size);
    if (is_jpeg(data, size)) return jpeg_size(data, size);
    return std::nullopt;
}

std::optional<std::string> surface_to_b64(const SDL_Surface* image) {
    if (!image) return std::nullopt;
    init_image_library();
    std::string png;
    StringSink sink{&png};
    SDL_RWops* rw = SDL_AllocRW();
    if (!rw) return std::nullopt;
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->hidden.unknown.data1 = &sink;
    rw->size = sink_size;
    rw->seek = sink_seek;
    rw->read = sink_read;
    rw->write = sink_write;
    rw->close = sink_close;
    // The last argument has SDL_image close the stream, so it is not closed again here.
    int rc = IMG_SavePNG_RW(const_cast<SDL_Surface*>(image), rw, 1);
    if (rc != 0 || png.empty()) return std::nullopt;
    return base64_encode(png);
}

SurfacePtr image_bytes_to_surface(const uint8_t* data, size_t size) {
    auto dims = declared_image_size(data, size);
    // A tiny file can declare a huge picture. The limit keeps a decoded one to 2048 x 2048, 16 MiB
    // at 4 bytes a pixel.
    if (!dims || dims->first > MAX_DECODED_SIDE || dims->second > MAX_DECODED_SIDE) return nullptr;
    if (is_png(data, size) && !png_chunks_within(data, size)) return nullptr;
    init_image_library();
    SDL_RWops* rw = SDL_RWFromConstMem(data, static_cast<int>(size));
    if (!rw) return nullptr;
    SDL_Surface* raw = is_png(data, size) ? IMG_LoadPNG_RW(rw) : IMG_LoadJPG_RW(rw);
    // The loaders leave the stream open, so it is closed here whether or not decoding worked.
    SDL_RWclose(rw);
    if (!raw) return nullptr;
    SurfacePtr loaded(raw);
    if (loaded->w > MAX_DECODED_SIDE || loaded->h > MAX_DECODED_SIDE) return nullptr;
    return copy_surface(loaded.get());
}

SurfacePtr b64_to_surface(std::string_view text) {
    if (text.empty()) return nullptr;
    auto bytes = base64_decode(text);
    if (!bytes || bytes->empty()) return nullptr;
    // The decoder's stream takes its length as an int.
    if (bytes->size() > static_cast<size_t>(INT32_MAX)) return nullptr;
    return image_bytes_to_surface(bytes->data(), bytes->size());
}

SurfacePtr b64_to_surface(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    return b64_to_surface(std::string_view(*text));
}
