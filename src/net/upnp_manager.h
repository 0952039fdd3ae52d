// One attempt to open the host's port on the home router by UPnP and learn the
// router's public address. It runs on background threads while the host waits
// for a player; the frame loop polls its outcome.
#pragma once

#include <memory>
#include <optional>
#include <string>

class UPnPManager {
public:
    // How long the watchdog waits for the attempt before reporting a time-out.
    static constexpr double TIMEOUT = 6.0;

    // A manager with no attempt running. `timeout` is the watchdog's wait.
    explicit UPnPManager(double timeout = TIMEOUT);
    // Does not remove a mapping: that is cleanup()'s job.
    ~UPnPManager() = default;
    UPnPManager(const UPnPManager&) = delete;
    UPnPManager& operator=(const UPnPManager&) = delete;

    // Starts the attempt to map TCP `port` to `local_ip` and returns at once.
    // Only the first call starts anything.
    void setup(const std::string& local_ip, int port);
    // Removes the TCP mapping of the port, when one was made; errors are ignored.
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
