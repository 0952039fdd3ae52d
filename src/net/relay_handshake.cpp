/*
 * Carries a relay meeting forward one poll() at a time: received bytes go into in_, take() cuts
 * them into frames, and the current step decides which frame is acceptable. A host passes through
 * connecting, asked, room_open and guest_arrived to done; a guest goes from asked straight to
 * done. fail() is the one way into the failed step, and both end steps are final. The timed steps
 * share deadline_, set anew as each begins; room_open has no time limit.
 */
#include "net/relay_handshake.h"

#include "net/guest_gate.h"
#include "net/message_fields.h"
#include "net/relay_link.h"
#include "platform/message_socket.h"

using nlohmann::json;

namespace {
std::chrono::steady_clock::duration seconds_of(double s) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
}
}  // namespace

std::unique_ptr<RelayHandshake> RelayHandshake::host(const std::string& url, double answer_timeout_s,
                                                     double first_message_timeout_s) {
    return std::unique_ptr<RelayHandshake>(new RelayHandshake(url, true, "", answer_timeout_s, first_message_timeout_s));
}

std::unique_ptr<RelayHandshake> RelayHandshake::guest(const std::string& url, const std::string& code,
                                                      double answer_timeout_s) {
    // The 0 is never used as a limit: only a host reaches guest_arrived, the one step timed by
    // first_message_timeout_s_.
    return std::unique_ptr<RelayHandshake>(new RelayHandshake(url, false, tidy_room_code(code), answer_timeout_s, 0));
}

RelayHandshake::RelayHandshake(const std::string& url, bool as_host, std::string code, double answer_timeout_s,
                               double first_message_timeout_s)
    : as_host_(as_host),
      code_(std::move(code)),
      answer_timeout_s_(answer_timeout_s),
      first_message_timeout_s_(first_message_timeout_s),
      socket_(MessageSocket::open(url, answer_timeout_s)),
      deadline_(Clock::now() + seconds_of(answer_timeout_s)) {}

RelayHandshake::~RelayHandshake() {
    // Judged by the step: after done, whoever took socket() may still be using the connection, so
    // it must stay open.
    if (socket_ && step_ != Step::done) socket_->close();
}

RelayHandshake::Step RelayHandshake::fail(std::string why, bool relay_side) {
    error_ = std::move(why);
    relay_failed_ = relay_side;
    step_ = Step::failed;
    socket_->close();
    return step_;
}

bool RelayHandshake::take(json& message, Clock::time_point now) {
    RecvResult r = in_.next(now);
    if (r.is_message()) {
        message = std::move(r.message);
        return true;
    }
    if (r.is_failure()) {
        // From guest_arrived on the bytes are the guest's, so the relay is not blamed for them.
        if (step_ == Step::guest_arrived) fail("The guest's first message was not readable", false);
        else fail("Unexpected answer from the relay", true);
    }
    return false;
}

RelayHandshake::Step RelayHandshake::poll(Clock::time_point now) {
    if (step_ == Step::done || step_ == Step::failed) return step_;
    if (step_ == Step::connecting) {
        const MessageSocket::State s = socket_->state();
        if (s == MessageSocket::State::closed) return fail("Cannot reach the relay: " + socket_->reason(), true);
        if (s == MessageSocket::State::connecting) {
            if (now > deadline_) return fail("Cannot reach the relay: no answer", true);
            return step_;
        }
        const json request = as_host_ ? json{{"relay", "open"}} : json{{"relay", "join"}, {"room", code_}};
        if (!socket_->send(encode_frame(request))) return fail("The relay closed the connection", true);
        step_ = Step::asked;
        // The answer gets its full time from the sending: with 5 s allowed and a connection made
        // at 4 s, it may come until 9 s.
        deadline_ = now + seconds_of(answer_timeout_s_);
    }
    // Bytes are read before the closed check below, so a refusal sent just before the relay hangs
    // up still gives its reason.
    in_.add(socket_->take_received(), now);
    json message;
    // The step is tested before take(), so frames behind the last one needed stay in in_ for
    // take_rest(). One call can pass several steps if their frames came together.
    while (step_ != Step::done && step_ != Step::failed && take(message, now)) {
        if (step_ == Step::guest_arrived) {
            // From here on the frames are the guest's own.
            const std::optional<std::string> type = message_type(message);
            if (!type || !is_guest_opening(*type)) return fail("The guest opened with the wrong message", false);
            opening_type_ = *type;
            opening_message_ = std::move(message);
            step_ = Step::done;
            return step_;
        }
        if (!message.is_object()) return fail("Unexpected answer from the relay", true);
        const std::string kind = field_text(message, "relay", "");
        if (kind == "error") return fail(relay_refusal(message), true);
        if (step_ == Step::asked && as_host_ && kind == "room") {
            const std::string code = field_text(message, "room", "");
            // The code goes on the screen: exactly a room code or nothing.
            if (!looks_like_room_code(code) || tidy_room_code(code) != code) {
                return fail("Unexpected answer from the relay", true);
            }
            code_ = code;
            step_ = Step::room_open;
        } else if (step_ == Step::asked && !as_host_ && kind == "joined") {
            step_ = Step::done;
            return step_;
        } else if (step_ == Step::room_open && kind == "guest_joined") {
            step_ = Step::guest_arrived;
            deadline_ = now + seconds_of(first_message_timeout_s_);
        } else {
            return fail("Unexpected answer from the relay", true);
        }
    }
    // take() may have failed in the loop condition; without this return the checks below, seeing
    // the socket that fail() closed, could replace its error.
    if (step_ == Step::done || step_ == Step::failed) return step_;
    if (socket_->state() == MessageSocket::State::closed) {
        if (step_ == Step::asked) return fail("The relay closed the connection", true);
        if (step_ == Step::room_open) return fail("The relay closed the room", true);
        return fail("The guest left before saying who it is", false);
    }
    // Deadlines come last, so a frame that is already here counts even when polled late.
    if (step_ == Step::asked && now > deadline_) return fail("The relay did not answer", true);
    if (step_ == Step::guest_arrived && now > deadline_) return fail("The guest stayed silent", false);
    return step_;
}
