// Seals: a 10 000-point signature sealed for a 10 MiB document with one
// recipient, and verified. The document's hash is measured apart from the
// rest (BM_HashDocument) and beside the system's sha256sum on the same file
// (BM_Sha256sumTool, a process per run: its start is in the figure), so
// that BM_SealBeyondHash and BM_VerifyBeyondHash are the cost of the seal
// itself. Targets: sealing under 2 ms and verifying under 1 ms beyond the
// hash; the hash at least as fast as sha256sum.
#include "scrivel/ScrivelControl.h"
#include "scrivel/Seal.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace Orvane;

constexpr std::size_t DocumentBytes = std::size_t{10} << 20;
constexpr int Strokes = 40;
constexpr int PointsPerStroke = 250; // 10 000 points

struct Fixture {
    std::string Path;
    Seal::KeyPair Station, Notary;
    ScrivelControl Control;
    Seal::Document Doc;

    Fixture() {
        const char* tmp = std::getenv("TMPDIR");
        Path = std::string(tmp && *tmp ? tmp : "/tmp") + "/scrivel-seal-bench-" +
               std::to_string(::getpid()) + ".bin";
        std::string body(DocumentBytes, '\0');
        std::uint32_t seed = 99;
        for (char& c : body) {
            seed = seed * 1103515245u + 12345u;
            c = static_cast<char>(seed >> 24);
        }
        std::ofstream(Path, std::ios::binary) << body;
        Seal::GenerateKey(Seal::KeyUse::Sign, Station);
        Seal::GenerateKey(Seal::KeyUse::Encrypt, Notary);
        Seal::HashDocumentFile(Path, Doc);

        // Pen-like strokes inside the default pad's logical range.
        SigContent content;
        std::uint32_t time = 17638839;
        for (int s = 0; s < Strokes; ++s) {
            SigStroke stroke;
            std::int32_t x = 100 + (s * 53) % 1900, y = 100 + (s * 31) % 1200;
            for (int i = 0; i < PointsPerStroke; ++i) {
                seed = seed * 1103515245u + 12345u;
                x = std::clamp<std::int32_t>(x + static_cast<std::int32_t>(seed >> 27) - 16, 0,
                                             2150);
                y = std::clamp<std::int32_t>(y + static_cast<std::int32_t>((seed >> 22) & 31) - 16,
                                             0, 1400);
                stroke.Points.push_back({x, y, time, static_cast<std::int32_t>(seed >> 22)});
                time += 5;
            }
            content.Strokes.push_back(std::move(stroke));
        }
        Control.SetSigContent(content);
    }
    ~Fixture() { std::filesystem::remove(Path); }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

void BM_HashDocument(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        Seal::Document d;
        benchmark::DoNotOptimize(Seal::HashDocumentFile(f.Path, d));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * DocumentBytes));
}
BENCHMARK(BM_HashDocument)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha256sumTool(benchmark::State& state) {
    Fixture& f = Shared();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char tool[] = "sha256sum";
    std::string path = f.Path;
    char* argv[] = {tool, path.data(), nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawnp(&pid, tool, &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("sha256sum cannot be run");
            break;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * DocumentBytes));
}
BENCHMARK(BM_Sha256sumTool)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SealBeyondHash(benchmark::State& state) {
    Fixture& f = Shared();
    Seal::Options options;
    options.Station = "bench";
    options.Recipients = {f.Notary.PublicJwk};
    std::string seal;
    for (auto _ : state) {
        if (!f.Control.SealSignature(f.Doc, f.Station.PrivateJwk, options, seal)) {
            state.SkipWithError("the signature does not seal");
            break;
        }
    }
    state.counters["seal_bytes"] = static_cast<double>(seal.size());
}
BENCHMARK(BM_SealBeyondHash)->Unit(benchmark::kMicrosecond);

void BM_VerifyBeyondHash(benchmark::State& state) {
    Fixture& f = Shared();
    std::string jws;
    f.Control.SealSignature(f.Doc, f.Station.PrivateJwk, {}, jws);
    for (auto _ : state) {
        const Seal::Verification v = Seal::Verify(jws, f.Doc, f.Station.PublicJwk);
        if (v.Result != Seal::Outcome::Valid) {
            state.SkipWithError("the seal does not verify");
            break;
        }
    }
}
BENCHMARK(BM_VerifyBeyondHash)->Unit(benchmark::kMicrosecond);

// Opening the enciphered seal for its recipient, then verifying it.
void BM_OpenAndVerifyBeyondHash(benchmark::State& state) {
    Fixture& f = Shared();
    Seal::Options options;
    options.Recipients = {f.Notary.PublicJwk};
    std::string sealed;
    f.Control.SealSignature(f.Doc, f.Station.PrivateJwk, options, sealed);
    for (auto _ : state) {
        std::string jws;
        if (!Seal::Open(sealed, f.Notary.PrivateJwk, jws) ||
            Seal::Verify(jws, f.Doc, f.Station.PublicJwk).Result != Seal::Outcome::Valid) {
            state.SkipWithError("the seal does not open and verify");
            break;
        }
    }
}
BENCHMARK(BM_OpenAndVerifyBeyondHash)->Unit(benchmark::kMicrosecond);

} // namespace
