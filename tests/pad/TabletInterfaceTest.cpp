/*
 * Drives a TabletInterface against a simulated pad and checks open, close, presence check, point
 * and reply queues, writes and loss of the pad. The pad keeps a list of the calls made on its
 * transport, so a test can compare the exact order of opens, writes and closes. Data takes one of
 * two ways in: raw bytes pass through a decoder thread, so those tests wait until the queue fills,
 * while points sent directly are queued by the time the send returns. Parameter changes, the
 * transport factory and the log are shared state, and several tests depend on whether the pad is
 * open when they are touched.
 */
#include "pad/TabletInterface.h"

#include "PadTestSupport.h"
#include "platform/Log.h"
#include "sim/DirectPad.h"

#include <future>
#include <gtest/gtest.h>

namespace Orvane {
namespace {

using PadTest::LogMessages;
using PadTest::ScratchCwd;
using PadTest::ThreadCount;
using PadTest::WaitUntil;
using Calls = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

// A tablet interface whose transports all play one direct pad, run in a
// scratch working directory with logging on.
class TabletInterfaceTest : public ::testing::Test {
protected:
    // The pad is attached before anything opens, because an open tablet refuses a new transport
    // factory.
    void SetUp() override {
        ASSERT_TRUE(Pad.Attach(Tablet));
        Change([](TabletParameters& p) { p.EnableLogging = 1; });
    }
    // The tablet closes before the log does, since stopping the decoder still writes log lines.
    // The result is ignored because many tests have already closed it.
    void TearDown() override {
        Tablet.CloseTablet();
        CloseTabletLog();
    }
    // Reads the current parameters, lets the caller alter some, and stores the whole set again, so
    // fields set by earlier calls survive. It works on an open tablet too.
    void Change(const std::function<void(TabletParameters&)>& change) {
        TabletParameters p;
        Tablet.GetTabletParameters(p);
        change(p);
        Tablet.SetTabletParameters(p);
    }
    void SetType(std::uint16_t type) {
        Change([&](TabletParameters& p) { p.TabletType = type; });
    }

    // Members are destroyed in reverse order, so the scratch directory outlives the tablet and the
    // pad. TearDown has closed the tablet by then, so no transport is still open when the pad
    // goes.
    ScratchCwd Cwd;
    TabletInterface Tablet;
    Sim::DirectPad Pad;
};

// A close with nothing open must not create the log file either, although SetUp has turned logging
// on.
TEST_F(TabletInterfaceTest, CloseRightAfterConstructionIsFalse) {
    EXPECT_FALSE(Tablet.CloseTablet());
    EXPECT_FALSE(Tablet.IsOpen());
    EXPECT_EQ(Tablet.TransportDescription(), "");
    EXPECT_FALSE(std::filesystem::exists(Cwd.LogPath()));
}

TEST_F(TabletInterfaceTest, AByteStreamOpensTheDecoderAndTheCloseStopsBothThenTheLog) {
    Pad.SetByteStream(true);
    const std::size_t threads = ThreadCount();
    ASSERT_TRUE(Tablet.OpenTablet());
    EXPECT_TRUE(Tablet.IsOpen());
    EXPECT_TRUE(TabletLogIsOpen());
    EXPECT_EQ(ThreadCount(), threads + 1); // the decoder
    EXPECT_EQ(Tablet.TransportDescription(), "direct pad (kind 0)");

    // The pad's bytes go through the decoder: the first is a reply byte.
    ASSERT_TRUE(Pad.SendBytes({0x42, 0xC1, 0x13, 0x0C, 0x49, 0x09}));
    // The decoder works on its own thread, hence the wait. 0x42 has its top bit clear and arrives
    // outside a packet, so it counts as a reply; 0xC1 starts a five-byte packet that makes one
    // point. The reply came first in the stream, so once the point is queued it can be checked
    // without another wait.
    ASSERT_TRUE(WaitUntil([&] { return Tablet.QueuedPoints() == 1; }));
    EXPECT_EQ(Tablet.QueuedReplies(), 1);

    EXPECT_TRUE(Tablet.CloseTablet());
    EXPECT_FALSE(Tablet.IsOpen());
    EXPECT_FALSE(Pad.IsOpen());
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_FALSE(TabletLogIsOpen());
    EXPECT_EQ(Pad.Calls(), (Calls{"Open 0", "Close"}));
    const auto lines = LogMessages(Cwd.LogPath());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "CloseProcessInputData entry");
    EXPECT_EQ(lines.back(), "CloseProcessInputData exit");
    // A second close finds nothing to stop and reports false, and the pad can no longer deliver
    // bytes.
    EXPECT_FALSE(Tablet.CloseTablet());
    EXPECT_FALSE(Pad.SendBytes({0x00}));
}

TEST_F(TabletInterfaceTest, TheTransportIsMadeForTheKindInTheLowBitsOfTheType) {
    struct Case {
        std::uint16_t Type;
        const char* Made;
    };
    // The low four bits choose the kind: 0x0125 gives 5 and 0xFFF0 gives 0. The values 0x0A and
    // 0x0F, which name no kind, fall back to kind 0 instead of failing.
    const Case cases[] = {{0, "Open 0"},      {3, "Open 3"},      {0x0F, "Open 0"},
                          {0xFFF0, "Open 0"}, {0x0002, "Open 2"}, {0x0125, "Open 5"},
                          {6, "Open 6"},      {0x0A, "Open 0"}};
    for (const Case& c : cases) {
        SetType(c.Type);
        Pad.ClearCalls();
        ASSERT_TRUE(Tablet.OpenTablet()) << c.Type;
        EXPECT_TRUE(Tablet.CloseTablet());
        EXPECT_EQ(Pad.Calls(), (Calls{c.Made, "Close"})) << c.Type;
    }
}

// The pad streams bytes here, so a decoder thread left behind by the failed open would show in the
// thread count. A transport that did not open gets no Close call.
TEST_F(TabletInterfaceTest, AFailedOpenLeavesNothingRunning) {
    Pad.SetByteStream(true);
    Pad.SetOpenFails(true);
    const std::size_t threads = ThreadCount();
    EXPECT_FALSE(Tablet.OpenTablet());
    EXPECT_FALSE(Tablet.IsOpen());
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_EQ(Pad.Calls(), (Calls{"Open 0"}));
    EXPECT_FALSE(Tablet.CloseTablet());
    const std::uint8_t byte = 1;
    // True does not mean delivered: with no open transport the byte is dropped and the call still
    // succeeds.
    EXPECT_TRUE(Tablet.SendTabletData(&byte, 1));
    EXPECT_TRUE(Pad.Written().empty());
}

// Kinds 2, 5 and 6 with their devices missing fail as quietly; their own
// tests show it (TransportFaults).
TEST_F(TabletInterfaceTest, KindsWithoutATransportFailQuietly) {
    ASSERT_TRUE(Tablet.SetTransportFactory(nullptr)); // the system's transports
    const std::size_t threads = ThreadCount();
    // 0x21 and 0xF4 show that the higher bits are ignored here as well: they reduce to kinds 1 and
    // 4.
    for (std::uint16_t type : {1, 4, 0x21, 0xF4}) {
        SetType(type);
        EXPECT_FALSE(Tablet.OpenTablet()) << type;
        EXPECT_FALSE(Tablet.IsOpen());
        EXPECT_EQ(ThreadCount(), threads);
        EXPECT_EQ(Tablet.TransportDescription(), "") << type;
    }
    EXPECT_EQ(MakeTransport(1), nullptr);
    EXPECT_EQ(MakeTransport(4), nullptr);
    EXPECT_EQ(MakeTransport(8), nullptr);
}

TEST_F(TabletInterfaceTest, KindFourCheckIsFalseAndLogsNothing) {
    ASSERT_TRUE(Tablet.SetTransportFactory(nullptr));
    SetType(4);
    EXPECT_FALSE(Tablet.CheckTabletConnected());
    // The log is closed before its file is read, so nothing can still be held back in a buffer.
    // Either no file or an empty one passes.
    CloseTabletLog();
    EXPECT_TRUE(!std::filesystem::exists(Cwd.LogPath()) ||
                PadTest::ReadFile(Cwd.LogPath()).empty());
}

TEST_F(TabletInterfaceTest, CheckAsksThePadLogsAndLeavesThePadClosed) {
    EXPECT_TRUE(Tablet.CheckTabletConnected());
    EXPECT_FALSE(Tablet.IsOpen());
    EXPECT_FALSE(Pad.IsOpen());
    EXPECT_EQ(Pad.Calls(), (Calls{"Open 0", "IsPresent", "Close"}));
    auto lines = LogMessages(Cwd.LogPath());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "CheckTabletConnected returning 1");

    // Already open: still closed afterwards; a pad that is not there gives false.
    ASSERT_TRUE(Tablet.OpenTablet());
    // The pad goes absent while it is open, so the check has to ask it afresh rather than rely on
    // the earlier successful open.
    Pad.SetPresent(false);
    EXPECT_FALSE(Tablet.CheckTabletConnected());
    EXPECT_FALSE(Tablet.IsOpen());
    lines = LogMessages(Cwd.LogPath());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "CheckTabletConnected returning 0"), 1);

    // When the open itself fails, the check stops there: the pad is neither asked for its presence
    // nor closed.
    Pad.SetOpenFails(true);
    Pad.ClearCalls();
    EXPECT_FALSE(Tablet.CheckTabletConnected());
    EXPECT_EQ(Pad.Calls(), (Calls{"Open 0"}));
}

// Kind 4 has no transport, so a close that looked up the transport from the current type would
// miss the open one. It has to use the one it opened.
TEST_F(TabletInterfaceTest, CloseStopsTheTransportThatWasOpenedAfterATypeChange) {
    ASSERT_TRUE(Tablet.OpenTablet());
    SetType(4);
    EXPECT_TRUE(Tablet.CloseTablet());
    EXPECT_EQ(Pad.Calls(), (Calls{"Open 0", "Close"}));
}

// The second open succeeds without a second Open call on the transport.
TEST_F(TabletInterfaceTest, OpeningAnOpenPadKeepsItAsItIs) {
    ASSERT_TRUE(Tablet.OpenTablet());
    ASSERT_TRUE(Tablet.OpenTablet());
    EXPECT_EQ(Pad.Calls(), (Calls{"Open 0"}));
}

TEST_F(TabletInterfaceTest, TheFactoryIsKeptWhileThePadIsOpen) {
    ASSERT_TRUE(Tablet.OpenTablet());
    // Had the refused factory taken effect, the reopen below would not reach this pad and its
    // second "Open 0" would be absent.
    EXPECT_FALSE(Tablet.SetTransportFactory(nullptr));
    Tablet.CloseTablet();
    ASSERT_TRUE(Tablet.OpenTablet());
    EXPECT_EQ(Pad.Calls(), (Calls{"Open 0", "Close", "Open 0"}));
}

// Points and replies outlive a close so the host can still read them; the next open is what
// empties both queues.
TEST_F(TabletInterfaceTest, OpenResetsThePointQueues) {
    ASSERT_TRUE(Tablet.OpenTablet());
    ASSERT_TRUE(Pad.SendPoint(1));
    ASSERT_TRUE(Pad.SendNonPoint(3, 0, 0, 2)); // a status report: a reply byte
    EXPECT_EQ(Tablet.QueuedPoints(), 1);
    EXPECT_EQ(Tablet.QueuedReplies(), 1);
    Tablet.CloseTablet();
    EXPECT_EQ(Tablet.QueuedPoints(), 1) << "a close keeps what arrived";
    ASSERT_TRUE(Tablet.OpenTablet());
    EXPECT_EQ(Tablet.QueuedPoints(), 0);
    EXPECT_EQ(Tablet.QueuedReplies(), 0);
}

// Sending while closed, with length 0 or with a null pointer all return true yet reach no
// transport, so the pad sees one write of three bytes.
TEST_F(TabletInterfaceTest, BytesGoToTheOpenTransportOnly) {
    const Bytes record = {1, 2, 3};
    EXPECT_TRUE(Tablet.SendTabletData(record.data(), 3));
    ASSERT_TRUE(Tablet.OpenTablet());
    EXPECT_TRUE(Tablet.SendTabletData(record.data(), 3));
    EXPECT_TRUE(Tablet.SendTabletData(record.data(), 0));
    EXPECT_TRUE(Tablet.SendTabletData(nullptr, 3));
    EXPECT_EQ(Pad.Written(), record);
    EXPECT_EQ(Pad.Calls(), (Calls{"Open 0", "Write 3"}));
}

// The LCD way of talking to a pad: resync, reset the replies, send a record,
// wait for the pad's checksum byte; pen data framed before and after it.
TEST_F(TabletInterfaceTest, CommandReplyRoundTripThroughTheDecoder) {
    Pad.SetByteStream(true);
    ASSERT_TRUE(Tablet.OpenTablet());
    ASSERT_TRUE(Pad.SendBytes({0x00, 0xC1, 0x13, 0x0C, 0x49, 0x09}));
    ASSERT_TRUE(WaitUntil([&] { return Tablet.QueuedPoints() == 1; }));

    // The pad answers each write with the sum of its bytes modulo 256. For the record below, 0x0B
    // + 0xF0 + 0xC0 is 0x1BB, which leaves 0xBB.
    Pad.SetAnswer([&](const Bytes& bytes) {
        std::uint8_t sum = 0;
        for (auto b : bytes)
            sum = static_cast<std::uint8_t>(sum + b);
        Pad.SendBytes({sum});
    });
    // Its checksum 0xBB has the top bit set: after the resync it is a reply
    // all the same, not the start of a packet.
    const std::uint8_t record[10] = {0x0B, 0, 0, 0, 0, 0, 0, 0xF0, 0, 0xC0};
    // Both calls must come before the send. The leading 0x00 above is still queued as a reply, and
    // without the reset it would satisfy the wait in place of the checksum.
    Tablet.ResyncDecoder();
    Tablet.ResetReplies();
    EXPECT_TRUE(Tablet.SendTabletData(record, 10));
    ASSERT_TRUE(Tablet.WaitForTabletReply(2000, 1));
    EXPECT_EQ(Tablet.TakeReply(), 0xBB);
    // An empty queue yields 0, the same as a genuine zero reply, so callers need the wait or the
    // queue count to tell them apart.
    EXPECT_EQ(Tablet.TakeReply(), 0) << "none left";

    // After the reply the decoder must recognise packets again: the same five bytes add a second
    // point and no reply.
    Pad.SendBytes({0xC1, 0x13, 0x0C, 0x49, 0x09});
    ASSERT_TRUE(WaitUntil([&] { return Tablet.QueuedPoints() == 2; }));
    EXPECT_EQ(Tablet.QueuedReplies(), 0);
}

TEST_F(TabletInterfaceTest, ReadTabletPointTimesOutOrTakesAPointQueuedMeanwhile) {
    ASSERT_TRUE(Tablet.OpenTablet());
    TabletPoint p;
    EXPECT_FALSE(Tablet.ReadTabletPoint(p, 10));

    ASSERT_TRUE(Pad.SendPoint(5, 6, 7));
    ASSERT_TRUE(Tablet.ReadTabletPoint(p, 0));
    EXPECT_EQ(p.Word, 5u);
    EXPECT_EQ(p.Time, 6u);
    EXPECT_EQ(p.Pressure, 7);

    // The promise shows that the reader has started, not that it is already blocked. The point may
    // arrive just before or during the wait, and both must give 99; a timeout gives 0.
    std::promise<void> waiting;
    auto reader = std::async(std::launch::async, [&] {
        TabletPoint q;
        waiting.set_value();
        return Tablet.ReadTabletPoint(q, 5000) ? q.Word : 0u;
    });
    waiting.get_future().wait();
    Pad.SendPoint(99);
    EXPECT_EQ(reader.get(), 99u);
}

TEST_F(TabletInterfaceTest, WaitForReplyLeavesTheReplyQueued) {
    ASSERT_TRUE(Tablet.OpenTablet());
    EXPECT_FALSE(Tablet.WaitForTabletReply(30, 1));
    std::promise<void> waiting;
    // The waiter asks for two replies, so the first one alone must not release it.
    auto waiter = std::async(std::launch::async, [&] {
        waiting.set_value();
        return Tablet.WaitForTabletReply(2000, 2);
    });
    waiting.get_future().wait();
    Pad.SendNonPoint(3, 0, 0, 0x3B);
    Pad.SendNonPoint(3, 0, 0, 0x14);
    EXPECT_TRUE(waiter.get());
    EXPECT_EQ(Tablet.QueuedReplies(), 2);
    EXPECT_EQ(Tablet.TakeReply(), 0x3B);
    // Asking for zero replies succeeds at once, even with no time to wait.
    EXPECT_TRUE(Tablet.WaitForTabletReply(0, 0));
}

// The transport is opened with the parameters as they stand, but an empty
// port path leaves the serial device-name prefix as the last one set.
TEST_F(TabletInterfaceTest, TheTransportOpensWithTheParametersAndTheLastPortPath) {
    Change([](TabletParameters& p) {
        p.TabletComPort = 7;
        p.TabletBaudRate = 9600;
        std::snprintf(p.TabletPortPath, sizeof p.TabletPortPath, "/dev/ttyUSB");
    });
    ASSERT_TRUE(Tablet.OpenTablet());
    TabletParameters opened = Pad.OpenedWith();
    EXPECT_EQ(opened.TabletComPort, 7);
    EXPECT_EQ(opened.TabletBaudRate, 9600);
    EXPECT_STREQ(opened.TabletPortPath, "/dev/ttyUSB");
    Tablet.CloseTablet();

    // The stored parameters do read back with the empty path; the earlier prefix shows up just in
    // what the transport is opened with.
    Change([](TabletParameters& p) { p.TabletPortPath[0] = '\0'; });
    TabletParameters p;
    Tablet.GetTabletParameters(p);
    EXPECT_STREQ(p.TabletPortPath, "");
    ASSERT_TRUE(Tablet.OpenTablet());
    EXPECT_STREQ(Pad.OpenedWith().TabletPortPath, "/dev/ttyUSB");
}

// Raw positions map through the parameters of the moment, also while open.
TEST_F(TabletInterfaceTest, TheMappingFollowsTheParametersWhileThePadIsOpen) {
    ASSERT_TRUE(Tablet.OpenTablet());
    TabletPoint p;
    // The raw position 1575, 1225 comes out as 1075, 700, that is 500 and 525 less.
    ASSERT_TRUE(Pad.SendPadPoint(0xC1, 1575, 1225));
    ASSERT_TRUE(Tablet.ReadTabletPoint(p, 0));
    EXPECT_EQ(PointXOf(p.Word), 1075);
    EXPECT_EQ(PointYOf(p.Word), 700);
    EXPECT_EQ(PointFlagsOf(p.Word), PointFlagInRange | PointFlagTouching);
    // The new rotation applies to the next point without a reopen: raw 2650, 2100 now maps to 0,
    // 0.
    Change([](TabletParameters& q) { q.TabletRotation = 180; });
    ASSERT_TRUE(Pad.SendPadPoint(0x40, 2650, 2100));
    ASSERT_TRUE(Tablet.ReadTabletPoint(p, 0));
    EXPECT_EQ(PointXOf(p.Word), 0);
    EXPECT_EQ(PointYOf(p.Word), 0);
}

TEST_F(TabletInterfaceTest, APadThatGoesIsMarkedLostUntilTheNextOpen) {
    ASSERT_TRUE(Tablet.OpenTablet());
    // Clears any wake left from the open, so the zero-time wait below reflects what happened
    // afterwards.
    Tablet.HostWake.Clear();
    EXPECT_FALSE(Tablet.PadLost());
    ASSERT_TRUE(Pad.SendPoint(1));
    ASSERT_TRUE(Pad.Vanish("the cable was pulled"));
    ASSERT_TRUE(Pad.Vanish("a second reason"));
    EXPECT_TRUE(Tablet.PadLost());
    // The first reason is kept; a later report does not overwrite it.
    EXPECT_EQ(Tablet.PadLostReason(), "the cable was pulled");
    EXPECT_TRUE(Tablet.HostWake.Wait(0));
    EXPECT_TRUE(Tablet.IsOpen()) << "open for the host until it closes";
    EXPECT_EQ(Tablet.QueuedPoints(), 1);
    Tablet.CloseTablet();
    // Closing keeps the loss on record, so the host can still ask about it. The next open clears
    // both the mark and the reason.
    EXPECT_TRUE(Tablet.PadLost());
    ASSERT_TRUE(Tablet.OpenTablet());
    EXPECT_FALSE(Tablet.PadLost());
    EXPECT_EQ(Tablet.PadLostReason(), "");
}

// Uses its own objects instead of the fixture so the tablet can be destroyed while the pad lives
// on to be inspected.
TEST(TabletInterfaceLifetimeTest, DestructorClosesAnOpenPad) {
    ScratchCwd cwd;
    Sim::DirectPad pad;
    pad.SetByteStream(true);
    const std::size_t threads = ThreadCount();
    auto tablet = std::make_unique<TabletInterface>();
    ASSERT_TRUE(pad.Attach(*tablet));
    ASSERT_TRUE(tablet->OpenTablet());
    tablet.reset(); // must stop the decoder and close the transport before freeing
    EXPECT_FALSE(pad.IsOpen());
    EXPECT_EQ(pad.Calls(), (Calls{"Open 0", "Close"}));
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_FALSE(TabletLogIsOpen());
}

} // namespace
} // namespace Orvane
