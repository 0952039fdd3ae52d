/*
 * Runs a server on the calling thread while a second thread sits in sigwait and stops it when a
 * blocked signal arrives.
 */
#include "serve_until_signal.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <thread>

sigset_t block_stop_signals() {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Threads inherit this mask, so a thread started earlier could still be ended by the signal.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return stop_signals;
}

int serve_until_signal(LobbyHttpServer& server, const sigset_t& stop_signals, const std::string& host, int port,
                       bool tls, const std::string& before, const std::string& after) {
    std::atomic<bool> signalled{false};
    std::thread signal_waiter([&server, &signalled, stop_signals] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        signalled = true;
        server.stop();
    });
    // An IPv6 address needs brackets to set its colons apart from the port: ::1 with 8080 prints
    // as [::1]:8080.
    const bool ipv6 = host.find(':') != std::string::npos;
    std::printf("%s%s://%s%s%s:%d%s\n", before.c_str(), tls ? "https" : "http", ipv6 ? "[" : "", host.c_str(),
                ipv6 ? "]" : "", port, after.c_str());
    // Output to a pipe is buffered, and a reader waiting for the address would otherwise see
    // nothing.
    std::fflush(stdout);

    const bool clean = server.serve();
    // A failed serve() leaves the waiter waiting: wake it with a signal of its own.
    if (!signalled) pthread_kill(signal_waiter.native_handle(), SIGTERM);
    signal_waiter.join();
    return clean ? 0 : 1;
}
