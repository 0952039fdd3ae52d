/*
 * Checks the base64 text coding and the codec built on it, which turns surfaces into PNG text and
 * reads PNG or JPEG text back. The sprite tests decode the text to reach the raw file bytes, alter
 * them and encode them again, so they depend on the base64 functions working. Sizes changed in a
 * PNG header get a matching checksum, so that a refusal is due to the size itself. Input that
 * cannot be used is expected to give an empty result, not a crash or a partial picture.
 */
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/draw.h"
#include "platform/surface.h"
#include "storage/base64.h"
#include "storage/sprite_codec.h"

namespace {

std::string to_string(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

std::vector<uint8_t> png_bytes_of(const SDL_Surface* s) {
    auto text = surface_to_b64(s);
    // EXPECT and not ASSERT, because the fatal form can be used only in functions that return
    // void. A failed encoding is recorded and an empty vector returned.
    EXPECT_TRUE(text.has_value());
    return text ? *base64_decode(*text) : std::vector<uint8_t>{};
}

// The PNG chunk checksum (CRC-32, ISO 3309).
uint32_t png_crc(const uint8_t* p, size_t n) {
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // The bracket is all ones when the lowest bit is set and zero otherwise, so the constant
        // is mixed in for set bits without a branch.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return c ^ 0xffffffffu;
}

// PNG stores its numbers with the highest byte first. The caller must make sure that four bytes
// exist from the given position on.
void put_be32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 24);
    b[at + 1] = uint8_t(v >> 16);
    b[at + 2] = uint8_t(v >> 8);
    b[at + 3] = uint8_t(v);
}

// Rewrites the PNG header chunk's size (and its checksum, so only the size is wrong).
std::vector<uint8_t> with_declared_png_size(std::vector<uint8_t> png, uint32_t w, uint32_t h) {
    put_be32(png, 16, w);
    put_be32(png, 20, h);
    // After the 8-byte signature and the 4-byte length, the chunk type starts at 12, the width at
    // 16 and the height at 20. The checksum covers the 4 type bytes and 13 data bytes, 17 in all,
    // and is stored right behind them at 29.
    uint32_t crc = png_crc(png.data() + 12, 17);
    put_be32(png, 29, crc);
    return png;
}

}  // namespace

TEST(Base64, RoundTripsEveryLengthAndByte) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    // Lengths 0 to 5 cover each remainder of a division by 3, and so each amount of padding; 256
    // includes every byte value.
    for (size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 255u, 256u}) {
        std::string data = all.substr(0, n);
        std::string text = base64_encode(data);
        EXPECT_EQ(text.size() % 4, 0u);
        auto back = base64_decode(text);
        ASSERT_TRUE(back) << n;
        EXPECT_EQ(to_string(*back), data);
    }
    EXPECT_EQ(base64_encode(std::string("Ma")), "TWE=");
    // These bytes split into the 6-bit values 62, 63 and 60, which reach the two symbols at the
    // end of the alphabet, + and /, and then 8.
    EXPECT_EQ(base64_encode(std::string("\xfb\xff", 2)), "+/8=");
}

TEST(Base64, SkipsCharactersOutsideTheAlphabet) {
    auto v = base64_decode("TW\nFu\r\n ");
    ASSERT_TRUE(v);
    EXPECT_EQ(to_string(*v), "Man");
}

TEST(Base64, RejectsBadPadding) {
    // Covers missing padding, too much of it, an equals sign ahead of data and text that goes on
    // after a padded group.
    for (const char* bad : {"TWE", "TW=", "T===", "=TWE", "TW=E", "TWE=TWFu", "TWFu="}) {
        EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
    }
}

TEST(SpriteCodec, RoundTripKeepsSizeAndEveryPixelIncludingAlpha) {
    SurfacePtr img = make_surface(37, 21);
    for (int y = 0; y < 21; ++y) {
        // The factors keep red at 252 and green at 240 or below, while blue and alpha wrap at 256.
        // The different width and height would show swapped axes.
        for (int x = 0; x < 37; ++x) set_pixel(img.get(), x, y, Color(x * 7, y * 12, (x * y) % 256, (x * 13 + y * 5) % 256));
    }
    auto text = surface_to_b64(img.get());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="), std::string::npos);

    // RGBA, 8 bits per channel.
    auto png = *base64_decode(*text);
    ASSERT_GT(png.size(), 26u);
    // Byte 24 of a PNG is the bit depth and byte 25 the colour type, where 6 means RGBA and 2
    // means RGB.
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 6);

    SurfacePtr back = b64_to_surface(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->w, 37);
    EXPECT_EQ(back->h, 21);
    EXPECT_EQ(back->format->format, GAME_PIXEL_FORMAT);
    for (int y = 0; y < 21; ++y) {
        for (int x = 0; x < 37; ++x) {
            Color a = get_pixel(img.get(), x, y), b = get_pixel(back.get(), x, y);
            ASSERT_EQ(a.a, b.a) << x << "," << y;
            if (a.a > 0) {
                ASSERT_EQ(a, b) << x << "," << y;  // a fully clear pixel's colour does not matter
            }
        }
    }
}

TEST(SpriteCodec, FullyTransparentImageStaysTransparent) {
    SurfacePtr img = make_surface(40, 30);
    auto text = surface_to_b64(img.get());
    ASSERT_TRUE(text);
    SurfacePtr back = b64_to_surface(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->w, 40);
    EXPECT_EQ(back->h, 30);
    for (int y = 0; y < 30; y += 3) {
        for (int x = 0; x < 40; x += 3) EXPECT_EQ(get_pixel(back.get(), x, y).a, 0);
    }
}

TEST(SpriteCodec, ImageWithoutAlphaIsStoredAsRgbAndReadOpaque) {
    SDL_Surface* rgb = SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 24, SDL_PIXELFORMAT_RGB24);
    ASSERT_NE(rgb, nullptr);
    SDL_FillRect(rgb, nullptr, SDL_MapRGB(rgb->format, 10, 200, 30));
    auto text = surface_to_b64(rgb);
    // A raw SDL surface has no owner to free it, so this is done before the next ASSERT could
    // leave the test.
    SDL_FreeSurface(rgb);
    ASSERT_TRUE(text);
    EXPECT_EQ((*base64_decode(*text))[25], 2);  // RGB
    SurfacePtr back = b64_to_surface(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(get_pixel(back.get(), 3, 3), Color(10, 200, 30, 255));
}

TEST(SpriteCodec, LineBrokenTextStillDecodes) {
    SurfacePtr img = make_filled_surface(5, 5, Color(1, 2, 3, 200));
    std::string text = *surface_to_b64(img.get());
    std::string broken;
    for (size_t i = 0; i < text.size(); ++i) {
        broken += text[i];
        // Breaks the text after every 60 characters, at index 59, 119 and so on. The decoder has
        // to skip the line ends.
        if (i % 60 == 59) broken += "\r\n";
    }
    SurfacePtr back = b64_to_surface(broken);
    ASSERT_TRUE(back);
    EXPECT_EQ(get_pixel(back.get(), 2, 2), Color(1, 2, 3, 200));
}

TEST(SpriteCodec, AbsentInAbsentOut) {
    EXPECT_FALSE(surface_to_b64(nullptr).has_value());
    EXPECT_FALSE(b64_to_surface(std::optional<std::string>()));
    EXPECT_FALSE(b64_to_surface(std::string_view("")));
}

TEST(SpriteCodec, BadInputGivesAbsent) {
    SurfacePtr img = make_filled_surface(16, 16, Color(200, 10, 10, 255));
    std::vector<uint8_t> png = png_bytes_of(img.get());
    std::string good = base64_encode(to_string(png));
    std::vector<uint8_t> truncated(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
    // 33 bytes are the signature (8) and the complete header chunk (4 + 4 + 13 + 4 = 25), so the
    // size is readable but no pixel data follows.
    std::vector<uint8_t> header_only(png.begin(), png.begin() + 33);
    std::vector<uint8_t> bad_ihdr = png;
    std::memcpy(bad_ihdr.data() + 12, "IDAT", 4);

    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"wrong padding", good.substr(0, good.size() - 1)},
        {"garbage characters", "!!!!@@@@####$$$$"},
        {"random base64", base64_encode(std::string("this is not an image at all, just words"))},
        {"truncated PNG", base64_encode(to_string(truncated))},
        {"PNG header only", base64_encode(to_string(header_only))},
        {"signature only", base64_encode(to_string(std::vector<uint8_t>(png.begin(), png.begin() + 8)))},
        {"first chunk not IHDR", base64_encode(to_string(bad_ihdr))},
        {"SQLite file", base64_encode(std::string("SQLite format 3\0", 16) + std::string(200, '\0'))},
        {"zero size PNG", base64_encode(to_string(with_declared_png_size(png, 0, 16)))},
        {"padding only", "===="},
    };
    for (const Case& c : cases) EXPECT_FALSE(b64_to_surface(c.text)) << c.what;
}

// A chunk that claims more bytes than the picture has is refused before the
// image library reads it (which would checksum up to 2 GiB of nothing); a
// whole picture with bytes after its end chunk still reads.
TEST(SpriteCodec, PngChunksMustLieWithinThePicture) {
    SurfacePtr img = make_filled_surface(16, 16, Color(10, 200, 10, 255));
    const std::vector<uint8_t> png = png_bytes_of(img.get());
    size_t idat = 8;
    // Steps from chunk to chunk: length (4), type (4) and checksum (4) make 12 bytes on top of the
    // data. The type is compared 4 bytes in.
    while (idat + 8 <= png.size() && std::memcmp(png.data() + idat + 4, "IDAT", 4) != 0) {
        idat += 12 + (uint32_t(png[idat]) << 24 | uint32_t(png[idat + 1]) << 16 | uint32_t(png[idat + 2]) << 8 | png[idat + 3]);
    }
    ASSERT_LT(idat + 8, png.size());
    const uint32_t idat_len = uint32_t(png[idat]) << 24 | uint32_t(png[idat + 1]) << 16 | uint32_t(png[idat + 2]) << 8 | png[idat + 3];

    // One byte too many shifts the reader out of step with the chunks that follow. The largest
    // value would wrap if 12 were added in 32 bits, so it catches an overflowing bounds check.
    for (uint32_t claimed : {idat_len + 1, uint32_t(png.size()), 0x7ffffff0u, 0xffffffffu}) {
        std::vector<uint8_t> lying = png;
        put_be32(lying, idat, claimed);
        EXPECT_FALSE(image_bytes_to_surface(lying.data(), lying.size())) << claimed;
        EXPECT_FALSE(b64_to_surface(base64_encode(to_string(lying)))) << claimed;
    }
    // The end chunk has no data and is exactly 12 bytes long. All pixel data is still there, yet
    // the picture is refused.
    std::vector<uint8_t> no_end(png.begin(), png.end() - 12);  // the end chunk cut off
    EXPECT_FALSE(image_bytes_to_surface(no_end.data(), no_end.size()));

    std::vector<uint8_t> trailing = png;
    trailing.insert(trailing.end(), {'e', 'x', 't', 'r', 'a'});
    SurfacePtr back = image_bytes_to_surface(trailing.data(), trailing.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->w, 16);
}

TEST(SpriteCodec, RefusesImagesDeclaringMoreThan2048PerSide) {
    SurfacePtr img = make_filled_surface(16, 16, Color(0, 0, 255, 255));
    std::vector<uint8_t> png = png_bytes_of(img.get());

    auto declared = declared_image_size(png.data(), png.size());
    ASSERT_TRUE(declared);
    EXPECT_EQ(*declared, std::make_pair(16, 16));

    // A few hundred bytes claiming a huge picture are refused from the header
    // alone; one at the limit is read normally.
    for (auto [w, h] : {std::pair<uint32_t, uint32_t>{2049, 16}, {16, 2049}, {100000, 100000}, {0x7fffffff, 1}}) {
        auto big = with_declared_png_size(png, w, h);
        EXPECT_FALSE(b64_to_surface(base64_encode(to_string(big)))) << w << "x" << h;
    }
    // Exactly 2048 is still allowed, so the limit is inclusive.
    SurfacePtr edge = make_surface(2048, 1);
    SurfacePtr back = b64_to_surface(surface_to_b64(edge.get()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->w, 2048);
}

TEST(SpriteCodec, JpegIsReadAndItsDeclaredSizeChecked) {
    SurfacePtr img = make_filled_surface(24, 12, Color(250, 250, 250, 255));
    std::string jpg;
    {
        std::vector<uint8_t> buf(1 << 16);
        SDL_RWops* mem = SDL_RWFromMem(buf.data(), static_cast<int>(buf.size()));
        ASSERT_EQ(IMG_SaveJPG_RW(img.get(), mem, 0, 90), 0) << IMG_GetError();
        // The write position is the size of the JPEG. It has to be read before the stream is
        // closed, which frees the stream but not the buffer.
        Sint64 n = SDL_RWtell(mem);
        SDL_RWclose(mem);
        jpg.assign(reinterpret_cast<char*>(buf.data()), static_cast<size_t>(n));
    }
    std::vector<uint8_t> bytes(jpg.begin(), jpg.end());
    auto declared = declared_image_size(bytes.data(), bytes.size());
    ASSERT_TRUE(declared);
    EXPECT_EQ(*declared, std::make_pair(24, 12));
    SurfacePtr back = b64_to_surface(base64_encode(jpg));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->w, 24);
    Color c = get_pixel(back.get(), 5, 5);
    // JPEG is lossy, so the colour is checked against a bound and not for equality. It has no
    // alpha, so the pixel must read as opaque.
    EXPECT_GT(c.r, 230);
    EXPECT_EQ(c.a, 255);

    // The same file claiming 3000 pixels of height is refused unread.
    for (size_t i = 2; i + 9 < bytes.size(); ++i) {
        // Finds the frame header by its marker. After the marker come a 2-byte length and 1 byte
        // of precision, so the height is at offsets 5 and 6, high byte first: 3000 becomes 11 and
        // 184.
        if (bytes[i] == 0xff && bytes[i + 1] >= 0xc0 && bytes[i + 1] <= 0xc2) {
            bytes[i + 5] = 3000 >> 8;
            bytes[i + 6] = 3000 & 0xff;
            break;
        }
    }
    // The width still reads as 24, which shows that the patch hit the height field and nothing
    // beside it.
    EXPECT_EQ(declared_image_size(bytes.data(), bytes.size()), std::make_optional(std::make_pair(24, 3000)));
    EXPECT_FALSE(b64_to_surface(base64_encode(to_string(bytes))));
}
