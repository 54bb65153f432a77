#pragma once

#include "sim/PacedPad.h"

#include <condition_variable>
#include <mutex>
#include <string>

namespace Orvane::Sim {

// A simulated serial pad on a pseudo-terminal. The pad keeps the master side;
// the host opens the slave, whose path SlavePath gives (set it as the
// library's TabletPortPath). The pad's own thread waits in poll() on the master
// and its wake-up, writes the pen stream of the scripts it is given at the
// script's pace, answers the host's LCD traffic through its PadSimulator and
// records every byte the host sends.
//
// Pen data goes out only while the host has the slave open: the pad talks into
// a dead line otherwise and its bytes are lost (BytesLost counts them), as on a
// real cable. Queue scripts after the host has opened and set up the port,
// since opening purges whatever waited on the line. Each time a host opens
// the slave counts as an opening of the pad (PacedPad). Scripts are encoded as
// Play is called, under the stream faults set at that moment; SendBytes
// queues bytes to go out in one write.
//
// Stop and HangUp close the master; to the host both look like a pulled cable
// (its reads see POLLHUP and end of file, its writes fail with EIO), and bytes
// the host has not read yet are lost with the line. The HangUpAfterBytes fault
// gives the bytes before it a moment to arrive first.
class PtyPad : public PacedPad {
public:
    PtyPad();
    ~PtyPad() override;

    // Opens the pseudo-terminal and starts the pad's thread; false (nothing
    // running) when the system gives no pseudo-terminal.
    bool Start();
    // Ends the pad's thread and closes the master; returns once both are done.
    // Harmless when not started or already stopped.
    void Stop();
    // Pulls the cable now: the same as Stop, named for what tests do with it.
    void HangUp() { Stop(); }

    const std::string& SlavePath() const { return Slave; }

    // True while a host holds the slave open.
    bool HostConnected() const;
    bool WaitForHost(std::chrono::milliseconds timeout);
    // True once the master is closed (Stop, HangUp or the HangUpAfterBytes fault).
    bool IsHungUp() const;

protected:
    std::vector<WireChunk> Encode(const std::vector<PenSample>& script) override;
    std::int64_t Deliver(const std::uint8_t* bytes, std::size_t n, bool answer) override;
    void AddPollFds(std::vector<pollfd>& fds, bool blocked) override;
    void OnPolled(const pollfd* fds, std::size_t n) override;
    int HostCheckMs() const override;
    void OnStopped() override;
    std::optional<std::chrono::steady_clock::time_point> NextStreamDue() override;
    std::vector<std::uint8_t> StreamPiece(std::chrono::steady_clock::time_point now) override;

private:
    // Reads what the host sent and queues the answers.
    void ReadHost();
    // Refreshes HostAway from the master's hang-up state.
    void CheckHost();
    void SetHostAway(bool away);
    bool IsHostAway() const;

    std::string Slave;
    int Master = -1;
    // The pad's thread's own: whether its last wait watched the master, when
    // the hovering pen is next due, and the pen bytes sent (for HangUpAfterBytes).
    bool Polled = false;
    std::chrono::steady_clock::time_point NextStream;
    std::uint64_t PenBytesSent = 0;

    mutable std::mutex HostMutex;
    std::condition_variable HostChanged;
    bool HostAway = true;
    bool HungUp = false;
};

} // namespace Orvane::Sim
