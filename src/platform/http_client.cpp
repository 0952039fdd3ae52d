/*
 * Performs one blocking HTTP(S) request with libcurl and collects the answer in memory.
 * http_request() wraps perform(), which sets up a fresh curl handle, runs it and turns the outcome
 * into an HttpResponse; exceptions become an error text there, so none reach the calling thread.
 * While the transfer runs, curl calls back into write_body() for the data and, when an extra CA
 * file is configured, into add_extra_cas() for the TLS context. Both receive pointers to locals of
 * perform(), which must stay alive until curl_easy_perform() returns.
 */
#include "platform/http_client.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/settings.h"

namespace {

// Requests may start on several threads at once; call_once makes the later ones wait until curl's
// global setup has finished.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct BodySink {
    std::string* body;
    size_t limit;
    bool overflow = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    size_t n = size * count;
    // Tested before appending, so the body never grows past the limit. With a limit of 100 and 90
    // bytes held, a chunk of 10 still fits, while one of 11 stops the transfer.
    if (sink->body->size() + n > sink->limit) {
        sink->overflow = true;
        return 0;  // makes curl stop with a write error
    }
    sink->body->append(data, n);
    return n;
}

// Adds the certificates of the extra CA file to the trust store curl has
// already filled with the system certificates. Verification stays on; a file
// that cannot be read simply adds nothing.
CURLcode add_extra_cas(CURL*, void* ssl_ctx, void* user) {
    const auto* path = static_cast<const std::string*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    if (!store || !path || path->empty()) return CURLE_OK;
    BIO* bio = BIO_new_file(path->c_str(), "r");
    if (!bio) return CURLE_OK;
    // Stops at the first read that yields no certificate, be it the end of the file or a damaged
    // block; certificates added before that stay in the store.
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, cert);  // a duplicate is harmless
        // The store holds its own reference, so ours has to be released for each certificate.
        X509_free(cert);
    }
    BIO_free(bio);
    return CURLE_OK;
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

HttpResponse perform(const HttpRequest& request) {
    HttpResponse out;
    init_curl_once();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        out.error = "could not start a request";
        return out;
    }
    CURL* c = curl.get();
    char errbuf[CURL_ERROR_SIZE] = {0};
    const std::string ca_file = settings::ca_file();
    BodySink sink{&out.body, request.max_response_bytes};

    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for its timeouts, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, request.timeout_ms);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, request.timeout_ms);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file.empty()) {
        curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, add_extra_cas);
        curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &ca_file);
    }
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
        // A failed append leaves the old list untouched and no smart pointer owns it yet, so it is
        // freed by hand.
        if (!grown) {
            curl_slist_free_all(list);
            out.error = "out of memory";
            return out;
        }
        list = grown;
    }
    std::unique_ptr<curl_slist, SlistDeleter> headers(list);
    if (request.method == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // curl keeps only the pointer, so request.body must not change during the transfer. The
        // size is passed separately, which lets the body contain zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        out.body.clear();
        // An overflow reaches curl as a plain write error, so the flag is checked first to report
        // the real cause.
        if (sink.overflow) {
            out.error = "answer too large";
        } else {
            out.error = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
        }
        return out;
    }
    // A 404 or 500 also ends up here and counts as received; HttpResponse::ok() is what tests for
    // 2xx.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
    out.received = true;
    return out;
}

}  // namespace

HttpResponse http_request(const HttpRequest& request) {
    try {
        return perform(request);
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

std::string url_escape(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // The unsigned type keeps bytes above 127 from becoming negative table indexes. A space (0x20)
    // becomes "%20", and a two-byte UTF-8 letter such as C3 A9 becomes "%C3%A9".
    for (unsigned char ch : text) {
        bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                     ch == '-' || ch == '.' || ch == '_' || ch == '~';
        if (plain) {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}
