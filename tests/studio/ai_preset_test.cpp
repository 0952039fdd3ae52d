// The AI-painted presets from the studio's side: clicking a built-in preset in
// the load list against a real loopback image endpoint, with the frame loop's
// part (draining db_queue) done by the test.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "online/ai_preset_client.h"
#include "platform/program_values.h"
#include "studio/procedural_preset.h"
#include "image_endpoint.h"
#include "preset_test_util.h"

using namespace studio_test;
using namespace std::chrono_literals;

namespace {

// The frame loop's side of every studio in these tests.
StudioSession session;

// Runs the frame loop's part until `done` or 20 s have passed.
bool drain_until(const std::function<bool()>& done) {
    // Work queued by a generation takes effect only when drain runs it on this thread, so each
    // turn drains first and then asks done. The deadline is looked at last, so a state reached on
    // the final turn still counts. The steady clock keeps the limit right if the system time is
    // changed.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        session.answers->drain();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
}

// Clicks the named built-in preset's row in the load list.
void click_builtin(DrawingCanvas& c, const std::string& name) {
    // The canvas is drawn once before the list is opened and once more with it open, so the rows
    // are read from a list that has been on screen.
    SurfacePtr s = make_surface(1280, 720);
    c.draw(s.get(), 0, "Ann", c.model().ap_lv(), Point{0, 0});
    open_load_list(c);
    c.draw(s.get(), 0, "Ann", c.model().ap_lv(), Point{0, 0});
    for (const PresetRowRect& row : c.preset_overlay().rows()) {
        // The is_builtin test passes over a saved preset that happens to have the same name.
        if (row.is_builtin && row.name == name) {
            click_at(c, center(row.rect));
            // Leaves the loop at once, because the click can close the list whose rows are being
            // walked.
            return;
        }
    }
    // ADD_FAILURE marks the test as failed but does not stop it, so the caller carries on without
    // a click and later checks may fail too.
    ADD_FAILURE() << "no row " << name;
}

// The procedural picture of a slot at a size (for presets without random strokes).
std::vector<uint32_t> procedural(const std::string& preset, int slot, int side) {
    // Runs the generator alone on a fresh square surface, which gives the pixels a slot must hold
    // when no AI picture reached it. Pass the slot's real side, or the compared vectors differ in
    // length.
    SurfacePtr s = make_surface(side, side);
    preset_art::generate_ai_preset(preset, {{slot, s.get()}});
    return pixels_of(s.get());
}

// The generation has ended in the studio: painted with AI art, or without any.
bool finished(const DrawingCanvas& c) {
    // The count alone is not enough: a worker lowers it before handing its pictures over, so it
    // can be 0 while the generating text still shows. The end message tells that the hand-over has
    // been drained.
    return *session.loading == 0 &&
           (c.message().text().find("AI Preset applied!") != std::string::npos || c.message().text() == AI_FAILED_TEXT);
}

class AiPresetTest : public StudioTest {
protected:
    void SetUp() override {
        StudioTest::SetUp();
        // The session is shared by the tests of this fixture, so each one starts by putting the
        // tries back to 3.
        session.tries = 3;
        session.answers->drain();
    }
    void TearDown() override {
        // Nothing of one test may reach the next: wait for its workers and run their hand-overs.
        drain_until([] { return *session.loading == 0; });
        // A hand-over may be queued between the last drain and the look at the count, so the queue
        // is emptied once more.
        session.answers->drain();
        // Comes after the drain because a drained failure can give a try back and change the
        // counter.
        session.tries = 3;
    }
};

}  // namespace

TEST_F(AiPresetTest, ThreeTriesThenTheNoTriesMessage) {
    ImageEndpoint service([](int, const httplib::Request&, httplib::Response& res) {
        ImageEndpoint::answer_image(res, solid_png_b64(256, 256, Color(0, 200, 0)));
    });
    ScopedEnv url("GITHUB_MODELS_URL", service.base_url()), token("GITHUB_TOKEN", "test-token");
    ScopedEnv contact("INKCLASH_SUPPORT_CONTACT", "help@example.test");
    PresetDb d;
    DrawingCanvas c(1, d.db.get(), d.pid, session.link());
    // left is the number expected after the click: the session starts at 3, so the first click
    // leaves 2.
    for (int left : {2, 1, 0}) {
        click_builtin(c, "Tanker Mech");
        EXPECT_EQ(session.tries, left);
        EXPECT_EQ(c.message().text(), " Generating AI art...");
        EXPECT_EQ(c.message().frames_left(), 600);
        ASSERT_TRUE(drain_until([&] { return finished(c); }));
        // Only 1 takes the singular; 2 and 0 both read "tries left".
        EXPECT_EQ(c.message().text(), std::string(" AI Preset applied! (") + (left == 1 ? "1 try left" : std::to_string(left) + " tries left") + ")");
        EXPECT_EQ(c.message().frames_left(), 180);
        EXPECT_FALSE(c.message().failure());
        // The stored count must follow the session's counter, or a restart would bring spent tries
        // back.
        EXPECT_EQ(d.q("SELECT ai_preset_tries FROM progress WHERE profile_id = " + std::to_string(d.pid)),
                  std::to_string(left));
        // Clears the success text so that it cannot satisfy finished in the next round.
        c.show_message("", 0);
    }
    // The pictures of the third generation, kept to show that the refused click paints nothing.
    const std::vector<uint32_t> before = pixels_of(c.model().picture(0));
    click_builtin(c, "Tanker Mech");
    EXPECT_FALSE(c.preset_overlay().is_open());
    EXPECT_EQ(c.message().text(), "No tries left! Contact help@example.test");
    EXPECT_EQ(c.message().frames_left(), 180);
    EXPECT_TRUE(c.message().failure()) << "told in the error colour";
    EXPECT_EQ(session.tries, 0);
    EXPECT_EQ(session.loading->load(), 0);
    // A request started by mistake would come from a worker, so it gets a moment to arrive before
    // the calls are counted.
    std::this_thread::sleep_for(50ms);
    session.answers->drain();
    EXPECT_EQ(service.calls().size(), 18u);  // three generations of six, nothing for the fourth click
    EXPECT_EQ(pixels_of(c.model().picture(0)), before);
}

TEST_F(AiPresetTest, EverySlotRefusedGivesProceduralArtAndTheTryBack) {
    ImageEndpoint service([](int, const httplib::Request&, httplib::Response& res) {
        res.status = 400;
        res.set_content(R"({"error": {"code": "content_filter", "message": "refused"}})", "application/json");
    });
    ScopedEnv url("GITHUB_MODELS_URL", service.base_url()), token("GITHUB_TOKEN", "test-token");
    PresetDb d;
    // Level 30 is needed for the last check of this test: below it the preset's scripts would not
    // be taken.
    DrawingCanvas c(30, d.db.get(), d.pid, session.link());
    // A plain colour in every slot makes one that was never repainted stand out from procedural
    // art.
    for (int i = 0; i < 6; ++i) fill(c.model().picture(i), Color(5, 5, 5));
    click_builtin(c, "Tanker Mech");
    EXPECT_EQ(session.tries, 2) << "spent while the pictures are on their way";
    EXPECT_EQ(d.q("SELECT ai_preset_tries FROM progress WHERE profile_id = " + std::to_string(d.pid)), "2");
    // Waits for the failure text itself, since finished would accept the success text too.
    ASSERT_TRUE(drain_until([&] { return *session.loading == 0 && c.message().text() == AI_FAILED_TEXT; }));
    EXPECT_TRUE(c.message().failure());
    // One call for each of the six slots, so a refused picture is not asked for again.
    EXPECT_EQ(service.calls().size(), 6u);
    // No AI picture came: the failure cost nothing.
    EXPECT_EQ(session.tries, 3);
    EXPECT_EQ(d.q("SELECT ai_preset_tries FROM progress WHERE profile_id = " + std::to_string(d.pid)), "3");
    for (int slot = 0; slot < 6; ++slot) {
        const int side = c.model().slot_side(slot);
        EXPECT_EQ(pixels_of(c.model().picture(slot)), procedural("Tanker Mech", slot, side)) << slot;
        // The art must be in the database as well as on the canvas, so the stored copy is loaded
        // and compared too.
        SurfacePtr stored = stored_art(d, slot);
        ASSERT_TRUE(stored) << slot;
        EXPECT_EQ(pixels_of(stored.get()), pixels_of(c.model().picture(slot))) << slot;
    }
    // The preset's scripts were saved with the pictures.
    EXPECT_NE(d.q("SELECT value FROM settings WHERE key = 'active_scripts'").find("BOUNCY SHOT"), std::string::npos);
}

TEST_F(AiPresetTest, AMixOfGoodAndBadAnswersIsPaintedSlotBySlot) {
    // Slot by slot: an image, a server error, an image, text that is not an image,
    // an image larger than the decoder takes, an answer of the wrong shape.
    const std::string green = solid_png_b64(256, 256, Color(0, 200, 0));
    const std::string blue = solid_png_b64(300, 200, Color(0, 0, 220));
    // 2049 is one pixel more than the decoder takes; a side of 2048 still passes.
    const std::string huge = solid_png_b64(2049, 8, Color(255, 0, 0));
    // The pictures are asked for in slot order, so the index of the request is also the slot its
    // answer belongs to.
    ImageEndpoint service([&](int index, const httplib::Request&, httplib::Response& res) {
        switch (index) {
            case 0: ImageEndpoint::answer_image(res, green); break;
            case 1: res.status = 500; res.set_content("oops", "text/plain"); break;
            case 2: ImageEndpoint::answer_image(res, blue); break;
            case 3: ImageEndpoint::answer_image(res, "aGVsbG8gd29ybGQ="); break;
            case 4: ImageEndpoint::answer_image(res, huge); break;
            default: res.set_content(R"({"data": {"b64_json": "x"}})", "application/json"); break;
        }
    });
    ScopedEnv url("GITHUB_MODELS_URL", service.base_url()), token("GITHUB_TOKEN", "test-token");
    PresetDb d;
    DrawingCanvas c(7, d.db.get(), d.pid, session.link());
    click_builtin(c, "Paper Cube");
    ASSERT_TRUE(drain_until([&] { return finished(c); }));
    // The answered images fill their slots whatever their own size.
    EXPECT_EQ(get_pixel(c.model().picture(0), 0, 0), Color(0, 200, 0));
    EXPECT_EQ(get_pixel(c.model().picture(0), 139, 139), Color(0, 200, 0));
    // Slot 2 is 100 pixels a side, so y = 99 is its bottom row. A 300 x 200 image scaled with its
    // proportions kept would be only 67 high and, if centred, would miss that row; blue here means
    // the image is stretched over the whole slot.
    EXPECT_EQ(get_pixel(c.model().picture(2), 50, 99), Color(0, 0, 220));
    // The others hold the preset's procedural pictures.
    for (int slot : {1, 3, 4, 5}) {
        EXPECT_EQ(pixels_of(c.model().picture(slot)), procedural("Paper Cube", slot, c.model().slot_side(slot)))
            << slot;
    }
}

TEST_F(AiPresetTest, PromptsNameEachSlotsCanvasSizeWhileTheRequestedSizeStays256) {
    // The two levels lie on either side of the size steps: level 1 gives sides of 140 and 60 for
    // slots 0 and 1, level 7 gives 220 and 100. The other four slots keep their sides.
    for (int level : {1, 7}) {
        // Refusing every request is enough here, because only what was sent is examined.
        ImageEndpoint service([](int, const httplib::Request&, httplib::Response& res) { res.status = 503; });
        ScopedEnv url("GITHUB_MODELS_URL", service.base_url()), token("GITHUB_TOKEN", "secret-token-value");
        PresetDb d;
        DrawingCanvas c(level, d.db.get(), d.pid, session.link());
        click_builtin(c, "Fire Brawler");
        ASSERT_TRUE(drain_until([&] { return finished(c); }));
        const std::vector<ImageCall> calls = service.calls();
        // An ASSERT, because the loop below indexes six calls and must not run on a shorter list.
        ASSERT_EQ(calls.size(), 6u);
        const int sides[6] = {level >= 5 ? 220 : 140, level >= 7 ? 100 : 60, 100, 120, 80, 80};
        for (int slot = 0; slot < 6; ++slot) {
            const ImageCall& call = calls[static_cast<size_t>(slot)];
            const std::string s = std::to_string(sides[slot]);
            EXPECT_EQ(call.target, "/inference/images/generations");
            EXPECT_EQ(call.authorization, "Bearer secret-token-value");
            // Exactly five members, so the five checks that follow cover the whole body and an
            // extra one would be noticed.
            EXPECT_EQ(call.body.size(), 5u);
            EXPECT_EQ(call.body.value("model", ""), "openai/gpt-image-1");
            EXPECT_EQ(call.body.value("n", 0), 1);
            EXPECT_EQ(call.body.value("size", ""), "256x256");
            EXPECT_EQ(call.body.value("response_format", ""), "b64_json");
            EXPECT_EQ(call.body.value("prompt", ""),
                      "Pixel art of a Fire Brawler fighter game " + std::string(AI_SLOT_LABELS[static_cast<size_t>(slot)]) +
                          ". Style: bold outlines, vibrant flat colors, transparent background. Size: " + s + "x" + s +
                          " pixels. No text, no borders, centered on canvas.");
        }
        // Repeats slot 1 with the sizes written out, independently of the sides table above.
        EXPECT_NE(calls[1].body.value("prompt", "").find(level >= 7 ? "Size: 100x100" : "Size: 60x60"), std::string::npos);
        // The session outlives this round's canvas and database, so the next level must be given
        // its three tries again.
        session.tries = 3;
    }
}

TEST_F(AiPresetTest, ScriptsOfTheBuiltinPresetAreActiveBeforeAnyPictureArrives) {
    // The handler is written before the endpoint exists, so it reaches it through this pointer.
    // The pointer is set right after construction, before any click can cause a request.
    ImageEndpoint* endpoint = nullptr;
    ImageEndpoint service([&](int, const httplib::Request&, httplib::Response& res) {
        // Keeps the answer back until release() is called, with 20 s as the limit, so the studio
        // can be looked at while its request is pending.
        endpoint->hold(20s);
        res.status = 503;
    });
    endpoint = &service;
    ScopedEnv url("GITHUB_MODELS_URL", service.base_url()), token("GITHUB_TOKEN", "test-token");
    PresetDb d;
    DrawingCanvas c(30, d.db.get(), d.pid, session.link());
    // The preset has no block for ON KILL. This value must survive the click, which shows that the
    // preset's scripts are merged into the active ones and do not replace the whole set.
    c.model().set_script("ON KILL", "CLONE SELF");
    fill(c.model().picture(0), Color(3, 4, 5));
    click_builtin(c, "Stealth Assassin");
    // The click returned while the first request is still unanswered.
    EXPECT_EQ(session.loading->load(), 1);
    EXPECT_EQ(c.model().scripts().at("ON SHOOT"), "GHOST SHOT");
    EXPECT_EQ(c.model().scripts().at("ON HIT"), "TELEPORT");
    EXPECT_EQ(c.model().scripts().at("ALWAYS"), "ORBIT SHIELD");
    EXPECT_EQ(c.model().scripts().at("ON KILL"), "CLONE SELF");
    // No answer has come yet, so draining now must leave the picture as it was filled.
    session.answers->drain();
    EXPECT_EQ(get_pixel(c.model().picture(0), 10, 10), Color(3, 4, 5));
    service.release();
    ASSERT_TRUE(drain_until([&] { return finished(c); }));
    // The released answers are all 503, so what replaces the fill is procedural art.
    EXPECT_NE(get_pixel(c.model().picture(0), 10, 10), Color(3, 4, 5));
}

TEST_F(AiPresetTest, WithoutATokenNothingIsSpentOrChangedAndThePlayerIsTold) {
    // The endpoint is up and would count a request, so zero calls below means the studio itself
    // sent none.
    ImageEndpoint service([](int, const httplib::Request&, httplib::Response& res) { res.status = 503; });
    ScopedEnv url("GITHUB_MODELS_URL", service.base_url()), token("GITHUB_TOKEN", std::nullopt);
    PresetDb d;
    DrawingCanvas c(30, d.db.get(), d.pid, session.link());
    // Taken from the database before the fill, which touches only the canvas picture.
    const std::vector<uint32_t> stored_before = pixels_of(stored_art(d, 0).get());
    fill(c.model().picture(0), Color(3, 4, 5));
    // Four clicks are one more than the three tries: if a click cost one, the last would show the
    // no-tries message instead.
    for (int click = 0; click < 4; ++click) {
        click_builtin(c, "Fire Brawler");
        EXPECT_EQ(session.tries, 3) << "no request can be made, so no try goes";
        EXPECT_EQ(session.loading->load(), 0);
        EXPECT_EQ(c.message().text(), AI_NOT_AVAILABLE_TEXT);
        EXPECT_TRUE(c.message().failure());
    }
    std::this_thread::sleep_for(50ms);
    session.answers->drain();
    EXPECT_EQ(service.calls().size(), 0u);
    EXPECT_EQ(get_pixel(c.model().picture(0), 10, 10), Color(3, 4, 5));
    EXPECT_EQ(c.model().scripts().at("ON SHOOT"), "NONE") << "nothing of the preset is taken";
    // The canvas still has the fill while the stored picture is the old one, so the click saved
    // nothing either.
    EXPECT_EQ(pixels_of(stored_art(d, 0).get()), stored_before);
    EXPECT_EQ(d.q("SELECT ai_preset_tries FROM progress WHERE profile_id = " + std::to_string(d.pid)), "3");
}

TEST_F(AiPresetTest, TheBuiltinPresetsScriptsFollowTheArtPassLevel) {
    ImageEndpoint service([](int, const httplib::Request&, httplib::Response& res) { res.status = 503; });
    ScopedEnv url("GITHUB_MODELS_URL", service.base_url()), token("GITHUB_TOKEN", "test-token");
    // Scripts open at level 30; below it the preset's blocks would fire in
    // matches without the player ever being able to see or change them.
    for (int level : {1, 10, 29, 30}) {
        PresetDb d;
        DrawingCanvas c(level, d.db.get(), d.pid, session.link());
        click_builtin(c, "Paper Cube");
        const std::string want_shoot = level >= 30 ? "PAINT TRAIL" : "NONE";
        const std::string want_always = level >= 30 ? "ORBIT SHIELD" : "NONE";
        EXPECT_EQ(c.model().scripts().at("ON SHOOT"), want_shoot) << level;
        EXPECT_EQ(c.model().scripts().at("ALWAYS"), want_always) << level;
        // Waits for whatever text follows the generating one, since this test is about the scripts
        // and not about how the pictures ended.
        ASSERT_TRUE(drain_until([&] { return *session.loading == 0 && !c.message().text().empty() &&
                                              c.message().text() != " Generating AI art..."; }));
        const std::string stored = d.q("SELECT value FROM settings WHERE key = 'active_scripts' AND profile_id = " +
                                       std::to_string(d.pid));
        // Compares two truth values: the script must be in the stored text at level 30 and absent
        // below. An empty text counts as absent.
        EXPECT_EQ(stored.find("PAINT TRAIL") != std::string::npos, level >= 30) << level << ": " << stored;
        session.tries = 3;
    }
}

TEST_F(AiPresetTest, WithoutAnyEndpointAllSixSlotsGetProceduralArt) {
    // Nothing listens on the endpoint's port.
    int port = 0;
    {
        // Started only to be given a free port; it is destroyed at the end of the block, which
        // leaves that port with no listener.
        ImageEndpoint gone([](int, const httplib::Request&, httplib::Response&) {});
        // The last colon stands before the port. From an ending such as ":8123/inference" the
        // substring is "8123/inference", and stoi stops at the slash.
        port = std::stoi(gone.base_url().substr(gone.base_url().rfind(':') + 1));
    }
    ScopedEnv url("GITHUB_MODELS_URL", "http://127.0.0.1:" + std::to_string(port) + "/inference");
    ScopedEnv token("GITHUB_TOKEN", "test-token");
    PresetDb d;
    DrawingCanvas c(1, d.db.get(), d.pid, session.link());
    click_builtin(c, "Tanker Mech");
    ASSERT_TRUE(drain_until([&] { return finished(c); }));
    for (int slot = 0; slot < 6; ++slot) {
        // Reads the stored pictures, not the canvas, so the fallback art must also have been
        // saved.
        EXPECT_EQ(pixels_of(stored_art(d, slot).get()), procedural("Tanker Mech", slot, c.model().slot_side(slot))) << slot;
    }
}

TEST_F(AiPresetTest, AGenerationEndingAfterTheStudioClosedStillStoresItsPictures) {
    ImageEndpoint* endpoint = nullptr;
    const std::string green = solid_png_b64(256, 256, Color(0, 200, 0));
    ImageEndpoint service([&](int, const httplib::Request&, httplib::Response& res) {
        endpoint->hold(20s);
        ImageEndpoint::answer_image(res, green);
    });
    endpoint = &service;
    ScopedEnv url("GITHUB_MODELS_URL", service.base_url()), token("GITHUB_TOKEN", "test-token");
    PresetDb d;
    // Declared outside the block because the callback adds to it after the canvas is gone.
    std::vector<int> stored_for;
    {
        // A copy of the link, so the callback set on it does not reach the studio opened at the
        // end.
        StudioLink link = session.link();
        link.locker_stored = [&](int pid) { stored_for.push_back(pid); };
        DrawingCanvas c(1, d.db.get(), d.pid, link);
        click_builtin(c, "Paper Cube");
        // Saves the pictures from before the generation, so green found in the database later can
        // only come from the hand-over.
        c.save_all();
    }
    // The studio's own save does not report a new locker.
    EXPECT_TRUE(stored_for.empty());
    service.release();
    // The worker lowers the loading count before it hands its pictures over,
    // so wait for the pictures themselves.
    auto all_green = [&] {
        for (int slot = 0; slot < 6; ++slot) {
            SurfacePtr stored = stored_art(d, slot);
            // A slot without a stored picture must be caught before its size is read.
            if (!stored || get_pixel(stored.get(), stored->w / 2, stored->h / 2) != Color(0, 200, 0)) return false;
        }
        return true;
    };
    // The result is asserted only after the loop below, so that a timeout still reports which slot
    // was missing or had the wrong colour.
    const bool stored = drain_until([&] { return *session.loading == 0 && all_green(); });
    for (int slot = 0; slot < 6; ++slot) {
        SurfacePtr art = stored_art(d, slot);
        ASSERT_TRUE(art) << slot;
        EXPECT_EQ(get_pixel(art.get(), art->w / 2, art->h / 2), Color(0, 200, 0)) << slot;
    }
    ASSERT_TRUE(stored);
    // AI pictures did arrive, so the try stays spent: 3 - 1 = 2.
    EXPECT_EQ(d.q("SELECT ai_preset_tries FROM progress WHERE profile_id = " + std::to_string(d.pid)), "2");
    EXPECT_EQ(stored_for, std::vector<int>{d.pid}) << "the session hears of the new locker once";
    // The next studio shows them.
    DrawingCanvas next(1, d.db.get(), d.pid, session.link());
    // Built from the database alone. At level 1 slot 1 is 60 pixels a side, so (30, 30) is its
    // middle.
    EXPECT_EQ(get_pixel(next.model().picture(1), 30, 30), Color(0, 200, 0));
}

TEST_F(AiPresetTest, AFailedGenerationGivesTheTryBackToItsOwnProfileOnly) {
    ImageEndpoint* endpoint = nullptr;
    ImageEndpoint service([&](int, const httplib::Request&, httplib::Response& res) {
        endpoint->hold(20s);
        res.status = 503;
    });
    endpoint = &service;
    ScopedEnv url("GITHUB_MODELS_URL", service.base_url()), token("GITHUB_TOKEN", "test-token");
    PresetDb d;
    const int other = d.db->create_profile("Bo").value_or(-1);
    const auto stored_tries = [&](int pid) {
        return d.q("SELECT ai_preset_tries FROM progress WHERE profile_id = " + std::to_string(pid));
    };
    // The last argument is the number of tries stored for this profile; the end of the test
    // expects that same 1.
    d.db->save_progress(other, 1, 0, 0, 0, 0, 1);
    // Names the profile whose tries session.tries currently holds. The link keeps a pointer to it,
    // so it must outlive the block and the hand-over that comes later.
    std::optional<int> loaded = d.pid;
    std::vector<int> stored_for;
    {
        StudioLink link = session.link();
        link.tries_profile = &loaded;
        link.locker_stored = [&](int pid) { stored_for.push_back(pid); };
        DrawingCanvas c(1, d.db.get(), d.pid, link);
        click_builtin(c, "Tanker Mech");
        EXPECT_EQ(session.tries, 2);
        EXPECT_EQ(stored_tries(d.pid), "2") << "stored as soon as it is spent";
    }
    // The player goes on with the other profile; its counter is the session's now.
    loaded = other;
    // Both changes come before release(), so the failure arrives while the other profile is the
    // loaded one.
    session.tries = 1;
    service.release();
    // The count drops before the hand-over, so the wait also needs the callback, which shows that
    // the pictures were stored.
    ASSERT_TRUE(drain_until([&] { return *session.loading == 0 && !stored_for.empty(); }));
    EXPECT_EQ(stored_tries(d.pid), "3") << "the first profile gets its try back";
    // A try given back to the wrong counter would make this 2.
    EXPECT_EQ(session.tries, 1) << "the other profile's counter is left alone";
    EXPECT_EQ(stored_tries(other), "1");
    EXPECT_EQ(stored_for, std::vector<int>{d.pid});
    // Its locker holds the preset's own art.
    EXPECT_EQ(pixels_of(stored_art(d, 1).get()), procedural("Tanker Mech", 1, 60));
}

TEST(AiPresetArt, AnswersThatAreNotUsableImagesGiveProceduralArt) {
    // These cases skip the network and go straight to apply_ai_images. The truncated one keeps 40
    // base64 characters, which is a multiple of four and decodes to 30 bytes. That is less than a
    // PNG's signature and header chunk, 33 bytes, so the base64 is valid and it is the image
    // decoder that must refuse.
    const std::map<std::string, std::optional<std::string>> cases = {
        {"absent", std::nullopt},
        {"empty", std::string()},
        {"not base64", std::string("@@@###")},
        {"base64 text that is not an image", std::string("aGVsbG8gd29ybGQ=")},
        {"a truncated PNG", solid_png_b64(64, 64, Color(1, 2, 3)).substr(0, 40)},
        {"wider than 2048", solid_png_b64(2049, 4, Color(255, 0, 0))},
        {"taller than 2048", solid_png_b64(4, 2049, Color(255, 0, 0))},
    };
    for (const auto& [what, text] : cases) {
        // The grey start colour would show through if a refused answer left the picture unpainted.
        SurfacePtr pic = make_filled_surface(80, 80, Color(9, 9, 9));
        preset_art::apply_ai_images({{5, text}}, {{5, pic.get()}}, "Tanker Mech");
        EXPECT_EQ(pixels_of(pic.get()), procedural("Tanker Mech", 5, 80)) << what;
    }
    // A 2048 x 2048 image is still taken, scaled down to the slot.
    SurfacePtr pic = make_surface(80, 80);
    // The limit includes 2048 itself, while 2049 on either side was refused above.
    preset_art::apply_ai_images({{5, solid_png_b64(2048, 2048, Color(0, 0, 250))}}, {{5, pic.get()}},
                                             "Tanker Mech");
    EXPECT_EQ(get_pixel(pic.get(), 40, 40), Color(0, 0, 250));
}
