// One blocking HTTP(S) request over libcurl. Certificate and host-name checks
// are always on; INKCLASH_CA_FILE only adds trusted certificates on top of the
// system ones. Plain http:// goes only to this machine (127.0.0.0/8, ::1,
// localhost); any other plain endpoint is refused with a logged reason and
// nothing is sent. Meant for background threads: it never throws.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct HttpRequest {
    std::string method = "GET";  // "GET" or "POST"
    std::string url;
    std::vector<std::string> headers;        // "Name: value" lines
    std::string body;                        // sent for POST
    std::optional<std::string> user_agent;   // absent: no User-Agent header
    long timeout_ms = 5000;                  // whole request, connecting included; 0 = no limit
    // When above 0: the request fails once no byte has arrived for this long
    // (a long download on a slow line is fine, a stalled one is not).
    long stall_timeout_ms = 0;
    size_t max_response_bytes = 8u << 20;    // a longer answer is a failure ...
    // ... unless this is set: then the answer keeps only its last
    // max_response_bytes bytes (the newest lines of a log-like answer) and
    // HttpResponse::truncated says so. Not for downloads to a file.
    bool keep_tail = false;
};

struct HttpResponse {
    bool received = false;  // an HTTP answer arrived (any status)
    long status = 0;
    std::string body;
    std::string error;      // why nothing usable arrived ("" when received)
    bool truncated = false; // with keep_tail: the body is the answer's end only

    // Received with a 2xx status.
    bool ok() const { return received && status >= 200 && status < 300; }
};

HttpResponse http_request(const HttpRequest& request);

// As http_request, but the body goes to the file at `path` (created or
// truncated) instead of into the answer; the answer's body stays empty. On any
// failure the file is removed, so a partial download is never left behind.
HttpResponse http_download(const HttpRequest& request, const std::string& path);

// The host name of a URL ("inkclash.net" for "https://inkclash.net/x"), or ""
// when the text is not a URL.
std::string url_host(const std::string& url);

// Percent-escapes everything but letters, digits and "-._~" for a query value.
std::string url_escape(const std::string& text);
