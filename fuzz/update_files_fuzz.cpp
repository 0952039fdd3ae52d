// What the game's web site serves for an update: the version file's answer,
// and the downloaded archive unpacked into a folder of its own (entry names,
// kinds and sizes checked first). The signature check that guards a real
// install is left out here, so the fuzzer reaches the archive reader.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "fuzz_support.h"
#include "online/update_archive.h"
#include "online/update_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    HttpResponse answer;
    answer.received = true;
    answer.status = 200;
    answer.body = bytes;
    (void)read_version_answer(answer, "1.0.52");
    (void)parse_version_tuple(bytes);

    const fs::path& dir = fuzz_support::scratch_folder("update");
    const fs::path zip = dir / "update.zip";
    const fs::path out = dir / "unpacked";
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::create_directories(out, ec);
    {
        std::ofstream f(zip, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Small bounds, so a fuzzed archive that declares its sizes honestly
    // still meets them; the real bytes are counted against them too.
    ExtractLimits limits;
    limits.max_entries = 64;
    limits.max_entry_bytes = 1u << 20;
    limits.max_total_bytes = 4u << 20;
    std::string error;
    if (extract_update_archive(zip.string(), out.string(), &error, limits)) {
        // Nothing may land outside the folder.
        for (auto it = fs::recursive_directory_iterator(out, ec); it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            const std::string p = fs::weakly_canonical(it->path(), ec).string();
            if (p.rfind(fs::weakly_canonical(out, ec).string(), 0) != 0) __builtin_trap();
        }
    }
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        if (e.path() != zip && e.path() != out) __builtin_trap();  // written beside the folder
    }
    return 0;
}
