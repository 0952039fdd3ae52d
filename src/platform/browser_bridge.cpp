/*
 * Holds the program's one bridge, made on first use, and lets it be replaced while callers keep
 * going through browser_bridge().
 */
#include "platform/browser_bridge.h"

namespace {
std::unique_ptr<BrowserBridge>& current() {
    static std::unique_ptr<BrowserBridge> bridge = make_platform_browser_bridge();
    return bridge;
}
}  // namespace

BrowserBridge& browser_bridge() { return *current(); }

std::unique_ptr<BrowserBridge> set_browser_bridge(std::unique_ptr<BrowserBridge> bridge) {
    // Null becomes the do-nothing bridge, so browser_bridge() has an object to dereference.
    if (!bridge) bridge = std::make_unique<BrowserBridge>();
    // The caller now owns the old bridge, and references taken earlier still point to it.
    std::swap(current(), bridge);
    return bridge;
}

namespace page {
std::optional<std::string> _js_prompt(const std::string& msg, const std::string& default_text) {
    try {
        return browser_bridge().prompt(msg, default_text);
    } catch (...) {
        return std::nullopt;
    }
}
}  // namespace page
