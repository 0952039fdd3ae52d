// Unpacking update archives: real ZIP files written with libzip, hostile ones
// included (zip-slip names, links, duplicates, zip bombs, damaged bytes).
#include <gtest/gtest.h>

#include <filesystem>

#include "lobby_test_support.h"
#include "online/update_archive.h"
#include "update_test_support.h"

using namespace lobby_test;
using namespace update_test;
namespace fs = std::filesystem;

namespace {

// Builds ZIP archives in temporary folders, unpacks them with extract_update_archive into an "out"
// folder and checks the return value, the error text and what ended up on disk. One test calls the
// name check, is_safe_entry_name, directly; the others go through the whole extraction. This
// helper counts everything below a folder, subfolders included, so 0 means that nothing at all was
// created. A folder that cannot be opened also counts as 0, so the tests create "out" before they
// rely on the number.
size_t count_files(const std::string& dir) {
    size_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it) ++n;
    return n;
}

}  // namespace

// The rules are those of Windows paths wherever the test runs. A backslash separates like a slash,
// a colon is refused as a drive or stream mark, and parts may not end in a dot or blank. Device
// names are refused in either case and with an extension, but as whole names: con.txt is out,
// console.txt and com10.txt are fine.
TEST(UpdateArchive, EntryNamesThatStayInside) {
    const struct {
        const char* name;
        bool safe;
    } cases[] = {
        {"Inkclash(Game)/Inkclash(Game).exe", true},
        {"readme.txt", true},
        {"data/fonts/", true},
        {"a b/c-d_e.f", true},
        {"\xC3\xA9t\xC3\xA9.txt", true},
        {"win\\style\\path.txt", true},
        {"", false},
        {"/etc/passwd", false},
        {"\\windows\\evil.dll", false},
        {"C:/evil.dll", false},
        {"C:evil.dll", false},
        {"file.txt:stream", false},
        {"../evil.txt", false},
        {"a/../../evil.txt", false},
        {"a\\..\\..\\evil.txt", false},
        {"..", false},
        {"./a.txt", false},
        {"a/./b", false},
        {"a//b", false},
        {"a/.. /b", false},
        {"a/.../b", false},
        {"trailing.", false},
        {"NUL", false},
        {"dir/con.txt", false},
        {"COM1.log", false},
        {"lpt9", false},
        {"console.txt", true},
        {"com10.txt", true},
        {"tab\there", false},
        {"new\nline", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_safe_entry_name(c.name), c.safe) << "name: " << c.name;
    // The length limit is inclusive: 512 characters pass, 513 do not.
    EXPECT_TRUE(is_safe_entry_name(std::string(512, 'a')));
    EXPECT_FALSE(is_safe_entry_name(std::string(513, 'a')));
}

TEST(UpdateArchive, UnpacksFoldersAndFilesByteForByte) {
    TempDir dir;
    const std::string zip = dir.file("good.zip");
    std::string binary;
    for (int i = 0; i < 300000; ++i) binary += static_cast<char>((i * 7919) & 0xFF);
    // The data folder has no entry of its own, so the extractor must create it for readme.txt. The
    // octal modes mark regular files, one of them executable.
    ASSERT_TRUE(write_zip(zip, {{"Inkclash(Game)/", ""},
                                {"Inkclash(Game)/Inkclash(Game).exe", binary, 0100755},
                                {"Inkclash(Game)/data/readme.txt", "hello\n", 0100644},
                                {"Inkclash(Game)/empty.txt", ""}}));
    // The target has to exist beforehand; a missing one makes the extraction fail, as the test of
    // damaged files checks.
    fs::create_directory(dir.file("out"));
    std::string error;
    ASSERT_TRUE(extract_update_archive(zip, dir.file("out"), &error)) << error;
    EXPECT_EQ(read_file(dir.file("out/Inkclash(Game)/Inkclash(Game).exe")), binary);
    EXPECT_EQ(read_file(dir.file("out/Inkclash(Game)/data/readme.txt")), "hello\n");
    EXPECT_TRUE(fs::is_regular_file(dir.file("out/Inkclash(Game)/empty.txt")));
    // Two folders, Inkclash(Game) and data, plus three files make 5.
    EXPECT_EQ(count_files(dir.file("out")), 5u);
}

TEST(UpdateArchive, RefusesHostileArchivesBeforeWritingAnything) {
    // Most cases put a harmless entry first. An extractor that checked names while writing would
    // already have created ok.txt on reaching the bad one. The modes 0120777, 0020644 and 0010644
    // are the Unix types for link, character device and fifo. Names that fall together once
    // backslashes count as slashes are refused as well, since the second entry would replace the
    // first.
    const struct {
        const char* what;
        std::vector<ZipEntry> entries;
    } cases[] = {
        {"zip-slip", {{"ok.txt", "fine"}, {"../evil.txt", "owned"}}},
        {"deep zip-slip", {{"ok.txt", "fine"}, {"a/b/../../../evil.txt", "owned"}}},
        {"backslash zip-slip", {{"ok.txt", "fine"}, {"..\\evil.txt", "owned"}}},
        {"absolute", {{"ok.txt", "fine"}, {"/tmp/inkclash_evil.txt", "owned"}}},
        {"drive letter", {{"ok.txt", "fine"}, {"C:/evil.txt", "owned"}}},
        {"symbolic link", {{"ok.txt", "fine"}, {"link", "/etc/passwd", 0120777}}},
        {"link to a folder then a file through it", {{"dir", "..", 0120777}, {"dir/evil.txt", "owned"}}},
        {"device node", {{"ok.txt", "fine"}, {"dev", "", 0020644}}},
        {"fifo", {{"ok.txt", "fine"}, {"pipe", "", 0010644}}},
        {"dot-dot inside", {{"a.txt", "one"}, {"b/../a.txt", "two"}}},
        {"a folder and a file of one name", {{"x/", ""}, {"x", "two"}}},
        {"same name through a backslash", {{"a/b.txt", "one"}, {"a\\b.txt", "two"}}},
    };
    for (const auto& c : cases) {
        // A new folder per case keeps leftovers of one archive from affecting the checks on the
        // next.
        TempDir dir;
        const std::string zip = dir.file("bad.zip");
        ASSERT_TRUE(write_zip(zip, c.entries)) << c.what;
        fs::create_directory(dir.file("out"));
        std::string error;
        EXPECT_FALSE(extract_update_archive(zip, dir.file("out"), &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(count_files(dir.file("out")), 0u) << c.what << ": something was written";
        // This is where ../evil.txt would land, one level above out, and also where the link named
        // dir would lead dir/evil.txt.
        EXPECT_FALSE(fs::exists(dir.file("evil.txt"))) << c.what;
    }
    EXPECT_FALSE(fs::exists("/tmp/inkclash_evil.txt"));
}

TEST(UpdateArchive, BoundsWhatOneArchiveMayUnpack) {
    TempDir dir;
    const std::string zip = dir.file("bomb.zip");
    // 64 MiB of zeros squeeze into a few hundred KiB.
    ASSERT_TRUE(write_zip(zip, {{"zeros.bin", std::string(64u << 20, '\0')}}));
    EXPECT_LT(fs::file_size(zip), 1u << 20);
    fs::create_directory(dir.file("out"));
    ExtractLimits limits;
    // 16 MiB in total against 64 MiB of content; the small size of the archive file itself must
    // not count in its favour.
    limits.max_total_bytes = 16u << 20;
    std::string error;
    EXPECT_FALSE(extract_update_archive(zip, dir.file("out"), &error, limits));
    EXPECT_NE(error.find("too much"), std::string::npos) << error;
    EXPECT_EQ(count_files(dir.file("out")), 0u);

    // Starts again from the defaults so the 16 MiB total does not carry over; the single entry is
    // now held against a limit of 1 MiB.
    limits = ExtractLimits{};
    limits.max_entry_bytes = 1u << 20;
    EXPECT_FALSE(extract_update_archive(zip, dir.file("out"), &error, limits));
    EXPECT_EQ(count_files(dir.file("out")), 0u);

    std::vector<ZipEntry> many;
    for (int i = 0; i < 30; ++i) many.push_back({"f" + std::to_string(i), "x"});
    ASSERT_TRUE(write_zip(zip, many));
    limits = ExtractLimits{};
    // The archive has 30 entries, so a limit of 29 refuses it and 30 lets it through: the bound is
    // inclusive.
    limits.max_entries = 29;
    EXPECT_FALSE(extract_update_archive(zip, dir.file("out"), &error, limits));
    limits.max_entries = 30;
    EXPECT_TRUE(extract_update_archive(zip, dir.file("out"), &error, limits)) << error;
}

TEST(UpdateArchive, RefusesDamagedAndNonZipFiles) {
    TempDir dir;
    const std::string good = dir.file("good.zip");
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
    ASSERT_TRUE(write_zip(good, {{"a.txt", text}, {"b.txt", text}}));
    const std::string bytes = read_file(good);

    // A ZIP file keeps its directory at the end, so both cuts remove what a reader needs first;
    // the end record alone takes 22 bytes, more than the 10 cut off. The flipped byte leaves the
    // directory whole and can come to light only when the data is unpacked.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"not a zip", "<html>Not found</html>"},
        {"truncated", bytes.substr(0, bytes.size() / 2)},
        {"cut before the end record", bytes.substr(0, bytes.size() - 10)},
        {"flipped data byte", [&] {
             std::string b = bytes;
             // The local header is 30 bytes and the name a.txt 5 more, so byte 100 lies well past
             // them, in the packed data. XOR with a non-zero value is bound to change it.
             b[100] = static_cast<char>(b[100] ^ 0x55);
             return b;
         }()},
    };
    for (const auto& c : cases) {
        const std::string zip = dir.file("damaged.zip");
        ASSERT_TRUE(write_file(zip, c.bytes));
        // Damage found during unpacking may leave a partial file, so the folder is made anew. For
        // the same reason this test does not demand an empty folder afterwards.
        fs::remove_all(dir.file("out"));
        fs::create_directory(dir.file("out"));
        std::string error;
        EXPECT_FALSE(extract_update_archive(zip, dir.file("out"), &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    std::string error;
    EXPECT_FALSE(extract_update_archive(dir.file("missing.zip"), dir.file("out"), &error));
    // The archive is intact here, so the missing target folder is the reason for the failure.
    EXPECT_FALSE(extract_update_archive(good, dir.file("no-such-folder"), &error));
}

TEST(UpdateArchive, AFileLargerThanItsHeaderSaysIsRefused) {
    TempDir dir;
    const std::string zip = dir.file("liar.zip");
    const std::string content(4000, 'A');
    ASSERT_TRUE(write_zip(zip, {{"a.bin", content}}));
    // Lower the uncompressed size (offset 22 in the local header, 24 in the
    // central one) to 10 bytes; the deflated data still holds 4000.
    std::string b = read_file(zip);
    // ZIP stores numbers with the lowest byte first, so 10 becomes the bytes 0A 00 00 00.
    const auto put32 = [&b](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    // Makes sure the first local header starts at offset 0, on which the write at 22 depends.
    ASSERT_EQ(b.substr(0, 4), std::string("PK\x03\x04", 4));
    put32(22, 10);
    const size_t central = b.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    // Both copies of the size are lowered, so they agree with each other and the lie shows only
    // against the data.
    put32(central + 24, 10);
    ASSERT_TRUE(write_file(zip, b));
    fs::create_directory(dir.file("out"));
    std::string error;
    EXPECT_FALSE(extract_update_archive(zip, dir.file("out"), &error));
    // The file may be absent or cut short, but it must not have grown past the 10 bytes its header
    // promised.
    EXPECT_LE(fs::exists(dir.file("out/a.bin")) ? fs::file_size(dir.file("out/a.bin")) : 0u, 10u);
}
