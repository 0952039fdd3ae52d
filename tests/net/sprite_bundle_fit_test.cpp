// Sprite bundles too large for one message: real PNG pictures of noise (which
// PNG cannot compress), scaled down by the session's picture shrinker until
// the message fits, and sent between real peers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "match/picture_shrink.h"
#include "net/sprite_bundle_fit.h"
#include "net_test_util.h"
#include "platform/surface.h"
#include "storage/sprite_codec.h"

using nlohmann::json;

namespace {

// The largest canvas of each art slot (character and projectile at their
// grown sizes), in slot order.
const std::map<std::string, int> LARGEST_CANVAS = {{"char", 220}, {"proj", 100}, {"super", 100},
                                                   {"hyper", 120}, {"accessory", 80}, {"pet", 80}};

// A square picture of random colour and transparency, as base64 PNG text.
std::string noise_picture(int side, unsigned seed) {
    // The seed fixes the whole picture, so a test gets the same noise on each run and can build an
    // equal message again from the same scale.
    SurfacePtr s = make_surface(side, side);
    std::mt19937 rng(seed);
    SDL_LockSurface(s.get());
    for (int y = 0; y < side; ++y) {
        // The pitch counts bytes and may be larger than side * 4, so the start of each row is
        // found with byte arithmetic before the cast to 32-bit pixels.
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < side; ++x) row[x] = rng();
    }
    SDL_UnlockSurface(s.get());
    auto b64 = surface_to_b64(s.get());
    // A function that returns a value cannot use ASSERT, so a failed encoding is recorded here and
    // the test carries on with an empty string.
    EXPECT_TRUE(b64);
    return b64.value_or("");
}

// A "sprites" message with six noise drawings, each `scale` times its largest canvas.
json noise_sprites_message(double scale) {
    json bundle = json::object();
    unsigned seed = 1;
    // The map is walked in sorted key order, so accessory gets seed 1, char 2, and so on up to
    // super with 6. Different seeds keep proj and super, which have the same side, from being the
    // same picture.
    for (const auto& [slot, side] : LARGEST_CANVAS) bundle[slot] = noise_picture(static_cast<int>(side * scale), seed++);
    bundle["scripts"] = {{"ON HIT", "Heal Burst"}, {"ON KILL", "Speed Up"}, {"ON LOW HP", ""}, {"ON SUPER", ""}};
    bundle["equipped_items"] = {"crown", "music_box"};
    return {{"type", "sprites"}, {"name", "Noisy"}, {"sprites", bundle}};
}

// Gives the width of the decoded picture, or -1 if it does not decode, so a check for more than 0
// also proves that the text is still a picture.
int side_of(const std::string& b64) {
    SurfacePtr s = b64_to_surface(b64);
    return s ? s->w : -1;
}

// Skips the four bytes in front of the body and decodes the rest. The frame must hold at least
// those four bytes, or substr throws.
json body_of(const std::string& frame) {
    RecvResult r = decode_body(frame.substr(4));
    EXPECT_TRUE(r.is_message());
    return r.message;
}

TEST(SpriteBundleFit, SixNoiseDrawingsAtTheirLargestCanvasesGoAsTheyAre) {
    const json msg = noise_sprites_message(1.0);
    const std::size_t body = encode_frame(msg).size() - 4;
    std::printf("six noise drawings at their largest canvases: %zu bytes of %zu allowed\n", body, MAX_MESSAGE_BYTES);
    int calls = 0;
    // Passes each call on to the real shrinker, so an unexpected call shows up in the count
    // without changing what the fitting does.
    PictureShrinker counting = [&](const std::string& b64, double f) {
        ++calls;
        return shrink_b64_picture(b64, f);
    };
    auto frame = frame_within_limit(msg, counting);
    ASSERT_TRUE(frame);
    ASSERT_TRUE(frame_fits(*frame));
    EXPECT_EQ(*frame, encode_frame(msg)) << "a bundle that fits is sent untouched";
    EXPECT_EQ(calls, 0);
}

TEST(SpriteBundleFit, LargestPicturesAreScaledDownUntilTheMessageFits) {
    // Twice the largest canvases: about twice what one message may carry.
    const json msg = noise_sprites_message(2.0);
    const std::size_t before = encode_frame(msg).size() - 4;
    // Without this the message might fit as it is, and the test would pass through no scaling at
    // all.
    ASSERT_GT(before, MAX_MESSAGE_BYTES);
    const auto t0 = std::chrono::steady_clock::now();
    auto frame = frame_within_limit(msg, shrink_b64_picture);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_TRUE(frame);
    ASSERT_TRUE(frame_fits(*frame));
    std::printf("%zu bytes fitted into %zu in %.2f s\n", before, frame->size() - 4, took);
    // Not crushed further than needed.
    EXPECT_GT(frame->size() - 4, MAX_MESSAGE_BYTES * 8 / 10);

    const json sent = body_of(*frame);
    EXPECT_EQ(sent["type"], "sprites");
    EXPECT_EQ(sent["name"], "Noisy");
    EXPECT_EQ(sent["sprites"]["scripts"], msg["sprites"]["scripts"]);
    EXPECT_EQ(sent["sprites"]["equipped_items"], msg["sprites"]["equipped_items"]);
    // Both start at values that no picture has set: 0 if nothing stays whole, SIZE_MAX if nothing
    // is scaled. The second is checked before the two are compared.
    std::size_t largest_kept = 0, smallest_scaled = SIZE_MAX;
    for (const auto& [slot, side] : LARGEST_CANVAS) {
        const std::string& was = msg["sprites"][slot].get_ref<const std::string&>();
        const std::string& now = sent["sprites"][slot].get_ref<const std::string&>();
        const int new_side = side_of(now);
        // Stops the test here, because the next lines use the decoded surface without checking it
        // for null.
        ASSERT_GT(new_side, 0) << slot << " no longer decodes";
        SurfacePtr pic = b64_to_surface(now);
        EXPECT_EQ(pic->w, pic->h) << slot << " lost its shape";
        if (now == was) {
            largest_kept = std::max(largest_kept, was.size());
        } else {
            // The message was built at scale 2, so char starts 440 pixels wide and must come back
            // narrower than that.
            EXPECT_LT(new_side, 2 * side) << slot;
            // Measures the original text, as the other branch does, so the comparison is about
            // which pictures were chosen and not how small they became.
            smallest_scaled = std::min(smallest_scaled, was.size());
        }
    }
    // The largest pictures gave way; any picture left whole is smaller than all of them.
    EXPECT_NE(smallest_scaled, SIZE_MAX) << "nothing was scaled";
    EXPECT_LT(largest_kept, smallest_scaled);
    EXPECT_EQ(sent["sprites"]["accessory"], msg["sprites"]["accessory"]) << "the smallest pictures keep every pixel";
    EXPECT_EQ(sent["sprites"]["pet"], msg["sprites"]["pet"]);
    EXPECT_NE(sent["sprites"]["char"], msg["sprites"]["char"]);
}

TEST(SpriteBundleFit, PicturesFarTooLargeStillEndUpFitting) {
    // Four times the largest canvases: about eight times the limit.
    const json msg = noise_sprites_message(4.0);
    // Pixels grow with the square of the scale: char goes from 220 x 220 to 880 x 880, sixteen
    // times as many.
    ASSERT_GT(encode_frame(msg).size(), 7 * MAX_MESSAGE_BYTES);
    auto frame = frame_within_limit(msg, shrink_b64_picture);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame_fits(*frame));
    const json sent = body_of(*frame);
    for (const auto& [slot, side] : LARGEST_CANVAS) EXPECT_GT(side_of(sent["sprites"][slot]), 0) << slot;
}

TEST(SpriteBundleFit, WhatCannotBeMadeToFitIsRefused) {
    // Ten bytes over the limit on its own, so no message that keeps this text can fit. The letter
    // A is valid base64, but a run of it decodes to zero bytes, not to a picture.
    const std::string big_text(MAX_MESSAGE_BYTES + 10, 'A');
    struct Case {
        const char* what;
        json message;
        bool with_shrinker;
    };
    // The first message is the one that is fitted successfully elsewhere at scale 2, so only the
    // absent shrinker can cause its refusal.
    const std::vector<Case> cases = {
        {"no way to shrink pictures", noise_sprites_message(2.0), false},
        {"no sprite bundle", {{"type", "state"}, {"pad", big_text}}, true},
        {"a bundle that is not a map", {{"type", "sprites"}, {"sprites", big_text}}, true},
        {"a picture that is not a picture", {{"type", "trade_offer"}, {"sprites", {{"char", big_text}}}}, true},
        {"too much besides the pictures",
         {{"type", "sprites"}, {"name", big_text}, {"sprites", {{"char", noise_picture(50, 9)}}}},
         true},
        {"not a map at all", json::array({big_text}), true},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(frame_within_limit(c.message, c.with_shrinker ? PictureShrinker(shrink_b64_picture) : nullptr))
            << c.what;
    }
}

// A guest whose bundle is too large: with the session's options it arrives
// scaled down, without them it is left out; the connection survives both.
TEST(SpriteBundleFit, PeersSendAnOversizedBundleScaledDown) {
    const json msg = noise_sprites_message(2.0);
    for (bool can_shrink : {true, false}) {
        GameServer host(test_options());
        ASSERT_TRUE(host.start());
        PeerOptions o = test_options(host.port());
        // Only the shrinker is taken from the session's options; the rest stay as the test set
        // them, so the two rounds differ in this one field.
        if (can_shrink) o.shrink_picture = session_peer_options().shrink_picture;
        GameClient guest(o);
        ASSERT_TRUE(guest.connect("127.0.0.1"));
        guest.send_data({{"type", "party_join"}, {"name", "G"}});
        ASSERT_TRUE(wait_until([&] { return host.connected(); }));
        guest.send_data(msg);
        // Sent after the bundle, so once the host sees the guest as ready, the bundle has already
        // arrived or been left out.
        guest.send_data({{"type", "ready"}});
        ASSERT_TRUE(wait_until([&] { return host.client_ready(); }, 15.0));
        EXPECT_TRUE(host.connected());
        if (can_shrink) {
            // The guest joined as G, so this name can only have come from the sprites message.
            EXPECT_EQ(host.client_name(), "Noisy");
            const json got = host.client_sprites();
            for (const auto& [slot, side] : LARGEST_CANVAS) EXPECT_GT(side_of(got.value(slot, "")), 0) << slot;
            EXPECT_LT(side_of(got["char"]), 2 * LARGEST_CANVAS.at("char"));
        } else {
            EXPECT_EQ(host.client_sprites(), json::object()) << "the oversized bundle was sent";
        }
    }
}

}  // namespace
