#include "net/local_ip.h"

#include "platform/socket_layer.h"
#include "platform/settings.h"

std::string get_local_ip() {
    // Port 80 only completes the probe's address; a UDP connect sends nothing.
    auto addr = route_source_address(settings::probe_address(), 80);
    return addr ? *addr : "127.0.0.1";
}
