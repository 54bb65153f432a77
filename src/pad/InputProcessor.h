#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace Orvane {

class TabletInterface;

// The decoder of the byte stream of serial and HID pads: its thread takes raw
// bytes out of the owner's InputBytes, frames them into 5-byte packets, maps
// pen positions into the logical range and queues them in PointQueue; single
// reply bytes (answers to LCD commands) go to ReplyQueue. The mapping, packing
// and non-point handling are also used by transports whose reports arrive
// already framed.
//
// The decoder state itself (DecoderState, RawNextByte, LastPressure and the
// stop and running flags) lives in the owning TabletInterface.
class InputProcessor {
public:
    explicit InputProcessor(TabletInterface* owner);
    virtual ~InputProcessor();
    InputProcessor(const InputProcessor&) = delete;
    InputProcessor& operator=(const InputProcessor&) = delete;

    // Empties InputBytes and starts the decoder thread, the first byte it
    // sees being taken as a reply byte. Host thread only. False when the
    // thread could not be created (nothing is running then).
    virtual bool OpenProcessInputData();
    // Stops the decoder thread; returns once it has ended. Host thread only.
    virtual void CloseProcessInputData();
    // Abandons any partly framed packet and takes the next byte from the pad
    // as a reply byte. Ordered against the start of each decoder pass.
    virtual void ResyncProcessInputData();
    // Waits for a resync in progress to finish.
    virtual void SyncProcessInputData();

    // Raw pad coordinates to logical ones through the pad window, rotation
    // and logical size of the owner's parameters, clamped to 0..size.
    void MapTabletPoint(std::int32_t& x, std::int32_t& y) const;
    // A status byte and a logical position as a queued point word.
    static std::uint32_t PackTabletPoint(std::uint8_t status, std::int32_t x, std::int32_t y);
    // A report that is not a pen position: logged, and a status-command
    // report (code 3) queues its last data byte as a reply byte.
    void HandleNonPointData(std::int32_t code, std::uint8_t d0, std::uint8_t d1, std::uint8_t d2);

    // Packets dropped for a forbidden bit in a data byte, since construction.
    std::uint64_t BadPacketCount() const { return BadPackets.load(std::memory_order_relaxed); }

private:
    void ProcessInputData();

    TabletInterface* Owner;
    std::mutex DecoderLock;
    std::atomic<std::int32_t> ResyncsInProgress{0};
    std::atomic<std::uint64_t> BadPackets{0};
    std::thread Decoder;
};

} // namespace Orvane
