/*
 * Reads ZIP archives through libzip. open() obtains one archive handle, which Impl owns and the
 * other calls share; entry() copies a record out of it, and read() passes an entry's unpacked
 * bytes through a fixed buffer to the caller's sink. libzip's failures come back as an absent
 * value or a result code.
 */
#include "platform/zip_reader.h"

#include <zip.h>

#include <vector>

namespace {

// Lets unique_ptr close the entry on every way out of read(), even when the sink throws.
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

struct ZipReader::Impl {
    zip_t* archive = nullptr;
    // zip_discard frees the handle without writing anything to disk, which suits an archive opened
    // read-only.
    ~Impl() {
        if (archive) zip_discard(archive);
    }
};

ZipReader::ZipReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it.
ZipReader::~ZipReader() = default;

std::unique_ptr<ZipReader> ZipReader::open(const std::string& path) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->archive = archive;
    // The constructor is private, so make_unique could not call it.
    return std::unique_ptr<ZipReader>(new ZipReader(std::move(impl)));
}

std::optional<std::uint64_t> ZipReader::entry_count() const {
    const zip_int64_t count = zip_get_num_entries(impl_->archive, 0);
    if (count < 0) return std::nullopt;
    return static_cast<std::uint64_t>(count);
}

std::optional<ZipEntryInfo> ZipReader::entry(std::uint64_t index) const {
    zip_stat_t st;
    zip_stat_init(&st);
    // libzip flags in `valid` which fields it filled in, so the name and size are tested before
    // they are used.
    if (zip_stat_index(impl_->archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) {
        return std::nullopt;
    }
    ZipEntryInfo info;
    info.name = st.name;
    info.size = st.size;
    // An entry whose encryption method is not reported counts as unencrypted.
    info.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(impl_->archive, index, 0, &opsys, &attributes) != 0) return std::nullopt;
    info.made_on_unix = opsys == ZIP_OPSYS_UNIX;
    info.attributes = attributes;
    return info;
}

ZipReader::ReadResult ZipReader::read(std::uint64_t index,
                                      const std::function<bool(const char* data, size_t size)>& sink) const {
    std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(impl_->archive, index, 0));
    if (!in) return ReadResult::damaged;
    // 64 KiB on the heap, however large the entry is.
    std::vector<char> buf(1 << 16);
    while (true) {
        const zip_int64_t n = zip_fread(in.get(), buf.data(), buf.size());
        // The sink may already have taken earlier pieces by now, so its output is complete only
        // after `done`.
        if (n < 0) return ReadResult::damaged;
        if (n == 0) return ReadResult::done;
        if (!sink(buf.data(), static_cast<size_t>(n))) return ReadResult::stopped;
    }
}
