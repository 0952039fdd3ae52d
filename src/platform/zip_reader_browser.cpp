#include "platform/zip_reader.h"

// The page installs no updates, so it reads no archives: opening one fails as
// a damaged archive does, and nothing else is ever reached.
struct ZipReader::Impl {};

ZipReader::ZipReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipReader::~ZipReader() = default;

std::unique_ptr<ZipReader> ZipReader::open(const std::string&) { return nullptr; }

std::optional<std::uint64_t> ZipReader::entry_count() const { return std::nullopt; }

std::optional<ZipEntryInfo> ZipReader::entry(std::uint64_t) const { return std::nullopt; }

ZipReader::ReadResult ZipReader::read(std::uint64_t, const std::function<bool(const char*, size_t)>&) const {
    return ReadResult::damaged;
}
