// The demo application as a person sees it: a real window on an X server
// (Xvfb), the simulated pad writing its signature, and the screen shot
// before and after.
#include "sim/BuiltInSignature.h"
#include "sim/PadScript.h"
#include "support/TestData.h"

#include <QColor>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>

using namespace Orvane;

namespace {

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && ::access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0)
            return true;
    return false;
}

std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct DemoRun {
    int Exit = -1;
    std::string Out, Err;
};

// Runs scrivel-demo with `args` on a fresh Xvfb display of its own, in `dir`.
DemoRun RunDemo(const TestSupport::ScratchDir& dir, const std::string& args) {
    // Qt wants a runtime folder of its own user only.
    const auto runtime = dir / "runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const std::string cmd = "cd '" + dir.path().string() + "' && XDG_RUNTIME_DIR='" +
                            runtime.string() +
                            "' LSAN_OPTIONS=suppressions='" SCRIVEL_DEMO_LSAN
                            "' timeout 120 xvfb-run -a -s '-screen 0 1024x768x24' "
                            "env QT_QPA_PLATFORM=xcb '" SCRIVEL_DEMO "' " +
                            args + " </dev/null >out 2>err";
    const int status = std::system(cmd.c_str());
    DemoRun r;
    r.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.Out = Slurp(dir / "out");
    r.Err = Slurp(dir / "err");
    return r;
}

struct Rect {
    int X = 0, Y = 0, W = 0, H = 0;
};

} // namespace

TEST(DemoApplication, SimulatedSignatureShowsInTheWidgetOnTheScreen) {
    if (!OnPath("xvfb-run") || !OnPath("xauth"))
        GTEST_SKIP() << "xvfb-run and xauth (Debian packages xvfb, xauth) are needed";
    TestSupport::ScratchDir dir;
    const DemoRun r = RunDemo(dir, "--simulate --speed 0 --blank-shot blank.png --auto shot.png");
    ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;

    Rect w;
    ASSERT_EQ(std::sscanf(r.Out.c_str(), "widget %d %d %d %d", &w.X, &w.Y, &w.W, &w.H), 4) << r.Out;
    int strokes = -1, points = -1;
    const auto at = r.Out.find("captured ");
    ASSERT_NE(at, std::string::npos) << r.Out;
    ASSERT_EQ(std::sscanf(r.Out.c_str() + at, "captured %d strokes %d points", &strokes, &points),
              2);
    EXPECT_EQ(strokes, static_cast<int>(Sim::ScriptStrokeCount(Sim::BuiltInScript())));
    EXPECT_GT(points, 100);

    QImage blank(QString::fromStdString((dir / "blank.png").string()));
    QImage shot(QString::fromStdString((dir / "shot.png").string()));
    ASSERT_FALSE(blank.isNull());
    ASSERT_FALSE(shot.isNull());
    ASSERT_EQ(blank.size(), shot.size());
    ASSERT_GT(w.W, 100);
    ASSERT_GT(w.H, 50);
    ASSERT_LE(w.X + w.W, shot.width());
    ASSERT_LE(w.Y + w.H, shot.height());

    // Ink: pixels of the widget that the capture made clearly darker than
    // the empty widget was.
    long ink = 0;
    int left = w.W, right = -1, top = w.H, bottom = -1;
    double sumX = 0, sumY = 0;
    for (int y = 0; y < w.H; ++y)
        for (int x = 0; x < w.W; ++x) {
            const QColor before = blank.pixelColor(w.X + x, w.Y + y);
            const QColor after = shot.pixelColor(w.X + x, w.Y + y);
            if (before.lightness() - after.lightness() < 64)
                continue;
            ++ink;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            sumX += x;
            sumY += y;
        }
    ASSERT_GE(ink, 300) << "the captured strokes do not show in the widget";
    // The signature is written across the pad: its ink spans most of the
    // widget's width and lies about its middle.
    EXPECT_GE(right - left, w.W / 2);
    EXPECT_GE(bottom - top, w.H / 5);
    EXPECT_NEAR(sumX / ink, w.W / 2.0, w.W / 4.0);
    EXPECT_NEAR(sumY / ink, w.H / 2.0, w.H / 4.0);
}

TEST(DemoApplication, HelpVersionAndBadUsage) {
    TestSupport::ScratchDir dir;
    // Both end before any window is made, so no display is needed.
    const std::string base = "cd '" + dir.path().string() + "' && '" SCRIVEL_DEMO "' ";
    int status = std::system((base + "--help >out 2>err").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string help = Slurp(dir / "out");
    for (const char* option : {"--simulate", "--speed", "--script", "--auto", "--blank-shot"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    status = std::system((base + "--version >out 2>err").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Slurp(dir / "out").rfind("scrivel-demo ", 0), 0u) << Slurp(dir / "out");
    status = std::system((base + "--version >/dev/full 2>err").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    status = std::system((base + "--speed fast >out 2>err").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
    EXPECT_NE(Slurp(dir / "err").find("--speed"), std::string::npos);
}
