// Unpacking a downloaded update archive (ZIP) into a folder of its own, safely:
// nothing in the archive can write outside that folder, make links, or fill
// the disk. Every entry is checked before the first byte is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Bounds on what one archive may unpack to.
struct ExtractLimits {
    size_t max_entries = 20000;
    size_t max_name_bytes = 512;
    std::uint64_t max_entry_bytes = std::uint64_t{1} << 30;  // 1 GiB in one file
    std::uint64_t max_total_bytes = std::uint64_t{2} << 30;  // 2 GiB in all
};

// True for a relative entry name that stays inside the folder on every
// system: "/" or "\" separated parts, none empty, ".", "..", ending in a dot
// or a space, holding ":" or a control character, or a Windows device name
// (CON, NUL, COM1, ...). A trailing "/" marks a folder.
bool is_safe_entry_name(std::string_view name, size_t max_name_bytes = ExtractLimits{}.max_name_bytes);

// Unpacks every entry of the ZIP file at `zip_path` into `folder` (which must
// exist). Refuses the whole archive, before writing anything, when an entry
// has an unsafe name, is a link or other special file, is encrypted, appears
// twice, or the declared sizes pass the limits; the real bytes are counted
// too while unpacking. False, with the reason in `error`, on any failure; what
// was written by then stays for the caller to remove.
bool extract_update_archive(const std::string& zip_path, const std::string& folder, std::string* error = nullptr,
                            const ExtractLimits& limits = {});
