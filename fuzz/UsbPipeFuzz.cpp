// The USB pipe transport's reports through its own reader thread: the pad's
// bytes go into a FIFO in pieces, each taken by the reader before the next is
// written, so reports split across reads in every way the input asks for.
// Every whole 4-byte report must come out as the documented point (mapped
// and packed) or non-point report, in order, and a report left incomplete at
// the end must give nothing.
#include "FuzzSupport.h"
#include "pad/ByteQueue.h"
#include "pad/InputProcessor.h"
#include "pad/PointBuffer.h"
#include "pad/TabletPoint.h"
#include "pad/UsbTablet.h"
#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace Orvane;

constexpr std::int32_t Rotations[] = {0, 90, 180, 270, 45};

std::string& FifoPath() {
    static std::string path;
    return path;
}

void RemoveFifo() {
    ::unlink(FifoPath().c_str());
}

// The transport and what it feeds, as the tablet interface wires them: the
// point queue, and the decoder's mapping and handling of other reports.
struct Rig {
    Rig() : Decoder(InputBytes, PointQueue, ReplyQueue) {
        const char* dir = std::getenv("TMPDIR");
        FifoPath() = std::string(dir && *dir ? dir : "/tmp") + "/scrivel-fuzz-pipe-" +
                     std::to_string(::getpid());
        ::unlink(FifoPath().c_str());
        FUZZ_CHECK(::mkfifo(FifoPath().c_str(), 0600) == 0);
        std::atexit(RemoveFifo);
        Parameters.TabletType = 2;
        std::snprintf(Parameters.UsbPipeDevices, sizeof Parameters.UsbPipeDevices, "%s",
                      FifoPath().c_str());
        Sinks.Points = &PointQueue;
        Sinks.Map = [this](std::int32_t& x, std::int32_t& y) { Decoder.MapTabletPoint(x, y); };
        Sinks.NonPoint = [this](std::int32_t code, std::uint8_t d0, std::uint8_t d1,
                                std::uint8_t d2) { Decoder.HandleNonPointData(code, d0, d1, d2); };
        Sinks.Lost = [this](const std::string&) { Lost.store(true); };
    }
    ByteQueue InputBytes;
    PointBuffer PointQueue;
    PointBuffer ReplyQueue;
    InputProcessor Decoder;
    TabletParameters Parameters;
    TransportSinks Sinks;
    std::atomic<bool> Lost{false};
    UsbTablet Usb;
    int Writer = -1;
};

template <class Done>
bool WaitUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

int Unread(int fd) {
    int n = 0;
    FUZZ_CHECK(::ioctl(fd, FIONREAD, &n) == 0);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Left at exit: the process ends with it.
    static Rig* const shared = new Rig;
    Rig& rig = *shared;

    // The mapping: window, logical size and rotation; then pieces, each a
    // length byte and that many bytes of the pad's stream.
    Fuzz::InputReader input(data, size);
    TabletParameters& p = rig.Parameters;
    p.TabletXStart = input.Int16();
    p.TabletYStart = input.Int16();
    p.TabletXStop = input.Int16();
    p.TabletYStop = input.Int16();
    p.TabletLogicalXSize = input.Int16();
    p.TabletLogicalYSize = input.Int16();
    p.TabletRotation = Rotations[input.Byte() % std::size(Rotations)];
    rig.Decoder.SetMapping(PadMapping::Of(p));
    rig.PointQueue.Reset();
    rig.ReplyQueue.Reset();
    const std::uint32_t pointsDroppedBefore = rig.PointQueue.DroppedCount();
    const std::uint32_t repliesDroppedBefore = rig.ReplyQueue.DroppedCount();

    PadError why;
    FUZZ_CHECK(rig.Usb.Open(p, rig.Sinks, why));
    if (rig.Writer < 0)
        rig.Writer = ::open(FifoPath().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    FUZZ_CHECK(rig.Writer >= 0);

    std::vector<std::uint8_t> stream;
    const std::uint32_t before = TickCount();
    while (input.RestSize() > 0) {
        const std::size_t n = std::min<std::size_t>(1 + input.Byte() % 64, input.RestSize());
        if (n == 0)
            break;
        const std::uint8_t* piece = input.Rest();
        FUZZ_CHECK(::write(rig.Writer, piece, n) == static_cast<ssize_t>(n));
        stream.insert(stream.end(), piece, piece + n);
        for (std::size_t i = 0; i < n; ++i)
            input.Byte();
        FUZZ_CHECK(WaitUntil([&] { return Unread(rig.Writer) == 0; }));
    }

    // What the reports must give.
    std::vector<std::uint32_t> points, replies;
    for (std::size_t i = 0; i + 4 <= stream.size(); i += 4) {
        const std::uint8_t* r = stream.data() + i;
        if (r[0] & 0x60) {
            if (((r[0] >> 5) & 7) == 3)
                replies.push_back(ReplyWord(r[3]));
            continue;
        }
        std::int32_t x = r[1] << 4 | r[2] >> 4;
        std::int32_t y = (r[2] & 15) << 8 | r[3];
        rig.Decoder.MapTabletPoint(x, y);
        if (p.TabletLogicalXSize <= 4095)
            FUZZ_CHECK(x >= 0 && x <= std::max<std::int32_t>(p.TabletLogicalXSize, 0));
        if (p.TabletLogicalYSize <= 4095)
            FUZZ_CHECK(y >= 0 && y <= std::max<std::int32_t>(p.TabletLogicalYSize, 0));
        const std::uint8_t status = ((r[0] & 0x08) ? 0x01 : 0) | ((r[0] & 0x04) ? 0x40 : 0);
        points.push_back(PackTabletPoint(status, x, y));
    }
    const auto queued = [&](const PointBuffer& q, std::uint32_t droppedBefore) {
        return static_cast<std::size_t>(q.Count()) + (q.DroppedCount() - droppedBefore);
    };
    FUZZ_CHECK(WaitUntil([&] {
        return queued(rig.PointQueue, pointsDroppedBefore) >= points.size() &&
               queued(rig.ReplyQueue, repliesDroppedBefore) >= replies.size();
    }));
    rig.Usb.Close();
    FUZZ_CHECK(!rig.Lost.load());
    const std::uint32_t after = TickCount();

    FUZZ_CHECK(queued(rig.PointQueue, pointsDroppedBefore) == points.size());
    FUZZ_CHECK(queued(rig.ReplyQueue, repliesDroppedBefore) == replies.size());
    for (std::size_t i = 0; rig.PointQueue.Count() > 0; ++i) {
        TabletPoint point;
        rig.PointQueue.Get(point);
        FUZZ_CHECK(point.Word == points[i]);
        FUZZ_CHECK(point.Pressure == 0);
        FUZZ_CHECK(point.Time - before <= after - before);
    }
    for (std::size_t i = 0; rig.ReplyQueue.Count() > 0; ++i)
        FUZZ_CHECK(rig.ReplyQueue.Get() == replies[i]);
    return 0;
}
