#include "pad/TabletInterface.h"

#include "PadTestSupport.h"
#include "platform/Log.h"

#include <future>
#include <gtest/gtest.h>

namespace Orvane {
namespace {

using PadTest::FakeSerialLink;
using PadTest::LogMessages;
using PadTest::ScratchCwd;
using PadTest::WaitUntil;
using Calls = std::vector<std::string>;

// A tablet interface whose serial transport is a fake with modem lines, run
// in a scratch working directory with logging on.
class TabletInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto link = std::make_unique<FakeSerialLink>(&Tablet);
        Link = link.get();
        Tablet.SetSerialLinkForTesting(std::move(link));
        Change([](TabletParameters& p) { p.EnableLogging = 1; });
        Link->ClearCalls();
    }
    void TearDown() override {
        Tablet.CloseTablet();
        CloseTabletLog();
    }
    void Change(const std::function<void(TabletParameters&)>& change) {
        TabletParameters p;
        Tablet.GetTabletParameters(p);
        change(p);
        Tablet.SetTabletParameters(p);
    }
    void SetType(std::uint16_t type) {
        Change([&](TabletParameters& p) { p.TabletType = type; });
    }
    // The calls on the link other than the parameter pushes.
    Calls TransportCalls() {
        Calls calls;
        for (const auto& c : Link->Calls())
            if (c.rfind("Set", 0) != 0)
                calls.push_back(c);
        return calls;
    }

    ScratchCwd Cwd;
    TabletInterface Tablet;
    FakeSerialLink* Link = nullptr;
};

TEST_F(TabletInterfaceTest, CloseRightAfterConstructionIsFalse) {
    EXPECT_FALSE(Tablet.CloseTablet());
    EXPECT_EQ(Tablet.TabletOpen.load(), 0);
    EXPECT_FALSE(std::filesystem::exists(Cwd.LogPath()));
}

TEST_F(TabletInterfaceTest, SerialOpenStartsDecoderAndCloseStopsBothThenTheLog) {
    ASSERT_TRUE(Tablet.OpenTablet());
    EXPECT_EQ(Tablet.TabletOpen.load(), 1);
    EXPECT_EQ(Tablet.InputRunning.load(), 1);
    EXPECT_TRUE(TabletLogIsOpen());

    // The pad's bytes go through the decoder: the first is a reply byte.
    Link->Receive({0x42, 0xC1, 0x13, 0x0C, 0x49, 0x09});
    ASSERT_TRUE(WaitUntil([&] { return Tablet.PointQueue->Count() == 1; }));
    EXPECT_EQ(Tablet.ReplyQueue->Count(), 1);

    EXPECT_TRUE(Tablet.CloseTablet());
    EXPECT_EQ(Tablet.TabletOpen.load(), 0);
    EXPECT_EQ(Tablet.InputRunning.load(), 0);
    EXPECT_FALSE(TabletLogIsOpen());
    EXPECT_EQ(TransportCalls(), (Calls{"Open", "Close"}));
    const auto lines = LogMessages(Cwd.LogPath());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "CloseProcessInputData entry");
    EXPECT_EQ(lines.back(), "CloseProcessInputData exit");
    EXPECT_FALSE(Tablet.CloseTablet());
}

TEST_F(TabletInterfaceTest, KindThreeIsSerialAndHighTypeBitsAreIgnored) {
    for (std::uint16_t type : {std::uint16_t{3}, std::uint16_t{0x0F}, std::uint16_t{0xFFF0}}) {
        SetType(type);
        Link->ClearCalls();
        ASSERT_TRUE(Tablet.OpenTablet()) << type;
        EXPECT_TRUE(Tablet.CloseTablet());
        EXPECT_EQ(TransportCalls(), (Calls{"Open", "Close"})) << type;
    }
}

TEST_F(TabletInterfaceTest, FailedPortOpenLeavesNothingRunning) {
    Link->OpenResult = false;
    EXPECT_FALSE(Tablet.OpenTablet());
    EXPECT_EQ(Tablet.TabletOpen.load(), 0);
    EXPECT_EQ(Tablet.InputRunning.load(), 0);
    EXPECT_EQ(TransportCalls(), (Calls{"Open"}));
    EXPECT_FALSE(Tablet.CloseTablet());
}

TEST_F(TabletInterfaceTest, DsrOffWithComTestClosesThePortAgain) {
    Change([](TabletParameters& p) { p.TabletComTest = 1; });
    Link->Dsr = false;
    EXPECT_FALSE(Tablet.OpenTablet());
    EXPECT_EQ(TransportCalls(), (Calls{"Open", "IsDsrOn", "Close"}));
    EXPECT_FALSE(Link->IsOpen);
    EXPECT_EQ(Tablet.InputRunning.load(), 0);
    EXPECT_EQ(Tablet.TabletOpen.load(), 0);

    Link->Dsr = true;
    EXPECT_TRUE(Tablet.OpenTablet());
}

TEST_F(TabletInterfaceTest, DsrIsNotAskedWithoutComTest) {
    Link->Dsr = false;
    EXPECT_TRUE(Tablet.OpenTablet());
    EXPECT_EQ(TransportCalls(), (Calls{"Open"}));
}

// Kinds 2, 5 and 6 with their devices missing fail as quietly; their own
// tests show it (TransportFaults).
TEST_F(TabletInterfaceTest, KindsWithoutATransportFailQuietly) {
    for (std::uint16_t type : {1, 4, 0x21, 0xF4}) {
        SetType(type);
        Link->ClearCalls();
        EXPECT_FALSE(Tablet.OpenTablet()) << type;
        EXPECT_EQ(Tablet.TabletOpen.load(), 0);
        EXPECT_EQ(Tablet.InputRunning.load(), 0);
        EXPECT_TRUE(TransportCalls().empty()) << type;
    }
}

TEST_F(TabletInterfaceTest, KindFourCheckIsFalseAndLogsNothing) {
    SetType(4);
    EXPECT_FALSE(Tablet.CheckTabletConnected());
    CloseTabletLog();
    EXPECT_TRUE(!std::filesystem::exists(Cwd.LogPath()) ||
                PadTest::ReadFile(Cwd.LogPath()).empty());
}

TEST_F(TabletInterfaceTest, CheckReportsDsrLogsAndLeavesThePadClosed) {
    EXPECT_TRUE(Tablet.CheckTabletConnected());
    EXPECT_EQ(Tablet.TabletOpen.load(), 0);
    EXPECT_EQ(Tablet.InputRunning.load(), 0);
    auto lines = LogMessages(Cwd.LogPath());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "CheckTabletConnected returning 1");

    // Already open: still closed afterwards; DSR off gives false.
    ASSERT_TRUE(Tablet.OpenTablet());
    Link->Dsr = false;
    EXPECT_FALSE(Tablet.CheckTabletConnected());
    EXPECT_EQ(Tablet.TabletOpen.load(), 0);
    lines = LogMessages(Cwd.LogPath());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "CheckTabletConnected returning 0"), 1);
}

TEST_F(TabletInterfaceTest, CloseStopsTheTransportThatWasOpenedAfterATypeChange) {
    ASSERT_TRUE(Tablet.OpenTablet());
    SetType(4);
    EXPECT_TRUE(Tablet.CloseTablet());
    EXPECT_EQ(Tablet.InputRunning.load(), 0);
    EXPECT_EQ(TransportCalls(), (Calls{"Open", "Close"}));
}

TEST_F(TabletInterfaceTest, OpenResetsThePointQueues) {
    Tablet.PointQueue->Put(1);
    Tablet.ReplyQueue->Put(ReplyWord(2));
    ASSERT_TRUE(Tablet.OpenTablet());
    EXPECT_EQ(Tablet.PointQueue->Count(), 0);
    EXPECT_EQ(Tablet.ReplyQueue->Count(), 0);
}

TEST_F(TabletInterfaceTest, SingleSerialByteIsFollowedByAResync) {
    ASSERT_TRUE(Tablet.OpenTablet());
    Link->Receive({0x00});
    ASSERT_TRUE(WaitUntil([&] { return Tablet.RawNextByte.load() == 0; }));
    const std::uint8_t record[3] = {1, 2, 3};
    EXPECT_TRUE(Tablet.SendTabletData(record, 3));
    EXPECT_EQ(Tablet.RawNextByte.load(), 0);
    EXPECT_TRUE(Tablet.SendTabletData(record, 1));
    EXPECT_EQ(Tablet.RawNextByte.load(), 1);
    EXPECT_EQ(Link->Written, (std::vector<std::uint8_t>{1, 2, 3, 1}));
    EXPECT_TRUE(Tablet.SendTabletData(record, 0));
    EXPECT_EQ(Link->Written.size(), 4u);
}

TEST_F(TabletInterfaceTest, UsbPipeKindSendsNothing) {
    SetType(2);
    const std::uint8_t byte = 0x11;
    EXPECT_TRUE(Tablet.SendTabletData(&byte, 1));
    EXPECT_TRUE(Link->Written.empty());
}

// The LCD way of talking to a pad: resync, reset the replies, send a record,
// wait for the pad's checksum byte; pen data framed before and after it.
TEST_F(TabletInterfaceTest, CommandReplyRoundTripThroughTheDecoder) {
    ASSERT_TRUE(Tablet.OpenTablet());
    Link->Receive({0x00, 0xC1, 0x13, 0x0C, 0x49, 0x09});
    ASSERT_TRUE(WaitUntil([&] { return Tablet.PointQueue->Count() == 1; }));

    Link->Answer = [&](const std::vector<std::uint8_t>& bytes) {
        std::uint8_t sum = 0;
        for (auto b : bytes)
            sum = static_cast<std::uint8_t>(sum + b);
        Link->Receive({sum});
    };
    // Its checksum 0xBB has the top bit set: after the resync it is a reply
    // all the same, not the start of a packet.
    const std::uint8_t record[10] = {0x0B, 0, 0, 0, 0, 0, 0, 0xF0, 0, 0xC0};
    Tablet.Processor->ResyncProcessInputData();
    Tablet.ReplyQueue->Reset();
    EXPECT_TRUE(Tablet.SendTabletData(record, 10));
    ASSERT_TRUE(Tablet.WaitForTabletReply(2000, 1));
    EXPECT_EQ(ReplyByteOf(Tablet.ReplyQueue->Get()), 0xBB);

    Link->Receive({0xC1, 0x13, 0x0C, 0x49, 0x09});
    ASSERT_TRUE(WaitUntil([&] { return Tablet.PointQueue->Count() == 2; }));
    EXPECT_EQ(Tablet.ReplyQueue->Count(), 0);
}

TEST_F(TabletInterfaceTest, ReadTabletPointTimesOutOrTakesAPointQueuedMeanwhile) {
    TabletPoint p;
    EXPECT_FALSE(Tablet.ReadTabletPoint(p, 10));

    Tablet.PointQueue->Put(5, 6, 7);
    ASSERT_TRUE(Tablet.ReadTabletPoint(p, 0));
    EXPECT_EQ(p.Word, 5u);
    EXPECT_EQ(p.Time, 6u);
    EXPECT_EQ(p.Pressure, 7);

    std::promise<void> waiting;
    auto reader = std::async(std::launch::async, [&] {
        TabletPoint q;
        waiting.set_value();
        return Tablet.ReadTabletPoint(q, 5000) ? q.Word : 0u;
    });
    waiting.get_future().wait();
    Tablet.PointQueue->Put(99);
    EXPECT_EQ(reader.get(), 99u);
}

TEST_F(TabletInterfaceTest, WaitForReplyLeavesTheReplyQueued) {
    EXPECT_FALSE(Tablet.WaitForTabletReply(30, 1));
    std::promise<void> waiting;
    auto waiter = std::async(std::launch::async, [&] {
        waiting.set_value();
        return Tablet.WaitForTabletReply(2000, 2);
    });
    waiting.get_future().wait();
    Tablet.ReplyQueue->Put(ReplyWord(0x3B));
    Tablet.ReplyQueue->Put(ReplyWord(0x14));
    EXPECT_TRUE(waiter.get());
    EXPECT_EQ(Tablet.ReplyQueue->Count(), 2);
    EXPECT_EQ(ReplyByteOf(Tablet.ReplyQueue->Get()), 0x3B);
    EXPECT_TRUE(Tablet.WaitForTabletReply(0, 0));
}

TEST_F(TabletInterfaceTest, SetParametersPushesPortSpeedAndPrefixInOrder) {
    Change([](TabletParameters& p) {
        p.TabletComPort = 7;
        p.TabletBaudRate = 9600;
        std::snprintf(p.TabletPortPath, sizeof p.TabletPortPath, "/dev/ttyUSB");
    });
    EXPECT_EQ(Link->Calls(),
              (Calls{"SetPortNumber 7", "SetBaudRate 9600", "SetPortPrefix /dev/ttyUSB"}));
    Change([](TabletParameters& p) { p.TabletPortPath[0] = '\0'; });
    EXPECT_EQ(Link->Prefix, "/dev/ttyUSB");
    TabletParameters p;
    Tablet.GetTabletParameters(p);
    EXPECT_EQ(p.TabletComPort, 7);
    EXPECT_STREQ(p.TabletPortPath, "");
}

TEST(TabletInterfaceLifetimeTest, DestructorClosesAnOpenPad) {
    ScratchCwd cwd;
    auto tablet = std::make_unique<TabletInterface>();
    auto link = std::make_unique<FakeSerialLink>(tablet.get());
    FakeSerialLink* fake = link.get();
    tablet->SetSerialLinkForTesting(std::move(link));
    ASSERT_TRUE(tablet->OpenTablet());
    EXPECT_EQ(tablet->InputRunning.load(), 1);
    (void)fake;
    tablet.reset(); // must stop the decoder and close the fake before freeing
    EXPECT_FALSE(TabletLogIsOpen());
}

} // namespace
} // namespace Orvane
