// Reading a ZIP archive: the names, sizes and kinds of its entries, and their
// bytes in pieces. libzip does it on the desktop; the browser build reads no
// archives (it installs no updates), and there opening always fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// What the archive's directory says about one entry.
struct ZipEntryInfo {
    std::string name;
    std::uint64_t size = 0;           // uncompressed
    bool encrypted = false;
    bool made_on_unix = false;        // `attributes` then holds the Unix mode in its upper 16 bits
    std::uint32_t attributes = 0;     // the external attributes as stored
};

class ZipReader {
public:
    // Opens `path` with the archive's consistency checked; absent when it is
    // missing, damaged or not a ZIP file.
    static std::unique_ptr<ZipReader> open(const std::string& path);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // The number of entries, or absent when the directory cannot be read.
    std::optional<std::uint64_t> entry_count() const;
    // One entry's directory record; absent when it is damaged.
    std::optional<ZipEntryInfo> entry(std::uint64_t index) const;

    enum class ReadResult { done, damaged, stopped };
    // Hands entry `index`'s bytes to `sink` piece by piece, until the end
    // (done), a read error (damaged) or `sink` returning false (stopped).
    ReadResult read(std::uint64_t index, const std::function<bool(const char* data, size_t size)>& sink) const;

private:
    struct Impl;
    explicit ZipReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};
