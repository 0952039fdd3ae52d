// Writes the seed inputs that the game itself produces (peer frames with real
// pictures and a real match state, sprite texts, a real database file, an
// image answer) into tests/fuzz/corpus/<target>/. Run it from the build
// folder when those formats change: ./fuzz/make_seeds <source folder>.
#include <SDL.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "match/multi_match.h"
#include "net/framing.h"
#include "net/party_messages.h"
#include "platform/draw.h"
#include "platform/game_random.h"
#include "platform/program_values.h"
#include "platform/surface.h"
#include "storage/profile_db.h"
#include "storage/sprite_codec.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Set once in main, before the first call to put.
fs::path corpus_root;

// Missing parent folders are made and a file of the same name is replaced, so a rerun refreshes
// the seeds in place. The stream is a temporary that closes at the end of its statement, so the
// bytes are handed over before put returns.
void put(const std::string& target, const std::string& name, const std::string& bytes) {
    const fs::path dir = corpus_root / target;
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << bytes;
}

// A small drawing: a dark figure on a clear ground, as the studio saves one.
std::string drawing_b64(int w, int h, Color ink) {
    SurfacePtr s = make_filled_surface(w, h, Color(0, 0, 0, 0));
    // Integer division keeps a clear margin: 16x24 gives an 8x12 block at (4, 6), and 6x6 gives a
    // 3x3 block at (1, 1).
    SDL_Rect body{w / 4, h / 4, w / 2, h / 2};
    SDL_FillRect(s.get(), &body, SDL_MapRGBA(s->format, ink.r, ink.g, ink.b, ink.a));
    return surface_to_b64(s.get()).value_or("");
}

json bundle() {
    return {{"char", drawing_b64(16, 24, Color(20, 20, 20))}, {"proj", drawing_b64(6, 6, Color(200, 30, 30))}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds <source folder>\n");
        return 2;
    }
    // With "." as the argument, seeds go under ./tests/fuzz/corpus, one folder per target.
    corpus_root = fs::path(argv[1]) / "tests" / "fuzz" / "corpus";
    // Set before any drawing or match work, so that SDL video needs no display.
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
    set_screen_size(1280, 720);
    // A fixed seed makes draws from this generator repeat from run to run.
    game_random().seed(3);

    // ---- Peer frames: the lobby, the drawing phase, a running match, a trade.
    const json sprites = bundle();
    // Each encoded frame is a string, so joining them gives one continuous stream, which the frame
    // reader has to cut apart again.
    put("peer_messages", "guest_joins",
        encode_frame(party_join_message("Gus", sprites)) + encode_frame({{"type", "ping"}}) +
            encode_frame(sprites_message(sprites, "Gus")) + encode_frame(ready_message()));
    put("peer_messages", "host_welcomes",
        encode_frame(party_welcome_message("Hana", sprites, 1)) + encode_frame(party_mode_message(2)) +
            encode_frame(party_start_message(2)) + encode_frame(sprites_message(sprites, "Hana")) +
            encode_frame(start_message(true)));
    {
        // The host's side of a match against Gus, who brings the sprites built above. It has to be
        // started before its state is encoded or its player moved.
        MatchState m;
        MultiSetup h;
        h.is_host = true;
        h.own.name = "Hana";
        h.other_sprites = sprites;
        h.other_name = "Gus";
        start_multi_game(m, h);
        std::string stream = encode_frame(start_message(false));
        stream += encode_ordered_frame(encode_state(m));
        // Moves the player between the two snapshots, so the second state differs from the first
        // instead of repeating it.
        m.player->x += 40;
        stream += encode_ordered_frame(encode_state(m));
        put("peer_messages", "match_states", stream);
        // The moved state again, but with no start message ahead of it, so this seed is a single
        // frame.
        put("peer_messages", "one_state", encode_ordered_frame(encode_state(m)));
    }
    // The two inputs take opposite values: dx goes from 1 to -1, f from 1 to -1, and every flag is
    // flipped, so both settings of each appear in one seed.
    put("peer_messages", "guest_inputs",
        encode_frame({{"type", "input"}, {"dx", 1}, {"dy", 0}, {"f", 1}, {"sh", true}, {"su", false}, {"hy", false},
                      {"mb", false}}) +
            encode_frame({{"type", "pause_request"}}) + encode_frame({{"type", "resume_request"}}) +
            encode_frame({{"type", "input"}, {"dx", -1}, {"dy", 1}, {"f", -1}, {"sh", false}, {"su", true},
                          {"hy", true}, {"mb", true}}) +
            encode_frame({{"type", "disconnect"}}));
    // The first offer is withdrawn, so a second one is made before the execute message; otherwise
    // that message would follow a cancelled trade.
    put("peer_messages", "trade",
        encode_frame({{"type", "trade_offer"}, {"sprites", sprites}}) + encode_frame({{"type", "trade_cancel"}}) +
            encode_frame({{"type", "trade_offer"}, {"sprites", sprites}}) +
            encode_frame({{"type", "trade_execute"}, {"sprites", sprites}}) +
            encode_frame({{"type", "pause"}, {"val", true}}));

    // ---- Sprite texts, and the image answer that carries one.
    put("sprite_text", "figure_16x24", drawing_b64(16, 24, Color(20, 20, 20)));
    // Alpha 128 gives the block partial transparency, unlike the figure above, whose colour is
    // given without an alpha.
    put("sprite_text", "shot_6x6", drawing_b64(6, 6, Color(200, 30, 30, 128)));
    put("sprite_text", "opaque_40x30", surface_to_b64(make_filled_surface(40, 30, Color(250, 240, 200)).get()).value_or(""));
    // The nested braces make "data" an array holding one object: {"created": ..., "data":
    // [{"b64_json": "..."}]}.
    put("image_answers", "one_image", json{{"created", 1767225600}, {"data", {{{"b64_json", drawing_b64(8, 8, Color(9, 90, 200))}}}}}.dump());

    // ---- The database file of a player who has drawn, saved a preset and added a friend.
    {
        const fs::path dir = fs::temp_directory_path() / "inkclash-make-seeds";
        // The folder name is fixed, so leftovers of an interrupted run are cleared first;
        // otherwise its old database would be opened and added to.
        fs::remove_all(dir);
        fs::create_directories(dir);
        DbLocations where;
        where.DB_PATH = (dir / "inkclash.db").string();
        {
            ProfileDB db(where);
            const int pid = db.create_profile("Hana").value_or(0);
            // Encoding and decoding the drawing yields a surface, which both the saved art and the
            // preset below use.
            SurfacePtr figure = b64_to_surface(drawing_b64(16, 24, Color(20, 20, 20)));
            db.save_art(pid, "char", figure.get());
            db.save_progress(pid, 3, 40, 12, 5, 6);
            db.set_dust(pid, 12.5, std::vector<std::string>{"hat"});
            db.add_friend(pid, "Gus", "192.168.1.20");
            db.save_preset(pid, "Mine", {{0, figure.get()}}, {{"ON HIT", "heal 1"}});
            db.store_global_setting("volume", "70", "store the volume", false);
            // Backups are waited for and the database closed before the file is read below, so the
            // seed is not copied while this object is still working on it.
            db.wait_for_backups();
            db.close();
        }
        std::ifstream f(where.DB_PATH, std::ios::binary);
        // The empty braces are the end-of-stream iterator, so the whole file is read, zero bytes
        // included.
        put("game_database", "one_profile", std::string(std::istreambuf_iterator<char>(f), {}));
        fs::remove_all(dir);
    }
    std::printf("seeds written under %s\n", corpus_root.string().c_str());
    return 0;
}
