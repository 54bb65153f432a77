#pragma once

#include "platform/WakeEvent.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace Orvane {

class TabletInterface;

// The TCP transport of a TabletInterface (tablet type 5): a pad, or a
// service in front of one, at TabletIpAddress port 47289.
//
// From the endpoint comes a stream of 8-byte records, little-endian: a 4-byte
// tag, then a 4-byte point word in the TabletPoint layout (already mapped
// into logical coordinates). Records tagged 0 go into the owner's PointQueue
// with Time and Pressure 0; others are dropped. A record split across
// receives is put together again. Towards the endpoint goes one message per
// Write: the integer 1 (4 bytes, little-endian) and the payload.
//
// Threads: all socket traffic happens on the reader thread, which waits in
// poll() on the socket and an eventfd. Write, on the host's thread, hands
// the payload over and waits until the reader has sent it whole; while a
// message waits for room the reader keeps taking records, so a peer that
// writes before it reads cannot lock both sides. Close wakes the reader and
// returns once it has ended.
//
// The endpoint closing or resetting the connection marks the owner's pad lost
// (TabletInterface::NotePadLost, with the address); the reader then looks at
// the socket every 10 ms (a cheap wait, not a spin) until Close; messages
// written meanwhile are dropped. The endpoint never sends reply bytes, so
// nothing reaches ReplyQueue.
class TcpTablet {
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

    explicit TcpTablet(TabletInterface* owner);
    virtual ~TcpTablet();
    TcpTablet(const TcpTablet&) = delete;
    TcpTablet& operator=(const TcpTablet&) = delete;

    // Connects to TabletIpAddress and starts the reader. False, with nothing
    // running, when the owner's pad is already open, the address refuses or
    // does not answer within ConnectTimeoutMs, or the thread cannot start.
    virtual bool Open();
    // Stops the reader and closes the connection. Always true.
    virtual bool Close();
    // Sends one message carrying the bytes and waits until it went out. False
    // (nothing sent) when the owner's pad is not open, the link is not
    // connected, or n is above 8192; send failures still count as sent.
    virtual bool Write(const std::uint8_t* bytes, std::int32_t n);

    bool IsConnected() const { return Running.load() == 1; }
    // True once the reader saw the endpoint close or reset the connection.
    bool PeerClosed() const { return PeerGone.load(); }

private:
    void TcpReadLoop();
    // Takes what the socket holds; false once the endpoint closed it.
    bool Receive();
    void TakeRecords(const std::uint8_t* bytes, std::size_t n);
    // Sends the pending message whole, taking records while it waits.
    void SendPending();
    // Bytes sent into the socket that the endpoint has not taken yet.
    int BytesUnsent() const;

    TabletInterface* Owner;
    std::atomic<std::uint8_t> Running{0};
    std::atomic<std::uint8_t> Stop{0};
    std::atomic<bool> PeerGone{false};
    int Socket = -1;
    // "address:port" of this connection, for the reason a lost pad gives.
    std::string PeerText;
    WakeEvent Wake;
    std::thread Reader;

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
