// What the other player sends: a byte stream cut into frames by the real
// frame reader, every message taken by the receiving side as host and as
// guest, and then used as the session uses it: the party lobby takes names
// and figures, a sprite bundle dresses the other fighter of a new match,
// "input" drives the host's step, "state" is mirrored into the guest's
// running match, and a standing trade offer is swapped into a studio.
#include <SDL.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/party_session.h"
#include "match/multi_match.h"
#include "net/framing.h"
#include "net/game_client.h"
#include "net/game_server.h"
#include "net/message_fields.h"
#include "platform/game_random.h"
#include "platform/socket_layer.h"
#include "platform/program_values.h"
#include "studio/drawing_canvas.h"

namespace {

// Both sides' matches, started as the drawing phase starts them.
void start_matches(MatchState& host_match, MatchState& guest_match, GameServer& host, GameClient& guest) {
    MultiSetup h;
    h.is_host = true;
    h.own.name = "Hana";
    h.other_sprites = host.client_sprites();
    h.other_name = host.client_name();
    start_multi_game(host_match, h);
    MultiSetup g;
    g.is_host = false;
    g.pvp = guest.pvp_mode();
    g.own.name = "Gus";
    g.other_sprites = guest.host_sprites();
    g.other_name = guest.host_name();
    start_multi_game(guest_match, g);
}

// What the party lobby takes from a "party_join" or "party_welcome".
void take_party_message(const nlohmann::json& msg) {
    (void)field_name(msg, "name", "Player");
    (void)field_int(msg, "mode", 0);
    (void)party_char_from_bundle(field_map(msg, "sprites"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    // No router is asked and no address looked for beyond this machine.
    SDL_setenv("INKCLASH_PROBE_ADDRESS", "127.0.0.1", 1);
    set_screen_size(1280, 720);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The stream arrives on one end of a local socket pair and is read with
    // the frame reader the receive threads use; the far end is closed after
    // it, as a peer that hangs up.
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 0;
    int room = 4 << 20;
    setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::write(ends[1], data + sent, size - sent);
        if (n <= 0) break;  // what does not fit is never read, as from a peer that stalls
        sent += static_cast<std::size_t>(n);
    }
    ::close(ends[1]);
    TcpSocket stream(ends[0]);
    stream.set_read_timeout(0.05);

    game_random().seed(7);
    PeerOptions options;
    options.port = 0;
    options.try_upnp = false;
    GameServer host(options);
    GameClient guest(options);
    MatchState host_match;
    MatchState guest_match;
    start_matches(host_match, guest_match, host, guest);
    bool host_listens = true;
    bool guest_listens = true;
    long long tick = 0;
    for (int frames = 0; frames < 256 && (host_listens || guest_listens); ++frames) {
        RecvResult r = recv_msg(stream);
        if (!r.is_message()) break;
        const bool sprites = message_type(r.message) == "sprites";
        if (host_listens) host_listens = host.receive(r.message);
        if (guest_listens) guest_listens = guest.receive(r.message);
        // The party lobby reads its queue every frame: a newcomer's or a
        // host's name and the figure it shows for them.
        for (GameServer* h = &host; auto msg = h->get_message();) take_party_message(*msg);
        for (GameClient* g = &guest; auto msg = g->get_message();) take_party_message(*msg);
        if (sprites) start_matches(host_match, guest_match, host, guest);
        MultiInput in;
        in.fighter.dx = 1;
        if (!host_match.game_over) (void)host_step(host_match, host, in, ++tick, false);
        if (!guest_match.game_over) (void)guest_step(guest_match, guest, in);
    }
    // A trade the host carries out swaps the guest's offer into its studio,
    // and the guest swaps in the host's.
    if (auto offer = host.get_client_trade_offer()) {
        DrawingCanvas studio(1, nullptr, std::nullopt);
        studio.swap_drawings(*offer);
    }
    if (auto offer = guest.get_host_trade_offer(); offer && guest.check_trade_executed()) {
        DrawingCanvas studio(1, nullptr, std::nullopt);
        studio.swap_drawings(*offer);
    }
    return 0;
}
