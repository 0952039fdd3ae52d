// The bridge to the page that hosts the browser build. Every call into the
// page is guarded: a page without the expected parts (no window, storage
// switched off, a missing loader) makes the call answer absent or do nothing.
#include <emscripten.h>

#include <cstdlib>

#include "platform/browser_bridge.h"

EM_JS(void, inkclash_hide_loader, (), {
    try {
        hideLoader();
        return;
    } catch (e) {
    }
    try {
        window.hideLoader();
        return;
    } catch (e) {
    }
    ["infobox", "transfer"].forEach(function(id) {
        try {
            document.getElementById(id).style.setProperty("display", "none", "important");
        } catch (e) {
        }
    });
});

// 0 for width, 1 for height; -1 when it cannot be read.
EM_JS(double, inkclash_page_extent, (int which), {
    try {
        var v = Number(which == 0 ? window.innerWidth : window.innerHeight);
        return isFinite(v) ? v : -1;
    } catch (e) {
        return -1;
    }
});

EM_JS(char*, inkclash_prompt, (const char* message, const char* default_text), {
    try {
        var answer = window.prompt(UTF8ToString(message), UTF8ToString(default_text));
        if (answer === null || answer === undefined) return 0;
        answer = String(answer);
        var size = lengthBytesUTF8(answer) + 1;
        var p = _malloc(size);
        stringToUTF8(answer, p, size);
        return p;
    } catch (e) {
        return 0;
    }
});

// Sets *found to 0 when the item is missing or storage cannot be read.
EM_JS(char*, inkclash_storage_get, (const char* key, int* found), {
    HEAP32[found >> 2] = 0;
    try {
        var v = window.localStorage.getItem(UTF8ToString(key));
        if (v === null) return 0;
        var size = lengthBytesUTF8(v) + 1;
        var p = _malloc(size);
        stringToUTF8(v, p, size);
        HEAP32[found >> 2] = 1;
        return p;
    } catch (e) {
        return 0;
    }
});

EM_JS(int, inkclash_storage_set, (const char* key, const char* value), {
    try {
        window.localStorage.setItem(UTF8ToString(key), UTF8ToString(value));
        return 1;
    } catch (e) {
        return 0;
    }
});

namespace {

// Takes over a text the page handed over (malloc'ed UTF-8, or null).
std::optional<std::string> take_text(char* p) {
    if (!p) return std::nullopt;
    std::string out(p);
    std::free(p);
    return out;
}

class PageBridge : public BrowserBridge {
public:
    bool is_browser() const override { return true; }
    void hide_loader() override { inkclash_hide_loader(); }
    std::optional<std::pair<double, double>> page_size() override {
        const double w = inkclash_page_extent(0), h = inkclash_page_extent(1);
        if (w < 0 || h < 0) return std::nullopt;
        return std::make_pair(w, h);
    }
    std::optional<std::string> prompt(const std::string& message, const std::string& default_text) override {
        return take_text(inkclash_prompt(message.c_str(), default_text.c_str()));
    }
    std::optional<std::string> storage_get(const std::string& key) override {
        int found = 0;
        char* p = inkclash_storage_get(key.c_str(), &found);
        if (!found) return std::nullopt;
        return take_text(p);
    }
    bool storage_set(const std::string& key, const std::string& value) override {
        return inkclash_storage_set(key.c_str(), value.c_str()) == 1;
    }
};

}  // namespace

std::unique_ptr<BrowserBridge> make_platform_browser_bridge() { return std::make_unique<PageBridge>(); }
