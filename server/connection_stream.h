// One accepted client connection as the web server library reads and writes
// it, plain or TLS, on a non-blocking socket. Every read of a request ends at
// that request's deadline and byte budget, so a client that trickles its
// request holds its connection no longer than the deadline allows. Writes
// are gathered until flush().
#pragma once

#include <httplib.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <chrono>
#include <string>

class ConnectionStream : public httplib::Stream {
public:
    using Clock = std::chrono::steady_clock;

    // Works on `fd`, which the caller closes after the stream is gone; with
    // `tls_context` the connection speaks TLS.
    ConnectionStream(int fd, SSL_CTX* tls_context, std::string peer_ip, int peer_port,
                     std::chrono::milliseconds write_timeout);
    ~ConnectionStream() override;
    ConnectionStream(const ConnectionStream&) = delete;
    ConnectionStream& operator=(const ConnectionStream&) = delete;

    // Completes the TLS handshake by the deadline (nothing to do for plain).
    bool handshake(Clock::time_point deadline);
    // Reads of the next request end at `deadline` and after `max_bytes`.
    void start_request(Clock::time_point deadline, size_t max_bytes);
    // Waits until request bytes are there (true) or `until` passes, the peer
    // closes or the connection is being shut down (false).
    bool wait_for_request(Clock::time_point until);
    // A read ran into the deadline or the byte budget.
    bool overran() const { return overran_; }
    // Sends what writes have gathered; false when the peer would not take it
    // within the write time-out.
    bool flush();

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return fd_; }

private:
    // What one non-blocking read or write attempt did.
    enum class Io { Done, WantRead, WantWrite, Closed, Failed };
    Io receive_some(size_t& got);
    Io send_some(const char* ptr, size_t size, size_t& sent);
    bool wait(short events, Clock::time_point until) const;
    // Refills the empty buffer, waiting until `until` at most.
    bool fill(Clock::time_point until);

    int fd_;
    SSL* ssl_ = nullptr;
    bool tls_failed_ = false;
    bool handshake_done_ = false;
    std::string peer_ip_;
    int peer_port_;
    std::chrono::milliseconds write_timeout_;
    Clock::time_point deadline_;
    size_t budget_ = 0;
    bool overran_ = false;
    char buffer_[4096];
    size_t buffer_start_ = 0, buffer_end_ = 0;
    // Writes are gathered and sent together (on flush, before any wait for
    // the peer, or when this grows large), so an answer's head and body
    // leave in one packet.
    std::string out_;
    bool write_failed_ = false;
};
