#include "platform/browser_bridge.h"

// Outside the page there is no page: every question answers absent.
std::unique_ptr<BrowserBridge> make_platform_browser_bridge() { return std::make_unique<BrowserBridge>(); }
