// The environment through the wide-character API: the narrow one hands out
// text in the system code page, which loses characters of non-English folder
// names.
#include "platform/process_env.h"

#include <cctype>
#include "platform/wide_text.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cwctype>
#include <vector>

namespace {

// Ignores case byte by byte; both texts must end together, so "Temp" matches "TEMP" but "TEMPDIR"
// does not.
bool same_name(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        if (std::towupper(static_cast<unsigned char>(a[i])) != std::towupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return i == a.size() && !b[i];
}

constexpr const char* WELL_KNOWN[] = {"APPDATA", "TEMP", "ProgramData", "USERPROFILE", "LOCALAPPDATA"};

}  // namespace

namespace process_env {

std::map<std::string, std::string> all() {
    std::map<std::string, std::string> env;
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return env;
    // The block is a run of zero-terminated strings closed by an empty one; the + 1 steps over
    // each terminator.
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
        const std::wstring entry = p;
        // Entries such as "=C:=C:\..." (a drive's current folder) start with '='.
        const size_t eq = entry.find(L'=', 1);
        if (eq == std::wstring::npos) continue;
        std::string name = narrow(entry.substr(0, eq));
        std::string value = narrow(entry.substr(eq + 1));
        for (const char* known : WELL_KNOWN) {
            // An entry spelled "Temp" is stored as "TEMP" here and as "Temp" below; when both
            // spellings agree, the emplace changes nothing.
            if (same_name(name, known)) env[known] = value;
        }
        env.emplace(std::move(name), std::move(value));
    }
    FreeEnvironmentStringsW(block);
    return env;
}

std::string get(const char* name) {
    const std::wstring wname = widen(name);
    // Without a buffer the call returns the size including the terminator; the second call returns
    // the length without it. So got >= n means the value grew in between, and that reads as unset.
    const DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) return "";
    std::vector<wchar_t> buf(n);
    const DWORD got = GetEnvironmentVariableW(wname.c_str(), buf.data(), n);
    if (got == 0 || got >= n) return "";
    return narrow(std::wstring(buf.data(), got));
}

void unset(const char* name) { SetEnvironmentVariableW(widen(name).c_str(), nullptr); }

bool is_secret(const std::string& name) {
    std::string upper_name = name;
    // Only the incoming name is raised to upper case, so the entries of secret_names() must be
    // upper case to match here.
    for (char& c : upper_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& s : secret_names()) {
        if (s == upper_name) return true;
    }
    return false;
}

bool is_windows() { return true; }

}  // namespace process_env
