// A small private network for UPnP tests, made of Linux network namespaces:
// a LAN with the host, a router running a real miniupnpd, a WAN side, and a
// loopback-only namespace. Nothing is created in the machine's own network,
// so no packet of a test leaves these namespaces. Needs root.
//
//   [lan] 10.77.0.2 == 10.77.0.1 [gw: miniupnpd] 10.78.0.1 == 10.78.0.2 [wan]
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

class NetLab {
public:
    static constexpr const char* LAN_IP = "10.77.0.2";
    static constexpr const char* GW_LAN_IP = "10.77.0.1";
    static constexpr const char* GW_WAN_IP = "10.78.0.1";
    // The router's declared public address: only a string in its settings.
    static constexpr const char* EXT_IP = "1.2.3.4";

    // Why namespaces cannot be made here, or "" when they can.
    static std::string unavailable_reason();
    // Why a router cannot be run here (also needs miniupnpd and nft), or "".
    static std::string router_unavailable_reason();

    // Creates the namespaces (names unique to this process and lab).
    NetLab();
    // Stops the router and removes every namespace.
    ~NetLab();
    NetLab(const NetLab&) = delete;
    NetLab& operator=(const NetLab&) = delete;

    // False (with `error`) when something could not be set up.
    bool ok(std::string& error) const;
    // Starts miniupnpd in the gateway namespace and waits until it answers.
    bool start_router(std::string& error);

    // Runs `fn` on a thread inside namespace `ns`; threads it starts stay
    // there. False when the namespace could not be entered (fn did not run).
    static bool run_in(const std::string& ns, const std::function<void()>& fn);
    // Runs `fn` in a child process inside namespace `ns` and returns its
    // answer; the child then ends at once, as a crashed program would,
    // without cleaning anything up. "<...>" when the child gave no answer.
    static std::string answer_from_child(const std::string& ns, const std::function<std::string()>& fn,
                                         double timeout_s = 20.0);
    // The router's port-forwarding rules (nft listing).
    std::string forwarding_rules() const;
    // Asks the router (from the LAN) about its TCP mapping of `port`: false
    // with `error` when it could not be asked; `lease` is the seconds left,
    // absent when there is no such mapping.
    bool mapping_lease(int port, std::optional<int>& lease, std::string& error) const;
    // The router answers discovery but refuses connections to its control port.
    bool refuse_router_control(std::string& error);
    // Freezes and thaws the router process: a router that stops answering.
    bool pause_router();
    bool resume_router();

    std::string lan, gw, wan, none;

private:
    bool sh(const std::string& cmd);
    std::string dir_;
    std::string setup_error_;
    pid_t router_pid_ = -1;
};
