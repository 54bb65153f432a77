#include "pad/TcpTablet.h"

#include "pad/PointBuffer.h"
#include "pad/TabletInterface.h"
#include "platform/Log.h"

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
#include <system_error>
#include <unistd.h>

namespace Orvane {

namespace {

using Clock = std::chrono::steady_clock;

// After the endpoint closed the connection the reader looks again at this
// interval; Close still wakes it at once.
constexpr int PeerGonePollMs = 10;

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
bool ConnectWithin(int fd, const sockaddr_in& address, int timeoutMs) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return true;
    if (errno != EINPROGRESS && errno != EINTR)
        return false;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, MillisecondsLeft(deadline));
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

TcpTablet::TcpTablet(TabletInterface* owner) : Owner(owner) {}

TcpTablet::~TcpTablet() {
    Close();
}

bool TcpTablet::Open() {
    if (Owner->TabletOpen.load() == 1)
        return false;
    if (Reader.joinable())
        return true;
    Running.store(0);
    Stop.store(0);
    PeerGone.store(false);
    PartialLength = 0;
    SendPendingFlag = false;
    Stalled = false;
    StalledDrops = 0;

    TabletParameters p;
    Owner->GetTabletParameters(p);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(Port);
    address.sin_addr.s_addr = p.TabletIpAddress;
    if (!ConnectWithin(fd, address, ConnectTimeoutMs)) {
        LogFormat("TcpTablet: cannot connect to %s port %u: %s",
                  AddressText(p.TabletIpAddress).c_str(), unsigned{Port}, std::strerror(errno));
        ::close(fd);
        return false;
    }
    // Each message is one LCD command: it should leave at once, not wait
    // for the acknowledgement of the one before.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (!Wake.Open()) {
        ::close(fd);
        return false;
    }
    Socket = fd;
    PeerText = AddressText(p.TabletIpAddress) + ":" + std::to_string(Port);
    Running.store(1);
    try {
        Reader = std::thread(&TcpTablet::TcpReadLoop, this);
    } catch (const std::system_error&) {
        Running.store(0);
        ::close(Socket);
        Wake.Close();
        Socket = -1;
        return false;
    }
    return true;
}

bool TcpTablet::Close() {
    if (!Reader.joinable())
        return true;
    Stop.store(1);
    Wake.Signal();
    Reader.join();
    Running.store(0);
    ::close(Socket);
    Wake.Close();
    Socket = -1;
    return true;
}

bool TcpTablet::Write(const std::uint8_t* bytes, std::int32_t n) {
    if (Owner->TabletOpen.load() == 0 || n < 0 || n > MaxPayload || Running.load() == 0)
        return false;
    if (bytes == nullptr && n > 0)
        return false;
    std::unique_lock<std::mutex> lock(SendMutex);
    SendBuffer[0] = 1;
    SendBuffer[1] = SendBuffer[2] = SendBuffer[3] = 0;
    if (n > 0)
        std::memcpy(SendBuffer.data() + 4, bytes, static_cast<std::size_t>(n));
    SendLength = n;
    SendPendingFlag = true;
    Wake.Signal();
    SendDone.wait(lock, [this] { return !SendPendingFlag || Running.load() == 0; });
    SendPendingFlag = false;
    return true;
}

void TcpTablet::TakeRecords(const std::uint8_t* bytes, std::size_t n) {
    PointBuffer& queue = *Owner->PointQueue;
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
    while (Stop.load() == 0) {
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
                error == 0            ? std::string("the TCP peer closed the connection")
                : error == ECONNRESET ? std::string("the TCP peer reset the connection")
                                      : std::string("the TCP connection failed: ") +
                                            std::strerror(error);
            Owner->NotePadLost(what + " (" + PeerText + ")");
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
    while (sent < total && Stop.load() == 0) {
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
                             {Wake.Descriptor(), POLLIN, 0}};
            if (::poll(fds, 2, left) > 0) {
                if (fds[1].revents & POLLIN)
                    Wake.Clear();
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
    while (Stop.load() == 0) {
        SendPending();
        if (PeerGone) {
            if (Wake.Wait(PeerGonePollMs))
                Wake.Clear();
            continue;
        }
        pollfd fds[2] = {{Socket, POLLIN, 0}, {Wake.Descriptor(), POLLIN, 0}};
        const int r = ::poll(fds, 2, -1);
        if (r < 0) {
            if (errno != EINTR)
                Wake.Wait(1);
            continue;
        }
        if (fds[1].revents & POLLIN)
            Wake.Clear();
        if (Stop.load() == 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            Receive();
    }
    Running.store(0);
    {
        // Under the lock, so a Write between its check and its wait still
        // hears that no one will send its message.
        std::lock_guard<std::mutex> lock(SendMutex);
    }
    SendDone.notify_all();
}

} // namespace Orvane
