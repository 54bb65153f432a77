/*
 * Serves one TCP host at a time from the pad's thread, which polls the sockets AddPollFds lists
 * and hands the result to OnPolled. Incoming bytes go from ReadHost through TakeMessages, which
 * strips the message tags, to the PadSimulator; outgoing samples are made into records by Encode
 * and sent by Deliver. The connection is changed only on that thread: Disconnect and PauseReading
 * set atomic flags and wake it. Mutex guards the mapping, the raw bytes and the message count,
 * which other threads set or read.
 */
#include "sim/TcpPad.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace Orvane::Sim {

namespace {

constexpr std::uint8_t MessageTag[4] = {1, 0, 0, 0};

} // namespace

TcpPad::TcpPad(std::string address, std::uint16_t port)
    : ListenAddress(std::move(address)), ListenPort(port) {}

// Stopping cannot be left to the base destructor: by then this class's overrides and sockets'
// members are gone, while the thread would still use them.
TcpPad::~TcpPad() {
    Stop();
}

std::uint32_t TcpPad::AddressWord() const {
    in_addr a{};
    if (::inet_pton(AF_INET, ListenAddress.c_str(), &a) != 1)
        return 0xFFFFFFFFu;
    return a.s_addr;
}

bool TcpPad::Start() {
    if (ThreadRunning())
        return true;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(ListenPort);
    if (::inet_pton(AF_INET, ListenAddress.c_str(), &address.sin_addr) != 1)
        return false;
    // Non-blocking, so Accept can drain the queue and return when it is empty instead of halting
    // the pad's thread.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Without it a listener of an earlier test would hold the address for a
    // minute after it closed.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Set on the listener before it listens, because accepted connections inherit the size from
    // it.
    if (const int size = ReceiveBuffer.load(); size > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        return false;
    }
    // Stored before the thread starts, since the thread polls it from its first round.
    Listener = fd;
    if (!StartThread()) {
        ::close(Listener);
        Listener = -1;
        return false;
    }
    return true;
}

void TcpPad::Stop() {
    StopThread();
}

void TcpPad::OnStopped() {
    DropClient();
    if (Listener >= 0) {
        ::close(Listener);
        Listener = -1;
    }
}

void TcpPad::Disconnect() {
    // The flag is set before the wake-up, so the round that is woken sees it. The drop itself
    // happens in AddPollFds, on the thread that owns the connection.
    DropAsked.store(true);
    Wake();
}

void TcpPad::SetMapping(const LogicalMapping& mapping) {
    std::lock_guard<std::mutex> lock(Mutex);
    Mapping = mapping;
}

void TcpPad::PauseReading(bool paused, int receiveBuffer) {
    if (receiveBuffer > 0) {
        // Remembered as well as applied, so a listener made by a later Start gets the size too.
        ReceiveBuffer.store(receiveBuffer);
        if (Listener >= 0)
            ::setsockopt(Listener, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    Paused.store(paused);
    Wake();
}

bool TcpPad::WaitForHost(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The connection is tested before the clock, so a zero timeout still succeeds when a host is
    // already there. A pad whose thread has ended gives up at once.
    while (!HostConnected()) {
        if (!ThreadRunning() || std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::vector<std::uint8_t> TcpPad::RawReceived() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Raw;
}

std::size_t TcpPad::RawReceivedCount() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Raw.size();
}

std::uint32_t TcpPad::MessagesReceived() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Messages;
}

std::vector<WireChunk> TcpPad::Encode(const std::vector<PenSample>& script) {
    LogicalMapping mapping;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        // Copied once under the lock, so a whole script is mapped alike even if SetMapping runs
        // meanwhile.
        mapping = Mapping;
    }
    std::vector<WireChunk> chunks;
    chunks.reserve(script.size());
    for (const PenSample& s : script) {
        const TcpRecord r = TcpPointRecord(s, mapping);
        chunks.push_back({s.Time, {r.begin(), r.end()}});
    }
    return chunks;
}

bool TcpPad::Accept() {
    if (Client.load() >= 0)
        return true;
    for (;;) {
        const int fd = ::accept4(Listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // These concern a signal or a single connection that died in the queue, so the next
            // one is tried. Other errors end the search, the usual one being that nobody waits.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return false;
        }
        // A host that closed while it waited is not there to be served:
        // end of file (or a reset) before anything was read.
        std::uint8_t first = 0;
        // Peeking leaves the byte in the socket for ReadHost. "Would block" is the good case of a
        // live host that has sent nothing yet.
        const ssize_t peeked = ::recv(fd, &first, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            ::close(fd);
            continue;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Leftovers of the previous host must not mix with this one's bytes: a held 1 0 followed
        // by a new host's 0 0 would pass for a tag.
        Held.clear();
        Pad().ForgetPartialCommand();
        // Counted before it shows: whoever sees HostConnected sees this
        // opening.
        HostArrived();
        Client.store(fd);
        return true;
    }
}

void TcpPad::DropClient() {
    // Swapping in -1 first makes a repeated call harmless: HostLeft is reported once for each
    // connection.
    const int fd = Client.exchange(-1);
    if (fd < 0)
        return;
    ::close(fd);
    HostLeft();
}

// Returns the number of bytes taken, which may be less than n, 0 when the socket has no room now,
// and -1 when there is no host or it was just lost.
std::int64_t TcpPad::Deliver(const std::uint8_t* bytes, std::size_t n, bool) {
    if (Client.load() < 0 && !Accept())
        return -1;
    for (;;) {
        // Without MSG_NOSIGNAL, sending to a host that has closed would raise SIGPIPE, which by
        // default ends the process.
        const ssize_t w = ::send(Client.load(), bytes, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w >= 0)
            return w;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        DropClient();
        return -1;
    }
}

void TcpPad::AddPollFds(std::vector<pollfd>& fds, bool blocked) {
    // Handled before the list is built, so after a drop the listener is polled in this same round
    // and a waiting host can follow.
    if (DropAsked.exchange(false))
        DropClient();
    // Indices among the transport's own descriptors, which follow the wake-up.
    ListenerSlot = ClientSlot = NotPolled;
    const int fd = Client.load();
    if (fd < 0) {
        // Only while nobody holds the pad: a connection that waits would
        // otherwise wake every wait.
        ListenerSlot = fds.size() - 1;
        fds.push_back({Listener, POLLIN, 0});
    } else if (!Paused.load() || blocked) {
        // Paused, the connection is watched only for room to send: a host
        // that hangs up meanwhile would otherwise wake every wait.
        const short events =
            static_cast<short>((Paused.load() ? 0 : POLLIN) | (blocked ? POLLOUT : 0));
        ClientSlot = fds.size() - 1;
        fds.push_back({fd, events, 0});
    }
}

void TcpPad::OnPolled(const pollfd* fds, std::size_t n) {
    // NotPolled is the largest size_t, so it fails the range test. The descriptor is compared
    // because the connection may have been dropped or replaced since the list was built.
    if (ClientSlot < n && Client.load() == fds[ClientSlot].fd &&
        (fds[ClientSlot].revents & (POLLIN | POLLHUP | POLLERR)))
        ReadHost();
    if (ListenerSlot < n && (fds[ListenerSlot].revents & POLLIN))
        Accept();
}

void TcpPad::ReadHost() {
    if (Paused.load())
        return;
    std::uint8_t buffer[16384];
    for (;;) {
        // Read anew on each pass, as the connection may be gone by then.
        const int fd = Client.load();
        if (fd < 0)
            return;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            DropClient(); // the host closed the connection
            return;
        }
        {
            // The lock ends with this block because TakeMessages takes the same mutex, which is
            // not recursive.
            std::lock_guard<std::mutex> lock(Mutex);
            Raw.insert(Raw.end(), buffer, buffer + n);
        }
        TakeMessages(buffer, static_cast<std::size_t>(n));
    }
}

// Cuts the stream at the tags and feeds what lies between to the simulator. For 1 0 0 0 A B it
// counts one message and feeds A B.
void TcpPad::TakeMessages(const std::uint8_t* bytes, std::size_t n) {
    std::vector<std::uint8_t> data;
    data.reserve(Held.size() + n);
    data.insert(data.end(), Held.begin(), Held.end());
    data.insert(data.end(), bytes, bytes + n);
    Held.clear();
    const std::uint8_t* const end = data.data() + data.size();
    const std::uint8_t* from = data.data();
    const std::uint32_t now = Now();
    // The answers have no way back over this stream.
    const auto feed = [&](const std::uint8_t* to) {
        if (to > from)
            Pad().Receive(from, static_cast<std::size_t>(to - from), now);
        from = to;
    };
    for (;;) {
        const std::uint8_t* tag = std::search(from, end, MessageTag, MessageTag + 4);
        if (tag == end)
            break;
        // What precedes the tag must be fed first: only then does Idle tell whether the command
        // before it is complete.
        feed(tag);
        if (Pad().Idle()) {
            std::lock_guard<std::mutex> lock(Mutex);
            ++Messages;
            from = tag + 4;
        } else {
            feed(tag + 1); // data that looks like a tag
        }
    }
    // A tag may have begun in the last bytes: keep them for the next receive.
    std::size_t keep = 0;
    // At most three bytes can be an unfinished tag. If the data ends in 5 1 0, then k = 3 fails
    // and k = 2 matches: 5 is fed, 1 0 is held, and a next receive starting with 0 0 completes the
    // tag.
    for (std::size_t k = std::min<std::size_t>(3, static_cast<std::size_t>(end - from)); k > 0; --k)
        if (std::equal(end - k, end, MessageTag)) {
            keep = k;
            break;
        }
    feed(end - keep);
    Held.assign(end - keep, end);
}

} // namespace Orvane::Sim
