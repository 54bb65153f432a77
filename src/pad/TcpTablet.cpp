#include "pad/TcpTablet.h"

#include "pad/OpenErrors.h"
#include "pad/PointBuffer.h"
#include "pad/TabletParameters.h"
#include "platform/Log.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Orvane {

namespace {

using Clock = std::chrono::steady_clock;

std::uint32_t LittleEndian32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

std::string AddressText(std::uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = address;
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// A connect that neither succeeds nor fails at once is waited for, at most
// the given time; false when it did not succeed.
bool ConnectWithin(int fd, const sockaddr_in& address, int timeoutMs, const WakeEvent* abandon) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return true;
    if (errno != EINPROGRESS && errno != EINTR)
        return false;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p[2] = {{fd, POLLOUT, 0}, {abandon ? abandon->Descriptor() : -1, POLLIN, 0}};
        const int r = ::poll(p, 2, MillisecondsLeft(deadline));
        if (r > 0 && (p[1].revents & POLLIN)) {
            errno = ECANCELED;
            return false;
        }
        if (r > 0)
            break;
        if (r == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        if (errno != EINTR)
            return false;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return false;
    errno = error;
    return error == 0;
}

} // namespace

TcpTablet::~TcpTablet() {
    Close();
}

bool TcpTablet::Open(const TabletParameters& p, const TransportSinks& sinks, PadError& why) {
    if (Reader.Running() || sinks.Points == nullptr) {
        why = {PadErrorKind::Failed, "the TCP transport is already open"};
        return false;
    }
    ReaderEnded.store(false);
    PeerGone.store(false);
    PartialLength = 0;
    SendPendingFlag = false;
    Stalled = false;
    StalledDrops = 0;

    PeerText = AddressText(p.TabletIpAddress) + ":" + std::to_string(Port);
    if (p.TabletIpAddress == 0xFFFFFFFFu) {
        why = BadSetting("TabletIpAddress is not an IPv4 address a pad can have (" + PeerText + ")",
                         "TabletIpAddress");
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = {PadErrorKind::Failed, std::string("no TCP socket: ") + std::strerror(errno)};
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(Port);
    address.sin_addr.s_addr = p.TabletIpAddress;
    if (!ConnectWithin(fd, address, ConnectTimeoutMs, sinks.Abandon)) {
        const int error = errno;
        LogFormat("TcpTablet: cannot connect to %s port %u: %s",
                  AddressText(p.TabletIpAddress).c_str(), unsigned{Port}, std::strerror(error));
        const std::string where = AddressText(p.TabletIpAddress) + " port " + std::to_string(Port);
        if (error == ECONNREFUSED)
            why = {PadErrorKind::Refused, "refused: nothing listens at " + where +
                                              " (TabletIpAddress); is the pad or its service "
                                              "running?"};
        else if (error == ETIMEDOUT)
            why = {PadErrorKind::TimedOut, "timed out: " + where + " did not answer within " +
                                               std::to_string(ConnectTimeoutMs / 1000) +
                                               " s (TabletIpAddress)"};
        else if (error == ENETUNREACH || error == EHOSTUNREACH)
            why = {PadErrorKind::NotFound,
                   "not found: " + where + " cannot be reached (" + std::strerror(error) + ")"};
        else
            why = {PadErrorKind::Failed,
                   "cannot connect to " + where + ": " + std::strerror(error)};
        ::close(fd);
        return false;
    }
    // Each message is one LCD command: it should leave at once, not wait
    // for the acknowledgement of the one before.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Socket = fd;
    Sinks = sinks;
    if (!Reader.Start([this] { TcpReadLoop(); })) {
        why = {PadErrorKind::Failed, "no thread could be started to read " + PeerText};
        ::close(Socket);
        Socket = -1;
        Sinks = TransportSinks{};
        return false;
    }
    return true;
}

void TcpTablet::Close() {
    if (!Reader.Running())
        return;
    Reader.Stop();
    ::close(Socket);
    Socket = -1;
    Sinks = TransportSinks{};
}

std::string TcpTablet::Describe() const {
    return PeerText.empty() ? std::string("TCP") : "TCP " + PeerText;
}

void TcpTablet::Write(const std::uint8_t* bytes, std::int32_t n) {
    if (!Reader.Running() || bytes == nullptr || n <= 0)
        return;
    // A longer command (a whole LCD picture) goes out in several messages,
    // in order, instead of not at all.
    for (std::int32_t done = 0; done < n; done += MaxPayload)
        SendMessage(bytes + done, std::min(MaxPayload, n - done));
}

void TcpTablet::SendMessage(const std::uint8_t* bytes, std::int32_t n) {
    if (ReaderEnded.load())
        return;
    std::unique_lock<std::mutex> lock(SendMutex);
    SendBuffer[0] = 1;
    SendBuffer[1] = SendBuffer[2] = SendBuffer[3] = 0;
    if (n > 0)
        std::memcpy(SendBuffer.data() + 4, bytes, static_cast<std::size_t>(n));
    SendLength = n;
    SendPendingFlag = true;
    Reader.Wake().Signal();
    SendDone.wait(lock, [this] { return !SendPendingFlag || ReaderEnded.load(); });
    SendPendingFlag = false;
}

void TcpTablet::TakeRecords(const std::uint8_t* bytes, std::size_t n) {
    PointBuffer& queue = *Sinks.Points;
    const auto take = [&](const std::uint8_t* record) {
        if (LittleEndian32(record) == 0)
            queue.Put(LittleEndian32(record + 4));
    };
    std::size_t i = 0;
    if (PartialLength > 0) {
        const std::size_t more = std::min(RecordSize - PartialLength, n);
        std::memcpy(Partial.data() + PartialLength, bytes, more);
        PartialLength += more;
        i = more;
        if (PartialLength < RecordSize)
            return;
        take(Partial.data());
        PartialLength = 0;
    }
    for (; n - i >= RecordSize; i += RecordSize)
        take(bytes + i);
    PartialLength = n - i;
    std::memcpy(Partial.data(), bytes + i, PartialLength);
}

bool TcpTablet::Receive() {
    while (!Reader.StopRequested()) {
        const ssize_t n = ::recv(Socket, ReceiveBuffer.data(), ReceiveBuffer.size(), MSG_DONTWAIT);
        if (n > 0) {
            TakeRecords(ReceiveBuffer.data(), static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        // End of stream, or the connection was reset.
        const int error = n < 0 ? errno : 0;
        if (!PeerGone.exchange(true)) {
            LogMessage("TcpTablet: the endpoint closed the connection");
            const std::string what =
                error == 0 ? std::string("the TCP peer closed the connection")
                : error == ECONNRESET
                    ? std::string("the TCP peer reset the connection")
                    : std::string("the TCP connection failed: ") + std::strerror(error);
            if (Sinks.Lost)
                Sinks.Lost(what + " (" + PeerText + ")");
        }
        return false;
    }
    return true;
}

int TcpTablet::BytesUnsent() const {
    int queued = 0;
    if (::ioctl(Socket, SIOCOUTQ, &queued) != 0)
        return 0; // cannot tell
    return queued;
}

void TcpTablet::SendPending() {
    std::size_t total;
    {
        std::lock_guard<std::mutex> lock(SendMutex);
        if (!SendPendingFlag)
            return;
        total = 4 + static_cast<std::size_t>(SendLength);
    }
    // After a message took the whole time-out, the endpoint gets no new one
    // until it has taken bytes again: a command of many messages (a large
    // picture) would otherwise hold the host for a time-out per message.
    // Such a message is dropped whole, none of it sent.
    if (Stalled) {
        if (BytesUnsent() >= UnsentAtStall) {
            if (StalledDrops++ == 0)
                LogMessage("TcpTablet: the endpoint takes nothing; messages are dropped");
            {
                std::lock_guard<std::mutex> lock(SendMutex);
                SendPendingFlag = false;
            }
            SendDone.notify_all();
            return;
        }
        if (StalledDrops > 0)
            LogFormat("TcpTablet: the endpoint takes bytes again; %u messages were dropped",
                      StalledDrops);
        Stalled = false;
        StalledDrops = 0;
    }
    // Write does not touch the buffer until the pending flag drops, so it is
    // read here without the lock.
    std::size_t sent = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(SendTimeoutMs);
    while (sent < total && !Reader.StopRequested()) {
        const ssize_t n =
            ::send(Socket, SendBuffer.data() + sent, total - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int left = MillisecondsLeft(deadline);
            if (left == 0)
                break;
            pollfd fds[2] = {{Socket, static_cast<short>(POLLOUT | (PeerGone ? 0 : POLLIN)), 0},
                             {Reader.Wake().Descriptor(), POLLIN, 0}};
            if (::poll(fds, 2, left) > 0) {
                if (fds[1].revents & POLLIN)
                    Reader.Wake().Clear();
                if (!PeerGone && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
                    Receive();
            }
            continue;
        }
        break; // the endpoint is gone: the message counts as sent
    }
    if (sent < total && !PeerGone)
        LogFormat("TcpTablet: sent %zu of %zu bytes of a message", sent, total);
    // A message that took the whole time-out, given up or not, shows an
    // endpoint that does not keep up (the last bytes may have found room
    // only as the socket's buffer grew).
    if (Clock::now() >= deadline && !PeerGone) {
        UnsentAtStall = BytesUnsent();
        // Nothing unsent: the endpoint took it all after all, or the socket
        // cannot tell; either way there is nothing to wait for.
        Stalled = UnsentAtStall > 0;
    }
    {
        std::lock_guard<std::mutex> lock(SendMutex);
        SendPendingFlag = false;
    }
    SendDone.notify_all();
}

void TcpTablet::TcpReadLoop() {
    const WakeEvent& wake = Reader.Wake();
    while (!Reader.StopRequested()) {
        SendPending();
        // Once the endpoint has gone only a message or the close wakes the
        // reader: the socket would report the hang-up on every poll.
        pollfd fds[2] = {{PeerGone ? -1 : Socket, POLLIN, 0}, {wake.Descriptor(), POLLIN, 0}};
        const int r = ::poll(fds, 2, -1);
        if (r < 0) {
            if (errno != EINTR)
                wake.Wait(1);
            continue;
        }
        if (fds[1].revents & POLLIN)
            wake.Clear();
        if (!Reader.StopRequested() && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            Receive();
    }
    {
        // Under the lock, so a Write between its check and its wait still
        // hears that no one will send its message.
        std::lock_guard<std::mutex> lock(SendMutex);
        ReaderEnded.store(true);
    }
    SendDone.notify_all();
}

} // namespace Orvane
