// The USB pipe transport against FIFOs in a scratch folder: the simulated
// pad writes 4-byte reports, the library reads them as it would the pad
// maker's character device.
#include "pad/UsbTablet.h"

#include "PadTestSupport.h"
#include "pad/TabletInterface.h"
#include "platform/Log.h"
#include "sim/FifoPad.h"
#include "sim/TransportWire.h"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Orvane;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using PadTest::WaitUntil;

namespace {

// Exercises the pipe transport end to end: a test writes raw 4-byte reports into a FIFO, and the
// tablet interface finds that FIFO by its glob, decodes the reports and queues the points the test
// takes back. Pads are added before the open, because the open is what looks for devices, and most
// tests wait for the host before they send. Members are destroyed in reverse order, so the scratch
// folder outlives the tablet and the pads whose paths lie in it.
class UsbTabletTest : public ::testing::Test {
protected:
    UsbTabletTest() {
        // Raw positions map to themselves, so reports can be checked as sent.
        Change([&](TabletParameters& p) {
            p.TabletType = 2;
            p.EnableLogging = 1;
            p.TabletXStart = 0;
            p.TabletXStop = 4000;
            p.TabletLogicalXSize = 4000;
            p.TabletYStart = 0;
            p.TabletYStop = 4000;
            p.TabletLogicalYSize = 4000;
            // The glob stays inside the scratch folder, so a test can only match what it put
            // there; snprintf cuts a long path to the array and still terminates it.
            std::snprintf(p.UsbPipeDevices, sizeof p.UsbPipeDevices, "%s",
                          (Cwd.Folder() / "pipe*").c_str());
        });
    }
    // The tablet lets go of its pipe before the pads are destroyed, and the log is closed last
    // because closing the tablet still writes to it.
    ~UsbTabletTest() override {
        Tablet.CloseTablet();
        Pads.clear();
        CloseTabletLog();
    }

    // Each pad lives on the heap, so the returned reference stays good when a later call makes the
    // vector grow.
    Sim::FifoPad& AddPad(const std::string& name) {
        Pads.push_back(std::make_unique<Sim::FifoPad>(Cwd.Folder() / name));
        EXPECT_TRUE(Pads.back()->Start());
        return *Pads.back();
    }
    // Reads the current parameters, edits them and writes them back, so whatever the callback
    // leaves alone keeps its value. The tests here call it only while the tablet is closed.
    void Change(const std::function<void(TabletParameters&)>& change) {
        TabletParameters p;
        Tablet.GetTabletParameters(p);
        change(p);
        Tablet.SetTabletParameters(p);
    }
    // Polls without blocking in the read itself; false means that no point came before WaitUntil
    // gave up.
    bool Take(TabletPoint& p) { return WaitUntil([&] { return Tablet.ReadTabletPoint(p, 0); }); }
    std::uint32_t TakeWord() {
        TabletPoint p;
        EXPECT_TRUE(Take(p));
        return p.Word;
    }

    PadTest::ScratchCwd Cwd;
    TabletInterface Tablet;
    std::vector<std::unique_ptr<Sim::FifoPad>> Pads;
};

TEST_F(UsbTabletTest, APointReportIsMappedPackedAndTimed) {
    Sim::FifoPad& pad = AddPad("pipe0");
    ASSERT_TRUE(Tablet.OpenTablet());
    ASSERT_TRUE(pad.WaitForHost(2s));
    const std::uint32_t before = TickCount();
    // X = 0x10 << 4 | 0x20 >> 4 = 258, Y = 0x030 = 48, touching, not in range.
    pad.SendBytes({0x08, 0x10, 0x20, 0x30});
    TabletPoint p;
    ASSERT_TRUE(Take(p));
    EXPECT_EQ(PointXOf(p.Word), 258);
    EXPECT_EQ(PointYOf(p.Word), 48);
    EXPECT_EQ(PointFlagsOf(p.Word), PointFlagTouching);
    EXPECT_EQ(p.Pressure, 0);
    // Both differences are unsigned, so the check holds even if the tick counter wraps. A time
    // earlier than the send would turn into a huge difference and fail.
    EXPECT_LE(p.Time - before, TickCount() - before);

    // In range and not touching; both bits.
    pad.SendBytes({0x04, 0xFF, 0xFF, 0xFF, 0x0C, 0x00, 0x00, 0x00});
    ASSERT_TRUE(Take(p));
    EXPECT_EQ(PointFlagsOf(p.Word), PointFlagInRange);
    EXPECT_EQ(PointXOf(p.Word), 4000); // 4095 clamped to the logical size
    ASSERT_TRUE(Take(p));
    EXPECT_EQ(PointFlagsOf(p.Word), PointFlagInRange | PointFlagTouching);
}

TEST_F(UsbTabletTest, AStatusReportGivesAReplyAndNoPoint) {
    Sim::FifoPad& pad = AddPad("pipe0");
    ASSERT_TRUE(Tablet.OpenTablet());
    ASSERT_TRUE(pad.WaitForHost(2s));
    pad.SendReport(3, 0x00, 0x00, 0x06);                             // r0 = 0x60
    pad.SendReport(2, 0x12, 0x34, 0x56);                             // serial number: logged only
    pad.SendBytes({0x20, 0x01, 0x02, 0x03, 0x80, 0x01, 0x00, 0x02}); // code 1; code 4 is a point
    // Reports are handled in the order sent and the point comes last, so once it is queued the
    // three before it have been dealt with and the reply count is final.
    ASSERT_TRUE(WaitUntil([&] { return Tablet.QueuedPoints() == 1; }));
    EXPECT_EQ(Tablet.QueuedReplies(), 1);
    EXPECT_EQ(Tablet.TakeReply(), 0x06);
    // The point report is 80 01 00 02, so X = 0x01 << 4 | 0x00 >> 4 = 16.
    EXPECT_EQ(PointXOf(TakeWord()), 16);
    const std::uint8_t mode = 0x14;
    EXPECT_TRUE(Tablet.SendTabletData(&mode, 1)); // receive-only: nothing happens
    Tablet.CloseTablet();
    const auto lines = PadTest::LogMessages(Cwd.LogPath());
    const std::vector<std::string> want = {"NPD: Status Byte = 03, DataBytes = 00 00 06",
                                           "NPD: Got Status Cmd data",
                                           "NPD: Status Byte = 02, DataBytes = 12 34 56",
                                           "NPD: Got SerialNumber Data",
                                           "NPD: Status Byte = 01, DataBytes = 01 02 03",
                                           "NPD: Got unidentified data",
                                           "UsbTabletClose - Entry",
                                           "UsbTabletClose - Exit"};
    // The whole log is compared, which also shows that neither the point report nor the one-byte
    // write leaves a line. The status byte is logged as the top three bits of the first byte: 0x60
    // >> 5 = 3.
    EXPECT_EQ(lines, want);
}

TEST_F(UsbTabletTest, AReportSplitAcrossWritesIsPutTogether) {
    Sim::FifoPad& pad = AddPad("pipe0");
    ASSERT_TRUE(Tablet.OpenTablet());
    ASSERT_TRUE(pad.WaitForHost(2s));
    pad.SendBytes({0x08, 0x10});
    pad.SendBytes({0x20, 0x30, 0x08});
    pad.SendBytes({0x00, 0x10, 0x05});
    const std::uint32_t first = TakeWord();
    EXPECT_EQ(PointXOf(first), 258);
    EXPECT_EQ(PointYOf(first), 48);
    // The writes of 2, 3 and 3 bytes make two reports, 08 10 20 30 and 08 00 10 05. In the second,
    // the low half of 0x10 is the high part of Y, so Y = 0 << 8 | 5 = 5.
    EXPECT_EQ(PointYOf(TakeWord()), 5);
}

TEST_F(UsbTabletTest, TheOrdinalChoosesAmongTheSortedMatches) {
    // Made out of order; only character devices and FIFOs count.
    Sim::FifoPad& second = AddPad("pipe1");
    Sim::FifoPad& first = AddPad("pipe0");
    std::ofstream(Cwd.Folder() / "pipe00-notes.txt") << "not a device";

    // A null Want means that the open has to fail. Without UseMultiUsb the port is ignored and the
    // first match is taken; with it the port counts from 1, so 0 and 3 are out of range for two
    // pads.
    struct Case {
        std::uint8_t Multi;
        std::int16_t Port;
        Sim::FifoPad* Want;
    };
    // The text file matches the glob and sorts between pipe0 and pipe1. If it were counted,
    // ordinal 2 would land on it instead of the second pad.
    const Case cases[] = {{0, 1, &first},  {0, 2, &first},  {1, 1, &first},
                          {1, 2, &second}, {1, 3, nullptr}, {1, 0, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE("UseMultiUsb " + std::to_string(c.Multi) + ", TabletComPort " +
                     std::to_string(c.Port));
        Change([&](TabletParameters& p) {
            p.UseMultiUsb = c.Multi;
            p.TabletComPort = c.Port;
        });
        ASSERT_EQ(Tablet.OpenTablet(), c.Want != nullptr);
        if (c.Want) {
            EXPECT_EQ(Tablet.TransportDescription(), "USB pipe " + c.Want->Path().string());
            ASSERT_TRUE(c.Want->WaitForHost(2s));
            // Sent through the expected pad only, so a point with Y = 7 proves which pipe was
            // really opened, beyond what the description says.
            c.Want->SendBytes({0x08, 0x00, 0x00, 0x07});
            EXPECT_EQ(PointYOf(TakeWord()), 7);
        }
        Tablet.CloseTablet();
    }
}

TEST_F(UsbTabletTest, NoMatchingDeviceFailsTheOpen) {
    const std::size_t threads = PadTest::ThreadCount();
    EXPECT_FALSE(Tablet.OpenTablet());
    EXPECT_EQ(PadTest::ThreadCount(), threads);
    // With no device found, the description falls back to the glob itself, and to the bare name
    // once the glob is empty.
    EXPECT_EQ(Tablet.TransportDescription(), "USB pipe " + (Cwd.Folder() / "pipe*").string());
    Change([](TabletParameters& p) { p.UsbPipeDevices[0] = '\0'; });
    EXPECT_FALSE(Tablet.OpenTablet());
    EXPECT_EQ(Tablet.TransportDescription(), "USB pipe");
    EXPECT_TRUE(UsbTablet::DevicePaths(nullptr).empty());
}

TEST_F(UsbTabletTest, ReportsLeftFromBeforeTheOpenAreDropped) {
    const auto path = Cwd.Folder() / "pipe0";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Someone holds the FIFO with a report in it when the library opens it.
    const int holder = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    // The two reports differ only in Y, 1 for the stale one and 2 for the fresh one, so the value
    // taken tells which came through.
    const std::uint8_t stale[4] = {0x08, 0x00, 0x00, 0x01};
    ASSERT_EQ(::write(holder, stale, 4), 4);
    ASSERT_TRUE(Tablet.OpenTablet());
    const std::uint8_t fresh[4] = {0x08, 0x00, 0x00, 0x02};
    // Written straight after the open returns: the old bytes must be gone by then, for a later
    // flush could swallow this report too.
    ASSERT_EQ(::write(holder, fresh, 4), 4);
    EXPECT_EQ(PointYOf(TakeWord()), 2);
    EXPECT_EQ(Tablet.QueuedPoints(), 0);
    Tablet.CloseTablet();
    ::close(holder);
}

TEST_F(UsbTabletTest, CloseReturnsWhetherThePadSendsOrNot) {
    Sim::FifoPad& pad = AddPad("pipe0");
    const std::size_t threads = PadTest::ThreadCount();
    // Rounds 0 and 2 close a reader that has had nothing to read; round 1 closes with a point
    // still queued. Each open may add just one thread, and it must have ended when the close
    // returns.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(Tablet.OpenTablet());
        EXPECT_EQ(PadTest::ThreadCount(), threads + 1);
        if (round == 1) {
            ASSERT_TRUE(pad.WaitForHost(2s));
            pad.SendBytes({0x08, 0x00, 0x00, 0x01});
            ASSERT_TRUE(WaitUntil([&] { return Tablet.QueuedPoints() == 1; }));
        }
        EXPECT_TRUE(Tablet.CloseTablet());
        EXPECT_EQ(PadTest::ThreadCount(), threads);
    }
    // The pad notices the host has gone and lets its end go.
    EXPECT_TRUE(WaitUntil([&] { return !pad.HostConnected(); }));
}

// Another program's tablet interface on the same pipe is refused while the
// first holds it, and says why; it never takes a report meant for the first.
TEST_F(UsbTabletTest, ASecondOpenOfThePipeIsRefusedAsInUseUntilTheFirstCloses) {
    Sim::FifoPad& pad = AddPad("pipe0");
    ASSERT_TRUE(Tablet.OpenTablet());
    ASSERT_TRUE(pad.WaitForHost(2s));
    TabletInterface other;
    TabletParameters p;
    Tablet.GetTabletParameters(p);
    // The copied parameters give the second interface the same glob, so both go for the same FIFO.
    other.SetTabletParameters(p);

    EXPECT_FALSE(other.OpenTablet());
    EXPECT_FALSE(other.IsOpen());
    const std::string refused = "UsbTablet: " + pad.Path().string() + " is in use";
    const auto lines = PadTest::LogMessages(Cwd.LogPath());
    EXPECT_NE(std::find(lines.begin(), lines.end(), refused), lines.end()) << Cwd.LogPath();

    pad.SendBytes({0x08, 0x00, 0x00, 0x07});
    ASSERT_TRUE(WaitUntil([&] { return Tablet.QueuedPoints() == 1; }));
    EXPECT_EQ(other.QueuedPoints(), 0);

    Tablet.CloseTablet();
    // Wait for the pad to see the first host leave; otherwise the connection checked after the
    // next open might still be the old one. The count of two openings guards the same point.
    ASSERT_TRUE(WaitUntil([&] { return !pad.HostConnected(); }));
    ASSERT_TRUE(other.OpenTablet());
    ASSERT_TRUE(WaitUntil([&] { return pad.HostConnected() && pad.Openings() == 2; }));
    pad.SendBytes({0x08, 0x00, 0x00, 0x09});
    TabletPoint point;
    ASSERT_TRUE(WaitUntil([&] { return other.ReadTabletPoint(point, 0); }));
    EXPECT_EQ(PointYOf(point.Word), 9);
    other.CloseTablet();
}

// The whole road from the configuration file: the type and the device glob
// come from "Scrivel.ini" when the tablet interface is made.
TEST(UsbTabletConfigTest, TheConfigurationFileNamesThePipe) {
    PadTest::ScratchCwd cwd;
    Sim::FifoPad pad(cwd.Folder() / "pad-pipe0");
    ASSERT_TRUE(pad.Start());
    const auto ini = cwd.Folder() / "Scrivel.ini";
    std::ofstream(ini) << "[Tablet]\nTabletType=2\nUsbPipeDevices="
                       << (cwd.Folder() / "pad-pipe*").string() << "\n";
    const char* old = std::getenv("SCRIVEL_INI");
    // Copied before setenv, which may invalidate the string getenv returned. Afterwards the old
    // pointer is only tested for null, which keeps a variable that was unset apart from one that
    // was empty.
    const std::string previous = old ? old : "";
    setenv("SCRIVEL_INI", ini.c_str(), 1);
    {
        // The interface is made inside this block because it reads the configuration when
        // constructed: the variable must be set before that, and is put back only after the
        // interface is gone.
        TabletInterface tablet;
        ASSERT_TRUE(tablet.OpenTablet());
        ASSERT_TRUE(pad.WaitForHost(2s));
        pad.SendBytes({0x0C, 0x20, 0x01, 0x00});
        EXPECT_TRUE(WaitUntil([&] { return tablet.QueuedPoints() == 1; }));
        EXPECT_TRUE(tablet.CloseTablet());
    }
    if (old)
        setenv("SCRIVEL_INI", previous.c_str(), 1);
    else
        unsetenv("SCRIVEL_INI");
}

} // namespace
