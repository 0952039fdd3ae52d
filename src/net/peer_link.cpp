#include "net/peer_link.h"

#include <exception>

#include "net/message_fields.h"
#include "net/socket_layer.h"
#include "platform/background.h"

bool PeerLink::send(const nlohmann::json& message) {
    auto s = socket.load();
    if (!s) return false;
    bool ok;
    {
        std::lock_guard<std::mutex> g(send_lock_);
        ok = send_msg(*s, message);
    }
    if (!ok) s->shutdown();
    return ok;
}

void PeerLink::close() {
    if (auto s = socket.exchange(nullptr)) s->shutdown();
}

void PeerLink::set_status(std::string text) {
    std::lock_guard<std::mutex> g(status_lock_);
    status_ = std::move(text);
}

std::string PeerLink::status() const {
    std::lock_guard<std::mutex> g(status_lock_);
    return status_;
}

void start_receive_thread(std::shared_ptr<PeerLink> link, std::shared_ptr<TcpSocket> socket,
                          std::function<void(const std::string& type, nlohmann::json& msg)> route,
                          std::string lost_status) {
    start_background_task("receive_loop", [link, socket, route = std::move(route), lost_status] {
        while (link->running && link->connected) {
            RecvResult r = recv_msg(*socket);
            if (r.is_timeout()) continue;
            if (r.is_failure()) {
                link->connected = false;
                link->set_status(lost_status);
                break;
            }
            // Whatever the other side sent, a bad message never ends the thread.
            auto type = message_type(r.message);
            if (!type) continue;
            try {
                route(*type, r.message);
            } catch (const std::exception&) {
            }
        }
        // Let the other side see the end too (an oversized frame, a stop).
        link->connected = false;
        socket->shutdown();
    });
}
