/*
 * Publishes a room's frames and its ending on one NATS subject, so the room can treat another
 * process as an ordinary end. Until accepted is set, both calls return quietly and publish
 * nothing.
 */
#include "relay_nats_end.h"

#include "relay_protocol.h"

RelayNatsEnd::RelayNatsEnd(natsConnection* connection, std::string subject)
    : connection_(connection), subject_(std::move(subject)) {}

bool RelayNatsEnd::deliver(std::string_view frames, std::size_t) {
    if (!accepted) return true;
    // One message per frame, so a frame is never split across messages.
    std::size_t at = 0;
    while (frames.size() - at >= RELAY_PREFIX_BYTES) {
        const std::size_t n = RELAY_PREFIX_BYTES + frame_body_length(frames.data() + at);
        // A prefix announcing more than is left fails the call, though earlier frames of the batch
        // are already published.
        if (n > frames.size() - at) return false;
        if (natsConnection_Publish(connection_, subject_.c_str(), frames.data() + at, static_cast<int>(n)) !=
            NATS_OK) {
            return false;  // not connected, or larger than the NATS server takes
        }
        at += n;
    }
    // One to three leftover bytes, too few for a prefix, also count as failure.
    return at == frames.size();
}

void RelayNatsEnd::finish(const std::string& reason) {
    if (!accepted) return;
    natsMsg* msg = nullptr;
    if (natsMsg_Create(&msg, subject_.c_str(), nullptr, nullptr, 0) != NATS_OK) return;
    natsMsgHeader_Set(msg, RELAY_CLOSED_HEADER, reason.c_str());
    natsConnection_PublishMsg(connection_, msg);
    natsMsg_Destroy(msg);
}
