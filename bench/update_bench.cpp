// The update's checks on a game-sized archive: the signature check (one
// SHA-512 pass over the file plus one Ed25519 verification) and the safe
// unpacking, per archive byte.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "online/release_signature.h"
#include "online/update_archive.h"

namespace fs = std::filesystem;

namespace {

// Builds one signed archive in a temporary folder and times two operations on it: checking its
// signature and unpacking it. The constructor writes the zip, hashes the finished file, and signs
// a message made from the version and that hash with a key pair generated on the spot. Both
// benchmarks share this one instance and only read the archive, so neither depends on the other
// having run.
struct Fixture {
    fs::path dir;
    std::string zip_path;
    std::string public_key;
    std::string signature;
    std::vector<std::string> contents;  // kept alive until the archive is written
    std::uint64_t unpacked_bytes = 0;

    Fixture() {
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // string.
        std::string tmpl = (fs::temp_directory_path() / "inkclash_update_bench_XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
        zip_path = (dir / "game.zip").string();
        // 200 files of 256 KiB of poorly compressible bytes: about 50 MiB.
        std::uint32_t x = 12345;
        int err = 0;
        zip_t* z = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        contents.reserve(200);
        for (int i = 0; i < 200; ++i) {
            std::string& c = contents.emplace_back(256 * 1024, '\0');
            for (char& ch : c) {
                x = x * 1664525u + 1013904223u;
                // The top byte is used because the low bits of a generator modulo 2^32 repeat
                // quickly; the lowest byte alone cycles within 256 steps.
                ch = static_cast<char>(x >> 24);
            }
            unpacked_bytes += c.size();
            // The final 0 leaves ownership with the caller: libzip neither copies nor frees the
            // buffer.
            zip_source_t* src = zip_source_buffer(z, c.data(), c.size(), 0);
            zip_file_add(z, ("Inkclash(Game)/data/file" + std::to_string(i) + ".bin").c_str(), src, 0);
        }
        // The data is read and compressed here, so the buffers can be dropped only afterwards, and
        // the hash below needs the completed file.
        zip_close(z);
        contents.clear();

        EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY* key = nullptr;
        EVP_PKEY_keygen_init(kctx);
        EVP_PKEY_keygen(kctx, &key);
        EVP_PKEY_CTX_free(kctx);
        unsigned char raw[32];
        size_t raw_len = 32;
        EVP_PKEY_get_raw_public_key(key, raw, &raw_len);
        unsigned char b64[64] = {0};
        // 32 raw bytes encode to 44 base64 characters; the terminating NUL also written to b64 is
        // not counted in the returned length.
        public_key.assign(reinterpret_cast<char*>(b64), static_cast<size_t>(EVP_EncodeBlock(b64, raw, 32)));
        const std::string message = release_signing_message("1.0.53", *sha512_file_hex(zip_path));
        signature.assign(64, '\0');
        size_t sig_len = 64;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // Ed25519 does its own hashing, so the digest argument must be null and the message is
        // signed in one call.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &sig_len,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        EVP_MD_CTX_free(ctx);
        EVP_PKEY_free(key);
    }
    ~Fixture() {
        // The error_code overload reports a failed removal through ec instead of throwing out of
        // the destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Fixture& fixture() {
    // Built on first use, before the caller's timed loop starts.
    static Fixture f;
    return f;
}

void BM_VerifyReleaseSignature(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        std::string error;
        if (!verify_release_signature(f.zip_path, "1.0.53", f.signature, f.public_key, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fs::file_size(f.zip_path)));
}
BENCHMARK(BM_VerifyReleaseSignature)->Unit(benchmark::kMillisecond);

void BM_ExtractUpdateArchive(benchmark::State& state) {
    Fixture& f = fixture();
    const fs::path out = f.dir / "out";
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        // Clears the previous iteration's output off the clock, so each extraction starts in an
        // empty folder.
        fs::remove_all(out, ec);
        fs::create_directory(out);
        state.ResumeTiming();
        std::string error;
        if (!extract_update_archive(f.zip_path, out.string(), &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    // Counts uncompressed bytes, 200 * 262144 = 52428800 per iteration, whereas the signature
    // benchmark counts the zip's size on disk.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.unpacked_bytes));
}
BENCHMARK(BM_ExtractUpdateArchive)->Unit(benchmark::kMillisecond);

}  // namespace
