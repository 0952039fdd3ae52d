// Developer console lines: one connection's bytes read as the listener reads
// them, and the command it queues applied by the frame loop's step to a
// fighter, the Art Pass, the stored balance and virtual gamepads.
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "combat/player_state.h"
#include "devconsole/admin_commands.h"
#include "devconsole/admin_console.h"
#include "fuzz_support.h"
#include "platform/virtual_gamepad.h"
#include "storage/profile_db.h"

namespace {

// What the commands act on; made once, as the frame loop keeps them.
struct ConsoleWorld {
    std::unique_ptr<ProfileDB> db;
    std::optional<int> pid;
    std::vector<std::unique_ptr<VirtualGamepad>> pads;
    int ai_tries = 0;
    bool frozen = false;
};

ConsoleWorld& console_world() {
    static ConsoleWorld w = [] {
        ConsoleWorld made;
        const auto& dir = fuzz_support::scratch_folder("console");
        DbLocations where;
        where.DB_PATH = (dir / "game.db").string();
        made.db = std::make_unique<ProfileDB>(where);
        made.pid = made.db->create_profile("Fuzz");
        return made;
    }();
    return w;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK);
    console_world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ConsoleWorld& w = console_world();
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    bool is_ping = false;
    std::string reply;
    std::optional<devconsole::AdminCommand> command = devconsole::parse_admin_request(raw, &is_ping, &reply);
    if (!command) return 0;
    devconsole::_admin_cmd_queue().clear();
    devconsole::_admin_cmd_queue().put(*command);
    // A fresh fighter each time, so one run's command never leaves it dead for the next.
    PlayerState player(640, 360, 0);
    devconsole::AdminTargets t;
    t.player = &player;
    t.db = w.db.get();
    t.pid = w.pid;
    t.ai_preset_tries = &w.ai_tries;
    t.enemies_frozen = &w.frozen;
    t.virtual_pads = &w.pads;
    (void)devconsole::_process_admin_commands({1, 0}, t);
    // A stored balance is copied to the backups on a background task; each
    // input ends with its own work done, so nothing of it runs into the next.
    w.db->wait_for_backups();
    return 0;
}
