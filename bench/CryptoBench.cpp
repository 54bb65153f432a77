// Throughput of the digest and the three ciphers over 1 MiB, beside the same
// work done by two established libraries in the same run: OpenSSL for MD5
// and DES, Crypto++ for SAFER K-64 and SK-64 with 13 rounds. Before a
// comparison is timed, both sides are run once on the same data and must
// give identical bytes; a mismatch fails that benchmark.
//
// The aims: within 1.5 times OpenSSL's time for MD5 and DES, no slower than
// Crypto++ for SAFER. Compare the bytes_per_second counters of each pair.

#include "signature/SigFile.h"
#include "storage/BlockCrypt.h"
#include "storage/Des.h"
#include "storage/Md5.h"
#include "storage/Safer.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#if SCRIVEL_BENCH_OPENSSL
// The low-level MD5 and DES calls are deprecated in OpenSSL 3 but still the
// most direct path to its implementations.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <openssl/md5.h>
#endif

#if SCRIVEL_BENCH_CRYPTOPP
#include <cryptopp/safer.h>
#endif

using namespace Orvane;

namespace {

// A power of two and a multiple of 8, so the data splits into exactly 131,072 cipher blocks with
// nothing left over. The helpers below rely on that: a new size must stay a multiple of 8.
constexpr std::size_t DataSize = 1 << 20;
// Taken from our own class and passed to the Crypto++ constructor, so both sides run the same
// number of rounds and their outputs can match.
constexpr int SaferRounds = Safer::Rounds;
// One key for every cipher and both libraries. Its bytes don't all have odd parity (0x0A has two
// bits set), which matters to the OpenSSL key setup below.
const std::uint8_t Key[8] = {0x01, 0x1F, 0x0A, 0x13, 0x00, 0x1C, 0x07, 0x10};

// Built on the first call and then shared by reference, so every benchmark reads the same bytes.
// The fixed seed makes them the same on every run too. Callers fetch the reference before their
// timed loop, which keeps the generation out of the measurement.
const std::vector<std::uint8_t>& Data() {
    static const std::vector<std::uint8_t> data = [] {
        std::vector<std::uint8_t> d(DataSize);
        std::mt19937 random(1321);
        for (auto& b : d)
            b = static_cast<std::uint8_t>(random());
        return d;
    }();
    return data;
}

// Called after the timed loop, when the iteration count is final: 100 iterations report
// 104,857,600 bytes. The count is widened to 64 bits before the multiplication. Benchmarks that
// fail their comparison return before reaching this.
void Report(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(DataSize));
}

// Our ciphers through their many-block calls, as the block pass uses them.
template <class Cipher>
void EncryptAll(const Cipher& cipher, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    // The ciphers take a count of blocks, not bytes. The division would silently leave a tail of
    // fewer than 8 bytes unprocessed.
    cipher.EncryptBlocks(in, out, n / 8);
}

template <class Cipher>
void DecryptAll(const Cipher& cipher, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
    cipher.DecryptBlocks(in, out, n / 8);
}

// ---- MD5 ----

void BM_Md5_Scrivel(benchmark::State& state) {
    const auto& data = Data();
    for (auto _ : state) {
        Md5Digest d = Md5Hash(data.data(), data.size());
        // Marks the digest as used, so the optimizer can't drop the hashing as work without a
        // result.
        benchmark::DoNotOptimize(d);
    }
    Report(state);
}
BENCHMARK(BM_Md5_Scrivel);

#if SCRIVEL_BENCH_OPENSSL
void BM_Md5_OpenSSL(benchmark::State& state) {
    const auto& data = Data();
    unsigned char theirs[MD5_DIGEST_LENGTH];
    MD5(data.data(), data.size(), theirs);
    Md5Digest ours = Md5Hash(data.data(), data.size());
    // An MD5 digest is 16 bytes, the size of both buffers.
    if (std::memcmp(ours.data(), theirs, 16) != 0) {
        state.SkipWithError("MD5 digests differ");
        return;
    }
    for (auto _ : state) {
        MD5(data.data(), data.size(), theirs);
        benchmark::DoNotOptimize(theirs);
    }
    Report(state);
}
BENCHMARK(BM_Md5_OpenSSL);
#endif

// ---- DES ----

void BM_DesEncrypt_Scrivel(benchmark::State& state) {
    const auto& data = Data();
    std::vector<std::uint8_t> out(DataSize);
    // Constructed outside the loop, as is the output buffer, so the timing covers the block work
    // alone.
    Des des(Key);
    for (auto _ : state) {
        EncryptAll(des, data.data(), out.data(), DataSize);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state);
}
BENCHMARK(BM_DesEncrypt_Scrivel);

void BM_DesDecrypt_Scrivel(benchmark::State& state) {
    // The random data stands in for ciphertext. Every 8-byte value is a valid DES block, so it
    // need not have been enciphered first.
    const auto& data = Data();
    std::vector<std::uint8_t> out(DataSize);
    Des des(Key);
    for (auto _ : state) {
        DecryptAll(des, data.data(), out.data(), DataSize);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state);
}
BENCHMARK(BM_DesDecrypt_Scrivel);

#if SCRIVEL_BENCH_OPENSSL
// DES_ecb_encrypt handles one block per call, hence the loop: 131,072 calls for the full buffer. n
// must be a multiple of 8, or the last call would run past the end of both buffers. The const_cast
// only satisfies the parameter type; the input is not written.
void OpenSslDesEcb(DES_key_schedule& schedule, const std::uint8_t* in, std::uint8_t* out,
                   std::size_t n, int direction) {
    for (std::size_t at = 0; at < n; at += 8)
        DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(const_cast<std::uint8_t*>(in + at)),
                        reinterpret_cast<DES_cblock*>(out + at), &schedule, direction);
}

void BM_DesEncrypt_OpenSSL(benchmark::State& state) {
    const auto& data = Data();
    DES_cblock key;
    std::memcpy(key, Key, 8);
    DES_key_schedule schedule;
    // The unchecked variant accepts the key whatever its parity bits are. The checked one would
    // refuse this key, and DES ignores those bits anyway.
    DES_set_key_unchecked(&key, &schedule);

    std::vector<std::uint8_t> ours(DataSize), out(DataSize);
    EncryptAll(Des(Key), data.data(), ours.data(), DataSize);
    OpenSslDesEcb(schedule, data.data(), out.data(), DataSize, DES_ENCRYPT);
    if (ours != out) {
        state.SkipWithError("DES ciphertexts differ");
        return;
    }
    for (auto _ : state) {
        OpenSslDesEcb(schedule, data.data(), out.data(), DataSize, DES_ENCRYPT);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state);
}
BENCHMARK(BM_DesEncrypt_OpenSSL);

void BM_DesDecrypt_OpenSSL(benchmark::State& state) {
    const auto& data = Data();
    DES_cblock key;
    std::memcpy(key, Key, 8);
    DES_key_schedule schedule;
    DES_set_key_unchecked(&key, &schedule);

    std::vector<std::uint8_t> ours(DataSize), out(DataSize);
    // Both sides decipher the same random bytes, so this tests the decrypt direction directly
    // rather than by a round trip.
    DecryptAll(Des(Key), data.data(), ours.data(), DataSize);
    OpenSslDesEcb(schedule, data.data(), out.data(), DataSize, DES_DECRYPT);
    if (ours != out) {
        state.SkipWithError("DES plaintexts differ");
        return;
    }
    for (auto _ : state) {
        OpenSslDesEcb(schedule, data.data(), out.data(), DataSize, DES_DECRYPT);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state);
}
BENCHMARK(BM_DesDecrypt_OpenSSL);
#else
// Registered in place of the comparisons, so the results show an error entry instead of silently
// lacking them. With the error set first, the loop body never runs.
void BM_Des_OpenSSL_Missing(benchmark::State& state) {
    state.SkipWithError("built without OpenSSL: no MD5 or DES comparison");
    for (auto _ : state) {
    }
}
BENCHMARK(BM_Des_OpenSSL_Missing);
#endif

// ---- SAFER ----

void SaferEncrypt(benchmark::State& state, bool strengthened) {
    // The flag selects the key schedule: false gives K-64, true gives SK-64. The data and key are
    // the same for both.
    const auto& data = Data();
    std::vector<std::uint8_t> out(DataSize);
    Safer safer(Key, strengthened);
    for (auto _ : state) {
        EncryptAll(safer, data.data(), out.data(), DataSize);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state);
}

void SaferDecrypt(benchmark::State& state, bool strengthened) {
    const auto& data = Data();
    std::vector<std::uint8_t> out(DataSize);
    Safer safer(Key, strengthened);
    for (auto _ : state) {
        DecryptAll(safer, data.data(), out.data(), DataSize);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state);
}

// One call per block, for comparison with the many-block path.
void BM_SaferSK64EncryptOneByOne_Scrivel(benchmark::State& state) {
    const auto& data = Data();
    std::vector<std::uint8_t> out(DataSize);
    Safer safer(Key, true);
    for (auto _ : state) {
        // Same key, data and variant as BM_SaferSK64Encrypt_Scrivel, so the gap between the two
        // results is what the many-block call gains.
        for (std::size_t at = 0; at < DataSize; at += 8)
            safer.EncryptBlock(data.data() + at, out.data() + at);
        benchmark::DoNotOptimize(out.data());
    }
    Report(state);
}
BENCHMARK(BM_SaferSK64EncryptOneByOne_Scrivel);

void BM_SaferK64Encrypt_Scrivel(benchmark::State& state) {
    SaferEncrypt(state, false);
}
void BM_SaferK64Decrypt_Scrivel(benchmark::State& state) {
    SaferDecrypt(state, false);
}
void BM_SaferSK64Encrypt_Scrivel(benchmark::State& state) {
    SaferEncrypt(state, true);
}
void BM_SaferSK64Decrypt_Scrivel(benchmark::State& state) {
    SaferDecrypt(state, true);
}
BENCHMARK(BM_SaferK64Encrypt_Scrivel);
BENCHMARK(BM_SaferK64Decrypt_Scrivel);
BENCHMARK(BM_SaferSK64Encrypt_Scrivel);
BENCHMARK(BM_SaferSK64Decrypt_Scrivel);

#if SCRIVEL_BENCH_CRYPTOPP
// The Crypto++ cipher given the whole buffer at once through its multi-block
// path, which its ECB mode also uses.
template <class Cipher>
void CryptoPpSafer(benchmark::State& state, bool strengthened, bool encrypt) {
    // Cipher, strengthened and encrypt must describe the same operation, since the Crypto++ type
    // fixes variant and direction at compile time while our side follows the flags. A wrong
    // pairing shows up as differing outputs.
    const auto& data = Data();
    Cipher cipher(Key, sizeof Key, SaferRounds);
    auto process = [&](std::uint8_t* out) {
        // The null pointer means no second buffer is XORed in, and flags of 0 ask for no special
        // handling, so each block is processed independently, as in ECB. The length is in bytes
        // here, not blocks.
        cipher.AdvancedProcessBlocks(data.data(), nullptr, out, DataSize, 0);
    };
    std::vector<std::uint8_t> ours(DataSize), out(DataSize);
    Safer safer(Key, strengthened);
    if (encrypt)
        EncryptAll(safer, data.data(), ours.data(), DataSize);
    else
        DecryptAll(safer, data.data(), ours.data(), DataSize);
    // Fills out once for the comparison; the timed loop then overwrites it with the same bytes.
    process(out.data());
    if (ours != out) {
        state.SkipWithError("SAFER outputs differ");
        return;
    }
    for (auto _ : state) {
        process(out.data());
        benchmark::DoNotOptimize(out.data());
    }
    Report(state);
}

void BM_SaferK64Encrypt_CryptoPP(benchmark::State& state) {
    CryptoPpSafer<CryptoPP::SAFER_K::Encryption>(state, false, true);
}
void BM_SaferK64Decrypt_CryptoPP(benchmark::State& state) {
    CryptoPpSafer<CryptoPP::SAFER_K::Decryption>(state, false, false);
}
void BM_SaferSK64Encrypt_CryptoPP(benchmark::State& state) {
    CryptoPpSafer<CryptoPP::SAFER_SK::Encryption>(state, true, true);
}
void BM_SaferSK64Decrypt_CryptoPP(benchmark::State& state) {
    CryptoPpSafer<CryptoPP::SAFER_SK::Decryption>(state, true, false);
}
BENCHMARK(BM_SaferK64Encrypt_CryptoPP);
BENCHMARK(BM_SaferK64Decrypt_CryptoPP);
BENCHMARK(BM_SaferSK64Encrypt_CryptoPP);
BENCHMARK(BM_SaferSK64Decrypt_CryptoPP);
#else
void BM_Safer_CryptoPP_Missing(benchmark::State& state) {
    state.SkipWithError("built without Crypto++: no SAFER comparison");
    for (auto _ : state) {
    }
}
BENCHMARK(BM_Safer_CryptoPP_Missing);
#endif

// ---- The block pass as the envelope uses it ----

void BlockPass(benchmark::State& state, BlockCipher cipher) {
    const auto& data = Data();
    SigFile plain;
    plain.Write(data.data(), static_cast<std::int32_t>(data.size()));
    CipherKey key;
    std::memcpy(key.data(), Key, 8);
    for (auto _ : state) {
        // A fresh output each time, so creating, filling and destroying it are part of the
        // measured time, unlike the cipher benchmarks above, which reuse one buffer.
        SigFile out;
        // Each pass must start at the beginning of the record; without this it would start
        // wherever the write or the previous pass left the position.
        plain.Rewind();
        bool ok = BlockCryptSigFile(CryptDirection::Encrypt, cipher, key, plain, out);
        benchmark::DoNotOptimize(ok);
    }
    // Counts the 1 MiB of input per pass, whatever the length of the enciphered output.
    Report(state);
}

void BM_BlockPass_Des(benchmark::State& state) {
    BlockPass(state, BlockCipher::Des);
}
void BM_BlockPass_SaferSK64(benchmark::State& state) {
    BlockPass(state, BlockCipher::SaferSK64);
}
BENCHMARK(BM_BlockPass_Des);
BENCHMARK(BM_BlockPass_SaferSK64);

} // namespace
