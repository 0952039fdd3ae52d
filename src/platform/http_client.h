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
    long timeout_ms = 5000;                  // whole request, connecting included
    size_t max_response_bytes = 8u << 20;    // a longer answer is a failure
};

struct HttpResponse {
    bool received = false;  // an HTTP answer arrived (any status)
    long status = 0;
    std::string body;
    std::string error;      // why nothing usable arrived ("" when received)

    // Received with a 2xx status.
    bool ok() const { return received && status >= 200 && status < 300; }
};

HttpResponse http_request(const HttpRequest& request);

// Percent-escapes everything but letters, digits and "-._~" for a query value.
std::string url_escape(const std::string& text);
