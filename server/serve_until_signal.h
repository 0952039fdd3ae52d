// The end of a small service's main(): the stop signals are taken by one
// waiting thread, the base URL is printed as the first line on standard
// output, and the server serves until SIGINT or SIGTERM.
#pragma once

#include <signal.h>

#include <string>

#include "lobby_http_server.h"

// Blocks SIGINT and SIGTERM in this thread and every thread started after it
// (so only the waiting thread takes them), and ignores SIGPIPE. Call first in main().
sigset_t block_stop_signals();

// Prints `before` + "<http|https>://<host>:<port>" + `after` as one line and
// serves until a stop signal or a failure. Returns the exit status: 0 after a
// clean stop, 1 otherwise.
int serve_until_signal(LobbyHttpServer& server, const sigset_t& stop_signals, const std::string& host, int port,
                       bool tls, const std::string& before = "", const std::string& after = "");
