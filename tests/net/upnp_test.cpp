// The UPnP attempt: outcomes with no router at all, with a LAN but no UPnP,
// and against a real miniupnpd gateway in private network namespaces.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "net/join_code.h"
#include "net/upnp_manager.h"
#include "net_lab.h"
#include "net_test_util.h"

namespace {

const char* const NO_ROUTER = "No UPnP router found (LAN only)";
const char* const TIMED_OUT = "UPnP timed out (LAN only)";
const char* const ONLINE = "Online! Share your Join Code";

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
LabUpnp upnp_in(const std::string& ns, double timeout, const std::string& local_ip) {
    LabUpnp m(new UPnPManager(timeout), DropInside<UPnPManager>{ns});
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
    }));
    EXPECT_TRUE(wait_until([&] { return host->connected(); }));
    guest->send_data({{"type", "ready"}});
    EXPECT_TRUE(wait_until([&] { return host->client_ready(); }));

    stop_in(lab->lan, *host);
    EXPECT_EQ(lab->forwarding_rules().find("dnat"), std::string::npos) << lab->forwarding_rules();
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
    EXPECT_EQ(lab->forwarding_rules().find("dnat"), std::string::npos);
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

}  // namespace
