/*
 * Runs one blocking libcurl transfer per call and turns its outcome into an HttpResponse. Both
 * public request functions go through perform, which checks the URL, sets up a fresh handle and
 * lets curl push the answer piece by piece through write_body into a BodySink. The sink points at
 * the response's body or at an open file, and carries back why a transfer was stopped, since curl
 * itself reports just a write error. http_download owns the file around that call: it opens it,
 * closes it and removes it on failure.
 */
#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/file_io.h"
#include "platform/settings.h"
#include "platform/socket_layer.h"
#include "platform/tls_trust.h"

namespace {

// Requests may start on several threads at once; call_once makes the others wait until curl's
// global set-up is done.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Where the body goes: into `body`, or into `file` when one is given.
struct BodySink {
    std::string* body;
    size_t limit;
    bool keep_tail = false;  // past the limit, drop the oldest bytes instead of failing
    std::FILE* file = nullptr;
    // Counts every accepted byte, including those trimmed later, so with keep_tail it can exceed
    // the body's size.
    size_t written = 0;
    bool overflow = false;
    bool write_failed = false;
};

// curl calls this for each piece that arrives. Returning anything but the piece's size stops the
// transfer.
size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    size_t n = size * count;
    // With a limit of 100 the body may grow to 200 bytes; at 201 it is cut to the newest 100.
    // perform makes the final cut. For a file keep_tail has no effect, and the limit below
    // applies.
    if (sink->keep_tail && !sink->file) {
        sink->body->append(data, n);
        sink->written += n;
        // Trimmed in steps of the limit, so each byte is moved at most twice.
        if (sink->body->size() > 2 * sink->limit) sink->body->erase(0, sink->body->size() - sink->limit);
        return n;
    }
    // Checked before storing, so an answer of exactly the limit passes and a piece that would
    // cross it is not stored at all.
    if (sink->written + n > sink->limit) {
        sink->overflow = true;
        return 0;  // makes curl stop with a write error
    }
    if (sink->file) {
        if (std::fwrite(data, 1, n, sink->file) != n) {
            sink->write_failed = true;
            return 0;
        }
    } else {
        sink->body->append(data, n);
    }
    sink->written += n;
    return n;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// curl allocates the text, so it is copied and given back with curl_free. A part the URL lacks
// gives "", the same as a failure.
std::string url_part(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text) return "";
    std::string out = text;
    curl_free(text);
    return out;
}

// 127.0.0.0/8, ::1 or "localhost" (which curl itself never asks DNS for).
bool is_loopback_host(std::string host) {
    // tolower is undefined for negative values, hence the step through unsigned char.
    for (char& ch : host) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (host == "localhost") return true;
    // curl gives an IPv6 host with its brackets: "[::1]" becomes "::1" for the address test.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return is_loopback_address(host);
}
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// curl keeps bare pointers to the URL, error buffer, sink, header list and request body, so all of
// them must outlive curl_easy_perform.
HttpResponse perform(const HttpRequest& request, std::FILE* file) {
    HttpResponse out;
    init_curl_once();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        out.error = "could not start a request";
        return out;
    }
    CURL* c = curl.get();

    // The URL is parsed once, here, and curl is handed exactly what was checked.
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    // With no flags curl guesses no scheme, so "inkclash.net/x" fails here.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), 0) != CURLUE_OK) {
        out.error = "not a valid URL";
        return out;
    }
    const std::string scheme = url_part(url.get(), CURLUPART_SCHEME);
    const bool plain = scheme == "http";
    if (plain) {
        // Plain HTTP can be read and changed on the way; it is for servers on
        // this machine (local servers and tests) only.
        const std::string host = url_part(url.get(), CURLUPART_HOST);
        if (!is_loopback_host(host)) {
            std::printf("[Inkclash] Refused a plain HTTP request to %s: without HTTPS only this machine is reached\n",
                        host.c_str());
            std::fflush(stdout);
            out.error = "plain HTTP is only used on this machine";
            return out;
        }
    } else if (scheme != "https") {
        out.error = "unsupported URL scheme";
        return out;
    }
    char errbuf[CURL_ERROR_SIZE] = {0};
    const std::string ca_file = settings::ca_file();
    BodySink sink{&out.body, request.max_response_bytes};
    sink.keep_tail = request.keep_tail;
    sink.file = file;

    curl_easy_setopt(c, CURLOPT_CURLU, url.get());
    // A loopback request never goes through a proxy elsewhere.
    if (plain) curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    // Redirects are not followed, which is curl's default: a 302 comes back as a received answer
    // for which ok() is false.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for timeouts, which does not work well with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, request.timeout_ms);
    if (request.stall_timeout_ms > 0) {
        // Less than one byte per second over the whole window counts as stalled.
        const long seconds = std::max(1L, (request.stall_timeout_ms + 999) / 1000);
        // curl takes this window in whole seconds, so it was rounded up: 1500 ms gives 2.
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, seconds);
    }
    // Connecting gets the shorter of the two limits that are set. With timeout_ms 0 and a stall
    // limit of 10000, it may take 10 seconds although the whole transfer has no limit.
    long connect_ms = request.timeout_ms;
    if (request.stall_timeout_ms > 0 && (connect_ms <= 0 || request.stall_timeout_ms < connect_ms)) {
        connect_ms = request.stall_timeout_ms;
    }
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file.empty()) trust_extra_ca_file(c, &ca_file);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    if (request.user_agent) curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent->c_str());

    curl_slist* list = nullptr;
    std::vector<std::string> lines = request.headers;
    // Without "Expect:" curl would announce 100-continue on bigger bodies.
    if (request.method == "POST") lines.push_back("Expect:");
    for (const std::string& h : lines) {
        curl_slist* grown = curl_slist_append(list, h.c_str());
        // A failed append leaves the old list untouched, and no unique_ptr owns it yet, so it is
        // freed by hand.
        if (!grown) {
            curl_slist_free_all(list);
            out.error = "out of memory";
            return out;
        }
        list = grown;
    }
    std::unique_ptr<curl_slist, SlistDeleter> headers(list);
    // Any method other than "POST" is sent as GET, and its body is ignored.
    if (request.method == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // curl does not copy these bytes. The explicit size lets the body hold zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    CURLcode rc = curl_easy_perform(c);
    // A 404 or 500 is not an error here, as curl reports success for any complete HTTP answer. On
    // real errors the partial body is dropped.
    if (rc != CURLE_OK) {
        out.body.clear();
        if (sink.overflow) {
            out.error = "answer too large";
        } else if (sink.write_failed) {
            out.error = "could not write the downloaded file";
        } else {
            // The buffer starts zeroed, so an empty one means curl left no detail and the general
            // text for the code is used.
            out.error = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
        }
        return out;
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
    out.received = true;
    if (sink.keep_tail && out.body.size() > sink.limit) {
        out.body.erase(0, out.body.size() - sink.limit);
        out.truncated = true;
    } else if (sink.keep_tail && sink.written > sink.limit) {
        // The body may already have been cut to exactly the limit in write_body; then only the
        // byte count tells. With a limit of 100, 201 bytes in the last piece's total leave 100 in
        // the body.
        out.truncated = true;
    }
    return out;
}

}  // namespace

// An exception leaving a background thread's function would end the program, so each becomes an
// error text in a fresh response.
HttpResponse http_request(const HttpRequest& request) {
    try {
        return perform(request, nullptr);
    } catch (const std::exception& e) {
        HttpResponse out;
        out.error = e.what();
        return out;
    } catch (...) {
        HttpResponse out;
        out.error = "request failed";
        return out;
    }
}

HttpResponse http_download(const HttpRequest& request, const std::string& path) {
    HttpResponse out;
    std::FILE* file = file_io::open_file(path, "wb");
    if (!file) {
        out.error = "could not create " + path;
        return out;
    }
    try {
        out = perform(request, file);
    } catch (const std::exception& e) {
        out = HttpResponse{};
        out.error = e.what();
    } catch (...) {
        out = HttpResponse{};
        out.error = "request failed";
    }
    // Closing flushes what is still buffered, so a full disk may show up only now. The file is
    // closed on every path, before it may be removed.
    const bool closed = std::fclose(file) == 0;
    // An earlier failure keeps its own, more exact error.
    if (out.received && !closed) {
        out = HttpResponse{};
        out.error = "could not write the downloaded file";
    }
    // write_body does not look at the status, so a 404's page lands in the file too; it is removed
    // here, while the status stays in the answer.
    if (!out.ok()) std::remove(path.c_str());
    return out;
}

// Uses the same parser and flags as perform, so text without a scheme gives "".
std::string url_host(const std::string& url) {
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return "";
    return url_part(parsed.get(), CURLUPART_HOST);
}
