#include "net/frame_buffer.h"

#include <cstdint>

void FrameBuffer::add(std::string_view bytes, Clock::time_point now) {
    if (bytes.empty() || broken_) return;
    if (buffered() == 0) frame_began_ = now;
    // Taken bytes go once they are most of the buffer, so it never grows past
    // about two frames.
    if (read_ > 0 && read_ >= bytes_.size() / 2) {
        bytes_.erase(0, read_);
        read_ = 0;
    }
    bytes_.append(bytes.data(), bytes.size());
}

RecvResult FrameBuffer::next(Clock::time_point now) {
    RecvResult r;
    if (broken_) return r;
    const std::size_t have = buffered();
    if (have >= 4) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes_.data() + read_);
        const std::uint32_t length = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                     (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
        if (length > MAX_MESSAGE_BYTES) {
            broken_ = true;
            return r;
        }
        if (have - 4 >= length) {
            r = decode_body(bytes_.substr(read_ + 4, length));
            read_ += 4 + length;
            if (!r.is_message()) {
                broken_ = true;
                return r;
            }
            // The rest, if any, is the next frame, begun now at the latest.
            if (buffered() > 0) frame_began_ = now;
            return r;
        }
    }
    if (have > 0 && now - frame_began_ > std::chrono::duration<double>(FRAME_COMPLETE_TIMEOUT)) {
        broken_ = true;
        return r;
    }
    r.kind = RecvResult::Kind::timeout;
    return r;
}
