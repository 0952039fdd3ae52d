// Helpers for the update tests: the real inkclash-website serving a folder,
// ZIP archives written with libzip, and a release key pair that signs
// archives the way scripts/sign-release.sh does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace update_test {

// The real inkclash-website, started on 127.0.0.1 with --port 0.
class WebsiteProcess {
public:
    explicit WebsiteProcess(const std::string& root, std::vector<std::string> extra_args = {});
    ~WebsiteProcess();
    WebsiteProcess(const WebsiteProcess&) = delete;
    WebsiteProcess& operator=(const WebsiteProcess&) = delete;

    bool started() const { return !url_.empty(); }
    // The printed base URL, e.g. http://127.0.0.1:41234.
    const std::string& url() const { return url_; }
    // What the server logged so far (one line per request).
    std::string log() const;

private:
    int pid_ = -1;
    std::string url_;
    std::string log_path_;
};

// One entry of a test archive.
struct ZipEntry {
    std::string name;
    std::string content;
    // The Unix file type and mode put in the entry's attributes (0: none).
    std::uint32_t unix_mode = 0;
};
// Writes a ZIP file holding the entries in order (names ending in "/" are
// folders); false when libzip refused.
bool write_zip(const std::string& path, const std::vector<ZipEntry>& entries);

// An Ed25519 key pair made with OpenSSL.
class ReleaseKey {
public:
    ReleaseKey();
    ~ReleaseKey();
    ReleaseKey(const ReleaseKey&) = delete;
    ReleaseKey& operator=(const ReleaseKey&) = delete;

    // base64 of the 32 raw public key bytes, as the game's setting holds it.
    std::string public_base64() const;
    // The 64-byte signature of the archive for `version`, or "" on failure.
    std::string sign_archive(const std::string& archive_path, const std::string& version) const;
    // Writes the private key as PEM (for the signing script).
    bool write_pem(const std::string& path) const;

private:
    void* key_ = nullptr;  // EVP_PKEY
};

std::string read_file(const std::string& path);
bool write_file(const std::string& path, const std::string& bytes);

}  // namespace update_test
