// The two-player port setting: a whole port number from INKCLASH_NET_PORT,
// anything else keeps the compiled port.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/settings.h"

namespace {

TEST(SessionPort, AWholePortNumberOverridesAnythingElseKeepsTheDefault) {
    struct Case {
        const char* value;  // null: unset
        int want;
    };
    const Case cases[] = {
        {nullptr, 25565}, {"", 25565},     {"25566", 25566}, {"1", 1},          {"65535", 65535},
        {"0", 25565},     {"65536", 25565}, {"-1", 25565},   {"12ab", 25565},   {" 80", 25565},
        {"999999999999999999999", 25565},  {"8.5", 25565},
    };
    for (const Case& c : cases) {
        if (c.value) setenv("INKCLASH_NET_PORT", c.value, 1);
        else unsetenv("INKCLASH_NET_PORT");
        EXPECT_EQ(settings::session_port(25565), c.want) << (c.value ? c.value : "(unset)");
    }
    unsetenv("INKCLASH_NET_PORT");
}

}  // namespace
