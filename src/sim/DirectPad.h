#pragma once

#include "pad/ByteQueue.h"
#include "pad/TabletParameters.h"
#include "pad/Transport.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Orvane {
class TabletInterface;
}

namespace Orvane::Sim {

// A pad with no device behind it, reached through the library's transport
// interface like any other: what a test or a benchmark hands it arrives as a
// pad's reader thread would deliver it. As a byte-stream pad its bytes go to
// the decoder, which it starts at the open and stops at the close as serial
// and HID pads do; otherwise it delivers ready points as TCP and USB pipe
// pads do. It records the calls the library makes on it and the bytes it is
// sent, and its open can be made to fail or its presence to be denied.
//
// All members may be called on any thread; the Send members are the pad's
// reader thread (one caller at a time). The pad's state outlives the tablet
// interface's transports, so either may go first.
class DirectPad {
public:
    DirectPad();
    ~DirectPad();
    DirectPad(const DirectPad&) = delete;
    DirectPad& operator=(const DirectPad&) = delete;

    // Makes a closed tablet interface open this pad, whatever its tablet
    // type; false when the tablet is open.
    bool Attach(TabletInterface& tablet);
    // The factory Attach installs: this pad for every kind.
    TransportFactory Factory();

    // Read at each open: a byte-stream pad, or one of ready points (the
    // default); an open that fails; the answer to the presence check.
    void SetByteStream(bool on);
    void SetOpenFails(bool fails);
    void SetPresent(bool present);
    // Called with the bytes of each write, after they were recorded (a pad
    // that answers a command sends its answer from here).
    void SetAnswer(std::function<void(const std::vector<std::uint8_t>&)> answer);

    bool IsOpen() const;
    // The pad's bytes into the decoder; false when the pad is not open as a
    // byte-stream pad.
    bool SendBytes(const std::vector<std::uint8_t>& bytes);
    // A ready point word into the point queue; false when the pad is not
    // open as a pad of ready points, or the queue was full.
    bool SendPoint(std::uint32_t word, std::uint32_t time = 0, std::int32_t pressure = 0);
    // A position in the pad's raw coordinates, mapped through the live
    // parameters and queued with the status byte's flags, as a USB pipe
    // report is; false as for SendPoint.
    bool SendPadPoint(std::uint8_t status, std::int32_t x, std::int32_t y, std::uint32_t time = 0);
    // A framed report that is not a point; false when the pad is not open.
    bool SendNonPoint(std::int32_t code, std::uint8_t d0, std::uint8_t d1, std::uint8_t d2);
    // The pad goes away while open: reports it lost with the reason.
    bool Vanish(const std::string& reason);

    // The calls made on the pad's transports, in order: "Open 0" (with the
    // kind it was made for), "Close", "Write 3" (with the length),
    // "IsPresent".
    std::vector<std::string> Calls() const;
    void ClearCalls();
    std::vector<std::uint8_t> Written() const;
    // The parameters of the last open.
    TabletParameters OpenedWith() const;

private:
    struct State;
    class Link;
    std::shared_ptr<State> Shared;
};

// Where a byte-stream transport's bytes go when no decoder is to frame them
// (a transport's own tests, its fuzz target): kept as they came, with the
// decoder's start, stop and resyncs counted. Any thread.
class RawByteStream : public ByteStreamDecoder {
public:
    ByteQueue& InputBytes() override { return Queue; }
    bool OpenProcessInputData() override {
        Queue.Reset();
        Running.store(true);
        return true;
    }
    void CloseProcessInputData() override { Running.store(false); }
    void ResyncProcessInputData() override { Resyncs.fetch_add(1); }

    ByteQueue Queue;
    std::atomic<bool> Running{false};
    std::atomic<int> Resyncs{0};
};

} // namespace Orvane::Sim
