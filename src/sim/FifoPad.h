#pragma once

#include "sim/PacedPad.h"
#include "sim/TransportWire.h"

#include <atomic>
#include <filesystem>

namespace Orvane::Sim {

// A simulated USB pipe pad: a FIFO that stands in for the pad's character
// device, written in 4-byte reports (point reports without pressure, and
// reports that are not points). Set the library's "UsbPipeDevices" to the
// FIFO's path, or to a glob that matches it.
//
// The pad holds the FIFO's write end only while a host has it open for
// reading: reports written with nobody reading are lost, and when the host
// closes its end the pad lets go of its own, so nothing stale waits for the
// next open; each opening of the FIFO is one of the pad (PacedPad). Stop
// takes the writer away, as an unplugged pad does.
//
// A FIFO cannot tell one reader from two: that one program at a time holds
// the pad is the library's doing (it locks the device as it opens it). A
// host that closes and another that opens before the pad's thread has
// looked are one opening to the pad.
class FifoPad : public PacedPad {
public:
    explicit FifoPad(std::filesystem::path path);
    ~FifoPad() override;

    // Makes the FIFO (unless one is there already) and starts the pad's
    // thread; false when the path cannot be a FIFO.
    bool Start();
    // Ends the pad's thread and closes its write end; removes the FIFO if
    // Start made it.
    void Stop();

    const std::filesystem::path& Path() const { return FifoPath; }
    bool HostConnected() const { return Writer.load() >= 0; }
    bool WaitForHost(std::chrono::milliseconds timeout);

    // Queues one report that is not a point (code 1..7).
    void SendReport(std::uint8_t code, std::uint8_t d0, std::uint8_t d1, std::uint8_t d2);

protected:
    std::vector<WireChunk> Encode(const std::vector<PenSample>& script) override;
    std::int64_t Deliver(const std::uint8_t* bytes, std::size_t n, bool answer) override;
    void AddPollFds(std::vector<pollfd>& fds, bool blocked) override;
    void OnPolled(const pollfd* fds, std::size_t n) override;
    int HostCheckMs() const override;
    void OnStopped() override;

private:
    bool LookForHost();
    // The host's end looked gone (the last wait said so, or a write failed):
    // its writer goes, and a host that has opened the FIFO again meanwhile
    // gets a new one first (see there).
    void HostEndGone();
    void LoseHost();

    std::filesystem::path FifoPath;
    bool Made = false;
    // The write end, -1 while no host reads; the pad's thread's own, read
    // by others for HostConnected.
    std::atomic<int> Writer{-1};
    // Whether the last wait of the pad's thread watched the write end.
    bool Polled = false;
};

} // namespace Orvane::Sim
