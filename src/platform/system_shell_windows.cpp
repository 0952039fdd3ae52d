#include "platform/system_shell.h"
#include "platform/process_env.h"
#include "platform/wide_text.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <string>
#include <utility>
#include <vector>

namespace {

// Call this right after the failing function, before another Windows call replaces the thread's
// last error.
std::string last_error_text(const char* what) {
    return std::string(what) + " (Windows error " + std::to_string(GetLastError()) + ")";
}

bool is_web_url(const std::string& url) {
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

std::wstring upper(std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(std::towupper(c));
    return s;
}

// This process's environment without any installer values or secrets of its own, with
// `extra` added, sorted by name as CreateProcessW expects.
std::vector<wchar_t> installer_environment(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::wstring> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
            std::wstring entry = p;
            if (upper(entry).rfind(widen(system_shell::INSTALLER_VARIABLE_PREFIX), 0) == 0) continue;
            // Nor any secret of ours.
            if (process_env::is_secret(narrow(entry.substr(0, entry.find(L'=', 1))))) continue;
            entries.push_back(std::move(entry));
        }
        FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : extra) entries.push_back(widen(name) + L"=" + widen(value));
    std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        return upper(a.substr(0, a.find(L'=', 1))) < upper(b.substr(0, b.find(L'=', 1)));
    });
    std::vector<wchar_t> out;
    for (const std::wstring& e : entries) {
        out.insert(out.end(), e.begin(), e.end());
        out.push_back(L'\0');
    }
    out.push_back(L'\0');
    return out;
}

}  // namespace

namespace system_shell {

bool open_in_browser(const std::string& url, std::string* error) {
    if (!is_web_url(url) || url.find_first_of(std::string("\0\r\n", 3)) != std::string::npos) {
        if (error) *error = "only http:// and https:// pages are opened";
        return false;
    }
    const std::wstring wide = widen(url);
    const auto rc = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr,
                                                            SW_SHOWNORMAL));
    // ShellExecuteW reports success as a value above 32; lower values are error codes.
    if (rc <= 32) {
        if (error) *error = "the browser could not be opened (code " + std::to_string(rc) + ")";
        return false;
    }
    return true;
}

bool has_update_installer() { return true; }

DialogAnswer ask_yes_no_cancel(const std::string& title, const std::string& text) {
    const int rc = MessageBoxW(nullptr, widen(text).c_str(), widen(title).c_str(), MB_YESNOCANCEL | MB_ICONINFORMATION);
    if (rc == IDYES) return DialogAnswer::yes;
    if (rc == IDNO) return DialogAnswer::no;
    // Closing the box lands here, and so does a box that could not be shown, so neither is taken
    // for a yes or no.
    return DialogAnswer::cancel;
}

void show_message(MessageKind kind, const std::string& title, const std::string& text) {
    const UINT icon = kind == MessageKind::error ? MB_ICONERROR : MB_ICONINFORMATION;
    MessageBoxW(nullptr, widen(text).c_str(), widen(title).c_str(), MB_OK | icon);
}

std::string executable_path() {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return "";
        // A path that does not fit is cut off and the returned length equals the buffer size. Only
        // a smaller length proves the path is complete; otherwise the buffer doubles, from 260 to
        // 520 and so on.
        if (n < path.size()) {
            path.resize(n);
            return narrow(path);
        }
        path.resize(path.size() * 2);
    }
}

std::string executable_folder() {
    const std::string path = executable_path();
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

long current_process_id() { return static_cast<long>(GetCurrentProcessId()); }

bool wait_for_process_end(long pid, int timeout_ms) {
    if (pid <= 0) return true;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    // Any other failure, such as denied access, says nothing about the process having ended, so
    // the answer is false.
    if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process (any more)
    // A negative timeout would turn into a huge unsigned one, and -1 into an endless wait, so it
    // is raised to 0, which just checks the state.
    const DWORD rc = WaitForSingleObject(process, static_cast<DWORD>(std::max(timeout_ms, 0)));
    CloseHandle(process);
    return rc == WAIT_OBJECT_0;
}

int stop_processes_named(const std::string& name) {
    const std::wstring wanted = upper(widen(name) + L".exe");
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    int stopped = 0;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is filled in beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        // The caller may run under the same name and must not end itself. Both names are in
        // capitals for the comparison.
        if (entry.th32ProcessID == GetCurrentProcessId() || upper(entry.szExeFile) != wanted) continue;
        if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID)) {
            // Termination is only requested here and may finish later, so the count does not prove
            // the processes are gone. Those that cannot be opened are passed over uncounted.
            if (TerminateProcess(process, 1)) ++stopped;
            CloseHandle(process);
        }
    }
    CloseHandle(snapshot);
    return stopped;
}

bool start_program(const std::string& program, const std::string& folder, std::string* error) {
    const std::wstring path = widen(program);
    // Windows paths cannot hold a quote, so quoting the path keeps spaces in it.
    std::wstring command = L"\"" + path + L"\"";
    // CreateProcessW may write into the command line, so it needs a modifiable, NUL-terminated
    // buffer.
    std::vector<wchar_t> command_line(command.begin(), command.end());
    command_line.push_back(L'\0');
    // With nothing to add, this only strips the installer variables, so the started program does
    // not inherit a job.
    std::vector<wchar_t> environment = installer_environment({});
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), widen(folder).c_str(), &si, &pi)) {
        if (error) *error = last_error_text(("could not start " + program).c_str());
        return false;
    }
    // Closing the handles does not stop the program; it only gives up this process's references to
    // it.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

bool start_update_installer(const InstallerJob& job, std::string* error) {
    // A copy of this program in the temporary folder does the work, so that
    // nothing holds the game's own executable while it is replaced.
    const std::string self = executable_path();
    // The folder holding the archive serves as the temporary folder, so archive_path must contain
    // a separator.
    const size_t slash = job.archive_path.find_last_of("\\/");
    if (self.empty() || slash == std::string::npos) {
        if (error) *error = "could not find the program or the temporary folder";
        return false;
    }
    const std::string temp = job.archive_path.substr(0, slash);
    // The process id in the name keeps two running games from using the same copy. A leftover file
    // of that name is overwritten, since CopyFileW gets FALSE.
    const std::wstring installer =
        widen(temp + "\\" + INSTALLER_FILE_PREFIX + std::to_string(current_process_id()) + ".exe");
    if (!CopyFileW(widen(self).c_str(), installer.c_str(), FALSE)) {
        if (error) *error = last_error_text("could not copy the installer to the temporary folder");
        return false;
    }
    std::wstring command = L"\"" + installer + L"\" " + widen(INSTALLER_ARGUMENT);
    std::vector<wchar_t> command_line(command.begin(), command.end());
    command_line.push_back(L'\0');
    // The job's details travel in the environment; the command line carries only the argument that
    // selects installer mode.
    std::vector<wchar_t> environment = installer_environment(installer_job_variables(job));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // Without this flag Windows ignores wShowWindow.
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi{};
    // It runs in the temporary folder, so it holds no handle on the game folder.
    if (!CreateProcessW(installer.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, environment.data(), widen(temp).c_str(), &si,
                        &pi)) {
        if (error) *error = last_error_text("could not start the installer");
        // Removes the copy that never ran. The error text is built first because DeleteFileW can
        // change the last error.
        DeleteFileW(installer.c_str());
        return false;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

}  // namespace system_shell
