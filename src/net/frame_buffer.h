// Frames cut out of a byte stream that arrives in pieces of any size (a
// WebSocket's messages, polled reads), with the same limits recv_msg keeps:
// a length over MAX_MESSAGE_BYTES, a body that does not decode, or a frame
// begun and not finished within FRAME_COMPLETE_TIMEOUT ends the stream.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "net/framing.h"

class FrameBuffer {
public:
    using Clock = std::chrono::steady_clock;

    // Adds bytes as they came (a frame's first byte starts its clock).
    void add(std::string_view bytes, Clock::time_point now = Clock::now());
    // The next whole frame: message, timeout while none is whole yet, or
    // failure (and from then on always failure) for a broken one.
    RecvResult next(Clock::time_point now = Clock::now());
    // Bytes waiting that are not yet a whole frame.
    std::size_t buffered() const { return bytes_.size() - read_; }

private:
    std::string bytes_;
    std::size_t read_ = 0;  // bytes_ before this are taken
    Clock::time_point frame_began_{};
    bool broken_ = false;
};
