#pragma once

#include "pad/TabletParameters.h"
#include "pad/Transport.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace Orvane {

class ByteQueue;
class PointBuffer;

// The decoder of the byte stream of serial and HID pads: its thread takes raw
// bytes out of InputBytes, frames them into 5-byte packets, maps pen
// positions into the logical range and queues them in the point queue;
// single reply bytes (answers to LCD commands) go to the reply queue. The
// mapping and the handling of reports that are not points also serve
// transports whose reports arrive already framed.
//
// The decoder owns its framing state; the queues are its owner's (the tablet
// interface), given at construction and outliving it.
//
// Threads: OpenProcessInputData and CloseProcessInputData run on the host's
// thread; the decoder thread is the point and reply queues' one producer
// while it runs. The other members may be called on any thread.
class InputProcessor : public ByteStreamDecoder {
public:
    InputProcessor(ByteQueue& input, PointBuffer& points, PointBuffer& replies);
    // Stops the decoder thread if it runs.
    ~InputProcessor() override;
    InputProcessor(const InputProcessor&) = delete;
    InputProcessor& operator=(const InputProcessor&) = delete;

    ByteQueue& InputBytes() override { return Input; }
    bool OpenProcessInputData() override;
    // Stops the decoder thread between the log lines "CloseProcessInputData
    // entry" and "CloseProcessInputData exit": sets the stop flag, wakes the
    // thread where it waits for bytes, and joins it.
    void CloseProcessInputData() override;
    // Ordered against the start of each decoder pass: a pass that begins
    // after it returns sees the resync.
    void ResyncProcessInputData() override;

    // The window, rotation and logical size that positions are mapped
    // through from the next point on.
    void SetMapping(const PadMapping& mapping);
    // Raw pad coordinates to logical ones through the mapping, clamped to
    // 0..size.
    void MapTabletPoint(std::int32_t& x, std::int32_t& y) const;
    // A report that is not a pen position: logged, and a status-command
    // report (code 3) queues its last data byte as a reply byte.
    void HandleNonPointData(std::int32_t code, std::uint8_t d0, std::uint8_t d1, std::uint8_t d2);
    // While set, the decoder writes no point or pressure line to the
    // diagnostic log (they would hold in the clear what an enciphered record
    // holds enciphered).
    void WithholdPenLines(bool withheld) { Withheld.store(withheld); }
    bool PenLinesWithheld() const { return Withheld.load(); }

    // Packets dropped for a forbidden bit in a data byte, since construction.
    std::uint64_t BadPacketCount() const { return BadPackets.load(std::memory_order_relaxed); }

private:
    void ProcessInputData();
    // Waits for a resync in progress to finish.
    void SyncProcessInputData();

    ByteQueue& Input;
    PointBuffer& Points;
    PointBuffer& Replies;

    mutable std::mutex MappingLock;
    PadMapping Mapping;

    // Framing state: the decoder thread writes it, a resync resets it from
    // another thread.
    std::atomic<std::int32_t> LastPressure{0};
    std::atomic<std::int32_t> DecoderState{0};
    std::atomic<std::uint8_t> RawNextByte{0};
    std::atomic<std::uint8_t> InputStop{0};
    std::atomic<bool> Withheld{false};

    std::mutex DecoderLock;
    std::atomic<std::int32_t> ResyncsInProgress{0};
    std::atomic<std::uint64_t> BadPackets{0};
    std::thread Decoder;
};

} // namespace Orvane
