#pragma once

#include "pad/ReaderThread.h"
#include "pad/Transport.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Orvane {

// The USB pipe transport (tablet type 2): a pad served by its maker's own
// driver, reached as a character device (or, for the simulated pad, a FIFO)
// whose path matches the "UsbPipeDevices" glob. The matches are taken in
// sorted order; with UseMultiUsb 1 TabletComPort picks the n-th of them,
// otherwise the first one is used.
//
// The device delivers 4-byte reports that are already framed, so there is no
// decoder thread: the reader maps and packs each point itself and queues it
// with the clock and pressure 0. Report r0 r1 r2 r3: r0 bit 3 pen touching,
// bit 2 pen in range, bits 7..5 the report code (non-zero bits 6..5 mark a
// report that is not a point, handed to the non-point sink with r1 r2 r3 as
// its data bytes); X = r1 << 4 | r2 >> 4, Y = (r2 & 15) << 8 | r3. The
// transport is receive-only: Write sends nothing, and IsPresent says true.
//
// Threads: the members run on the host's thread. The reader runs at
// time-critical priority where the system grants it and blocks in poll() on
// the device and an eventfd, which Close signals, so closing never waits for
// the pad to send. A character device is opened for reading and writing, a
// FIFO for reading only, so that its writer leaving shows as a hang-up: the
// kernel reports it for a writer that opened the FIFO after the library did,
// as the simulated pad does. A device that hangs up or fails, or a FIFO whose
// writer left, is logged once, reports the pad lost (with the path) and is
// left alone until the close; the reports it still held are taken first.
class UsbTablet : public Transport {
public:
    static constexpr std::size_t ReportSize = 4;

    UsbTablet() = default;
    ~UsbTablet() override;
    UsbTablet(const UsbTablet&) = delete;
    UsbTablet& operator=(const UsbTablet&) = delete;

    // False, with nothing running, when the glob matches fewer devices than
    // the ordinal needs, the device cannot be opened, or another open holds
    // it (every open takes an exclusive advisory lock; the log says "is in
    // use"). `why` names the glob and what it matched, or the device.
    bool Open(const TabletParameters& parameters, const TransportSinks& sinks,
              PadError& why) override;
    // The path opened last, while the glob still matches it. A FIFO cannot
    // tell whether its writer is there: one that stays while its writer goes
    // opens again at once, and capture resumes when the writer writes.
    bool Reopen(const TabletParameters& parameters, const TransportSinks& sinks,
                PadError& why) override;
    // Stops the reader and closes the device, between the log lines
    // "UsbTabletClose - Entry" and "UsbTabletClose - Exit".
    void Close() override;
    void Write(const std::uint8_t*, std::int32_t) override {}
    bool IsPresent() override { return true; }
    bool PresenceAssumed() const override { return true; }
    std::string Describe() const override;

    // The device paths the glob matches now, sorted: character devices and
    // FIFOs only.
    static std::vector<std::string> DevicePaths(const char* pattern);

private:
    // Opens Path and starts the reader.
    bool OpenPath(const TransportSinks& sinks, PadError& why);
    void StopReader();
    void UsbReadLoop();
    void HandleReport(const std::uint8_t* r);

    TransportSinks Sinks;
    int Device = -1;
    std::string Pattern;
    std::string Path;
    bool IsFifo = false;
    ReaderThread Reader;
};

} // namespace Orvane
