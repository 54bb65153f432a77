// DrawSignature of a real recorded signature, at a display size with pen 1
// and at the logical size with pen 3, against general-purpose anti-aliasing
// rasterisers drawing the same segments with round caps and joins at the
// same ink width (twice the band's half-width) into an 8-bit coverage image.
// Every drawing starts from a cleared raster and maps the points afresh.

#include "render/SignatureDrawing.h"
#include "signature/Signature.h"
#include "sim/RecordedSignature.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#ifdef SCRIVEL_BENCH_CAIRO
#include <cairo.h>
#endif
#ifdef SCRIVEL_BENCH_QT
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#endif

using namespace Orvane;

namespace {

// The recording with the most points in the sample set.
const char* const RecordingName = "U17S26.TXT";

// A raster size in pixels and the pen width given to DrawSignature, which InkWidth converts to
// pixels for the other drawers.
struct Workload {
    std::int32_t Width;
    std::int32_t Height;
    std::int32_t Pen;
};

const Workload Display{640, 200, 1};
const Workload Logical{2150, 1400, 3};
// The largest rasters a drawing makes, one pixel across: every segment runs
// over millions of columns (or rows) with nearly all of its band outside.
const Workload WideStrip{std::int32_t{1} << 26, 1, 1};
// 1 << 26 is 67 108 864 pixels, at one byte each a raster of 64 MiB.
const Workload TallStrip{1, std::int32_t{1} << 26, 1};

// Built on the first call and shared by the benchmarks here. It is not const because DrawSignature
// leaves its raster in the Signature, where the next drawing replaces it. A recording that fails
// to load ends the process, so no caller gets an empty signature.
Signature& RecordedSignature() {
    static std::unique_ptr<Signature> sig = [] {
        auto s = std::make_unique<Signature>();
        const auto path = std::filesystem::path(SCRIVEL_SHARED_DIR) /
                          "data/signatures/svc2004-task2" / RecordingName;
        auto rec = Sim::LoadRecordedSignature(path);
        if (!rec) {
            std::fprintf(stderr, "cannot load %s\n", path.c_str());
            std::exit(1);
        }
        rec->ScaleInto(0, 0, 2150, 1400);
        for (const auto& stroke : rec->Strokes()) {
            s->NewStroke();
            for (const auto& p : stroke)
                s->AddPoint(p.X, p.Y, p.Time, p.Pressure);
        }
        return s;
    }();
    return *sig;
}

// The band's full width in pixels for the workload, as DrawSignature forms it.
double InkWidth(const Signature& sig, const Workload& w) {
    const RenderGeometry g;
    // PenWidthPixels times AntiAliasLineScale is the half-width, hence the 2: a pen of 1 pixel
    // with a scale of 0.75 would be drawn 1.5 pixels wide. The raster's height does not enter into
    // it.
    return 2.0 * static_cast<float>(PenWidthPixels(w.Pen, w.Width, g.LogicalXSize)) *
           sig.AntiAliasLineScale;
}

// Share of the raster's pixels with ink, to see that every drawer drew the same.
double InkShare(const std::uint8_t* pixels, int width, int height, int stride) {
    // Any non-zero byte counts, so a faint edge pixel weighs as much as a full one: 6 400 such
    // pixels of 640 x 200 give 0.05. stride can exceed width, as when 2150 columns are padded to
    // 2152 bytes, and the padding is left out.
    long inked = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            inked += pixels[static_cast<std::size_t>(y) * stride + x] != 0;
    return static_cast<double>(inked) / (static_cast<double>(width) * height);
}

// Maps the points for the cairo and Qt drawers inside their timed loops and hands visit one stroke
// at a time. buf is refilled for each stroke, so visit must be done with the points before it
// returns.
template <typename Visit>
void ForEachMappedStroke(const Signature& sig, const Workload& w, std::vector<RasterPoint>& buf,
                         Visit visit) {
    const RenderGeometry g;
    for (const Stroke& stroke : sig.Strokes) {
        // A stroke of fewer than two points has no segment to draw; visit may therefore rely on
        // p[0] and p[1].
        if (stroke.Points.size() < 2)
            continue;
        buf.clear();
        for (const StrokePoint& p : stroke.Points)
            buf.push_back(
                MapPoint(sig, w.Width, w.Height, g.LogicalXSize, g.LogicalYSize, p.X, p.Y));
        visit(buf);
    }
}

void Scrivel(benchmark::State& state, Workload w) {
    Signature& sig = RecordedSignature();
    const RenderGeometry g;
    for (auto _ : state) {
        DrawSignature(sig, g, 0, 0, w.Width, w.Height, 0, w.Pen);
        benchmark::DoNotOptimize(sig.Raster.data());
        benchmark::ClobberMemory();
    }
    // A stroke of n points has n - 1 segments, so strokes of 5 and 3 points give 8 - 2 = 6.
    state.counters["segments"] = static_cast<double>(sig.TotalPoints() - sig.StrokeCount());
    state.counters["ink"] = InkShare(sig.Raster.data(), w.Width, w.Height, w.Width);
}
BENCHMARK_CAPTURE(Scrivel, display_640x200_pen1, Display)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Scrivel, logical_2150x1400_pen3, Logical)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Scrivel, strip_67108864x1_pen1, WideStrip)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Scrivel, strip_1x67108864_pen1, TallStrip)->Unit(benchmark::kMillisecond);

#ifdef SCRIVEL_BENCH_CAIRO
void Cairo(benchmark::State& state, Workload w) {
    Signature& sig = RecordedSignature();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w.Width, w.Height);
    const int stride = cairo_image_surface_get_stride(surface);
    const double width = InkWidth(sig, w);
    std::vector<RasterPoint> pts;
    for (auto _ : state) {
        // cairo needs a flush before its pixels are touched directly and mark_dirty afterwards, or
        // it may draw from stale state.
        cairo_surface_flush(surface);
        std::memset(cairo_image_surface_get_data(surface), 0,
                    static_cast<std::size_t>(stride) * w.Height);
        cairo_surface_mark_dirty(surface);
        // No source is set, so cairo's default opaque black is used; its alpha is what an A8
        // surface stores as coverage.
        cairo_t* cr = cairo_create(surface);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
        cairo_set_line_width(cr, width);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        ForEachMappedStroke(sig, w, pts, [&](const std::vector<RasterPoint>& p) {
            // Whole coordinates are pixel corners in cairo, so a point mapped to 10 is drawn at
            // 10.5, the middle of pixel 10.
            cairo_move_to(cr, p[0].X + 0.5, p[0].Y + 0.5);
            for (std::size_t i = 1; i < p.size(); ++i)
                cairo_line_to(cr, p[i].X + 0.5, p[i].Y + 0.5);
            // Stroking also clears the path, so the next pen stroke starts a new one.
            cairo_stroke(cr);
        });
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        benchmark::ClobberMemory();
    }
    state.counters["ink"] =
        InkShare(cairo_image_surface_get_data(surface), w.Width, w.Height, stride);
    // The pixels belong to the surface, so InkShare has to read them before this.
    cairo_surface_destroy(surface);
}
BENCHMARK_CAPTURE(Cairo, display_640x200_pen1, Display)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Cairo, logical_2150x1400_pen3, Logical)->Unit(benchmark::kMicrosecond);
#endif

#ifdef SCRIVEL_BENCH_QT
void QtPainter(benchmark::State& state, Workload w) {
    Signature& sig = RecordedSignature();
    QImage image(w.Width, w.Height, QImage::Format_Grayscale8);
    // White on a raster filled with 0 makes each grey byte the coverage, comparable with cairo's
    // A8 image.
    QPen pen(Qt::white);
    pen.setWidthF(InkWidth(sig, w));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    std::vector<RasterPoint> pts;
    QPolygonF poly;
    for (auto _ : state) {
        image.fill(0);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(pen);
        ForEachMappedStroke(sig, w, pts, [&](const std::vector<RasterPoint>& p) {
            poly.clear();
            for (const RasterPoint& q : p)
                poly << QPointF(q.X + 0.5, q.Y + 0.5);
            painter.drawPolyline(poly);
        });
        // Painting has to end before the pixels are read; otherwise the painter stays active until
        // the end of the pass.
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
        benchmark::ClobberMemory();
    }
    state.counters["ink"] =
        InkShare(image.constBits(), w.Width, w.Height, static_cast<int>(image.bytesPerLine()));
}
BENCHMARK_CAPTURE(QtPainter, display_640x200_pen1, Display)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(QtPainter, logical_2150x1400_pen3, Logical)->Unit(benchmark::kMicrosecond);
#endif

} // namespace
