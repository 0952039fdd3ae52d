#include "platform/http_client.h"

#include <cstdio>

// The page build sends no requests: every request runs on a background
// thread, and there are none in the page. A request made anyway fails the
// way an unreachable server does, so its callers take their offline path.
namespace {

HttpResponse unavailable() {
    HttpResponse r;
    r.error = "no network requests in the browser build";
    return r;
}

}  // namespace

HttpResponse http_request(const HttpRequest&) { return unavailable(); }

HttpResponse http_download(const HttpRequest&, const std::string& path) {
    std::remove(path.c_str());
    return unavailable();
}

std::string url_host(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos || scheme == 0) return "";
    size_t begin = scheme + 3;
    const size_t end = url.find_first_of("/?#", begin);
    std::string authority = url.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (const size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        return close == std::string::npos ? "" : authority.substr(1, close - 1);
    }
    if (const size_t colon = authority.find(':'); colon != std::string::npos) authority.erase(colon);
    return authority;
}
