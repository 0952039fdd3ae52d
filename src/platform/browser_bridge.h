// Everything the game asks of the web page that hosts the browser build: the
// loader overlay, the page size, the prompt dialog and one local-storage item.
// On the desktop every question answers "absent" and every action does nothing.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class BrowserBridge {
public:
    virtual ~BrowserBridge() = default;

    // True only inside the browser build.
    virtual bool is_browser() const { return false; }
    // Hides the page's loading overlay (once, at start-up); failures are ignored.
    virtual void hide_loader() {}
    // The page's inner width and height, or absent when they cannot be read.
    virtual std::optional<std::pair<double, double>> page_size() { return std::nullopt; }
    // The page's modal prompt: the typed text, or absent when cancelled or unavailable.
    virtual std::optional<std::string> prompt(const std::string& message, const std::string& default_text) {
        (void)message;
        (void)default_text;
        return std::nullopt;
    }
    // One local-storage text item; absent when missing.
    virtual std::optional<std::string> storage_get(const std::string& key) {
        (void)key;
        return std::nullopt;
    }
    // Stores the item; false when the page has no storage or refused it.
    virtual bool storage_set(const std::string& key, const std::string& value) {
        (void)key;
        (void)value;
        return false;
    }
};

// A page kept in memory: tests use it to play the browser's side.
class MemoryBrowserBridge : public BrowserBridge {
public:
    bool is_browser() const override { return browser; }
    void hide_loader() override { ++loader_hidden; }
    std::optional<std::pair<double, double>> page_size() override { return size; }
    std::optional<std::string> prompt(const std::string& message, const std::string& default_text) override {
        last_prompt = message;
        last_prompt_default = default_text;
        return prompt_answer;
    }
    std::optional<std::string> storage_get(const std::string& key) override {
        auto it = storage.find(key);
        if (it == storage.end()) return std::nullopt;
        return it->second;
    }
    bool storage_set(const std::string& key, const std::string& value) override {
        if (!storage_writable) return false;
        storage[key] = value;
        return true;
    }

    bool browser = true;
    int loader_hidden = 0;
    std::optional<std::pair<double, double>> size;
    std::optional<std::string> prompt_answer;
    std::string last_prompt, last_prompt_default;
    std::map<std::string, std::string> storage;
    bool storage_writable = true;
};

// The program's bridge: the page's own in the browser build, the do-nothing
// one elsewhere.
BrowserBridge& browser_bridge();
// The bridge this build starts with (one implementation per platform).
std::unique_ptr<BrowserBridge> make_platform_browser_bridge();
// Replaces the bridge (tests); returns the previous one.
std::unique_ptr<BrowserBridge> set_browser_bridge(std::unique_ptr<BrowserBridge> bridge);

namespace page {
// The page's prompt dialog through the current bridge: the typed text or absent.
std::optional<std::string> _js_prompt(const std::string& msg, const std::string& default_text = "");
}  // namespace page
