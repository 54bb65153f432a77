#pragma once

#include "sim/PacedPad.h"
#include "sim/TransportWire.h"

#include <atomic>
#include <string>

namespace Orvane::Sim {

// A simulated TCP pad: it listens on a loopback address (127.0.0.2 and up
// suit tests, each its own) at port 47289 and sends every pen sample as an
// 8-byte record with a ready-mapped point word (no pressure: the record has
// no room for it).
//
// One host at a time, as a pad with one connection: while a host holds the
// pad, the next connection waits unaccepted in the listen queue (its connect
// has succeeded, nothing reaches it) until that host closes; then it is
// taken, and those whose host gave up while waiting are passed over. Each
// connection taken is a new opening (PacedPad: what was played for the host
// before is dropped), and a command left half received is forgotten.
//
// The host's messages (the integer 1, then LCD bytes) are taken apart and
// their bytes given to the PadSimulator, which parses and records them as
// the serial pad does; its answers go nowhere, since the TCP stream carries
// no replies back to the library. The stream gives no payload lengths, and
// messages sent one after the other may arrive as one: the bytes 1 0 0 0
// are taken as the tag of a new message where the simulator expects a new
// command, and as data inside a command record or its payload.
class TcpPad : public PacedPad {
public:
    static constexpr std::uint16_t DefaultPort = 47289;

    explicit TcpPad(std::string address = "127.0.0.2", std::uint16_t port = DefaultPort);
    ~TcpPad() override;

    // Listens (SO_REUSEADDR) and starts the pad's thread; false when the
    // address cannot be bound (taken by another listener, not an address).
    bool Start();
    // Ends the pad's thread and closes the connection and the listener.
    void Stop();
    // Drops the host's connection while the pad keeps listening: the peer
    // vanishing, as the host sees it. A connection that waits is taken next.
    void Disconnect();

    const std::string& Address() const { return ListenAddress; }
    // The address as the library's TabletIpAddress wants it.
    std::uint32_t AddressWord() const;
    void SetMapping(const LogicalMapping& mapping);
    // Takes nothing from the host while paused: its sends back up, as
    // against a stalled pad. Shrinks the receive buffer given to the next
    // connections when `receiveBuffer` is above 0, so they back up sooner.
    void PauseReading(bool paused, int receiveBuffer = 0);

    bool HostConnected() const { return Client.load() >= 0; }
    bool WaitForHost(std::chrono::milliseconds timeout);
    // Every byte the host sent, message tags included, and the messages counted.
    std::vector<std::uint8_t> RawReceived() const;
    // Its size, cheap enough to poll.
    std::size_t RawReceivedCount() const;
    std::uint32_t MessagesReceived() const;

protected:
    std::vector<WireChunk> Encode(const std::vector<PenSample>& script) override;
    std::int64_t Deliver(const std::uint8_t* bytes, std::size_t n, bool answer) override;
    void AddPollFds(std::vector<pollfd>& fds, bool blocked) override;
    void OnPolled(const pollfd* fds, std::size_t n) override;
    void OnStopped() override;

private:
    // Takes the first waiting connection whose host is still there, when
    // none is held; false when there is none.
    bool Accept();
    void DropClient();
    void ReadHost();
    void TakeMessages(const std::uint8_t* bytes, std::size_t n);

    std::string ListenAddress;
    std::uint16_t ListenPort;
    int Listener = -1;
    // The pad's thread's own; others read it for HostConnected.
    std::atomic<int> Client{-1};
    std::atomic<bool> DropAsked{false};
    std::atomic<bool> Paused{false};
    std::atomic<int> ReceiveBuffer{0};
    // Where the listener and the client sit in the last poll list; NotPolled: not there.
    static constexpr std::size_t NotPolled = static_cast<std::size_t>(-1);
    std::size_t ListenerSlot = NotPolled;
    std::size_t ClientSlot = NotPolled;

    mutable std::mutex Mutex;
    LogicalMapping Mapping;
    std::vector<std::uint8_t> Raw;
    std::uint32_t Messages = 0;
    // The start of a tag at the end of the last receive, held back until
    // the bytes after it show what it is. The pad's thread's own.
    std::vector<std::uint8_t> Held;
};

} // namespace Orvane::Sim
