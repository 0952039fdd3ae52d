// The page's share of the operating system's services: a link opens in a new
// browser tab; there are no message boxes and no installer.
#include "platform/system_shell.h"

#include <emscripten.h>

#include <cstdio>

// Returns 1 when the browser opened the tab (a pop-up blocker may refuse it).
EM_JS(int, inkclash_open_tab, (const char* url), {
    try {
        return window.open(UTF8ToString(url), "_blank", "noopener") ? 1 : 0;
    } catch (e) {
        return 0;
    }
});

namespace system_shell {

bool open_in_browser(const std::string& url, std::string* error) {
    const bool web = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
    if (!web || url.find_first_of(std::string("\0\r\n", 3)) != std::string::npos) {
        if (error) *error = "only http:// and https:// pages are opened";
        return false;
    }
    if (inkclash_open_tab(url.c_str()) == 1) return true;
    if (error) *error = "the browser did not open the page";
    return false;
}

bool has_update_installer() { return false; }

DialogAnswer ask_yes_no_cancel(const std::string&, const std::string&) { return DialogAnswer::unavailable; }

void show_message(MessageKind, const std::string& title, const std::string& text) {
    std::printf("[Inkclash] %s: %s\n", title.c_str(), text.c_str());
    std::fflush(stdout);
}

// The program's code is not in the page's file system, and the page starts
// no processes.
std::string executable_path() { return ""; }
std::string executable_folder() { return ""; }
bool wait_for_process_end(long, int) { return true; }
int stop_processes_named(const std::string&) { return 0; }

bool start_program(const std::string&, const std::string&, std::string* error) {
    if (error) *error = "the page starts no programs";
    return false;
}

long current_process_id() { return 1; }

bool start_update_installer(const InstallerJob&, std::string* error) {
    if (error) *error = "automatic installation is only available on Windows";
    return false;
}

}  // namespace system_shell
