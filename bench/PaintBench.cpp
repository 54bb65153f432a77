// One paint of the widget at 640 x 200 while the pen is writing: the whole
// signature drawn afresh through paintEvent into the widget's off-screen
// image and copied onto the target, as every display-timer tick does during
// capture. The signature is the recording with the most points in the sample
// set; beside the painting thread a writer thread plays the capture thread,
// appending points under the signature lock at a pad's 200 reports a second
// into a stroke that starts over after half a second, so the paint contends
// for the lock as it does during a real capture. Grey and two-colour paints,
// and Qt's own grab(), which paints into a new pixmap.

#include <benchmark/benchmark.h>

#ifdef SCRIVEL_BENCH_WIDGET
#include "scrivel/Scrivel.h"
#include "signature/Signature.h"
#include "sim/RecordedSignature.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Orvane;

namespace {

const char* const RecordingName = "U17S26.TXT";
constexpr int Width = 640;
constexpr int Height = 200;

const Sim::RecordedSignature& Recording() {
    static const Sim::RecordedSignature rec = [] {
        const auto path = std::filesystem::path(SCRIVEL_SHARED_DIR) /
                          "data/signatures/svc2004-task2" / RecordingName;
        auto loaded = Sim::LoadRecordedSignature(path);
        if (!loaded) {
            std::fprintf(stderr, "cannot load %s\n", path.c_str());
            std::exit(1);
        }
        loaded->ScaleInto(0, 0, 2150, 1400);
        return *loaded;
    }();
    return rec;
}

// A widget holding the recording, made with EnableColor as asked (it is
// read once, at construction, from the file SCRIVEL_INI names).
std::unique_ptr<Scrivel> MakeWidget(bool colour) {
    const auto ini = std::filesystem::temp_directory_path() /
                     ("scrivel-paintbench-" + std::to_string(getpid()) + ".ini");
    std::ofstream(ini) << "[Tablet]\nEnableColor=" << (colour ? 1 : 0) << "\n";
    setenv("SCRIVEL_INI", ini.c_str(), 1);
    auto widget = std::make_unique<Scrivel>();
    std::filesystem::remove(ini);
    widget->resize(Width, Height);
    Signature& sig = widget->GetSignature();
    SignatureLock lock(sig);
    for (const auto& stroke : Recording().Strokes()) {
        sig.NewStroke();
        for (const auto& p : stroke)
            sig.AddPoint(p.X, p.Y, p.Time, p.Pressure);
    }
    return widget;
}

// Stands in for the capture thread: one point every 5 ms, under the lock,
// along the recording's first stroke, in a stroke of its own that is taken
// away again after 100 points so the signature keeps its size.
class PenWriter {
public:
    explicit PenWriter(Signature& sig) : Sig(sig), Thread([this] { Run(); }) {}
    ~PenWriter() {
        Stop.store(true);
        Thread.join();
        SignatureLock lock(Sig);
        if (Open)
            Sig.Strokes.pop_back();
    }

private:
    void Run() {
        const auto stroke = Recording().Strokes().front();
        std::size_t i = 0;
        auto next = std::chrono::steady_clock::now();
        while (!Stop.load()) {
            {
                SignatureLock lock(Sig);
                if (i == 100 && Open) {
                    Sig.Strokes.pop_back();
                    Open = false;
                    i = 0;
                }
                if (!Open) {
                    Sig.NewStroke();
                    Open = true;
                }
                const auto& p = stroke[i % stroke.size()];
                Sig.AddPoint(p.X, p.Y, p.Time, p.Pressure);
                ++i;
            }
            next += std::chrono::milliseconds(5);
            std::this_thread::sleep_until(next);
        }
    }

    Signature& Sig;
    std::atomic<bool> Stop{false};
    bool Open = false; // guarded by the signature lock
    std::thread Thread;
};

void Counters(benchmark::State& state, Scrivel& widget) {
    state.counters["points"] = widget.NumberOfTabletPoints();
    state.counters["width"] = widget.GetImageXSize();
}

void BM_Paint(benchmark::State& state) {
    const bool colour = state.range(0) != 0;
    auto widget = MakeWidget(colour);
    QImage target(Width, Height, QImage::Format_RGB32);
    PenWriter writer(widget->GetSignature());
    for (auto _ : state) {
        widget->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    Counters(state, *widget);
}
BENCHMARK(BM_Paint)->ArgName("colour")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Grab(benchmark::State& state) {
    auto widget = MakeWidget(false);
    PenWriter writer(widget->GetSignature());
    for (auto _ : state) {
        QPixmap pixmap = widget->grab();
        benchmark::DoNotOptimize(pixmap.cacheKey());
    }
    Counters(state, *widget);
}
BENCHMARK(BM_Grab)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // No display is needed, nor looked for.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

#else

namespace {

void BM_Paint(benchmark::State& state) {
    state.SkipWithError("built without the Qt widget");
    for (auto _ : state) {
    }
}
BENCHMARK(BM_Paint);

} // namespace

BENCHMARK_MAIN();

#endif
