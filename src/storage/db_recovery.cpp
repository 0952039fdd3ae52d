#include "storage/db_recovery.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <tuple>
#include <vector>

#include "storage/base64.h"
#include "storage/db_files.h"
#include "platform/log_line.h"

namespace fs = std::filesystem;

namespace {

bool non_empty_file(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && fs::file_size(path, ec) > 0 && !ec;
}

// Temporary files left beside a copy by a writer that was killed mid-copy.
// Only old ones go, so a copy another running game is writing right now stays.
void remove_stale_partial_copies(const std::string& path) {
    std::error_code ec;
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty() || !fs::is_directory(folder, ec)) return;
    const std::string prefix = fs::path(path).filename().string() + ".tmp";
    const auto cutoff = fs::file_time_type::clock::now() - std::chrono::minutes(10);
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0 || !entry.is_regular_file(ec)) continue;
        auto t = fs::last_write_time(entry.path(), ec);
        if (!ec && t < cutoff) fs::remove(entry.path(), ec);
    }
}

// "<name>.damaged-<seconds>" or "<name>.damaged-<seconds>.<n>": the stamp and
// the number (0 without one) of a kept damaged file; absent for other names.
std::optional<std::pair<long long, long long>> damaged_name_order(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    long long parts[2] = {0, 0};
    int part = 0;
    bool digits = false;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        char c = name[i];
        if (c >= '0' && c <= '9') {
            if (parts[part] > 99999999999999LL) return std::nullopt;
            parts[part] = parts[part] * 10 + (c - '0');
            digits = true;
        } else if (c == '.' && part == 0 && digits) {
            part = 1;
            digits = false;
        } else {
            return std::nullopt;
        }
    }
    if (!digits) return std::nullopt;
    return std::make_pair(parts[0], parts[1]);
}

// Keeps `just_kept` and the newest others up to DAMAGED_COPIES_KEPT in all;
// older ones go, each with its log.
void remove_old_damaged_copies(const std::string& db_path, const std::string& just_kept) {
    std::error_code ec;
    fs::path folder = fs::path(db_path).parent_path();
    if (folder.empty()) folder = ".";
    const std::string prefix = fs::path(db_path).filename().string() + ".damaged-";
    const std::string kept_name = fs::path(just_kept).filename().string();
    std::vector<std::tuple<long long, long long, fs::path>> others;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name == kept_name) continue;
        auto order = damaged_name_order(name, prefix);
        if (order) others.emplace_back(order->first, order->second, entry.path());
    }
    std::sort(others.begin(), others.end(), [](const auto& a, const auto& b) { return a > b; });  // newest first
    for (size_t i = DAMAGED_COPIES_KEPT - 1; i < others.size(); ++i) {
        const fs::path& old = std::get<2>(others[i]);
        fs::remove(old, ec);
        fs::remove(old.string() + "-wal", ec);
    }
}

}  // namespace

std::optional<std::string> keep_damaged_file(const std::string& db_path) {
    std::error_code ec;
    auto stamp = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                     .count();
    const std::string base = db_path + ".damaged-" + std::to_string(stamp);
    std::string aside = base;
    for (int n = 1; fs::exists(aside, ec) || fs::exists(aside + "-wal", ec); ++n) {
        if (n > 1000) return std::nullopt;
        aside = base + "." + std::to_string(n);
    }
    fs::rename(db_path, aside, ec);
    if (ec) return std::nullopt;
    // Its log may hold committed changes: it goes along under the name SQLite
    // looks for beside the kept file. The index beside it is rebuilt from the log.
    if (fs::exists(db_path + "-wal", ec)) fs::rename(db_path + "-wal", aside + "-wal", ec);
    fs::remove(db_path + "-shm", ec);
    remove_old_damaged_copies(db_path, aside);
    return aside;
}

bool same_file_path(const std::string& a, const std::string& b) {
    std::error_code ec1, ec2;
    fs::path ca = fs::weakly_canonical(fs::absolute(a), ec1);
    fs::path cb = fs::weakly_canonical(fs::absolute(b), ec2);
    if (ec1 || ec2) return fs::absolute(a).lexically_normal() == fs::absolute(b).lexically_normal();
    return ca == cb;
}

bool restore_from_browser_storage(const DbLocations& where, BrowserBridge& bridge) {
    try {
        std::optional<std::string> text = bridge.storage_get(BROWSER_DB_KEY);
        if (!text || text->size() <= 10) return false;
        auto bytes = base64_decode(*text);
        if (!bytes) throw std::runtime_error("the stored text is not valid base64");
        // Check the copy before it replaces anything: a damaged stored copy must
        // not destroy the file that is there.
        std::string probe = where.DB_PATH + ".restore";
        std::string err;
        std::string data(bytes->begin(), bytes->end());
        if (!replace_file(probe, data, std::nullopt, false, false, &err)) throw std::runtime_error(err);
        bool readable = is_readable_database(probe);
        std::error_code ec;
        fs::remove(probe, ec);
        if (!readable) throw std::runtime_error("the stored copy is not a readable database");
        if (!replace_file(where.DB_PATH, data, std::nullopt, true, true, &err)) throw std::runtime_error(err);
        log_line("[Inkclash] Restored persistent database from localStorage!");
        return true;
    } catch (const std::exception& e) {
        log_line(std::string("[Inkclash] LocalStorage restore error: ") + e.what());
        return false;
    }
}

void copy_starter_database(const DbLocations& where) {
    try {
        std::error_code ec;
        if (fs::exists(where.DB_PATH, ec) || !non_empty_file(where.starter_path)) return;
        if (!is_readable_database(where.starter_path)) throw std::runtime_error("not a readable database");
        auto bytes = read_whole_file(where.starter_path);
        if (!bytes) throw std::runtime_error("cannot read " + where.starter_path);
        std::string err;
        if (!replace_file(where.DB_PATH, *bytes, modification_time(where.starter_path), true, true, &err)) {
            throw std::runtime_error(err);
        }
        log_line("SUCCESSFULLY COPIED BUNDLED DATABASE!");
    } catch (const std::exception& e) {
        log_line(std::string("FAILED TO COPY BUNDLED DATABASE: ") + e.what());
    }
}

void reconcile_database_copies(const DbLocations& where) {
    try {
        // The main file first; a mirror that is the main file itself is left out.
        std::vector<std::string> paths{where.DB_PATH};
        for (const std::string& m : where.mirrors) {
            bool dup = false;
            for (const std::string& p : paths) dup = dup || same_file_path(p, m);
            if (!dup) paths.push_back(m);
        }

        for (const std::string& p : paths) remove_stale_partial_copies(p);

        std::optional<size_t> best;
        fs::file_time_type best_time{};
        bool main_damaged = false;
        for (size_t i = 0; i < paths.size(); ++i) {
            if (!non_empty_file(paths[i])) continue;
            DbCheck check = i == 0 ? check_main_database(paths[i]) : check_database_copy(paths[i]);
            // Another running copy of the game is writing it: leave every copy as it is.
            if (check == DbCheck::in_use) return;
            if (check == DbCheck::damaged) {
                log_line("[Inkclash] Ignoring damaged database copy " + paths[i]);
                main_damaged = main_damaged || i == 0;
                continue;
            }
            auto t = modification_time(paths[i]);
            if (!t) continue;
            if (!best || *t > best_time) {  // strictly later: equal times keep the earlier entry
                best = i;
                best_time = *t;
            }
        }

        if (!best) {
            if (non_empty_file(where.DB_PATH)) {
                // Nothing readable anywhere: keep the damaged bytes for rescue and start afresh.
                if (auto aside = keep_damaged_file(where.DB_PATH)) {
                    log_line("[Inkclash] The database file could not be read; it was kept as " + *aside +
                        " and a new database is made");
                }
            }
            return;
        }

        auto bytes = read_whole_file(paths[*best]);
        if (!bytes || bytes->empty()) return;
        for (size_t i = 0; i < paths.size(); ++i) {
            if (i == *best) continue;
            if (i == 0 && main_damaged) {
                // The damaged bytes are kept for rescue before the good copy takes
                // their place; when they cannot be kept the main file stays as it is.
                auto aside = keep_damaged_file(where.DB_PATH);
                if (!aside) {
                    log_line("[Inkclash] The damaged database file could not be kept aside; it is left as it is");
                    continue;
                }
                log_line("[Inkclash] The database file could not be read; it was kept as " + *aside +
                    " and restored from " + paths[*best]);
            }
            // Only the main file is ever opened, so only it has a log to drop; it
            // is also the one copy worth waiting for the disk.
            replace_file(paths[i], *bytes, best_time, i == 0, i == 0, nullptr);  // a failure leaves that copy as it was
        }
    } catch (const std::exception&) {
        // An unexpected failure skips the whole step; the main file is opened as it is.
    }
}
