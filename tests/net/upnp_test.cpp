// The UPnP attempt: outcomes with no router at all, with a LAN but no UPnP,
// with no socket to be had, and against a real miniupnpd gateway in private
// network namespaces: the mapping, its lease and renewals, a router that
// fails or stops answering, and a host that crashes.
#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "net/join_code.h"
#include "net/upnp_manager.h"
#include "net_lab.h"
#include "net_test_util.h"

namespace {

// From now on, this thread and the threads it starts get EACCES from socket().
bool forbid_sockets() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

const char* const NO_ROUTER = "No UPnP router found (LAN only)";
const char* const TIMED_OUT = "UPnP timed out (LAN only)";
const char* const ONLINE = "Online! Share your Join Code";
const char* const FAILED = "UPnP failed (LAN only)";
const char* const UNAVAILABLE = "UPnP unavailable (LAN only)";

std::string mapping_rule(int port) {
    return "dport " + std::to_string(port) + " dnat ip to " + NetLab::LAN_IP + ":" + std::to_string(port);
}

// Whatever talks to the router is also stopped and dropped inside the lab,
// so that no request of a test ever goes out on the machine's own network.
template <class T>
struct DropInside {
    std::string ns;
    void operator()(T* p) const {
        if (!NetLab::run_in(ns, [p] { delete p; })) ADD_FAILURE() << "could not enter " << ns;
    }
};
using LabHost = std::unique_ptr<GameServer, DropInside<GameServer>>;
using LabUpnp = std::unique_ptr<UPnPManager, DropInside<UPnPManager>>;

// A host peer in the lab's namespace `ns`, with UPnP on the real port.
LabHost host_in(const std::string& ns) {
    LabHost host(nullptr, DropInside<GameServer>{ns});
    EXPECT_TRUE(NetLab::run_in(ns, [&] {
        host.reset(new GameServer());  // NET_PORT is free: the namespace has its own ports
        EXPECT_TRUE(host->start()) << host->status();
    }));
    return host;
}

// A UPnP attempt started inside namespace `ns`.
LabUpnp upnp_in(const std::string& ns, double timeout, const std::string& local_ip,
                int lease_seconds = UPnPManager::LEASE_SECONDS) {
    LabUpnp m(new UPnPManager(timeout, lease_seconds), DropInside<UPnPManager>{ns});
    EXPECT_TRUE(NetLab::run_in(ns, [&] { m->setup(local_ip, NET_PORT); }));
    return m;
}

void cleanup_in(const std::string& ns, UPnPManager& m) {
    EXPECT_TRUE(NetLab::run_in(ns, [&] { m.cleanup(); }));
}

void stop_in(const std::string& ns, GameServer& host) {
    EXPECT_TRUE(NetLab::run_in(ns, [&] { host.stop(); }));
}

TEST(UPnP, NothingHappensBeforeSetup) {
    UPnPManager m;
    EXPECT_EQ(UPnPManager::TIMEOUT, 6.0);
    EXPECT_EQ(m.get_status(), "Getting Join Code...");
    EXPECT_FALSE(m.done());
    EXPECT_FALSE(m.success());
    EXPECT_FALSE(m.public_ip());
    EXPECT_EQ(m.elapsed(), 0.0);
    m.cleanup();  // nothing to remove
    EXPECT_EQ(m.get_status(), "Getting Join Code...");
}

class UPnPLab : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why = NetLab::unavailable_reason();
        // Discovery must never multicast on the machine's own network, so
        // without private namespaces these tests do not run.
        if (!why.empty()) GTEST_SKIP() << "no private network for UPnP tests: " << why;
        lab = std::make_unique<NetLab>();
        std::string err;
        ASSERT_TRUE(lab->ok(err)) << err;
    }
    void start_router() {
        std::string why = NetLab::router_unavailable_reason();
        if (!why.empty()) GTEST_SKIP() << "no test gateway: " << why;
        std::string err;
        ASSERT_TRUE(lab->start_router(err)) << err;
    }
    std::unique_ptr<NetLab> lab;
};

TEST_F(UPnPLab, NoNetworkAtAllEndsWithinTheTimeOutOnTheLanCode) {
    auto host = host_in(lab->none);
    ASSERT_TRUE(host);
    EXPECT_FALSE(host->upnp().done());
    EXPECT_EQ(host->upnp().get_status(), "Getting Join Code...");
    ASSERT_TRUE(wait_until([&] { return host->upnp().done(); }, 7.0));
    const double took = host->upnp().elapsed();
    EXPECT_LE(took, UPnPManager::TIMEOUT + 0.5);
    const std::string status = host->upnp().get_status();
    EXPECT_TRUE(status == NO_ROUTER || status == TIMED_OUT) << status;
    EXPECT_FALSE(host->upnp().success());
    EXPECT_FALSE(host->upnp().public_ip());
    // Without a route the local address falls back to loopback.
    EXPECT_EQ(host->ip(), "127.0.0.1");
    EXPECT_EQ(ip_to_code(host->display_ip()), "Z8KFLT");
    stop_in(lab->none, *host);
}

TEST_F(UPnPLab, LanWithoutUpnpShowsTheLanCode) {
    auto host = host_in(lab->lan);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->ip(), NetLab::LAN_IP);
    ASSERT_TRUE(wait_until([&] { return host->upnp().done(); }, 7.0));
    EXPECT_LE(host->upnp().elapsed(), UPnPManager::TIMEOUT + 0.5);
    const std::string status = host->upnp().get_status();
    EXPECT_TRUE(status == NO_ROUTER || status == TIMED_OUT) << status;
    EXPECT_FALSE(host->upnp().success());
    EXPECT_EQ(host->display_ip(), NetLab::LAN_IP);
    EXPECT_EQ(ip_to_code(host->display_ip()), ip_to_code("10.77.0.2"));
    stop_in(lab->lan, *host);
}

TEST_F(UPnPLab, RealGatewayMapsThePortAndStopRemovesIt) {
    start_router();
    if (IsSkipped() || HasFatalFailure()) return;
    auto host = host_in(lab->lan);
    ASSERT_TRUE(host);
    ASSERT_TRUE(wait_until([&] { return host->upnp().success(); }, 7.0)) << host->upnp().get_status();
    EXPECT_TRUE(host->upnp().done());
    EXPECT_EQ(host->upnp().get_status(), ONLINE);
    ASSERT_TRUE(host->upnp().public_ip());
    EXPECT_EQ(*host->upnp().public_ip(), NetLab::EXT_IP);
    EXPECT_EQ(host->display_ip(), NetLab::EXT_IP);
    EXPECT_EQ(host->ip(), NetLab::LAN_IP);
    EXPECT_NE(lab->forwarding_rules().find(mapping_rule(NET_PORT)), std::string::npos) << lab->forwarding_rules();

    // The mapping really carries a guest from the WAN side to the host.
    std::unique_ptr<GameClient> guest;
    ASSERT_TRUE(NetLab::run_in(lab->wan, [&] {
        guest = std::make_unique<GameClient>();
        EXPECT_TRUE(guest->connect(NetLab::GW_WAN_IP)) << guest->status();
        guest->send_data({{"type", "party_join"}, {"name", "Far away"}});
    }));
    EXPECT_TRUE(wait_until([&] { return host->connected(); }));
    guest->send_data({{"type", "ready"}});
    EXPECT_TRUE(wait_until([&] { return host->client_ready(); }));

    stop_in(lab->lan, *host);
    EXPECT_TRUE(wait_until([&] { return lab->forwarding_rules().find("dnat") == std::string::npos; }, 3.0))
        << lab->forwarding_rules();
    guest->stop();
}

TEST_F(UPnPLab, RouterRefusingTheMappingIsReported) {
    start_router();
    if (IsSkipped() || HasFatalFailure()) return;
    // The router only maps ports to the machine that asks (secure mode).
    auto m = upnp_in(lab->lan, UPnPManager::TIMEOUT, "10.77.0.9");
    ASSERT_TRUE(wait_until([&] { return m->done(); }, 7.0));
    EXPECT_EQ(m->get_status(), "Router blocked port (LAN only)");
    EXPECT_FALSE(m->success());
    EXPECT_FALSE(m->public_ip());
    cleanup_in(lab->lan, *m);
}

TEST_F(UPnPLab, LateAnswerStillUpgradesATimedOutAttempt) {
    start_router();
    if (IsSkipped() || HasFatalFailure()) return;
    // Discovery alone takes about a second, far longer than this watchdog waits.
    auto m = upnp_in(lab->lan, 0.05, NetLab::LAN_IP);
    ASSERT_TRUE(wait_until([&] { return m->done(); }, 2.0));
    EXPECT_EQ(m->get_status(), TIMED_OUT);
    EXPECT_FALSE(m->success());
    EXPECT_FALSE(m->public_ip());

    ASSERT_TRUE(wait_until([&] { return m->success(); }, 7.0)) << m->get_status();
    EXPECT_EQ(m->get_status(), ONLINE);
    ASSERT_TRUE(m->public_ip());
    EXPECT_EQ(*m->public_ip(), NetLab::EXT_IP);
    EXPECT_NE(lab->forwarding_rules().find(mapping_rule(NET_PORT)), std::string::npos);
    cleanup_in(lab->lan, *m);
    EXPECT_TRUE(wait_until([&] { return lab->forwarding_rules().find("dnat") == std::string::npos; }, 3.0));
}

TEST_F(UPnPLab, MappingGrantedAfterCleanupIsRemovedAtOnce) {
    start_router();
    if (IsSkipped() || HasFatalFailure()) return;
    auto m = upnp_in(lab->lan, UPnPManager::TIMEOUT, NetLab::LAN_IP);
    cleanup_in(lab->lan, *m);  // the host gave up before the router answered
    ASSERT_TRUE(wait_until([&] { return m->done() && m->get_status() != TIMED_OUT; }, 7.0)) << m->get_status();
    EXPECT_TRUE(wait_until([&] { return lab->forwarding_rules().find("dnat") == std::string::npos; }, 3.0))
        << lab->forwarding_rules();
}

TEST_F(UPnPLab, RouterThatAnswersDiscoveryButNotControlIsAFailure) {
    start_router();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string err;
    ASSERT_TRUE(lab->refuse_router_control(err)) << err;
    auto host = host_in(lab->lan);
    ASSERT_TRUE(host);
    ASSERT_TRUE(wait_until([&] { return host->upnp().done(); }, 7.0));
    EXPECT_EQ(host->upnp().get_status(), FAILED);
    EXPECT_FALSE(host->upnp().success());
    EXPECT_FALSE(host->upnp().public_ip());
    EXPECT_EQ(host->display_ip(), NetLab::LAN_IP);
    // Hosting on the LAN goes on.
    EXPECT_TRUE(host->running());
    stop_in(lab->lan, *host);
}

TEST_F(UPnPLab, NoSocketToBeHadIsUnavailable) {
    // A process that may not open sockets (a sandbox) cannot run discovery at
    // all. Done in a child process (in the loopback-only namespace), so that
    // the ban touches nothing else.
    const std::string answer = NetLab::answer_from_child(lab->none, [] {
        if (!forbid_sockets()) return std::string("<the ban could not be set>");
        if (::socket(AF_INET, SOCK_DGRAM, 0) >= 0) return std::string("<sockets still work>");
        UPnPManager m;
        m.setup("10.77.0.2", NET_PORT);
        if (!wait_until([&] { return m.done(); }, 7.0)) return std::string("<no outcome>");
        return m.get_status() + (m.success() ? " +success" : "") + (m.public_ip() ? " +ip" : "") + " after " +
               std::to_string(m.elapsed());
    });
    EXPECT_EQ(answer.rfind(std::string(UNAVAILABLE) + " after ", 0), 0u) << answer;
    // Known at once: nothing was waited for.
    const double after = std::atof(answer.substr(answer.rfind(' ') + 1).c_str());
    EXPECT_LT(after, 1.0) << answer;
}

TEST_F(UPnPLab, MappingHasAFiniteLease) {
    start_router();
    if (IsSkipped() || HasFatalFailure()) return;
    auto host = host_in(lab->lan);
    ASSERT_TRUE(host);
    ASSERT_TRUE(wait_until([&] { return host->upnp().success(); }, 7.0)) << host->upnp().get_status();
    std::optional<int> lease;
    std::string err;
    ASSERT_TRUE(lab->mapping_lease(NET_PORT, lease, err)) << err;
    ASSERT_TRUE(lease) << "no mapping";
    // A mapping without a lease is reported as a week or as 0 (for ever).
    EXPECT_GT(*lease, 0);
    EXPECT_LE(*lease, UPnPManager::LEASE_SECONDS);
    EXPECT_EQ(UPnPManager::LEASE_SECONDS, 3600);
    stop_in(lab->lan, *host);
    EXPECT_TRUE(wait_until([&] {
        std::optional<int> l;
        std::string e;
        return lab->mapping_lease(NET_PORT, l, e) && !l;
    }, 3.0));
}

TEST_F(UPnPLab, CrashedHostsMappingRunsOutWithItsLease) {
    start_router();
    if (IsSkipped() || HasFatalFailure()) return;
    // A host that maps the port with a 3-second lease and dies without a word
    // (the manager is never destroyed, so nothing removes the mapping).
    const std::string answer = NetLab::answer_from_child(lab->lan, [] {
        auto* m = new UPnPManager(UPnPManager::TIMEOUT, 3);
        m->setup(NetLab::LAN_IP, NET_PORT);
        wait_until([&] { return m->success(); }, 7.0);
        return m->get_status();
    });
    ASSERT_EQ(answer, ONLINE);
    std::optional<int> lease;
    std::string err;
    ASSERT_TRUE(lab->mapping_lease(NET_PORT, lease, err)) << err;
    ASSERT_TRUE(lease) << "the mapping was never made";
    EXPECT_LE(*lease, 3);
    EXPECT_TRUE(wait_until([&] { return lab->forwarding_rules().find("dnat") == std::string::npos; }, 12.0))
        << "the dead host's mapping stayed: " << lab->forwarding_rules();
}

TEST_F(UPnPLab, LeaseIsRenewedWhileHosting) {
    start_router();
    if (IsSkipped() || HasFatalFailure()) return;
    auto m = upnp_in(lab->lan, UPnPManager::TIMEOUT, NetLab::LAN_IP, 2);
    ASSERT_TRUE(wait_until([&] { return m->success(); }, 7.0)) << m->get_status();
    // Well past the lease, and past the time the router drops an unrenewed one.
    for (int i = 0; i < 6; ++i) {
        sleep_s(1.0);
        std::optional<int> lease;
        std::string err;
        ASSERT_TRUE(lab->mapping_lease(NET_PORT, lease, err)) << err;
        ASSERT_TRUE(lease) << "the mapping ran out after " << i + 1 << " s";
        EXPECT_LE(*lease, 2);
    }
    EXPECT_NE(lab->forwarding_rules().find(mapping_rule(NET_PORT)), std::string::npos);
    cleanup_in(lab->lan, *m);
    EXPECT_TRUE(wait_until([&] { return lab->forwarding_rules().find("dnat") == std::string::npos; }, 3.0));
    // No renewal brings it back.
    sleep_s(1.5);
    EXPECT_EQ(lab->forwarding_rules().find("dnat"), std::string::npos);
}

TEST_F(UPnPLab, StopNeverWaitsForTheRouter) {
    start_router();
    if (IsSkipped() || HasFatalFailure()) return;
    auto host = host_in(lab->lan);
    ASSERT_TRUE(host);
    ASSERT_TRUE(wait_until([&] { return host->upnp().success(); }, 7.0)) << host->upnp().get_status();
    ASSERT_TRUE(lab->pause_router());
    const auto t0 = std::chrono::steady_clock::now();
    stop_in(lab->lan, *host);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(took, 0.5) << "stop waited for a router that does not answer";
    EXPECT_FALSE(host->running());
    sleep_s(0.5);
    EXPECT_NE(lab->forwarding_rules().find(mapping_rule(NET_PORT)), std::string::npos);
    // Once the router answers again, the mapping goes.
    ASSERT_TRUE(lab->resume_router());
    EXPECT_TRUE(wait_until([&] { return lab->forwarding_rules().find("dnat") == std::string::npos; }, 5.0))
        << lab->forwarding_rules();
}

}  // namespace
