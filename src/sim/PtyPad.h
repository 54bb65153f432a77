#pragma once

#include "sim/PadSimulator.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Orvane::Sim {

// A simulated serial pad on a pseudo-terminal. The pad keeps the master side;
// the host opens the slave, whose path SlavePath gives (set it as the
// library's TabletPortPath). The pad's own thread waits in poll() on the master
// and an eventfd, writes the pen stream of the scripts it is given at the
// script's pace, answers the host's LCD traffic through its PadSimulator and
// records every byte the host sends.
//
// Pen data goes out only while the host has the slave open: the pad talks into
// a dead line otherwise and its bytes are lost (BytesLost counts them), as on a
// real cable. Queue scripts after the host has opened and set up the port,
// since opening purges whatever waited on the line.
//
// Stop and HangUp close the master; to the host both look like a pulled cable
// (its reads see POLLHUP and end of file, its writes fail with EIO), and bytes
// the host has not read yet are lost with the line. The HangUpAfterBytes fault
// gives the bytes before it a moment to arrive first.
class PtyPad {
public:
    PtyPad();
    ~PtyPad();
    PtyPad(const PtyPad&) = delete;
    PtyPad& operator=(const PtyPad&) = delete;

    // Opens the pseudo-terminal and starts the pad's thread; false (nothing
    // running) when the system gives no pseudo-terminal.
    bool Start();
    // Ends the pad's thread and closes the master; returns once both are done.
    // Harmless when not started or already stopped.
    void Stop();
    // Pulls the cable now: the same as Stop, named for what tests do with it.
    void HangUp() { Stop(); }

    const std::string& SlavePath() const { return Slave; }
    PadSimulator& Pad() { return Simulator; }

    // Replay pace: 1 plays in real time, 4 four times as fast, 0 (or less) as
    // fast as the line takes the bytes. Applies to scripts queued afterwards.
    void SetSpeed(double factor);
    // Queues a script behind whatever is still playing; its sample times count
    // from the moment it starts. The script is encoded here, under the stream
    // faults set at this moment.
    void Play(const std::vector<PenSample>& script);
    // Queues bytes to go out in one write at once, behind what is queued.
    void SendBytes(std::vector<std::uint8_t> bytes);
    // Waits until every queued script and byte went out (or was lost).
    bool WaitUntilPlayed(std::chrono::milliseconds timeout);

    // True while a host holds the slave open.
    bool HostConnected() const;
    bool WaitForHost(std::chrono::milliseconds timeout);
    // True once the master is closed (Stop, HangUp or the HangUpAfterBytes fault).
    bool IsHungUp() const;

    std::uint64_t BytesSent() const;
    std::uint64_t BytesLost() const;
    // When the last script chunk went out, for latency measurements.
    std::chrono::steady_clock::time_point LastScriptWrite() const;

private:
    enum class Kind { Script, Stream, Reply };
    struct Outgoing {
        std::chrono::steady_clock::time_point Due;
        std::vector<std::uint8_t> Bytes;
        Kind What = Kind::Script;
        std::size_t Offset = 0;
    };

    void Run();
    void Wake();
    std::uint32_t Now() const;
    // Reads what the host sent and queues the answers.
    void ReadHost();
    // Refreshes HostAway from the master's hang-up state.
    void CheckHost();
    // Writes everything that is due; false when the line was closed.
    bool WriteDue();
    void SetHostAway(bool away);

    PadSimulator Simulator;
    std::string Slave;
    int Master = -1;
    int WakeFd = -1;
    std::thread Thread;
    // The item being written, owned by the pad's thread.
    std::optional<Outgoing> Current;
    std::chrono::steady_clock::time_point Epoch;

    mutable std::mutex Mutex;
    std::condition_variable Changed;
    std::deque<Outgoing> Queue;   // pen stream and raw bytes, in due order
    std::deque<Outgoing> Replies; // answers to the host, in due order
    std::chrono::steady_clock::time_point QueueEnd;
    std::chrono::steady_clock::time_point NextStream;
    std::chrono::steady_clock::time_point LastWrite;
    double Speed = 1.0;
    bool StopAsked = false;
    bool HostAway = true;
    bool HungUp = false;
    bool Busy = false; // the thread holds a script item it took off Queue
    std::uint64_t Sent = 0;
    std::uint64_t Lost = 0;
    std::uint64_t PenBytesSent = 0;
};

} // namespace Orvane::Sim
