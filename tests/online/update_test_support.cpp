/*
 * Gives the update tests a real web site process, zip archives, a throwaway signing key and
 * whole-file reading and writing. A signature is made by hashing the archive, joining the hash and
 * the version into the release message and signing that, so it belongs to one archive and one
 * version. Failures come back as false, an empty string or a member left unset, so callers have to
 * check before they go on.
 */
#include "lobby_test_support.h"
#include "update_test_support.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "online/release_signature.h"

extern char** environ;

namespace update_test {

// Port 0 lets the system pick a free port, so the address is learned from the first line the
// server prints. If that line is no URL, url_ stays unset, but pid_ is already kept so the
// destructor still stops the process. The log lies beside the root folder, not in it, and so is
// not among the served files.
WebsiteProcess::WebsiteProcess(const std::string& root, std::vector<std::string> extra_args) {
    std::string exe = std::string(INKCLASH_BINARY_DIR) + "/inkclash-website";
    log_path_ = root + ".website.log";
    std::vector<std::string> args = {exe, "--root", root, "--host", "127.0.0.1", "--port", "0"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    const lobby_test::Spawned started = lobby_test::spawn_server(std::move(args), log_path_);
    if (started.pid <= 0) return;
    pid_ = started.pid;
    if (started.first_line.rfind("http", 0) == 0) url_ = started.first_line;
}

// Asks the server to end and polls for up to 10 s (200 times 50 ms) before killing it. waitpid
// also collects the ended child, which would otherwise stay as a zombie.
WebsiteProcess::~WebsiteProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
}

std::string WebsiteProcess::log() const { return read_file(log_path_); }

// A name ending in "/" becomes a folder and its content is ignored. The entries must stay alive
// until zip_close.
bool write_zip(const std::string& path, const std::vector<ZipEntry>& entries) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) return false;
    for (const ZipEntry& e : entries) {
        zip_int64_t index = -1;
        if (!e.name.empty() && e.name.back() == '/') {
            index = zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip copies the bytes when the archive is written at close.
            zip_source_t* src = zip_source_buffer(z, e.content.data(), e.content.size(), 0);
            if (!src) {
                zip_discard(z);
                return false;
            }
            index = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            // Once added, the source belongs to the archive; only after a failed add is it still
            // ours to free.
            if (index < 0) zip_source_free(src);
        }
        if (index < 0) {
            zip_discard(z);
            return false;
        }
        // The Unix mode sits in the upper 16 bits of the attributes, so 0x81A4 (0100644) becomes
        // 0x81A40000. Mode 0 leaves the default.
        if (e.unix_mode != 0 &&
            zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             e.unix_mode << 16) != 0) {
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}

// If any step fails, key_ stays null and the methods that export or sign with it return an empty
// string.
ReleaseKey::ReleaseKey() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY* key = nullptr;
    if (ctx && EVP_PKEY_keygen_init(ctx) == 1) EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    key_ = key;
}

ReleaseKey::~ReleaseKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

std::string ReleaseKey::public_base64() const {
    unsigned char raw[32];
    size_t len = sizeof raw;
    if (!key_ || EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(key_), raw, &len) != 1 || len != 32) return "";
    // 32 bytes encode to 44 characters plus a closing zero, which fits in 64.
    unsigned char out[64] = {0};
    const int n = EVP_EncodeBlock(out, raw, 32);
    return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}

std::string ReleaseKey::sign_archive(const std::string& archive_path, const std::string& version) const {
    const auto digest = sha512_file_hex(archive_path);
    if (!key_ || !digest) return "";
    const std::string message = release_signing_message(version, *digest);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::string sig(64, '\0');
    size_t len = sig.size();
    // Ed25519 does its own hashing, so no digest is named and the message is signed in one call.
    const bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_)) == 1 &&
                    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                                   reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    return ok && len == 64 ? sig : "";
}

bool ReleaseKey::write_pem(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    const bool ok = PEM_write_PrivateKey(f, static_cast<EVP_PKEY*>(key_), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // fclose stands first so that the file is closed even when writing the key failed.
    return std::fclose(f) == 0 && ok;
}

// A file that cannot be opened reads as empty, so a caller can poll for one that is yet to appear.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool write_file(const std::string& path, const std::string& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

}  // namespace update_test
