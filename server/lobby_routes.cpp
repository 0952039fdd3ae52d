/*
 * Connects the web server to LobbyService and gives every answer its JSON form. A request first
 * passes the pre-routing handler, which starts its clock and charges its address; then the /lobby
 * handler passes method, query and body to the service, and send() writes the reply. Errors and
 * exceptions are turned into the same form by their own hooks, and the logger finally reads the
 * clock. The clock is a thread-local, which works because a connection's requests are handled on
 * one thread.
 */
#include "lobby_routes.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <optional>
#include <string>

#include "lobby_http_server.h"
#include "lobby_store.h"

namespace {

// Only the action name goes into the log, and only when it looks like one.
std::string loggable_action(const httplib::Request& req) {
    // A missing parameter reads as an empty string, so it is logged as "-", as is an overlong one.
    std::string a = req.get_param_value("action");
    if (a.empty() || a.size() > 32) return "-";
    for (char c : a) {
        // Keeps spaces and line breaks out of the log, so one request stays one line: "get_dust"
        // passes, "Get dust" becomes "?".
        if (!((c >= 'a' && c <= 'z') || c == '_')) return "?";
    }
    return a;
}

// Set by the pre-routing handler, read and cleared by the logger. It is empty for a request
// refused before routing, such as an unparsable one, which is then logged with 0.0 ms.
thread_local std::optional<std::chrono::steady_clock::time_point> request_started;

void send(httplib::Response& res, const LobbyReply& reply) {
    res.status = reply.status;
    if (reply.status == 503) res.set_header("Retry-After", "1");
    res.set_content(reply.body.dump(-1, ' ', true), "application/json");
}

}  // namespace

// Uses gmtime_r with its own tm, because connection threads call this at the same time. The text
// takes 20 characters and a terminator.
std::string utc_now_text() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

void install_lobby_routes(httplib::Server& routes, LobbyService& service, AddressLimiter& addresses,
                          size_t max_body) {
    // Lets the library refuse an oversized body itself; the POST handler also counts the bytes it
    // receives.
    routes.set_payload_max_length(max_body);

    auto endpoint = [&service](const httplib::Request& req, httplib::Response& res) {
        send(res, service.handle(req.method, req.params, req.body, address_key(req.remote_addr)));
    };
    routes.Get("/lobby", endpoint);
    // Bodies are read raw, whatever their content type claims, so a form body
    // never adds keys to the query.
    routes.Post("/lobby", [&service, max_body](const httplib::Request& req, httplib::Response& res,
                                               const httplib::ContentReader& reader) {
        std::string body;
        bool too_large = false;
        bool complete = reader([&body, &too_large, max_body](const char* data, size_t len) {
            // Checked before appending, so `body` never grows past max_body; exactly max_body
            // bytes are still accepted. Returning false stops the reader.
            if (body.size() + len > max_body) {
                too_large = true;
                return false;
            }
            body.append(data, len);
            return true;
        });
        if (!complete) {
            // The library may have found the body too large before the callback did. Anything else
            // that stops the reading counts as an incomplete request.
            too_large = too_large || res.status == 413;
            LobbyHttpServer::close_after_answer(res);  // the rest of the body is still unread
            send(res, too_large ? lobby_error(413, "Request too large") : lobby_error(400, "Incomplete request"));
            return;
        }
        send(res, service.handle(req.method, req.params, body, address_key(req.remote_addr)));
    });

    // Every request counts against its address before anything else is done.
    routes.set_pre_routing_handler([&addresses](const httplib::Request& req, httplib::Response& res) {
        request_started = std::chrono::steady_clock::now();
        const std::string client = address_key(req.remote_addr);
        // Unhandled lets routing carry on to the endpoint, while Handled below ends the request
        // with the 429 answer.
        if (addresses.allow_request(client)) return httplib::Server::HandlerResponse::Unhandled;
        res.set_header("Retry-After", std::to_string(addresses.seconds_until_request(client)));
        // A body, if any, is left unread.
        LobbyHttpServer::close_after_answer(res);
        send(res, lobby_error(429, "Too many requests"));
        return httplib::Server::HandlerResponse::Handled;
    });
    // Every refusal the web server makes itself (unknown path, body too large,
    // unparsable request) still answers in the endpoint's JSON form.
    routes.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // The library calls this for every error status, including the 429 above and refusals from
        // the service. Those already have a body, which must not be replaced.
        if (!res.body.empty()) return;  // the endpoint's own refusal
        const char* text = "Bad request";
        if (res.status == 404) text = "Not found";
        if (res.status == 405) text = "Method not allowed";
        if (res.status == 413) text = "Request too large";
        if (res.status == 414) text = "Request too large";
        if (res.status >= 500) text = "Server error";
        send(res, lobby_error(res.status, text));
    });
    // Exception texts go to the log alone; the client gets a fixed message. StoreUnavailable is a
    // runtime_error, so its catch must stay ahead of the std::exception one, or a passing outage
    // would be answered with 500 instead of 503.
    routes.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        try {
            if (ep) std::rethrow_exception(ep);
        } catch (const StoreUnavailable&) {
            send(res, lobby_unavailable());
            return;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[lobby] %s internal error: %s\n", utc_now_text().c_str(), e.what());
        } catch (...) {
            std::fprintf(stderr, "[lobby] %s internal error\n", utc_now_text().c_str());
        }
        send(res, lobby_error(500, "Server error"));
    });
    routes.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        double ms = 0.0;
        if (request_started) {
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *request_started)
                     .count();
            request_started.reset();
        }
        std::fprintf(stderr, "[lobby] %s %s %s %d %.1fms\n", utc_now_text().c_str(),
                     req.method == "GET" || req.method == "POST" ? req.method.c_str() : "OTHER",
                     loggable_action(req).c_str(), res.status, ms);
    });
}
