// The TCP transport against the simulated pad's loopback listener. Each test
// takes its own address, 127.0.0.40 and up, so the suite runs in parallel.
#include "pad/TcpTablet.h"

#include "PadTestSupport.h"
#include "pad/TabletInterface.h"
#include "platform/Log.h"
#include "sim/TcpPad.h"
#include "sim/TransportWire.h"

#include <future>
#include <gtest/gtest.h>

using namespace Orvane;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using PadTest::WaitUntil;

namespace {

// Runs a tablet interface of type 5 against a simulated pad over a real loopback socket and checks
// the traffic both ways. The pad sends 8-byte records, a tag and a point word, and the words of
// accepted records end up in the tablet's PointQueue. The host sends messages made of the bytes 1,
// 0, 0, 0 and a payload of at most 8192 bytes, which the pad keeps in raw form for comparison. A
// test calls Use before anything else, as it creates the pad and gives the tablet its address.
// Points and bytes arrive while the test runs on, so the checks poll with WaitUntil.
Bytes RecordBytes(std::uint32_t tag, std::uint32_t word) {
    const Sim::TcpRecord r = Sim::TcpRecordOf(tag, word);
    return {r.begin(), r.end()};
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<std::uint32_t> TakeWords(TabletInterface& tablet) {
    std::vector<std::uint32_t> words;
    TabletPoint p;
    while (tablet.ReadTabletPoint(p, 0)) {
        EXPECT_EQ(p.Time, 0u);
        EXPECT_EQ(p.Pressure, 0);
        words.push_back(p.Word);
    }
    return words;
}

// A tablet interface of type 5 pointed at a simulated pad on its own address.
class TcpTabletTest : public ::testing::Test {
protected:
    // With startPad false the pad object still exists and knows its address, but nothing listens
    // there, which is what a refused connection needs. The host number must differ from that of
    // every other test that may run at the same time.
    void Use(int host, bool startPad = true) {
        Pad = std::make_unique<Sim::TcpPad>("127.0.0." + std::to_string(host));
        if (startPad) {
            ASSERT_TRUE(Pad->Start()) << Pad->Address() << " is taken";
        }
        TabletParameters p;
        // Reading the parameters first keeps the remaining settings as they were when the whole
        // set is written back.
        Tablet.GetTabletParameters(p);
        p.TabletType = 5;
        p.EnableLogging = 1;
        p.TabletIpAddress = Pad->AddressWord();
        Tablet.SetTabletParameters(p);
    }
    void OpenAndWait() {
        ASSERT_TRUE(Tablet.OpenTablet());
        ASSERT_TRUE(Pad->WaitForHost(2s));
    }
    void TearDown() override {
        // The tablet closes before the pad stops, so the host end goes first. The log is closed
        // last, once neither side can write to it.
        Tablet.CloseTablet();
        if (Pad)
            Pad->Stop();
        CloseTabletLog();
    }

    // Declared first, so the scratch folder is there before the tablet is constructed and outlives
    // it.
    PadTest::ScratchCwd Cwd;
    std::unique_ptr<Sim::TcpPad> Pad;
    TabletInterface Tablet;
};

TEST_F(TcpTabletTest, OnlyRecordsTaggedZeroBecomePoints) {
    Use(40);
    OpenAndWait();
    Pad->SendBytes(Concat({RecordBytes(0, 0x30201008), RecordBytes(7, 0x11111111)}));
    Pad->SendBytes(RecordBytes(0, 0x0C0B0A04)); // shows the block before it was taken
    ASSERT_TRUE(WaitUntil([&] { return Tablet.QueuedPoints() == 2; }));
    EXPECT_EQ(TakeWords(Tablet), (std::vector<std::uint32_t>{0x30201008, 0x0C0B0A04}));
}

TEST_F(TcpTabletTest, RecordsSplitAcrossReceivesArePutTogether) {
    Use(41);
    OpenAndWait();
    const Bytes a = RecordBytes(0, 0x01010104), b = RecordBytes(0, 0x02020208),
                c = RecordBytes(0, 0x0303030C);
    // One and a half records; the first is queued once they arrived.
    Pad->SendBytes(Concat({a, Bytes(b.begin(), b.begin() + 4)}));
    ASSERT_TRUE(WaitUntil([&] { return Tablet.QueuedPoints() == 1; }));
    Pad->SendBytes(Concat({Bytes(b.begin() + 4, b.end()), Bytes(c.begin(), c.begin() + 1)}));
    ASSERT_TRUE(WaitUntil([&] { return Tablet.QueuedPoints() == 2; }));
    Pad->SendBytes(Bytes(c.begin() + 1, c.end()));
    ASSERT_TRUE(WaitUntil([&] { return Tablet.QueuedPoints() == 3; }));
    EXPECT_EQ(TakeWords(Tablet), (std::vector<std::uint32_t>{0x01010104, 0x02020208, 0x0303030C}));
}

TEST_F(TcpTabletTest, EachWriteOfAtMost8192BytesIsOneFramedMessage) {
    Use(42);
    OpenAndWait();
    EXPECT_EQ(Tablet.TransportDescription(), "TCP 127.0.0.42:47289");
    const Bytes three = {0xAB, 0xCD, 0xEF};
    EXPECT_TRUE(Tablet.SendTabletData(three.data(), 3));
    Bytes big(8192, 0x5A);
    EXPECT_TRUE(Tablet.SendTabletData(big.data(), 8192));
    const Bytes want = Concat({{1, 0, 0, 0, 0xAB, 0xCD, 0xEF}, {1, 0, 0, 0}, Bytes(8192, 0x5A)});
    ASSERT_TRUE(WaitUntil([&] { return Pad->RawReceivedCount() >= want.size(); }));
    EXPECT_EQ(Pad->RawReceived(), want);
    // The payloads, without the tags, reach the pad's command parser.
    EXPECT_TRUE(Pad->Pad().WaitForReceived(3 + 8192, 2s));
    EXPECT_EQ(Pad->Pad().Received().size(), 3u + 8192u);
}

TEST_F(TcpTabletTest, LongCommandsLeaveInSeveralMessagesInOrder) {
    Use(43);
    OpenAndWait();
    Bytes picture(10000);
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<std::uint8_t>(i * 7);
    // Unlike Write, SendTabletData takes more than 8192 bytes and splits them: 8192 and 1808 here,
    // each behind its own tag, so 10008 bytes reach the pad.
    EXPECT_TRUE(Tablet.SendTabletData(picture.data(), 10000));
    Bytes want = {1, 0, 0, 0};
    want.insert(want.end(), picture.begin(), picture.begin() + 8192);
    want.insert(want.end(), {1, 0, 0, 0});
    want.insert(want.end(), picture.begin() + 8192, picture.end());
    ASSERT_TRUE(WaitUntil([&] { return Pad->RawReceivedCount() >= want.size(); }));
    EXPECT_EQ(Pad->RawReceived(), want);
}

TEST_F(TcpTabletTest, WriteWithThePadClosedSendsNothing) {
    Use(44);
    const std::uint8_t b = 1;
    EXPECT_TRUE(Tablet.SendTabletData(&b, 1));
    EXPECT_FALSE(Pad->WaitForHost(50ms));
    // A transport made but not opened sends nothing either.
    TcpTablet link;
    link.Write(&b, 1);
    EXPECT_EQ(link.Describe(), "TCP");
    EXPECT_FALSE(Pad->WaitForHost(50ms));
}

TEST_F(TcpTabletTest, ARefusedAddressFailsTheOpenAndSaysWhy) {
    Use(46, false);
    const std::size_t threads = PadTest::ThreadCount();
    EXPECT_FALSE(Tablet.OpenTablet());
    EXPECT_FALSE(Tablet.IsOpen());
    EXPECT_EQ(PadTest::ThreadCount(), threads);
    EXPECT_EQ(Tablet.TransportDescription(), "TCP 127.0.0.46:47289");
    const auto lines = PadTest::LogMessages(Cwd.LogPath());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "TcpTablet: cannot connect to 127.0.0.46 port 47289: Connection refused");
}

// The pad stops reading: the host's messages back up until a send takes
// only part of one, and then none. Every byte must still arrive, in order,
// and records the pad sends meanwhile must still be taken (or both sides
// would wait for each other for ever).
TEST_F(TcpTabletTest, PartialSendsAreCompletedWhileRecordsKeepComing) {
    Use(47);
    Pad->PauseReading(true, 4096);
    OpenAndWait();
    constexpr int MaxMessages = 1024; // 8 MiB, twice what the kernel buffers
    std::atomic<int> written{0};
    std::atomic<bool> enough{false};
    auto writer = std::async(std::launch::async, [&] {
        Bytes payload(8192);
        for (int m = 0; m < MaxMessages && !enough.load(); ++m) {
            for (std::size_t i = 0; i < payload.size(); ++i)
                payload[i] = static_cast<std::uint8_t>(m + i);
            Tablet.SendTabletData(payload.data(), 8192);
            written.fetch_add(1);
        }
    });
    // Backed up: a write that has not come back for a while.
    bool stalled = false;
    for (int last = -1, quiet = 0; !stalled && written.load() < MaxMessages;) {
        std::this_thread::sleep_for(10ms);
        const int now = written.load();
        quiet = now == last ? quiet + 1 : 0;
        last = now;
        stalled = quiet >= 10;
    }
    enough.store(true);
    ASSERT_TRUE(stalled) << "the writes never backed up";
    Pad->SendBytes(RecordBytes(0, 0x77777704));
    EXPECT_TRUE(WaitUntil([&] { return Tablet.QueuedPoints() == 1; }));
    Pad->PauseReading(false);
    ASSERT_EQ(writer.wait_for(10s), std::future_status::ready);

    const std::size_t total = std::size_t(written.load()) * 8196;
    ASSERT_TRUE(WaitUntil([&] { return Pad->RawReceivedCount() >= total; }, 5s));
    const Bytes raw = Pad->RawReceived();
    ASSERT_EQ(raw.size(), total);
    for (int m = 0; m < written.load(); ++m) {
        const std::uint8_t* message = raw.data() + std::size_t(m) * 8196;
        ASSERT_EQ(Bytes(message, message + 4), (Bytes{1, 0, 0, 0})) << "message " << m;
        for (std::size_t i = 0; i < 8192; ++i)
            if (message[4 + i] != static_cast<std::uint8_t>(m + i))
                FAIL() << "message " << m << " byte " << i;
    }
}

TEST_F(TcpTabletTest, APeerThatHungUpTakesWritesWithoutComplaint) {
    Use(48);
    // The pad stays lost (it goes on listening, so a reconnection would
    // take it up at once).
    TabletParameters p;
    Tablet.GetTabletParameters(p);
    p.TabletReconnect = 0;
    Tablet.SetTabletParameters(p);
    OpenAndWait();
    Pad->Disconnect();
    ASSERT_TRUE(WaitUntil([&] { return Tablet.PadLost(); }));
    EXPECT_EQ(Tablet.PadLostReason(), "the TCP peer closed the connection (127.0.0.48:47289)");
    const Bytes bytes(100, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Tablet.SendTabletData(bytes.data(), 100)); // counts as sent
    EXPECT_TRUE(Tablet.CheckTabletConnected());                // kind 5: true once open
    EXPECT_FALSE(Tablet.IsOpen());
    // A new open reaches the pad again.
    OpenAndWait();
    Pad->SendBytes(RecordBytes(0, 0x09090904));
    ASSERT_TRUE(WaitUntil([&] { return Tablet.QueuedPoints() == 1; }));
}

} // namespace
