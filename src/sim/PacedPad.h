#pragma once

#include "sim/PadSimulator.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <poll.h>
#include <thread>
#include <vector>

namespace Orvane::Sim {

// What the simulator's pads share, over every transport: a thread that plays
// scripts at their pace in the transport's own wire format and sends the
// pad's answers, on top of the PadSimulator that answers and records the
// host's LCD traffic. A transport only says how a script looks on its wire,
// how bytes reach the host, and what else its thread waits for.
//
// Bytes for a host that is not there are lost (BytesLost counts them), as
// on a real cable: queue scripts once the host has opened the pad.
//
// A transport that sees its host come and go (serial, TCP, the USB pipe)
// counts each opening of the pad. A script played for one opening (PlayFor)
// is dropped at once when that host lets go, so the next host never starts
// in the middle of a signature meant for the last; one given to Play goes
// on to whoever holds the pad, as a signer's pen goes on while the host
// opens the pad again. Either way a report half written when the host went
// is not finished for the next one.
//
// All public operations may be called from any thread.
class PacedPad {
public:
    virtual ~PacedPad();
    PacedPad(const PacedPad&) = delete;
    PacedPad& operator=(const PacedPad&) = delete;

    PadSimulator& Pad() { return Simulator; }

    // Replay pace: 1 plays in real time, 4 four times as fast, 0 (or less)
    // as fast as the host takes it. Applies to scripts queued afterwards.
    void SetSpeed(double factor);
    // Queues a script behind whatever is still playing; its sample times
    // count from the moment it starts.
    void Play(const std::vector<PenSample>& script);
    // Queues bytes in the transport's wire format, to go out at once behind
    // what is queued.
    void SendBytes(std::vector<std::uint8_t> bytes);
    // How many times a host has opened the pad; the host that holds it now
    // opened it last. Stays 0 on a transport that does not follow its host.
    std::uint64_t Openings() const;
    // Play for the host of one opening: queued only while that host still
    // holds the pad (false otherwise), and dropped when it lets go.
    bool PlayFor(std::uint64_t opening, const std::vector<PenSample>& script);
    // Waits until every queued script and byte went out (or was lost); false
    // at once when the pad's thread has ended with bytes still queued.
    bool WaitUntilPlayed(std::chrono::milliseconds timeout);

    std::uint64_t BytesSent() const;
    std::uint64_t BytesLost() const;
    // When the last script chunk went out whole, for latency measurements.
    std::chrono::steady_clock::time_point LastScriptWrite() const;

protected:
    PacedPad();

    // One chunk per sample, in the wire format.
    virtual std::vector<WireChunk> Encode(const std::vector<PenSample>& script) = 0;
    // Hands bytes to the host from the pad's thread: the number taken, which
    // may be fewer than n when the host's side is full (the rest is offered
    // again once a descriptor of AddPollFds is ready), or -1 when no host is
    // there (the rest of the chunk is lost). `answer`: the bytes answer the
    // host, rather than being pen data or bytes given to SendBytes.
    virtual std::int64_t Deliver(const std::uint8_t* bytes, std::size_t n, bool answer) = 0;
    // Descriptors the pad's thread waits on besides its wake-up; `blocked`
    // says a Deliver left bytes waiting for room.
    virtual void AddPollFds(std::vector<pollfd>& fds, bool blocked) {}
    // What poll() said of them, in the same order, after every wait.
    virtual void OnPolled(const pollfd* fds, std::size_t n) {}
    // How often the thread wakes anyway to look for a host; -1: never.
    virtual int HostCheckMs() const { return -1; }
    // Called on the pad's thread as it ends, to release the transport.
    virtual void OnStopped() {}
    // For a pad that streams of its own accord while nothing is queued: when
    // its next piece is due (none: it does not stream now), and the piece,
    // asked for once it is due. On the pad's thread.
    virtual std::optional<std::chrono::steady_clock::time_point> NextStreamDue() {
        return std::nullopt;
    }
    virtual std::vector<std::uint8_t> StreamPiece(std::chrono::steady_clock::time_point) {
        return {};
    }

    // Queues the pad's answer to go out ahead of pen data that is due later,
    // after the ReplyDelayMs fault.
    void QueueAnswer(std::vector<std::uint8_t> bytes);
    // From the transport, on the pad's thread: a host has opened the pad, or
    // the one that had it let go. Leaving drops (counted lost) what was
    // played for that opening, the answers to that host and the rest of a
    // chunk half written.
    void HostArrived();
    void HostLeft();
    bool StartThread();
    // Ends the thread; returns once it has. Derived classes call it in their
    // destructor, before their own members go.
    void StopThread();
    void Wake();
    // From Deliver, for a transport whose line is to close: the pad's thread
    // ends after this write, once `linger` has passed (or at once on a stop),
    // so the bytes already written get a moment to arrive.
    void EndAfter(std::chrono::milliseconds linger) { Ending = linger; }
    bool ThreadRunning() const { return Thread.joinable(); }
    // The pad's clock for PadSimulator::Receive.
    std::uint32_t Now() const;

private:
    enum class Kind { Script, Bytes, Answer };
    struct Outgoing {
        std::chrono::steady_clock::time_point Due;
        std::vector<std::uint8_t> Bytes;
        Kind What = Kind::Script;
        std::size_t Offset = 0;
        std::uint64_t For = 0; // the opening it was played for, 0: any host
    };

    void Run();
    // Writes everything that is due; true when the host's side is full.
    bool WriteDue();
    // Queues a script for an opening (0: any host); under Mutex.
    void QueueScript(std::vector<WireChunk> chunks, std::uint64_t opening);
    // Makes the next thing that is due the one being written; false: none.
    bool TakeDue(std::chrono::steady_clock::time_point now);
    // Waits until `until` or a stop, for EndAfter.
    void Linger(std::chrono::steady_clock::time_point until);
    // Counts what is still queued as lost; under Mutex.
    void DropQueued();

    PadSimulator Simulator;
    std::thread Thread;
    int WakeFd = -1;
    std::chrono::steady_clock::time_point Epoch;
    std::optional<Outgoing> Current;                 // the pad's thread's own
    std::optional<std::chrono::milliseconds> Ending; // the pad's thread's own
    // Set by HostLeft: Current belongs to the host that left.
    std::atomic<bool> DropCurrent{false};

    mutable std::mutex Mutex;
    std::condition_variable Changed;
    std::deque<Outgoing> Queue;
    std::deque<Outgoing> Answers;
    std::chrono::steady_clock::time_point QueueEnd;
    std::chrono::steady_clock::time_point LastWrite;
    double Speed = 1.0;
    bool StopAsked = false;
    bool Ended = false; // the thread has run and ended
    bool Busy = false;
    std::uint64_t Sent = 0;
    std::uint64_t Lost = 0;
    std::uint64_t Opened = 0;
    bool HostHere = false;
};

} // namespace Orvane::Sim
