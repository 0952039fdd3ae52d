#include "platform/system_shell.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "platform/process_env.h"

namespace {

// A case-sensitive prefix test: rfind from position 0 can match only at the start.
bool is_web_url(const std::string& url) {
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

// This process's environment without its secrets, for a program it starts.
// The strings live in `keep`; the result points into them.
std::vector<char*> child_environment(std::vector<std::string>& keep) {
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        if (process_env::is_secret(entry.substr(0, entry.find('=')))) continue;
        keep.push_back(entry);
    }
    std::vector<char*> out;
    for (std::string& s : keep) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Waits for a started program off the caller's thread, so no zombie is left
// and nobody waits for it.
void reap_in_background(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        // A signal can interrupt the wait, so it is repeated; any other result ends the thread.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

namespace system_shell {

bool open_in_browser(const std::string& url, std::string* error) {
    if (!is_web_url(url) || url.find_first_of(std::string("\0\r\n", 3)) != std::string::npos) {
        if (error) *error = "only http:// and https:// pages are opened";
        return false;
    }
    // The URL is the single argument of xdg-open: no shell ever reads it.
    std::vector<char*> argv{const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    std::vector<std::string> keep;
    std::vector<char*> envp = child_environment(keep);
    const int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), envp.data());
    if (rc != 0) {
        if (error) *error = std::string("could not start xdg-open: ") + std::strerror(rc);
        return false;
    }
    // Some setups keep xdg-open until the browser closes.
    reap_in_background(pid);
    return true;
}

bool has_update_installer() { return false; }

DialogAnswer ask_yes_no_cancel(const std::string&, const std::string&) { return DialogAnswer::unavailable; }

void show_message(MessageKind, const std::string& title, const std::string& text) {
    std::printf("[Inkclash] %s: %s\n", title.c_str(), text.c_str());
    std::fflush(stdout);
}

std::string executable_path() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

std::string executable_folder() {
    const std::string exe = executable_path();
    return exe.empty() ? exe : std::filesystem::path(exe).parent_path().string();
}

bool wait_for_process_end(long pid, int timeout_ms) {
    // kill treats zero and negative ids as process groups, so they must not reach it.
    if (pid <= 0) return true;
    for (int waited = 0;; waited += 50) {
        // Signal 0 only tests for existence. Failing with another error, such as no permission,
        // means the process is still there.
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
        // Checked after the test, so a timeout of 0 still looks once. The limit is rounded up to
        // 50 ms steps: 120 gives up after about 150.
        if (waited >= timeout_ms) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Only the Windows installer stops the game by name.
int stop_processes_named(const std::string&) { return 0; }

bool start_program(const std::string& program, const std::string& folder, std::string* error) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    std::vector<std::string> keep;
    std::vector<char*> envp = child_environment(keep);
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        if (error) *error = "could not start " + program + ": " + std::strerror(rc);
        return false;
    }
    reap_in_background(pid);
    return true;
}

long current_process_id() { return static_cast<long>(getpid()); }

bool start_update_installer(const InstallerJob&, std::string* error) {
    if (error) *error = "automatic installation is only available on Windows";
    return false;
}

}  // namespace system_shell
