/*
 * Turns a typed target into a connected guest peer and opens the party lobby. The text is parsed
 * into a direct address, a relay room or both, and a new peer takes the shared client slot before
 * its attempt begins. A threaded attempt reports back through the action queue, while a polled one
 * is checked each frame; both end in finish_connect. That slot also decides whose result counts: a
 * peer no longer in it is stopped and its outcome ignored.
 */
#include "app/connect_to_ip.h"

#include <memory>

#include "app/game_app.h"
#include "app/nav_actions.h"
#include "app/scenes.h"
#include "net/game_client.h"
#include "match/picture_shrink.h"
#include "net/join_code.h"
#include "net/party_messages.h"
#include "net/relay_link.h"
#include "platform/background.h"
#include "platform/program_values.h"

std::string join_target_address(const std::string& target) {
    if (target.empty()) return "";
    if (target.find('.') != std::string::npos) return target;
    return code_to_ip(target);
}

JoinTarget parse_join_target(const std::string& target) {
    JoinTarget t;
    if (target.empty()) return t;
    const size_t cut = target.find_first_of("- ");
    // A separator at position 0 leaves no first part, so such text is handled whole below, as is
    // text whose second part does not look like a room code.
    if (cut != std::string::npos && cut > 0) {
        const std::string first = target.substr(0, cut);
        const std::string second = target.substr(cut + 1);
        if (looks_like_room_code(second)) {
            t.address = join_target_address(first);
            t.room = tidy_room_code(second);
            return t;
        }
    }
    t.address = join_target_address(target);
    if (target.find('.') == std::string::npos && looks_like_room_code(target)) {
        t.room = tidy_room_code(target);
        t.relay_first = true;
    }
    return t;
}

namespace {

// One attempt, both ways in the target's order; true when connected.
bool connect_either_way(GameClient& peer, const JoinTarget& target) {
    if (target.relay_first && peer.connect_via_relay(target.room)) return true;
    if (!target.address.empty() && peer.connect(target.address)) return true;
    // Reached with relay_first set only after the relay has already failed, so the room is not
    // tried twice.
    if (!target.relay_first && !target.room.empty()) return peer.connect_via_relay(target.room);
    return false;
}

}  // namespace

void finish_connect(GameApp& app, const std::shared_ptr<GameClient>& peer, bool ok) {
    AppState& st = app.state();
    // A late result from an older attempt must not clear the record of a newer one.
    if (st.connecting_client == peer) st.connecting_client.reset();
    // The player moved on (left the screen, hosted, or started another
    // attempt): this connection is nobody's any more.
    if (st.shared->client.load() != peer) {
        peer->stop();
        return;
    }
    if (!ok) return;  // the status says "Failed: ..." on the friends screen
    // A pending scene means a fade to another screen is under way, so joining now would override
    // the player's choice.
    if (st.scene != SCENE_JOIN_LOBBY || st.pending_scene) {
        peer->stop();
        st.shared->client.store(nullptr);
        return;
    }
    // The join message below reads the sprites from the canvas, so one must exist first.
    if (!st.canvas) open_new_studio(st);
    peer->send_data(party_join_message(st.profile_name, st.canvas->get_sprites_b64()));
    st.party_client_name.clear();
    st.party_client_char.reset();
    app.switch_scene(SCENE_PARTY_LOBBY);
}

bool connect_to_ip(GameApp& app, const std::string& typed) {
    const JoinTarget target = parse_join_target(typed);
    if (target.address.empty() && target.room.empty()) return false;
    AppState& st = app.state();
    auto peer = std::make_shared<GameClient>(session_peer_options(st.net_port));
    if (auto old = st.shared->client.exchange(peer)) old->stop();
    st.connecting_client = peer;
    if (peer->polled()) {
        // No threads (the page): only the relay room can be joined, and the
        // frame loop finishes the attempt (finish_polled_connect).
        const bool begun = target.room.empty() ? peer->connect(target.address) : peer->connect_via_relay(target.room);
        if (!begun || !peer->joining()) finish_connect(app, peer, peer->connected());
        return true;
    }
    // The queued action may run after the app's state is gone; `owner` is used only if this still
    // locks.
    std::weak_ptr<const bool> alive = st.lifetime;
    GameApp* owner = &app;
    const bool background = start_background_task("connect_to_ip", [peer, target, alive, owner,
                                                                    shared = st.shared] {
        const bool ok = connect_either_way(*peer, target);
        shared->actions.put([peer, ok, alive, owner] {
            if (alive.lock()) {
                finish_connect(*owner, peer, ok);
            } else if (ok) {
                // Nobody is left to take over the open connection, so it is ended here.
                peer->stop();
            }
        });
    });
    // Without background tasks (the browser) the attempt runs here.
    if (!background) finish_connect(app, peer, connect_either_way(*peer, target));
    return true;
}

void finish_polled_connect(GameApp& app) {
    AppState& st = app.state();
    // A copy, because finish_connect resets connecting_client while still using the peer it was
    // passed by reference.
    std::shared_ptr<GameClient> peer = st.connecting_client;
    if (peer && peer->polled() && !peer->joining()) finish_connect(app, peer, peer->connected());
}
