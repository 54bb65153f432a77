// Speed of the signature record, and the heap a stored point costs.
//
// A 10 000-point signature of 40 strokes is written with WriteSigFile and
// read back with ReadSigFile, in the text form (compression 0) and the
// compressed form keeping every point (compression 1), with and without the
// optional blocks; the counters give points and record bytes per second. HeapPerPoint reports the
// heap a signature holds per point after a read and after a capture-like build, counted by the
// operator new below.
#include "BenchSignature.h"
#include "signature/SigFile.h"
#include "signature/Signature.h"
#include "storage/SigRecord.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <unistd.h>
#include <vector>

namespace {

// Constant-initialised, so operator new calls made while other statics are being constructed
// already find it at zero. It holds the usable bytes of the blocks now allocated, whichever thread
// made them.
std::atomic<long long> LiveHeap{0};

// A size of 0 asks malloc for 1 byte, because malloc(0) may return null and the throwing operator
// new would take that for exhausted memory. What is counted is the block's usable size, which can
// exceed n.
void* Allocate(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (p)
        LiveHeap.fetch_add(static_cast<long long>(malloc_usable_size(p)),
                           std::memory_order_relaxed);
    return p;
}

void Release(void* p) {
    if (!p)
        return;
    // The size has to be read while the block is still allocated, so this comes before free. It
    // matches what Allocate added.
    LiveHeap.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}

} // namespace

void* operator new(std::size_t n) {
    if (void* p = Allocate(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return Allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return Allocate(n);
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
// The size passed in is ignored: Release asks the allocator, so sized and unsized forms subtract
// the same amount.
void operator delete(void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    Release(p);
}

namespace {

using namespace Orvane;

using Bench::FillSignature;
using Bench::Points;

// The time stamp and annotation are filled in either way, so two runs differ in the save flags
// alone.
void Configure(Signature& sig, bool blocks) {
    sig.SaveSigInfo = sig.SavePressureData = sig.SaveTimeData = blocks;
    sig.TimeStamp = "2024-05-01 10:22:31";
    sig.Annotate = "Delivery receipt 4711";
}

// bytes is the length of one record, hence the multiplication by the iterations. kIsRate divides
// the point total by the elapsed time: 50 passes over 10 000 points in 0.1 s give 5 million.
void SetCounters(benchmark::State& state, std::int64_t bytes) {
    state.counters["points/s"] = benchmark::Counter(
        static_cast<double>(Points) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["record_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(bytes * state.iterations());
}

void WriteRecord(benchmark::State& state) {
    Signature sig;
    FillSignature(sig);
    Configure(sig, state.range(0) != 0);
    sig.SigCompressionMode = static_cast<std::int32_t>(state.range(1));
    std::int64_t bytes = 0;
    for (auto _ : state) {
        SigFile out;
        if (!WriteSigFile(sig, {}, out))
            state.SkipWithError("WriteSigFile failed");
        bytes = out.GetLength();
        benchmark::DoNotOptimize(out.GetData());
    }
    SetCounters(state, bytes);
}
BENCHMARK(WriteRecord)->ArgNames({"blocks", "compression"})->ArgsProduct({{0, 1}, {0, 1}});

void ReadRecord(benchmark::State& state) {
    Signature source;
    FillSignature(source);
    Configure(source, state.range(0) != 0);
    source.SigCompressionMode = static_cast<std::int32_t>(state.range(1));
    SigFile record;
    WriteSigFile(source, {}, record);
    Signature sig;
    sig.SigCompressionMode = source.SigCompressionMode;
    for (auto _ : state) {
        if (!ReadSigFile(sig, {}, record) || sig.TotalPoints() != Points)
            state.SkipWithError("ReadSigFile failed");
    }
    SetCounters(state, record.GetLength());
}
BENCHMARK(ReadRecord)->ArgNames({"blocks", "compression"})->ArgsProduct({{0, 1}, {0, 1}});

void HeapPerPoint(benchmark::State& state) {
    Signature source;
    FillSignature(source);
    Configure(source, true);
    SigFile record;
    WriteSigFile(source, {}, record);

    double afterRead = 0, afterBuild = 0;
    for (auto _ : state) {
        {
            Signature sig;
            long long before = LiveHeap.load();
            ReadSigFile(sig, {}, record);
            afterRead = static_cast<double>(LiveHeap.load() - before) / Points;
        }
        {
            Signature sig;
            long long before = LiveHeap.load();
            FillSignature(sig);
            afterBuild = static_cast<double>(LiveHeap.load() - before) / Points;
        }
    }
    state.counters["heap_bytes/point_read"] = afterRead;
    state.counters["heap_bytes/point_built"] = afterBuild;
}
BENCHMARK(HeapPerPoint)->Iterations(3)->Unit(benchmark::kMillisecond);

// A record file of 1, 8 and 64 MiB read into a new buffer: the time per byte
// stays the same whatever the size.
void ReadLargeFile(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0)) << 20;
    // mkstemp replaces the X's in place, so this must be a writable array; the resulting name
    // serves the reads and the unlink.
    char pattern[] = "/tmp/scrivel-bench-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0) {
        state.SkipWithError("cannot make a scratch file");
        return;
    }
    std::vector<std::uint8_t> bytes(size, 0x5A);
    // A short write counts as a failure too. It is reported inside the loop, so the scratch file
    // is still closed and unlinked on that path.
    const bool written = ::write(fd, bytes.data(), size) == static_cast<ssize_t>(size);
    ::close(fd);
    for (auto _ : state) {
        SigFile f;
        if (!written || !f.ReadFromFile(pattern) ||
            f.GetLength() != static_cast<std::int32_t>(size))
            state.SkipWithError("ReadFromFile failed");
        benchmark::DoNotOptimize(f.GetData());
    }
    ::unlink(pattern);
    state.SetBytesProcessed(static_cast<std::int64_t>(size) * state.iterations());
}
BENCHMARK(ReadLargeFile)->ArgName("MiB")->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace
