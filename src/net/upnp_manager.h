// One attempt to open the host's port on the home router by UPnP and learn the
// router's public address. It runs on background threads while the host waits
// for a player; the frame loop polls its outcome. The mapping has a lease that
// is renewed while hosting, so a crash never leaves the port open for good.
#pragma once

#include <memory>
#include <optional>
#include <string>

class UPnPManager {
public:
    // How long the watchdog waits for the attempt before reporting a time-out.
    static constexpr double TIMEOUT = 6.0;
    // Seconds the router keeps the mapping unless it is renewed; it is
    // renewed every half lease while hosting.
    static constexpr int LEASE_SECONDS = 3600;

    // A manager with no attempt running. `timeout` is the watchdog's wait.
    explicit UPnPManager(double timeout = TIMEOUT, int lease_seconds = LEASE_SECONDS);
    // Calls cleanup(): a manager that goes leaves no mapping behind.
    ~UPnPManager();
    UPnPManager(const UPnPManager&) = delete;
    UPnPManager& operator=(const UPnPManager&) = delete;

    // Starts the attempt to map TCP `port` to `local_ip` and returns at once.
    // Only the first call starts anything. "UPnP unavailable" when this
    // process cannot use UPnP at all (no UPnP client built in, or no socket to
    // be had for discovery).
    void setup(const std::string& local_ip, int port);
    // Stops the renewals and removes the TCP mapping of the port, when one was
    // made, on a background thread; returns at once and errors are ignored.
    // A mapping the router grants after this call is removed as soon as it arrives.
    void cleanup();

    // The router's public address; absent until the mapping is in place.
    std::optional<std::string> external_ip() const;
    std::optional<std::string> public_ip() const { return external_ip(); }
    // The outcome text ("Getting Join Code..." while attempting).
    std::string get_status() const;
    // Seconds since setup(), 0 before it.
    double elapsed() const;
    // The attempt has an outcome (a later one may still replace a time-out).
    bool done() const;
    // The mapping is in place and the public address is known.
    bool success() const;

    struct Attempt;

private:
    std::shared_ptr<Attempt> a_;
};
