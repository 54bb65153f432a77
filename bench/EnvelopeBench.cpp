// Speed of the whole enciphered record, and the share of it the cipher takes.
//
// A 10 000-point signature of 40 strokes with every optional block is written
// with WriteSigFile and read back with ReadSigFile under each EncryptionMode
// (0 none, 1 DES, 2 SAFER K-64, 3 SAFER SK-64), in the text form and the
// compressed form keeping every point. Beside the timed operation, each
// iteration times the cipher pass alone (BlockCryptSigFile over a plain
// record of the same length, or over the same cipher blocks when reading)
// with the benchmark clock paused; "cipher_share" is that time over the time
// of the whole operation, measured the same way.
#include "BenchSignature.h"
#include "signature/SigFile.h"
#include "signature/Signature.h"
#include "storage/BlockCrypt.h"
#include "storage/KeyDerivation.h"
#include "storage/SigKeys.h"
#include "storage/SigRecord.h"

#include <benchmark/benchmark.h>
#include <chrono>

namespace {

using namespace Orvane;
using Clock = std::chrono::steady_clock;

using Bench::FillSignature;
using Bench::Points;

// Mode and key are set before the points: modes 2 and 3 freeze them after.
void Configure(Signature& sig, SigKeys& keys, const benchmark::State& state) {
    keys.SetKeyString(sig, "00112233445566778899AABBCCDDEEFF");
    sig.SetEncryptionMode(static_cast<std::int32_t>(state.range(0)));
    sig.SigCompressionMode = static_cast<std::int32_t>(state.range(1));
    sig.SaveSigInfo = sig.SavePressureData = sig.SaveTimeData = 1;
    sig.TimeStamp = "2024-05-01 10:22:31";
    sig.Annotate = "Delivery receipt 4711";
    FillSignature(sig);
}

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

void SetCounters(benchmark::State& state, std::int64_t recordBytes, double cipher, double whole) {
    state.counters["points/s"] = benchmark::Counter(
        static_cast<double>(Points) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["record_bytes"] = static_cast<double>(recordBytes);
    state.counters["cipher_share"] = whole > 0 ? cipher / whole : 0;
    state.SetBytesProcessed(recordBytes * state.iterations());
}

void WriteEnciphered(benchmark::State& state) {
    Signature sig;
    SigKeys keys;
    Configure(sig, keys, state);
    SigFile record, plain;
    WriteSigFile(sig, keys, record);
    DecryptSigFile(sig, keys, record, plain);
    BlockCipher cipher;
    const bool enciphers = CipherOfMode(sig.EncryptionMode, cipher);
    const CipherKey key = GetCipherKey(keys.Key);

    double cipherSeconds = 0, wholeSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        SigFile out;
        if (!WriteSigFile(sig, keys, out))
            state.SkipWithError("WriteSigFile failed");
        benchmark::DoNotOptimize(out.GetData());
        wholeSeconds += Seconds(start);

        state.PauseTiming();
        if (enciphers) {
            plain.Rewind();
            const auto passStart = Clock::now();
            SigFile pass;
            BlockCryptSigFile(CryptDirection::Encrypt, cipher, key, plain, pass);
            benchmark::DoNotOptimize(pass.GetData());
            cipherSeconds += Seconds(passStart);
        }
        state.ResumeTiming();
    }
    SetCounters(state, record.GetLength(), cipherSeconds, wholeSeconds);
}
BENCHMARK(WriteEnciphered)
    ->ArgNames({"mode", "compression"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void ReadEnciphered(benchmark::State& state) {
    Signature source;
    SigKeys sourceKeys;
    Configure(source, sourceKeys, state);
    SigFile record;
    WriteSigFile(source, sourceKeys, record);
    Signature sig;
    SigKeys keys;
    keys.SetKeyString(sig, "00112233445566778899AABBCCDDEEFF");
    sig.SetEncryptionMode(source.EncryptionMode);
    sig.SigCompressionMode = source.SigCompressionMode;
    BlockCipher cipher;
    const bool enciphers = CipherOfMode(sig.EncryptionMode, cipher);
    const CipherKey key = GetCipherKey(keys.Key);

    double cipherSeconds = 0, wholeSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!ReadSigFile(sig, keys, record) || sig.TotalPoints() != Points)
            state.SkipWithError("ReadSigFile failed");
        wholeSeconds += Seconds(start);

        state.PauseTiming();
        if (enciphers) {
            record.Rewind();
            record.Seek(8); // past the marker and the check value
            const auto passStart = Clock::now();
            SigFile pass;
            BlockCryptSigFile(CryptDirection::Decrypt, cipher, key, record, pass);
            benchmark::DoNotOptimize(pass.GetData());
            cipherSeconds += Seconds(passStart);
        }
        state.ResumeTiming();
    }
    SetCounters(state, record.GetLength(), cipherSeconds, wholeSeconds);
}
BENCHMARK(ReadEnciphered)
    ->ArgNames({"mode", "compression"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
