// An HTTP request that runs beside the frame loop: started at once, then
// asked (once a frame, say) whether it has finished, so the caller never
// waits for the network. On the desktop a background task runs
// http_request(); in the page the browser's fetch() does, without threads.
// The rules of http_request() hold for both (verified TLS, plain http://
// only to this machine, the time-out and the answer's size bound).
#pragma once

#include <memory>
#include <optional>

#include "platform/http_client.h"

class PendingHttp {
public:
    virtual ~PendingHttp() = default;
    // The answer once the request has finished (the same one on every later
    // call); absent while it runs. A request that could not be made at all
    // finishes at once with the reason in HttpResponse::error.
    virtual std::optional<HttpResponse> result() = 0;
};

// Starts `request`. Dropping the returned object forgets the request: its
// answer, when it comes, goes nowhere.
std::shared_ptr<PendingHttp> start_http_request(const HttpRequest& request);
