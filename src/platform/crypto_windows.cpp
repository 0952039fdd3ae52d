// The primitives on Windows: libgcrypt (a prebuilt Debian mingw-w64 package)
// for SHA-512 and Ed25519, the system's BCryptGenRandom for random bytes.
#include "platform/file_io.h"
#include "platform/crypto.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <bcrypt.h>

#include <gcrypt.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Sets libgcrypt up once, however many threads ask; later callers get the stored result. Both
// functions that use the library must go through here first.
bool gcrypt_ready() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        // The version check also initialises the library, so it has to come before the
        // gcry_control calls.
        ok = gcry_check_version(nullptr) != nullptr;
        if (ok) {
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);  // only public data passes through here
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
    });
    return ok;
}

struct SexpDeleter {
    void operator()(gcry_sexp_t s) const { gcry_sexp_release(s); }
};
using Sexp = std::unique_ptr<gcry_sexp, SexpDeleter>;

// Builds an S-expression from one or two byte strings, or returns null on failure. With a single
// %b in the format, the arguments for b are passed but not read. %b expects an int length, hence
// the casts.
Sexp build(const char* format, const std::string& a, const std::string& b = std::string()) {
    gcry_sexp_t out = nullptr;
    if (gcry_sexp_build(&out, nullptr, format, static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()),
                        b.data()) != 0) {
        return nullptr;
    }
    return Sexp(out);
}

}  // namespace

namespace crypto {

std::optional<std::string> sha512_of_file(const std::string& path) {
    if (!gcrypt_ready()) return std::nullopt;
    std::unique_ptr<std::FILE, FileCloser> file(file_io::open_file(path, "rb"));
    if (!file) return std::nullopt;
    gcry_md_hd_t md = nullptr;
    if (gcry_md_open(&md, GCRY_MD_SHA512, 0) != 0) return std::nullopt;
    std::vector<unsigned char> buf(1 << 16);
    bool ok = true;
    while (true) {
        const size_t n = std::fread(buf.data(), 1, buf.size(), file.get());
        if (n > 0) gcry_md_write(md, buf.data(), n);
        if (n < buf.size()) {
            // A short read may be the end or an error; after an error no digest is taken and the
            // result stays absent.
            ok = !std::ferror(file.get());
            break;
        }
    }
    std::optional<std::string> out;
    const unsigned char* digest = ok ? gcry_md_read(md, GCRY_MD_SHA512) : nullptr;
    // The digest buffer belongs to md, so its 64 bytes are copied out before the handle is closed.
    if (digest) out = std::string(reinterpret_cast<const char*>(digest), 64);
    gcry_md_close(md);
    return out;
}

bool ed25519_verify(const std::string& public_key, const std::string& signature, const std::string& message) {
    // The sizes are checked first because the signature is cut at fixed offsets below.
    if (public_key.size() != 32 || signature.size() != 64 || !gcrypt_ready()) return false;
    // %b takes a length and a pointer; the message is signed whole (pure Ed25519).
    Sexp key = build("(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))", public_key);
    // An Ed25519 signature is two halves: bytes 0 to 31 are r and bytes 32 to 63 are s.
    Sexp sig = build("(sig-val (eddsa (r %b) (s %b)))", signature.substr(0, 32), signature.substr(32));
    Sexp data = build("(data (flags eddsa) (hash-algo sha512) (value %b))", message);
    if (!key || !sig || !data) return false;
    // libgcrypt returns 0 for a good signature, and a mismatch or any other error is non-zero, so
    // both come out as false.
    return gcry_pk_verify(sig.get(), data.get(), key.get()) == 0;
}

bool random_bytes(void* out, std::size_t n) {
    auto* p = static_cast<unsigned char*>(out);
    while (n > 0) {
        // ULONG is 32 bits on Windows even where size_t is 64. A request for 5368709120 bytes is
        // filled as 4294967295 and then 1073741825.
        const ULONG chunk = n > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(n);
        // The system-preferred flag requires the null algorithm handle. On failure, earlier chunks
        // stay written, so the caller must not use the buffer.
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, p, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
        p += chunk;
        n -= chunk;
    }
    return true;
}

}  // namespace crypto
