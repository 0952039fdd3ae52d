#include "platform/http_pending.h"

#include <emscripten.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/socket_layer.h"

// The page's requests go through the browser's fetch(). Each request is a
// slot in Module.inkclashFetches that the promise fills in; the frame loop
// looks at it with inkclash_fetch_state and takes the answer out once. No
// headers of the game's own are sent, no cookies go along, and a body is
// sent as bytes (no content type), so a notice board on another origin sees
// a plain cross-origin request.
EM_JS(int, inkclash_fetch_start, (const char* method, const char* url, const char* body, int body_len,
                                  const char* headers, int timeout_ms, int max_bytes, int keep_tail), {
    if (!Module.inkclashFetches) {
        Module.inkclashFetches = {};
        Module.inkclashFetchNext = 1;
    }
    var id = Module.inkclashFetchNext++;
    var slot = {done: false, status: 0, bytes: null, error: "", truncated: false, controller: null};
    Module.inkclashFetches[id] = slot;
    var finish = function(error) {
        if (slot.timer) clearTimeout(slot.timer);
        if (error !== null) {
            slot.bytes = null;
            slot.error = error;
        }
        slot.done = true;
    };
    try {
        var init = {method: UTF8ToString(method), credentials: "omit", cache: "no-store", redirect: "follow"};
        if (init.method === "POST") init.body = HEAPU8.slice(body, body + body_len);
        var lines = UTF8ToString(headers);
        if (lines.length) {
            init.headers = {};
            lines.split("\n").forEach(function(l) {
                var colon = l.indexOf(":");
                if (colon > 0) init.headers[l.substring(0, colon).trim()] = l.substring(colon + 1).trim();
            });
        }
        if (typeof AbortController !== "undefined") {
            slot.controller = new AbortController();
            init.signal = slot.controller.signal;
            if (timeout_ms > 0) slot.timer = setTimeout(function() { slot.timedOut = true; slot.controller.abort(); }, timeout_ms);
        }
        fetch(UTF8ToString(url), init).then(function(res) {
            slot.status = res.status;
            // Read as it arrives, never more than the cap (platform/capped_body.js).
            return inkclashCappedBody(res, max_bytes, keep_tail !== 0, function() {
                if (slot.controller) slot.controller.abort();
            });
        }).then(function(answer) {
            if (!answer) return finish("the answer is larger than " + max_bytes + " bytes");
            slot.bytes = answer.bytes;
            slot.truncated = answer.truncated;
            finish(null);
        }).catch(function(e) {
            finish(slot.timedOut ? "timed out" : "no answer (" + ((e && e.message) || e) + ")");
        });
    } catch (e) {
        finish("the request could not be made (" + ((e && e.message) || e) + ")");
    }
    return id;
});

// -1 while the request runs; else the status (0 when nothing usable
// arrived), with *length the body's size (-1 without a body: then the
// reason is in the slot's error) and *truncated set when only its end is kept.
EM_JS(int, inkclash_fetch_state, (int id, int* length, int* truncated), {
    var slot = Module.inkclashFetches && Module.inkclashFetches[id];
    if (!slot) {
        HEAP32[length >> 2] = -1;
        return 0;
    }
    if (!slot.done) return -1;
    HEAP32[length >> 2] = slot.bytes ? slot.bytes.length : -1;
    HEAP32[truncated >> 2] = slot.truncated ? 1 : 0;
    return slot.bytes ? slot.status : 0;
});

// Copies the finished request's body to `out` (its length as told) and
// returns its error as a new string (the caller frees it).
EM_JS(char*, inkclash_fetch_take, (int id, char* out), {
    var slot = Module.inkclashFetches && Module.inkclashFetches[id];
    var error = slot ? slot.error : "the request was forgotten";
    if (slot && slot.bytes && out) HEAPU8.set(slot.bytes, out);
    var size = lengthBytesUTF8(error) + 1;
    var p = _malloc(size);
    stringToUTF8(error, p, size);
    return p;
});

// Forgets the request; one still running is stopped.
EM_JS(void, inkclash_fetch_forget, (int id), {
    var slot = Module.inkclashFetches && Module.inkclashFetches[id];
    if (!slot) return;
    if (!slot.done && slot.controller) slot.controller.abort();
    delete Module.inkclashFetches[id];
});

namespace {

bool plain_http_allowed(const std::string& url) {
    std::string scheme = url.substr(0, url.find("://"));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme == "https") return true;
    if (scheme != "http") return false;
    std::string host = url_host(url);
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    return host == "localhost" || is_loopback_address(host);
}

class FetchedHttp final : public PendingHttp {
public:
    explicit FetchedHttp(int id) : id_(id) {}
    explicit FetchedHttp(HttpResponse answer) : answer_(std::move(answer)) {}
    ~FetchedHttp() override {
        if (id_) inkclash_fetch_forget(id_);
    }
    std::optional<HttpResponse> result() override {
        if (answer_ || !id_) return answer_;
        int length = -1, truncated = 0;
        const int status = inkclash_fetch_state(id_, &length, &truncated);
        if (status < 0) return std::nullopt;
        HttpResponse r;
        std::string body(length > 0 ? static_cast<size_t>(length) : 0, '\0');
        char* error = inkclash_fetch_take(id_, body.empty() ? nullptr : body.data());
        if (length >= 0) {
            r.received = true;
            r.status = status;
            r.body = std::move(body);
            r.truncated = truncated != 0;
        } else {
            r.error = error ? error : "no answer";
        }
        std::free(error);
        inkclash_fetch_forget(id_);
        id_ = 0;
        answer_ = std::move(r);
        return answer_;
    }

private:
    int id_ = 0;
    std::optional<HttpResponse> answer_;
};

}  // namespace

std::shared_ptr<PendingHttp> start_http_request(const HttpRequest& request) {
    if (!plain_http_allowed(request.url)) {
        std::printf("[Inkclash] Refused a request to %s: without HTTPS only this machine is reached\n",
                    url_host(request.url).c_str());
        std::fflush(stdout);
        HttpResponse refused;
        refused.error = "plain HTTP is only used on this machine";
        return std::make_shared<FetchedHttp>(std::move(refused));
    }
    std::string headers;
    for (const std::string& h : request.headers) headers += h + "\n";
    const int max_bytes = static_cast<int>(std::min<size_t>(request.max_response_bytes, 1u << 30));
    const int id = inkclash_fetch_start(request.method.c_str(), request.url.c_str(), request.body.data(),
                                        static_cast<int>(request.body.size()), headers.c_str(),
                                        static_cast<int>(request.timeout_ms), max_bytes, request.keep_tail ? 1 : 0);
    return std::make_shared<FetchedHttp>(id);
}
