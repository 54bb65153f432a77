// The byte stream of serial and HID pads through the decoder thread, with the
// mapping of pen positions under any window, logical size and rotation.
//
// The decoder has no synchronous entry: each input is put into InputBytes as
// one block and the target waits until the decoder has framed every byte
// (InputBytes counts taken bytes until they are framed), then reads the
// queues.
#include "FuzzSupport.h"
#include "pad/ByteQueue.h"
#include "pad/InputProcessor.h"
#include "pad/PointBuffer.h"
#include "pad/TabletPoint.h"

#include <algorithm>
#include <thread>

namespace {

using namespace Orvane;

constexpr std::int32_t Rotations[] = {0, 90, 180, 270, 45};

// The decoder with its queues, as the tablet interface holds them.
struct Decoder {
    Decoder() : Processor(new InputProcessor(InputBytes, PointQueue, ReplyQueue)) {
        FUZZ_CHECK(Processor->OpenProcessInputData());
    }
    ByteQueue InputBytes;
    PointBuffer PointQueue;
    PointBuffer ReplyQueue;
    // Left running at exit: the process ends with it.
    InputProcessor* Processor;
};

std::uint32_t Dropped(const PointBuffer& q) {
    return q.DroppedCount();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Decoder* decoder = new Decoder;
    Decoder& t = *decoder;

    // The mapping: window, logical size and rotation, then the pad's bytes.
    Fuzz::InputReader input(data, size);
    TabletParameters p;
    p.TabletXStart = input.Int16();
    p.TabletYStart = input.Int16();
    p.TabletXStop = input.Int16();
    p.TabletYStop = input.Int16();
    p.TabletLogicalXSize = input.Int16();
    p.TabletLogicalYSize = input.Int16();
    p.TabletRotation = Rotations[input.Byte() % std::size(Rotations)];
    t.Processor->SetMapping(PadMapping::Of(p));

    // Every input starts on a fresh frame, its first byte a reply. The last
    // pressure of the input before travels on, as on a real line.
    t.Processor->ResyncProcessInputData();
    t.PointQueue.Reset();
    t.ReplyQueue.Reset();
    const std::uint32_t pointsDroppedBefore = Dropped(t.PointQueue);
    const std::uint32_t repliesDroppedBefore = Dropped(t.ReplyQueue);

    const auto n = static_cast<std::int32_t>(
        std::min<std::size_t>(input.RestSize(), ByteQueue::PutBlockLimit));
    t.InputBytes.PutBlock(input.Rest(), n);
    while (t.InputBytes.Count() != 0)
        std::this_thread::yield();

    std::int32_t points = 0;
    while (t.PointQueue.Count() > 0) {
        TabletPoint point;
        t.PointQueue.Get(point);
        ++points;
        FUZZ_CHECK((PointFlagsOf(point.Word) & PointFlagReply) == 0);
        FUZZ_CHECK(point.Pressure >= 0 && point.Pressure <= 1023);
        if (p.TabletLogicalXSize <= 4095)
            FUZZ_CHECK(PointXOf(point.Word) <= std::max<std::int32_t>(p.TabletLogicalXSize, 0));
        if (p.TabletLogicalYSize <= 4095)
            FUZZ_CHECK(PointYOf(point.Word) <= std::max<std::int32_t>(p.TabletLogicalYSize, 0));
    }
    std::int32_t replies = 0;
    while (t.ReplyQueue.Count() > 0) {
        FUZZ_CHECK((t.ReplyQueue.Get() & 0xFFFFFFu) == ReplyWord(0));
        ++replies;
    }
    points += static_cast<std::int32_t>(Dropped(t.PointQueue) - pointsDroppedBefore);
    replies += static_cast<std::int32_t>(Dropped(t.ReplyQueue) - repliesDroppedBefore);
    // A point takes five bytes; a reply at least one (a status report five).
    FUZZ_CHECK(5 * static_cast<std::int64_t>(points) + replies <= n);
    return 0;
}
