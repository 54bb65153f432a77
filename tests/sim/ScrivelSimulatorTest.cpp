// The simulator as a host application's test uses it: only the public
// headers, a control pointed at it, and the captured signature.
#include "scrivel/ScrivelSimulator.h"

#include "scrivel/ScrivelControl.h"
#include "sim/RecordedSignature.h"
#include "support/TestData.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace Orvane;
using namespace std::chrono_literals;

namespace {

// The control's point count, once it stops growing after everything was
// played: the capture has then taken the last stroke.
std::int32_t PointsWhenSettled(ScrivelControl& control, ScrivelSimulator& pad) {
    EXPECT_TRUE(pad.WaitUntilPlayed(30s));
    std::int32_t last = -1;
    const auto end = std::chrono::steady_clock::now() + 10s;
    for (int stable = 0; stable < 20 && std::chrono::steady_clock::now() < end;) {
        const std::int32_t now = control.NumberOfTabletPoints();
        stable = now == last && now > 0 ? stable + 1 : 0;
        last = now;
        std::this_thread::sleep_for(5ms);
    }
    return last;
}

} // namespace

TEST(ScrivelSimulator, ControlCapturesTheBuiltInSignature) {
    ScrivelSimulator pad;
    EXPECT_EQ(pad.DevicePath(), "");
    ASSERT_TRUE(pad.Start());
    EXPECT_EQ(pad.DevicePath().rfind("/dev/pts/", 0), 0u) << pad.DevicePath();
    EXPECT_FALSE(pad.HostConnected());

    ScrivelControl control;
    pad.Attach(control);
    EXPECT_EQ(control.GetTabletType(), 0);
    control.SetTabletState(1);
    ASSERT_TRUE(pad.WaitForHost(2s));
    pad.SetSpeed(0);
    EXPECT_EQ(pad.PlayBuiltInSignature(), 4u);
    EXPECT_GT(PointsWhenSettled(control, pad), 100);
    control.SetTabletState(0);
    EXPECT_NE(control.GetSigString(), "");
}

TEST(ScrivelSimulator, RecordingsPlayAndBadFilesSayWhy) {
    ScrivelSimulator pad;
    ASSERT_TRUE(pad.Start());
    std::string error;
    EXPECT_EQ(pad.PlayRecording("/nonexistent/signature.txt", &error), 0u);
    EXPECT_EQ(error, "No such file or directory");
    // The demo's --script comes here: a FIFO nobody writes, or a device that
    // never ends, is refused at once.
    TestSupport::ScratchDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const std::string& path : {std::string("/dev/zero"), (dir / "fifo").string()}) {
        EXPECT_EQ(pad.PlayRecording(path, &error), 0u) << path;
        EXPECT_EQ(error, "not a regular file") << path;
    }

    const auto files = TestSupport::RecordedSignatureFiles();
    if (files.empty())
        GTEST_SKIP() << "no recorded signatures beside the checkout";
    const auto recording = Sim::LoadRecordedSignature(files.front());
    ASSERT_TRUE(recording);

    ScrivelControl control;
    pad.Attach(control);
    control.SetTabletState(1);
    ASSERT_TRUE(pad.WaitForHost(2s));
    pad.SetSpeed(0);
    EXPECT_EQ(pad.PlayRecording(files.front().string(), &error), recording->Strokes().size());
    EXPECT_GT(PointsWhenSettled(control, pad), 0);
}

TEST(ScrivelSimulator, AnswersLcdCommandsAndKeepsTheBytes) {
    ScrivelSimulator pad;
    ASSERT_TRUE(pad.Start());
    ScrivelControl control;
    pad.Attach(control);
    // Opens the closed pad for the one command; the simulator's checksum
    // reply confirms it.
    EXPECT_TRUE(control.LCDSetWindow(0, 0, 240, 64));
    const auto bytes = pad.Received();
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), 64); // the record ends with the height's low byte
}
