#include "pad/InputProcessor.h"

#include "pad/ByteQueue.h"
#include "pad/PointBuffer.h"
#include "pad/TabletPoint.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <system_error>

namespace Orvane {

namespace {

// A byte that follows a held status byte after more than this much silence
// does not belong to its packet: the status byte was a reply on its own.
constexpr std::uint32_t SilenceMs = 20;

// Bytes taken out of InputBytes per lock. They are still framed one per pass,
// with the resync check before each, and count as queued until framed, so
// everything behaves as if they had been taken one at a time.
constexpr std::int32_t BatchSize = 512;

constexpr std::int32_t StateIdle = 0;
constexpr std::int32_t StateHolding = 1;
constexpr std::int32_t StateCollecting = 2;

std::int32_t ClampTo(std::int64_t v, std::int32_t size) {
    if (v > size)
        v = size;
    if (v < 0)
        v = 0;
    return static_cast<std::int32_t>(v);
}

// (v - from) * size / (to - from), truncated toward zero. A window whose two
// edges coincide has no extent to map from; every position then maps to 0.
std::int64_t Scale(std::int32_t v, std::int32_t from, std::int32_t to, std::int32_t size) {
    const std::int64_t span = static_cast<std::int64_t>(to) - from;
    if (span == 0)
        return 0;
    return (static_cast<std::int64_t>(v) - from) * size / span;
}

} // namespace

InputProcessor::InputProcessor(ByteQueue& input, PointBuffer& points, PointBuffer& replies)
    : Input(input), Points(points), Replies(replies) {}

InputProcessor::~InputProcessor() {
    if (Decoder.joinable()) {
        InputStop.store(1);
        Input.Wake();
        Decoder.join();
    }
}

bool InputProcessor::OpenProcessInputData() {
    if (Decoder.joinable())
        CloseProcessInputData();
    Input.Reset();
    InputStop.store(0);
    DecoderState.store(StateIdle);
    RawNextByte.store(1);
    try {
        Decoder = std::thread([this] { ProcessInputData(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void InputProcessor::CloseProcessInputData() {
    LogMessage("CloseProcessInputData entry");
    // The thread looks at the flag before every wait for bytes, and the wake
    // stays set until a wait takes it: whether the thread is waiting, about
    // to wait or framing, it sees the flag and ends.
    InputStop.store(1);
    Input.Wake();
    if (Decoder.joinable())
        Decoder.join();
    LogMessage("CloseProcessInputData exit");
}

void InputProcessor::ResyncProcessInputData() {
    // Announced before the lock is taken, so that every decoder pass starting
    // from here on waits for the resync to finish (SyncProcessInputData).
    ResyncsInProgress.fetch_add(1);
    {
        std::lock_guard<std::mutex> lock(DecoderLock);
        DecoderState.store(StateIdle);
        RawNextByte.store(1);
    }
    ResyncsInProgress.fetch_sub(1);
}

void InputProcessor::SyncProcessInputData() {
    // The lock is taken only while a resync is announced. A pass that finds
    // none started before any resync that comes after it, exactly as if it
    // had won the lock; this keeps the lock off the per-byte path.
    if (ResyncsInProgress.load() != 0)
        std::lock_guard<std::mutex> lock(DecoderLock);
}

void InputProcessor::SetMapping(const PadMapping& mapping) {
    std::lock_guard<std::mutex> lock(MappingLock);
    Mapping = mapping;
}

void InputProcessor::MapTabletPoint(std::int32_t& x, std::int32_t& y) const {
    PadMapping m;
    {
        std::lock_guard<std::mutex> lock(MappingLock);
        m = Mapping;
    }
    std::int64_t lx, ly;
    switch (m.Rotation) {
    case 90:
        lx = Scale(y, m.YStop, m.YStart, m.LogicalXSize);
        ly = Scale(x, m.XStart, m.XStop, m.LogicalYSize);
        break;
    case 180:
        lx = Scale(x, m.XStop, m.XStart, m.LogicalXSize);
        ly = Scale(y, m.YStop, m.YStart, m.LogicalYSize);
        break;
    case 270:
        lx = Scale(y, m.YStart, m.YStop, m.LogicalXSize);
        ly = Scale(x, m.XStop, m.XStart, m.LogicalYSize);
        break;
    default:
        lx = Scale(x, m.XStart, m.XStop, m.LogicalXSize);
        ly = Scale(y, m.YStart, m.YStop, m.LogicalYSize);
        break;
    }
    x = ClampTo(lx, m.LogicalXSize);
    y = ClampTo(ly, m.LogicalYSize);
}

void InputProcessor::HandleNonPointData(std::int32_t code, std::uint8_t d0, std::uint8_t d1,
                                        std::uint8_t d2) {
    LogFormat("NPD: Status Byte = %02x, DataBytes = %02x %02x %02x", static_cast<unsigned>(code),
              d0, d1, d2);
    switch (code) {
    case 2:
        LogMessage("NPD: Got SerialNumber Data");
        break;
    case 3:
        Replies.Put(ReplyWord(d2));
        LogMessage("NPD: Got Status Cmd data");
        break;
    default:
        LogMessage("NPD: Got unidentified data");
        break;
    }
}

void InputProcessor::ProcessInputData() {
    ByteQueue& input = Input;
    const auto queueReply = [this](std::uint8_t value) { Replies.Put(ReplyWord(value)); };

    std::uint8_t packet[5] = {};
    std::int32_t position = 0;
    std::uint8_t held = 0;
    std::uint8_t batch[BatchSize];
    std::int32_t batchLength = 0;
    std::int32_t batchNext = 0;

    const auto decodePacket = [&] {
        std::int32_t x = ((packet[2] & 0x1F) << 7) + (packet[1] & 0x7F);
        std::int32_t y = ((packet[4] & 0x1F) << 7) + (packet[3] & 0x7F);
        if ((packet[1] & 0x80) || (packet[2] & 0xE0) || (packet[3] & 0x80) || (packet[4] & 0xE0)) {
            BadPackets.fetch_add(1, std::memory_order_relaxed);
            LogMessage("In Serial Code, got bad packet");
            return;
        }
        const std::int32_t code = (packet[0] >> 2) & 7;
        switch (code) {
        case 0:
        case 1:
        case 4:
            MapTabletPoint(x, y);
            if (!Withheld.load())
                LogFormat("In Serial Code, Queuing normal packet, X = %5d, Y = %5d, S = %02x", x, y,
                          packet[0]);
            Points.Put(PackTabletPoint(packet[0], x, y), TickCount(),
                       LastPressure.load(std::memory_order_relaxed));
            break;
        case 7: {
            const std::int32_t pressure = ((packet[4] & 7) << 7) + (packet[3] & 0x7F);
            LastPressure.store(pressure, std::memory_order_relaxed);
            if (!Withheld.load())
                LogFormat("In Serial Code, pressure packet, P = %5d", pressure);
            break;
        }
        default: {
            const auto d0 = static_cast<std::uint8_t>(x >> 4);
            const auto d1 = static_cast<std::uint8_t>(((x & 15) << 4) | (y >> 8));
            const auto d2 = static_cast<std::uint8_t>(y & 255);
            LogFormat("In Serial Code, non point data Status = %02x, SNB012 = %02x %02x %02x",
                      packet[0], d0, d1, d2);
            HandleNonPointData(code, d0, d1, d2);
            break;
        }
        }
    };

    const auto frame = [&](std::uint8_t b) {
        switch (DecoderState.load(std::memory_order_relaxed)) {
        case StateHolding:
            if (b & 0x80) {
                queueReply(held);
                packet[0] = b;
                position = 1;
            } else {
                packet[0] = held;
                packet[1] = b;
                position = 2;
            }
            DecoderState.store(StateCollecting, std::memory_order_relaxed);
            return;
        case StateCollecting:
            if (position >= 1 && position < 5) {
                packet[position++] = b;
                if (position == 5) {
                    DecoderState.store(StateIdle, std::memory_order_relaxed);
                    decodePacket();
                }
                return;
            }
            // Collecting without a packet started cannot come from the
            // framing itself; treat the byte as arriving while idle.
            DecoderState.store(StateIdle, std::memory_order_relaxed);
            [[fallthrough]];
        default:
            if ((b & 0x80) && RawNextByte.load(std::memory_order_relaxed) != 1) {
                held = b;
                DecoderState.store(StateHolding, std::memory_order_relaxed);
            } else {
                RawNextByte.store(0, std::memory_order_relaxed);
                queueReply(b);
            }
            return;
        }
    };

    while (!InputStop.load()) {
        SyncProcessInputData();
        if (batchNext == batchLength) {
            batchLength = batchNext = 0;
            if (input.Count() == 0) {
                const std::uint32_t start = TickCount();
                const std::int32_t available = input.Wait();
                if (TickCount() - start > SilenceMs) {
                    if (DecoderState.load(std::memory_order_relaxed) == StateHolding) {
                        queueReply(held);
                        DecoderState.store(StateIdle, std::memory_order_relaxed);
                    }
                    continue;
                }
                if (available == 0)
                    continue;
            }
            batchLength = input.GetBatch(batch, BatchSize);
            if (batchLength == 0)
                continue;
        }
        frame(batch[batchNext++]);
        input.Unhandled(batchLength - batchNext);
    }
}

} // namespace Orvane
