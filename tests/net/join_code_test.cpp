// Join codes and the local address.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "net/join_code.h"
#include "net/local_ip.h"
#include "net_lab.h"

namespace {

// Highest byte first: 0xC0A80164 gives 192.168.1.100.
std::string dotted(std::uint32_t v) {
    return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 255) + "." + std::to_string((v >> 8) & 255) +
           "." + std::to_string(v & 255);
}

TEST(JoinCode, AddressToCodeTable) {
    const struct {
        const char* ip;
        const char* code;
    } cases[] = {
        {"0.0.0.0", "000000"},
        {"0.0.0.1", "000001"},
        {"0.0.1.0", "000074"},
        {"1.2.3.4", "0A2F44"},
        {"127.0.0.1", "Z8KFLT"},
        {"10.0.0.5", "2RVXTX"},
        {"192.168.1.10", "1HGE13E"},
        {"192.168.1.100", "1HGE15W"},
        {"255.255.255.255", "1Z141Z3"},
        // 36^6 is where codes grow to seven characters.
        {"129.191.15.255", "ZZZZZZ"},
        {"129.191.16.0", "1000000"},
        // Parts after the fourth are ignored; parts are not range-checked.
        {"1.2.3.4.99", "0A2F44"},
        {"0.0.0.36", "000010"},
        {"0.0.0.256", "000074"},
        // Written the way people type numbers.
        {" 1 .2. 3 .+4", "0A2F44"},
    };
    for (const auto& c : cases) EXPECT_EQ(ip_to_code(c.ip), c.code) << c.ip;
}

// Each part must read as a whole number, even beyond the fourth: "1.2.3.4.99" has a code, but the
// empty fifth part of "1.2.3.4." makes the address unknown.
TEST(JoinCode, AddressesThatAreNotAddressesAreUnknown) {
    for (const char* bad : {"", "192.168.1", "???", "a.b.c.d", "1.2.3.x", "1..2.3", "1.2.3.4.", "1.2.3.4e1",
                            "1.2.3.99999999999999999999999"}) {
        EXPECT_EQ(ip_to_code(bad), "UNKNOWN") << '"' << bad << '"';
    }
}

// Blanks around a code, letter case and missing leading zeros do not matter. 1Z141Z4 is one above
// 1Z141Z3, the highest address, so it wraps to 0.0.0.0. A bad character gives an empty string, not
// "UNKNOWN".
TEST(JoinCode, CodeToAddressTable) {
    const struct {
        const char* code;
        const char* ip;
    } cases[] = {
        {" 1hge15w ", "192.168.1.100"},
        {"1HGE13E", "192.168.1.10"},
        {"Z8KFLT", "127.0.0.1"},
        {"z8kflt", "127.0.0.1"},
        {"\t2RVXTX\n", "10.0.0.5"},
        {"1Z141Z3", "255.255.255.255"},
        {"000001", "0.0.0.1"},
        {"1", "0.0.0.1"},
        {"", "0.0.0.0"},
        {"   ", "0.0.0.0"},
        // Past 32 bits the value wraps.
        {"ZZZZZZZ", "62.222.63.255"},
        {"1Z141Z4", "0.0.0.0"},
        // A character outside 0-9 / A-Z.
        {"1HG-E15", ""},
        {"1HG E15", ""},
        {"ÄBC", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(code_to_ip(c.code), c.ip) << '"' << c.code << '"';
}

TEST(JoinCode, EveryAddressSurvivesTheRoundTrip) {
    // The fixed seed gives the same addresses on each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<std::uint32_t> any;
    for (int i = 0; i < 20000; ++i) {
        std::uint32_t v = i < 3 ? std::uint32_t{0} - static_cast<std::uint32_t>(i) : any(rng);
        const std::string ip = dotted(v);
        const std::string code = ip_to_code(ip);
        ASSERT_GE(code.size(), 6u) << ip;
        ASSERT_LE(code.size(), 7u) << ip;
        ASSERT_EQ(code_to_ip(code), ip) << code;
    }
}

// Sets an environment variable for one test and puts the old value back.
struct EnvGuard {
    std::string name;
    std::string old;
    // Tells a variable that was unset from one set to an empty string; the two are put back
    // differently.
    bool had;
    EnvGuard(const char* n, const char* value) : name(n) {
        const char* o = std::getenv(n);
        had = o != nullptr;
        // Copied before setenv, which may invalidate the pointer that getenv returned.
        if (had) old = o;
        setenv(n, value, 1);
    }
    ~EnvGuard() {
        if (had) setenv(name.c_str(), old.c_str(), 1);
        else unsetenv(name.c_str());
    }
};

TEST(LocalIp, FollowsTheRouteToTheProbe) {
    EnvGuard probe("INKCLASH_PROBE_ADDRESS", "127.0.0.1");
    EXPECT_EQ(get_local_ip(), "127.0.0.1");
}

TEST(LocalIp, FallsBackToLoopbackWhenTheProbeIsUnusable) {
    for (const char* bad : {"not-an-address", "::1", "300.1.1.1"}) {
        // Made inside the loop, so the old value is back before the next one is set.
        EnvGuard probe("INKCLASH_PROBE_ADDRESS", bad);
        EXPECT_EQ(get_local_ip(), "127.0.0.1") << bad;
    }
}

// The route lookup itself, in private namespaces: a LAN host with a default
// route reads its LAN address; a host with no route out falls back to loopback.
TEST(LocalIp, ReadsTheAddressOfTheRouteOut) {
    if (const std::string why = NetLab::unavailable_reason(); !why.empty()) GTEST_SKIP() << why;
    NetLab lab;
    std::string error;
    ASSERT_TRUE(lab.ok(error)) << error;
    EnvGuard probe("INKCLASH_PROBE_ADDRESS", "8.8.8.8");
    std::string ip;
    ASSERT_TRUE(NetLab::run_in(lab.lan, [&] { ip = get_local_ip(); }));
    EXPECT_EQ(ip, NetLab::LAN_IP);
    ip.clear();
    ASSERT_TRUE(NetLab::run_in(lab.none, [&] { ip = get_local_ip(); }));
    EXPECT_EQ(ip, "127.0.0.1");
}

TEST(LocalIp, AlwaysGivesAnAddressWithACode) {
    // Whatever this machine's network looks like (nothing is sent).
    const std::string ip = get_local_ip();
    EXPECT_NE(ip_to_code(ip), "UNKNOWN") << ip;
    // ip_to_code also takes loosely written addresses; getting the same text back shows that this
    // one is in plain dotted form.
    EXPECT_EQ(code_to_ip(ip_to_code(ip)), ip);
}

}  // namespace
