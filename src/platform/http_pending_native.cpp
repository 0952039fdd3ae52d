/*
 * Runs a blocking HTTP request on a background task and lets the caller poll for its answer. Task
 * and caller share one Handover: the task fills it once under the lock, and result() copies it out
 * under the same lock, so later calls find the same answer.
 */
#include "platform/http_pending.h"

#include <mutex>

#include "platform/background.h"

namespace {

// The answer the background task hands over; the task holds it too, so the
// caller may drop its side first.
struct Handover {
    std::mutex lock;
    std::optional<HttpResponse> answer;
};

class ThreadedHttp final : public PendingHttp {
public:
    explicit ThreadedHttp(std::shared_ptr<Handover> handover) : handover_(std::move(handover)) {}
    std::optional<HttpResponse> result() override {
        std::lock_guard<std::mutex> hold(handover_->lock);
        return handover_->answer;
    }

private:
    std::shared_ptr<Handover> handover_;
};

}  // namespace

std::shared_ptr<PendingHttp> start_http_request(const HttpRequest& request) {
    auto handover = std::make_shared<Handover>();
    const bool started = start_background_task("http_request", [handover, request] {
        HttpResponse answer = http_request(request);
        // Locked only after the request has finished, so a poll waits for a move at most and not
        // for the network.
        std::lock_guard<std::mutex> hold(handover->lock);
        handover->answer = std::move(answer);
    });
    // No task will fill the handover in this case; without an answer stored here, result() would
    // stay empty for good.
    if (!started) {
        HttpResponse failed;
        failed.error = "the request could not be started";
        std::lock_guard<std::mutex> hold(handover->lock);
        handover->answer = std::move(failed);
    }
    return std::make_shared<ThreadedHttp>(handover);
}
