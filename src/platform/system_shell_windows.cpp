#include "platform/system_shell.h"
#include "platform/wide_text.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string last_error_text(const char* what) {
    return std::string(what) + " (Windows error " + std::to_string(GetLastError()) + ")";
}

bool is_web_url(const std::string& url) {
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

// The installer's script. It names no path itself: every path and name comes
// from its environment, so no character in them can change what it runs, and
// -LiteralPath keeps wildcards in folder names from meaning anything.
constexpr const wchar_t* INSTALLER_SCRIPT =
    L"$ErrorActionPreference = 'SilentlyContinue'\n"
    L"$src = $env:INKCLASH_UPDATE_SOURCE\n"
    L"$dst = $env:INKCLASH_UPDATE_GAME_FOLDER\n"
    L"$zip = $env:INKCLASH_UPDATE_ARCHIVE\n"
    L"$unpack = $env:INKCLASH_UPDATE_UNPACK\n"
    L"$exe = $env:INKCLASH_UPDATE_EXECUTABLE\n"
    L"$name = $env:INKCLASH_UPDATE_PROCESS\n"
    L"$gamePid = [int]$env:INKCLASH_UPDATE_PID\n"
    // The game quits right after starting us; give it time to close its files.
    L"Wait-Process -Id $gamePid -Timeout 15\n"
    L"$running = Get-Process -Name $name\n"
    L"if ($running) { $running | Stop-Process -Force; Start-Sleep -Milliseconds 1500 }\n"
    L"Get-ChildItem -LiteralPath $src -Force | Copy-Item -Destination $dst -Recurse -Force\n"
    L"Start-Sleep -Milliseconds 500\n"
    L"Start-Process -FilePath (Join-Path -Path $dst -ChildPath $exe) -WorkingDirectory $dst\n"
    L"Remove-Item -LiteralPath $zip -Force\n"
    L"Remove-Item -LiteralPath $unpack -Recurse -Force\n";

// PowerShell's -EncodedCommand: base64 of the UTF-16LE script. Its alphabet
// needs no quoting on a command line.
std::wstring encoded_command(const std::wstring& script) {
    static const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    for (wchar_t ch : script) {
        bytes += static_cast<char>(ch & 0xFF);
        bytes += static_cast<char>((ch >> 8) & 0xFF);
    }
    std::wstring out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += static_cast<wchar_t>(b64[(v >> 18) & 63]);
        out += static_cast<wchar_t>(b64[(v >> 12) & 63]);
        out += i + 1 < bytes.size() ? static_cast<wchar_t>(b64[(v >> 6) & 63]) : L'=';
        out += i + 2 < bytes.size() ? static_cast<wchar_t>(b64[v & 63]) : L'=';
    }
    return out;
}

std::wstring upper(std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(std::towupper(c));
    return s;
}

// This process's environment with the installer's values added, sorted by
// name as CreateProcessW expects.
std::vector<wchar_t> installer_environment(const std::vector<std::pair<std::wstring, std::wstring>>& extra) {
    std::vector<std::wstring> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
            std::wstring entry = p;
            if (upper(entry).rfind(L"INKCLASH_UPDATE_", 0) == 0) continue;
            entries.push_back(std::move(entry));
        }
        FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : extra) entries.push_back(name + L"=" + value);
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
    return DialogAnswer::cancel;
}

void show_message(MessageKind kind, const std::string& title, const std::string& text) {
    const UINT icon = kind == MessageKind::error ? MB_ICONERROR : MB_ICONINFORMATION;
    MessageBoxW(nullptr, widen(text).c_str(), widen(title).c_str(), MB_OK | icon);
}

std::string executable_folder() {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return "";
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::string() : narrow(path.substr(0, slash));
}

long current_process_id() { return static_cast<long>(GetCurrentProcessId()); }

bool start_update_installer(const InstallerJob& job, std::string* error) {
    wchar_t system_dir[MAX_PATH] = {0};
    const UINT n = GetSystemDirectoryW(system_dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        if (error) *error = last_error_text("could not find the system folder");
        return false;
    }
    // The full path, so nothing on PATH can stand in for PowerShell.
    const std::wstring powershell = std::wstring(system_dir) + L"\\WindowsPowerShell\\v1.0\\powershell.exe";
    std::wstring command = L"\"" + powershell +
                           L"\" -NoProfile -NonInteractive -ExecutionPolicy Bypass -WindowStyle Hidden "
                           L"-EncodedCommand " +
                           encoded_command(INSTALLER_SCRIPT);
    std::vector<wchar_t> environment = installer_environment({
        {L"INKCLASH_UPDATE_SOURCE", widen(job.source_folder)},
        {L"INKCLASH_UPDATE_GAME_FOLDER", widen(job.game_folder)},
        {L"INKCLASH_UPDATE_ARCHIVE", widen(job.archive_path)},
        {L"INKCLASH_UPDATE_UNPACK", widen(job.unpack_folder)},
        {L"INKCLASH_UPDATE_EXECUTABLE", widen(job.executable)},
        {L"INKCLASH_UPDATE_PROCESS", widen(job.process_name)},
        {L"INKCLASH_UPDATE_PID", std::to_wstring(job.game_pid)},
    });
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi{};
    // It runs from the system folder, so it holds no handle on the game folder.
    std::vector<wchar_t> command_line(command.begin(), command.end());
    command_line.push_back(L'\0');
    if (!CreateProcessW(powershell.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, environment.data(),
                        system_dir, &si, &pi)) {
        if (error) *error = last_error_text("could not start the installer");
        return false;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

}  // namespace system_shell
