/*
 * Unpacks a ZIP file in two passes over its entries. The first pass checks names, types and
 * declared sizes and collects a list of targets; the second walks that list and writes. A refusal
 * in the first pass therefore leaves the disk untouched, while a failure in the second leaves what
 * was already written. Name checking and target building split names with the same helper, so what
 * was checked is also what is written.
 */
#include "online/update_archive.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <vector>

#include "platform/utf8_path.h"
#include "platform/zip_reader.h"

namespace fs = std::filesystem;

namespace {

// Octal file type bits of a Unix mode. ZIP entries made on Unix carry that mode in the upper 16
// bits of their attributes.
constexpr std::uint32_t UNIX_TYPE_MASK = 0170000;
constexpr std::uint32_t UNIX_REGULAR = 0100000;
constexpr std::uint32_t UNIX_DIRECTORY = 0040000;
constexpr std::uint32_t DOS_REPARSE_POINT = 0x400;  // a link or junction made on Windows

// Gives back false so that a caller can report and leave in one statement; a null `error` just
// drops the text.
bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// CON, PRN, AUX, NUL, COM0-9, LPT0-9, with or without an extension: Windows
// opens the device instead of a file.
bool is_windows_device_name(std::string_view part) {
    // Only the text before the first dot counts, so "NUL.tar.gz" gives "nul". Spaces before the
    // dot go too: "con .txt" gives "con".
    std::string stem;
    for (char c : part.substr(0, part.find('.'))) stem += lower(c);
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul" || stem == "conin$" || stem == "conout$") {
        return true;
    }
    // The length test comes first and makes stem[3] valid. "com1" matches, while "com10" has five
    // characters and is an ordinary name.
    return stem.size() == 4 && (stem.rfind("com", 0) == 0 || stem.rfind("lpt", 0) == 0) && stem[3] >= '0' &&
           stem[3] <= '9';
}

// The entry's parts with "\" read as "/"; the trailing "/" of a folder dropped.
std::vector<std::string> name_parts(std::string_view name) {
    // Starts with one empty part, so a leading or doubled separator shows up as an empty part:
    // "/a" gives "" and "a". One empty part is dropped at the end, so "a/b/" gives "a" and "b",
    // but "a//" still keeps an empty one for the name check to refuse.
    std::vector<std::string> parts(1);
    for (char c : name) {
        if (c == '/' || c == '\\') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    return parts;
}

// Has to accept the same two separators as name_parts, or a folder written as "a\" would be
// unpacked as a file.
bool is_folder_name(std::string_view name) { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

}  // namespace

bool is_safe_entry_name(std::string_view name, size_t max_name_bytes) {
    if (name.empty() || name.size() > max_name_bytes) return false;
    for (char c : name) {
        // Bytes of UTF-8 letters are 0x80 and up; as signed chars they would be negative and count
        // as control characters.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == ':') return false;
    }
    for (const std::string& part : name_parts(name)) {
        // An empty first part is an absolute name; "." and ".." (and "..."
        // or ".. ", which Windows trims to "..") all end in a dot or space.
        if (part.empty() || part.back() == '.' || part.back() == ' ') return false;
        if (is_windows_device_name(part)) return false;
    }
    return true;
}

bool extract_update_archive(const std::string& zip_path, const std::string& folder, std::string* error,
                            const ExtractLimits& limits) {
    std::error_code ec;
    // Made absolute and normalised because the containment check below compares paths as text. The
    // status is read without following links, so a link to a folder is refused as well.
    const fs::path root = fs::absolute(utf8_path(folder), ec).lexically_normal();
    if (ec || !fs::is_directory(fs::symlink_status(root, ec))) {
        return fail(error, "the unpacking folder is missing");
    }
    const std::unique_ptr<ZipReader> archive = ZipReader::open(zip_path);
    if (!archive) return fail(error, "the update archive is damaged or not a ZIP file");
    const std::optional<std::uint64_t> count = archive->entry_count();
    if (!count) return fail(error, "the update archive is damaged");
    if (*count > limits.max_entries) {
        return fail(error, "the update archive holds too many files");
    }

    // First pass: every entry is checked before anything is written.
    struct Entry {
        std::uint64_t index;
        fs::path target;
        bool folder;
        std::uint64_t size;
    };
    std::vector<Entry> entries;
    std::set<std::string> seen;
    std::uint64_t total = 0;
    for (std::uint64_t index = 0; index < *count; ++index) {
        const std::optional<ZipEntryInfo> st = archive->entry(index);
        if (!st) return fail(error, "the update archive is damaged");
        const std::string& name = st->name;
        if (!is_safe_entry_name(name, limits.max_name_bytes)) {
            return fail(error, "the update archive holds an unsafe file name (" + name.substr(0, 80) + ")");
        }
        if (st->encrypted) return fail(error, "the update archive holds an encrypted file");
        const std::uint32_t attributes = st->attributes;
        const bool folder_entry = is_folder_name(name);
        // A mode of 0100644 masks to 0100000, a regular file, and passes; a symbolic link's
        // 0120777 masks to 0120000 and is refused. Type 0 means that no type was stored and is
        // accepted. The type must also agree with the name: a directory mode on a name without a
        // trailing separator is refused.
        if (st->made_on_unix) {
            const std::uint32_t type = (attributes >> 16) & UNIX_TYPE_MASK;
            const bool plain = type == 0 || (folder_entry ? type == UNIX_DIRECTORY : type == UNIX_REGULAR);
            if (!plain) return fail(error, "the update archive holds a link or special file (" + name.substr(0, 80) + ")");
        } else if (attributes & DOS_REPARSE_POINT) {
            return fail(error, "the update archive holds a link (" + name.substr(0, 80) + ")");
        }
        // Checked before the sum below, so one huge declared size is refused here and cannot wrap
        // the total round to a small number.
        if (!folder_entry && st->size > limits.max_entry_bytes) {
            return fail(error, "a file in the update archive is too large");
        }
        total += folder_entry ? 0 : st->size;
        if (total > limits.max_total_bytes) return fail(error, "the update archive unpacks to too much data");

        // Built from the parts and not from the raw name, so a "\" separates folders on every
        // system. The key ends each part with "/", which makes "a\b", "a/b" and the folder "a/b/"
        // one and the same entry.
        fs::path target = root;
        std::string key;
        for (const std::string& part : name_parts(name)) {
            // Names are UTF-8 (libzip converts older code pages); say so, so
            // Windows does not read them in its ANSI code page.
            target /= fs::path(std::u8string(part.begin(), part.end()));
            key += part + "/";
        }
        target = target.lexically_normal();
        // The name rules already keep the target inside; this says so again
        // in terms of the final path.
        const fs::path rel = target.lexically_relative(root);
        if (rel.empty() || rel.generic_u8string().rfind(u8"..", 0) == 0 || rel.is_absolute()) {
            return fail(error, "the update archive would write outside its folder");
        }
        // The insert runs for folders too. A folder may be listed again, but a file may not reuse
        // a name already taken by a file or a folder.
        if (!seen.insert(key).second && !folder_entry) {
            return fail(error, "the update archive holds the same file twice (" + name.substr(0, 80) + ")");
        }
        entries.push_back({index, target, folder_entry, st->size});
    }

    // Second pass: write, counting the bytes that really come out.
    std::uint64_t written_total = 0;
    for (const Entry& e : entries) {
        if (e.folder) {
            fs::create_directories(e.target, ec);
            if (ec || !fs::is_directory(fs::symlink_status(e.target, ec))) {
                return fail(error, "could not create a folder of the update");
            }
            continue;
        }
        // An archive need not list its folders, so the parents of each file are made here.
        fs::create_directories(e.target.parent_path(), ec);
        if (ec) return fail(error, "could not create a folder of the update");
        // Nothing may exist at the target yet. This also catches what the key comparison cannot:
        // "A.txt" and "a.txt" on a file system that ignores case, or a file that was in the folder
        // before.
        if (fs::symlink_status(e.target, ec).type() != fs::file_type::not_found) {
            return fail(error, "the update archive holds the same file twice");
        }
        std::ofstream out(e.target, std::ios::binary | std::ios::trunc);
        if (!out) return fail(error, "could not write a file of the update");
        std::uint64_t written = 0;
        std::string why;
        // The data arrives in pieces. Both counters are raised and tested before a piece is
        // written, so bytes beyond the declared size or the total limit do not reach the disk.
        // Each false return sets `why` first, for the message after the read.
        const ZipReader::ReadResult r = archive->read(e.index, [&](const char* data, size_t n) {
            written += n;
            written_total += n;
            // A file longer than its header said is damaged or hostile.
            if (written > e.size || written_total > limits.max_total_bytes) {
                why = "the update archive unpacks to more than it declares";
                return false;
            }
            if (!out.write(data, static_cast<std::streamsize>(n))) {
                why = "could not write a file of the update (disk full?)";
                return false;
            }
            return true;
        });
        if (r == ZipReader::ReadResult::damaged) return fail(error, "the update archive is damaged");
        if (r == ZipReader::ReadResult::stopped) return fail(error, why);
        // The callback stops entries that are too long; this finds those that are too short, such
        // as 90 bytes where 100 were declared.
        if (written != e.size) return fail(error, "the update archive is damaged");
        // Buffered bytes may be written only on closing, so a full disk can first show here. The
        // stream is tested after that.
        out.close();
        if (!out) return fail(error, "could not write a file of the update");
    }
    return true;
}
