/*
 * Decodes a base64 picture, scales it down and encodes it again, and hands that function to a
 * session's peers along with the relay settings and the choice between threads and polling.
 */
#include "match/picture_shrink.h"

#include "net/relay_link.h"
#include "platform/background.h"
#include "platform/settings.h"

#include <algorithm>
#include <cmath>

#include "platform/surface.h"
#include "storage/sprite_codec.h"

std::optional<std::string> shrink_b64_picture(const std::string& picture_b64, double factor) {
    // Written as a negated test so that NaN is refused together with zero and negative factors.
    if (!(factor > 0.0)) return std::nullopt;
    SurfacePtr picture = b64_to_surface(picture_b64);
    if (!picture) return std::nullopt;
    const int w = std::max(1, static_cast<int>(std::lround(picture->w * std::min(factor, 1.0))));
    const int h = std::max(1, static_cast<int>(std::lround(picture->h * std::min(factor, 1.0))));
    SurfacePtr smaller = smooth_scale(picture.get(), w, h);
    if (!smaller) return std::nullopt;
    return surface_to_b64(smaller.get());
}

PeerOptions session_peer_options(int port) {
    PeerOptions o = PeerOptions::on_port(port);
    o.shrink_picture = shrink_b64_picture;
    // Without background threads (the page) sessions run through the relay only.
    o.polled = !background_tasks_available();
    o.relay_url = settings::relay_url();
    // An address that does not parse leaves an empty host and port 0, whatever the parser wrote
    // before failing.
    if (!parse_relay_url(settings::relay_url(), o.relay_host, o.relay_port)) {
        o.relay_host.clear();
        o.relay_port = 0;
    }
    return o;
}
