// Shared helpers for the storage tests: a temporary folder tree standing in for
// the data folder and the three mirror folders, and small file utilities.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "storage/db_location.h"

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "inkclash-test-XXXXXX").string();
        char* p = mkdtemp(tmpl.data());
        if (p) path_ = p;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return (path_ / rel).string(); }

private:
    fs::path path_;
};

// Sets environment variables for one scope and puts the old values back.
class EnvGuard {
public:
    void set(const std::string& name, const std::optional<std::string>& value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    ~EnvGuard() {
        for (auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Locations inside a temporary folder: main file in data/, mirrors in
// appdata/, temp/ and programdata/ (all "Inkclash/inkclash.db").
inline DbLocations test_locations(const TempDir& dir, bool with_appdata_and_temp = true) {
    Environment env{{"INKCLASH_DATA_DIR", dir / "data"}, {"ProgramData", dir / "programdata"}};
    if (with_appdata_and_temp) {
        env["APPDATA"] = dir / "appdata";
        env["TEMP"] = dir / "temp";
    }
    return locate_db(env, PlatformInfo{false, false, dir / "program"});
}

inline std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Moves a file's modification time by `delta` from now.
inline void set_age(const std::string& path, std::chrono::seconds delta) {
    fs::last_write_time(path, fs::file_time_type::clock::now() + delta);
}

// Runs one query on a separate read-only connection and returns the first
// column of every row joined by "|" (the test's own view of a file).
inline std::string query_file(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            bool first = true;
            while (sqlite3_step(st) == SQLITE_ROW) {
                if (!first) out += "|";
                first = false;
                const unsigned char* t = sqlite3_column_text(st, 0);
                out += t ? reinterpret_cast<const char*>(t) : "NULL";
            }
        } else {
            out = std::string("ERROR: ") + sqlite3_errmsg(db);
        }
        sqlite3_finalize(st);
    } else {
        out = "ERROR: cannot open";
    }
    sqlite3_close(db);
    return out;
}

// Runs statements on a file directly (building old or odd databases).
inline void exec_file(const std::string& path, const std::string& sql) {
    fs::create_directories(fs::path(path).parent_path());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    std::string msg = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << msg;
}

// Captures what the code under test prints on standard output.
class StdoutCapture {
public:
    StdoutCapture() { testing::internal::CaptureStdout(); }
    std::string text() {
        if (!done_) {
            out_ = testing::internal::GetCapturedStdout();
            done_ = true;
        }
        return out_;
    }
    ~StdoutCapture() { text(); }

private:
    bool done_ = false;
    std::string out_;
};
