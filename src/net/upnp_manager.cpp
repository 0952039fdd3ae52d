#include "net/upnp_manager.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/socket_layer.h"
#include "platform/background.h"

#if __has_include(<miniupnpc/miniupnpc.h>)
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#define INKCLASH_HAVE_UPNP 1
#else
#define INKCLASH_HAVE_UPNP 0
#endif

namespace {

// Some are only used where the build has a UPnP library (not in the page).
const char* const STATUS_ATTEMPTING = "Getting Join Code...";
const char* const STATUS_UNAVAILABLE = "UPnP unavailable (LAN only)";
[[maybe_unused]] const char* const STATUS_NO_ROUTER = "No UPnP router found (LAN only)";
[[maybe_unused]] const char* const STATUS_BLOCKED = "Router blocked port (LAN only)";
[[maybe_unused]] const char* const STATUS_FAILED = "UPnP failed (LAN only)";
const char* const STATUS_TIMED_OUT = "UPnP timed out (LAN only)";
[[maybe_unused]] const char* const STATUS_ONLINE = "Online! Share your Join Code";

}  // namespace

// What removing the mapping later needs from the router. (Outside the
// anonymous namespace: the manager's Attempt, which other files know by
// name, holds one.)
struct UpnpRouterHandle {
    std::string control_url;
    std::string service_type;
};
using RouterHandle = UpnpRouterHandle;

// Shared by the manager and its two threads, so either side may go first.
struct UPnPManager::Attempt {
    double timeout = TIMEOUT;
    int lease_seconds = LEASE_SECONDS;
    mutable std::mutex lock;
    std::condition_variable outcome_changed;  // also wakes the renewals on cleanup
    std::optional<std::string> external_ip;
    std::string status = STATUS_ATTEMPTING;
    bool done = false;
    bool success = false;
    std::optional<int> port;
    std::optional<RouterHandle> router;
    std::optional<std::chrono::steady_clock::time_point> start;
    bool cleaned_up = false;

    void record(const char* text, bool ok, std::optional<std::string> ext = std::nullopt) {
        {
            std::lock_guard<std::mutex> g(lock);
            status = text;
            success = ok;
            done = true;
            if (ok) external_ip = std::move(ext);
        }
        outcome_changed.notify_all();
    }
};

namespace {

#if INKCLASH_HAVE_UPNP
void remove_mapping(const RouterHandle& h, int port) {
    const std::string p = std::to_string(port);
    UPNP_DeletePortMapping(h.control_url.c_str(), h.service_type.c_str(), p.c_str(), "TCP", nullptr);
}

int add_mapping(const RouterHandle& h, const std::string& local_ip, int port, int lease_seconds) {
    const std::string p = std::to_string(port);
    const std::string lease = std::to_string(lease_seconds);
    return UPNP_AddPortMapping(h.control_url.c_str(), h.service_type.c_str(), p.c_str(), p.c_str(), local_ip.c_str(),
                               "Inkclash", "TCP", nullptr, lease.c_str());
}

// Re-adds the mapping every half lease until cleanup(), so the router keeps it
// while the host runs and drops it within a lease after a crash.
void keep_renewing(const std::shared_ptr<UPnPManager::Attempt>& a, const RouterHandle& h, const std::string& local_ip,
                   int port) {
    const auto every = std::chrono::duration<double>(std::max(1.0, a->lease_seconds / 2.0));
    for (;;) {
        {
            std::unique_lock<std::mutex> lk(a->lock);
            if (a->outcome_changed.wait_for(lk, every, [&] { return a->cleaned_up; })) return;
        }
        // A failed renewal is tried again next time; the lease leaves room for it.
        int r = add_mapping(h, local_ip, port, a->lease_seconds);
        bool stopped;
        {
            std::lock_guard<std::mutex> g(a->lock);
            stopped = a->cleaned_up;
        }
        // cleanup() came while the router was answering: its removal may have
        // gone first, so remove once more.
        if (stopped) {
            if (r == UPNPCOMMAND_SUCCESS) remove_mapping(h, port);
            return;
        }
    }
}
#endif

void run_attempt(const std::shared_ptr<UPnPManager::Attempt>& a, const std::string& local_ip, int port) {
#if !INKCLASH_HAVE_UPNP
    (void)local_ip;
    (void)port;
    a->record(STATUS_UNAVAILABLE, false);
#else
    if (!udp_socket_available()) {
        a->record(STATUS_UNAVAILABLE, false);
        return;
    }
    int err = 0;
    // 200 ms per search round; any local port, IPv4 only, TTL 2.
    UPNPDev* devices = upnpDiscover(200, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &err);
    if (!devices) {
        a->record(STATUS_NO_ROUTER, false);
        return;
    }
    UPNPUrls urls{};
    IGDdatas data{};
    char lan_addr[64] = "";
#if MINIUPNPC_API_VERSION >= 18
    char wan_addr[64] = "";
    int igd = UPNP_GetValidIGD(devices, &urls, &data, lan_addr, sizeof lan_addr, wan_addr, sizeof wan_addr);
#else
    int igd = UPNP_GetValidIGD(devices, &urls, &data, lan_addr, sizeof lan_addr);
#endif
    freeUPNPDevlist(devices);
    if (igd == 0 || !urls.controlURL) {
        if (igd != 0) FreeUPNPUrls(&urls);
        a->record(STATUS_FAILED, false);
        return;
    }
    RouterHandle handle{urls.controlURL, data.first.servicetype};
    FreeUPNPUrls(&urls);

    char external[40] = "";
    if (UPNP_GetExternalIPAddress(handle.control_url.c_str(), handle.service_type.c_str(), external) != UPNPCOMMAND_SUCCESS) {
        a->record(STATUS_FAILED, false);
        return;
    }
    const std::string p = std::to_string(port);
    // A mapping left over from an earlier run would make the add fail.
    UPNP_DeletePortMapping(handle.control_url.c_str(), handle.service_type.c_str(), p.c_str(), "TCP", nullptr);
    int r = add_mapping(handle, local_ip, port, a->lease_seconds);
    bool remove_now = false;
    {
        std::lock_guard<std::mutex> g(a->lock);
        a->router = handle;
        // The host stopped while the router was still answering: nothing may stay open.
        remove_now = a->cleaned_up && r == UPNPCOMMAND_SUCCESS;
    }
    if (r == UPNPCOMMAND_SUCCESS) {
        a->record(STATUS_ONLINE, true, std::string(external));
    } else if (r > 0) {
        // A positive code is the router's own UPnP error answer (e.g. 718 conflict).
        a->record(STATUS_BLOCKED, false);
    } else {
        a->record(STATUS_FAILED, false);
    }
    if (remove_now) {
        remove_mapping(handle, port);
        return;
    }
    if (r == UPNPCOMMAND_SUCCESS) keep_renewing(a, handle, local_ip, port);
#endif
}

}  // namespace

UPnPManager::UPnPManager(double timeout, int lease_seconds) : a_(std::make_shared<Attempt>()) {
    a_->timeout = timeout;
    a_->lease_seconds = std::max(1, lease_seconds);
}

UPnPManager::~UPnPManager() { cleanup(); }

void UPnPManager::setup(const std::string& local_ip, int port) {
    {
        std::lock_guard<std::mutex> g(a_->lock);
        if (a_->start) return;
        a_->port = port;
        a_->start = std::chrono::steady_clock::now();
    }
    auto a = a_;
    start_background_task("upnp_watchdog", [a, local_ip, port] {
        start_background_task("upnp_worker", [a, local_ip, port] { run_attempt(a, local_ip, port); });
        std::unique_lock<std::mutex> lk(a->lock);
        a->outcome_changed.wait_for(lk, std::chrono::duration<double>(a->timeout), [&] { return a->done; });
        // The worker is not cancelled: an outcome it records later replaces this one.
        if (!a->done) {
            a->status = STATUS_TIMED_OUT;
            a->done = true;
        }
    });
}

void UPnPManager::cleanup() {
    std::optional<RouterHandle> router;
    std::optional<int> port;
    {
        std::lock_guard<std::mutex> g(a_->lock);
        a_->cleaned_up = true;
        router = std::move(a_->router);
        a_->router.reset();
        port = a_->port;
    }
    a_->outcome_changed.notify_all();  // ends the renewals
#if INKCLASH_HAVE_UPNP
    // The router may take seconds to answer (or never): the caller is the frame loop.
    if (router && port) {
        start_background_task("upnp_cleanup", [router = *router, port = *port] { remove_mapping(router, port); });
    }
#endif
}

std::optional<std::string> UPnPManager::external_ip() const {
    std::lock_guard<std::mutex> g(a_->lock);
    return a_->external_ip;
}

std::string UPnPManager::get_status() const {
    std::lock_guard<std::mutex> g(a_->lock);
    return a_->status;
}

double UPnPManager::elapsed() const {
    std::lock_guard<std::mutex> g(a_->lock);
    if (!a_->start) return 0.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - *a_->start).count();
}

bool UPnPManager::done() const {
    std::lock_guard<std::mutex> g(a_->lock);
    return a_->done;
}

bool UPnPManager::success() const {
    std::lock_guard<std::mutex> g(a_->lock);
    return a_->success;
}
