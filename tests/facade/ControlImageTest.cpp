// Pictures of the headless control: image files at a given resolution with
// the control's image pen, names that would reach another file, and the
// display's and the host bitmap's drawings made on two threads while the
// capture thread adds the points they draw.
#include "facade/PadGeometry.h"
#include "lcd/LcdTestSupport.h"
#include "pad/TabletInterface.h"
#include "render/DisplayPaint.h"
#include "render/ImageFile.h"
#include "scrivel/ScrivelControl.h"
#include "signature/Signature.h"
#include "sim/BuiltInSignature.h"
#include "sim/PadScript.h"
#include "sim/PtyPad.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>
#include <vector>

using namespace Orvane;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened gives an empty vector, which the later comparisons or U32 then
    // report.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Reads a little-endian number: D7 00 00 00 gives 215. Because at() checks the index, a file that
// is too short throws instead of being read past its end. The top byte is widened to unsigned
// before its shift, since a value of 128 or more would otherwise reach the sign bit of an int.
std::uint32_t U32(const Bytes& b, std::size_t at) {
    return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 |
           static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}

void AddDiagonal(ScrivelControl& c) {
    Signature& sig = c.GetSignature();
    SignatureLock lock(sig);
    sig.NewStroke();
    sig.AddPoint(100, 100, 0, 0);
    sig.AddPoint(2000, 1300, 0, 0);
}

TEST(ControlImage, FileAtTheGivenResolutionWithTheImagePen) {
    TestSupport::ScratchDir dir;
    ScrivelControl c;
    AddDiagonal(c);
    c.SetImageXSize(215);
    c.SetImageYSize(140);
    c.SetImageFileFormat(1);
    // Bitmap headers hold the width at offset 18 and the pixels per metre at 38 and 42. 96 /
    // 0.0254 is 3779.5 and 120.5 / 0.0254 is 4744.1, both cut to whole numbers. The two
    // resolutions differ so that swapped axes would fail.
    ASSERT_TRUE(c.WriteImageFile((dir / "thin.bmp").string(), 96, 120.5));
    const Bytes thin = FileBytes(dir / "thin.bmp");
    EXPECT_EQ(U32(thin, 18), 215u);
    EXPECT_EQ(U32(thin, 38), 3779u);
    EXPECT_EQ(U32(thin, 42), 4744u);
    Bytes expected;
    {
        // The same picture made straight from the raster must match byte for byte, which shows
        // that the control passes on size, pen and resolution unchanged. The lock covers the use
        // of Raster.
        Signature& sig = c.GetSignature();
        SignatureLock lock(sig);
        ASSERT_TRUE(WriteBitmapFile(sig.Raster, 215, 140, 1, {3779, 4744}, expected));
    }
    EXPECT_EQ(thin, expected);

    c.SetImagePenWidth(60); // 6 pixels at a tenth of the logical size
    ASSERT_TRUE(c.WriteImageFile((dir / "thick.bmp").string(), 96, 96));
    const Bytes thick = FileBytes(dir / "thick.bmp");
    ASSERT_EQ(thick.size(), thin.size());
    auto dark = [](const Bytes& f) {
        // Counting starts at the pixel data, so small header bytes do not pass for ink.
        return std::count_if(f.begin() + BitmapPixelDataOffset, f.end(),
                             [](std::uint8_t v) { return v < 128; });
    };
    EXPECT_GT(dark(thick), 3 * dark(thin));
}

TEST(ControlImage, NamesThatWouldReachAnotherFileWriteNothing) {
    TestSupport::ScratchDir dir;
    ScrivelControl c;
    AddDiagonal(c);
    c.SetImageXSize(20);
    c.SetImageYSize(10);
    EXPECT_FALSE(c.WriteImageFile("", 96, 96));
    // The NUL is added as a counted string because a literal would end there. A C file call would
    // see only "cut", hence the check that no such file appears; the empty folder rules out other
    // names in it.
    const std::string cut = (dir / "cut").string() + std::string(1, '\0') + ".bmp";
    EXPECT_FALSE(c.WriteImageFile(cut, 96, 96));
    EXPECT_FALSE(std::filesystem::exists(dir / "cut"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    // The same control then writes under a plain name, so the refusals above came from the names
    // and not from the signature or the sizes.
    EXPECT_TRUE(c.WriteImageFile((dir / "ok.bmp").string(), 96, 96));
}

// Both drawings hold the signature lock only while they draw and convert;
// the capture thread goes on between them and loses nothing.
TEST(ControlImage, DrawingsOnTwoThreadsWhileTheCaptureAddsPoints) {
    LcdTest::ScratchCwd cwd;
    Sim::PtyPad pad;
    ASSERT_TRUE(pad.Start());
    pad.SetSpeed(20);
    ScrivelControl c;
    LcdTest::UseSimulatedPad(c.GetTabletInterface(), pad);
    c.SetTabletState(1);
    ASSERT_TRUE(pad.WaitForHost(2000ms));
    const auto script = Sim::BuiltInScript();
    const std::size_t strokes = Sim::ScriptStrokeCount(script);
    Signature& sig = c.GetSignature();
    auto done = [&] {
        SignatureLock lock(sig);
        return sig.Strokes.size() >= strokes && sig.PenState == Signature::PenAway;
    };
    c.SetImageXSize(160);
    c.SetImageYSize(60);
    pad.Play(script);

    std::atomic<bool> stop{false};
    std::atomic<int> images{0};
    std::thread host([&] {
        Bytes px(4 * 160 * 60);
        while (!stop.load()) {
            ASSERT_TRUE(DrawSigImage(sig, TabletGeometry(sig), 160, 60, 1, px, 4 * 160));
            ++images;
            // The signature's lock is not fair: two drawing threads that take
            // it back at once can starve the capture on a slow machine, so
            // each leaves a moment between its drawings.
            std::this_thread::sleep_for(1ms);
        }
    });
    Bytes screen(4 * 320 * 100);
    int paints = 0;
    // A bound for a broken capture only, far beyond what the paced script
    // takes on a loaded machine.
    const auto limit = std::chrono::steady_clock::now() + 120s;
    while (!done() && std::chrono::steady_clock::now() < limit) {
        ASSERT_TRUE(PaintDisplay(sig, TabletGeometry(sig), 320, 100, 1, 0, {}, screen, 4 * 320));
        ++paints;
        std::this_thread::sleep_for(1ms);
    }
    stop.store(true);
    host.join();
    ASSERT_TRUE(done());
    EXPECT_GT(paints, 0);
    EXPECT_GT(images.load(), 0);

    // With the pen away the last paint shows every stroke.
    ASSERT_TRUE(PaintDisplay(sig, TabletGeometry(sig), 320, 100, 1, 0, {}, screen, 4 * 320));
    int ink = 0;
    for (std::size_t i = 0; i < screen.size(); i += 4)
        ink += screen[i] < 128;
    EXPECT_GT(ink, 300);
    c.SetTabletState(0);
    EXPECT_EQ(sig.StrokeCount(), static_cast<std::int32_t>(strokes));
}

} // namespace
