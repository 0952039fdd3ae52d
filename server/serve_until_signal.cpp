/*
 * Blocks the stop signals so that one thread can take them with sigwait and call stop as ordinary
 * code, outside any signal handler, while serve runs on the calling thread.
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
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    return stop_signals;
}

int serve_until_signal(const std::function<bool()>& serve, const std::function<void()>& stop,
                       const sigset_t& stop_signals, const std::string& first_line) {
    std::atomic<bool> signalled{false};
    std::thread signal_waiter([&stop, &signalled, stop_signals] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        // Set before stop, so when serve returns because of it, no second signal is sent.
        signalled = true;
        stop();
    });
    std::printf("%s\n", first_line.c_str());
    std::fflush(stdout);

    const bool clean = serve();
    // A failed serve() leaves the waiter waiting: wake it with a signal of its own.
    if (!signalled) pthread_kill(signal_waiter.native_handle(), SIGTERM);
    // The join also keeps stop and signalled, captured by reference, alive until the waiter is
    // done.
    signal_waiter.join();
    return clean ? 0 : 1;
}
