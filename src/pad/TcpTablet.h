#pragma once

#include "pad/ReaderThread.h"
#include "pad/Transport.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace Orvane {

// The TCP transport (tablet type 5): a pad, or a service in front of one, at
// TabletIpAddress port 47289.
//
// From the endpoint comes a stream of 8-byte records, little-endian: a 4-byte
// tag, then a 4-byte point word in the TabletPoint layout (already mapped
// into logical coordinates). Records tagged 0 go into the point queue with
// Time and Pressure 0; others are dropped. A record split across receives is
// put together again. Towards the endpoint go messages of the integer 1 (4
// bytes, little-endian) and a payload of at most 8192 bytes; Write sends its
// bytes in as many such messages as they need, in order.
//
// Threads: all socket traffic happens on the reader thread, which waits in
// poll() on the socket and an eventfd. Write, on the host's thread, hands
// each payload over and waits until the reader has sent it whole; while a
// message waits for room the reader keeps taking records, so a peer that
// writes before it reads cannot lock both sides. Close wakes the reader and
// returns once it has ended.
//
// The endpoint closing or resetting the connection reports the pad lost
// (with the address); the reader then only waits for a message or the close,
// and messages written meanwhile are dropped. The endpoint never sends reply
// bytes, and IsPresent says true.
class TcpTablet : public Transport {
public:
    static constexpr std::uint16_t Port = 47289;
    static constexpr std::int32_t MaxPayload = 8192;
    static constexpr std::int32_t RecordSize = 8;
    // A connect that gets no answer gives up after this long.
    static constexpr int ConnectTimeoutMs = 3000;
    // A message the endpoint does not take within this long is given up
    // (the rest of it is never sent), so a stalled peer cannot hold the
    // host's thread for ever. After a message took this long, later ones
    // are dropped at once, whole, until the endpoint has taken bytes again.
    static constexpr int SendTimeoutMs = 5000;

    TcpTablet() = default;
    ~TcpTablet() override;
    TcpTablet(const TcpTablet&) = delete;
    TcpTablet& operator=(const TcpTablet&) = delete;

    // Connects to TabletIpAddress and starts the reader. False, with nothing
    // running, when the address refuses or does not answer within
    // ConnectTimeoutMs, or the thread cannot start; `why` names the address
    // and port (Refused, TimedOut, NotFound for an unreachable network,
    // BadConfiguration for an address that is not one).
    bool Open(const TabletParameters& parameters, const TransportSinks& sinks,
              PadError& why) override;
    void Close() override;
    // Each message waits until it went out, or SendTimeoutMs at most (see
    // there); send failures count as sent.
    void Write(const std::uint8_t* bytes, std::int32_t n) override;
    bool IsPresent() override { return true; }
    std::string Describe() const override;

private:
    // Hands one message of at most MaxPayload bytes to the reader and waits
    // until it went out.
    void SendMessage(const std::uint8_t* bytes, std::int32_t n);
    void TcpReadLoop();
    // Takes what the socket holds; false once the endpoint closed it.
    bool Receive();
    void TakeRecords(const std::uint8_t* bytes, std::size_t n);
    // Sends the pending message whole, taking records while it waits.
    void SendPending();
    // Bytes sent into the socket that the endpoint has not taken yet.
    int BytesUnsent() const;

    TransportSinks Sinks;
    std::atomic<bool> ReaderEnded{false};
    std::atomic<bool> PeerGone{false};
    int Socket = -1;
    // "address:port" of this connection, for the reason a lost pad gives.
    std::string PeerText;
    ReaderThread Reader;

    // The hand-over of one message from Write to the reader.
    std::mutex SendMutex;
    std::condition_variable SendDone;
    std::array<std::uint8_t, 4 + MaxPayload> SendBuffer{};
    std::int32_t SendLength = 0;
    bool SendPendingFlag = false;

    // The reader's own: the receive buffer and a record begun in an earlier
    // receive.
    std::array<std::uint8_t, 8196> ReceiveBuffer{};
    std::array<std::uint8_t, RecordSize> Partial{};
    std::size_t PartialLength = 0;
    // A message was given up for the time-out and the endpoint has taken
    // nothing since (as many bytes as then wait in the socket unsent); the
    // messages dropped meanwhile.
    bool Stalled = false;
    int UnsentAtStall = 0;
    unsigned StalledDrops = 0;
};

} // namespace Orvane
