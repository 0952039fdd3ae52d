// The end of a small service's main(): the stop signals are taken by one
// waiting thread, the address served is printed as the first line on
// standard output, and the server serves until SIGINT or SIGTERM.
#pragma once

#include <signal.h>

#include <functional>
#include <string>

// Blocks SIGINT and SIGTERM in this thread and every thread started after it
// (so only the waiting thread takes them), and ignores SIGPIPE. Call first in main().
sigset_t block_stop_signals();

// Prints `first_line`, then runs `serve` until it
// returns or a stop signal makes the waiting thread call `stop`. Returns the
// exit status: 0 after a clean stop, 1 otherwise.
int serve_until_signal(const std::function<bool()>& serve, const std::function<void()>& stop,
                       const sigset_t& stop_signals, const std::string& first_line);

// For a web server (serve() and stop()): prints `before` +
// "<http|https>://<host>:<port>" + `after` as the first line.
template <class WebServer>
int serve_until_signal(WebServer& server, const sigset_t& stop_signals, const std::string& host, int port, bool tls,
                       const std::string& before = "", const std::string& after = "") {
    const bool ipv6 = host.find(':') != std::string::npos;
    const std::string line = before + (tls ? "https" : "http") + "://" + (ipv6 ? "[" : "") + host +
                             (ipv6 ? "]" : "") + ":" + std::to_string(port) + after;
    return serve_until_signal([&server] { return server.serve(); }, [&server] { server.stop(); }, stop_signals,
                              line);
}
