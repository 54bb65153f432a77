// The TCP transport's record stream through its own reader thread, against a
// loopback listener of this process: the endpoint's bytes go out in pieces
// the input chooses, each one waited for wherever it completes a point, so
// records split across receives in every way. The points must be exactly
// the records tagged 0, in order; a record left incomplete gives nothing.
#include "FuzzSupport.h"
#include "pad/PointBuffer.h"
#include "pad/TabletParameters.h"
#include "pad/TcpTablet.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace Orvane;

std::uint32_t LittleEndian32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

struct Rig {
    // A listener on a loopback address of its own (127.64.0.0 and up, from
    // the process id), so parallel fuzzers and the test suite's pads on
    // 127.0.0.x do not meet.
    Rig() {
        ::setenv("SCRIVEL_INI", "/nonexistent/Scrivel.ini", 1);
        Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        FUZZ_CHECK(Listener >= 0);
        int one = 1;
        ::setsockopt(Listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(TcpTablet::Port);
        bool bound = false;
        for (std::uint32_t k = 0; k < 4096 && !bound; ++k) {
            const std::uint32_t host =
                0x7F400000u | ((static_cast<std::uint32_t>(::getpid()) + k) & 0x3FFFFFu);
            a.sin_addr.s_addr = htonl(host);
            bound = ::bind(Listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        }
        FUZZ_CHECK(bound);
        FUZZ_CHECK(::listen(Listener, 4) == 0);
        Parameters.TabletType = 5;
        Parameters.TabletIpAddress = a.sin_addr.s_addr;
        Sinks.Points = &PointQueue;
    }
    int Listener = -1;
    TabletParameters Parameters;
    PointBuffer PointQueue;
    TransportSinks Sinks;
    TcpTablet Tcp;
};

template <class Done>
bool WaitUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

void SendAll(int fd, const std::uint8_t* bytes, std::size_t n) {
    while (n > 0) {
        const ssize_t sent = ::send(fd, bytes, n, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        FUZZ_CHECK(sent > 0);
        bytes += sent;
        n -= static_cast<std::size_t>(sent);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Left at exit: the process ends with it.
    static Rig* const shared = new Rig;
    Rig& rig = *shared;

    rig.PointQueue.Reset();
    const std::uint32_t droppedBefore = rig.PointQueue.DroppedCount();
    const auto queued = [&] {
        return static_cast<std::size_t>(rig.PointQueue.Count()) +
               (rig.PointQueue.DroppedCount() - droppedBefore);
    };

    PadError why;
    FUZZ_CHECK(rig.Tcp.Open(rig.Parameters, rig.Sinks, why));
    const int peer = ::accept4(rig.Listener, nullptr, nullptr, SOCK_CLOEXEC);
    FUZZ_CHECK(peer >= 0);
    int one = 1;
    ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    // Pieces: a length byte, then that many bytes of the stream.
    Fuzz::InputReader input(data, size);
    std::vector<std::uint8_t> stream;
    std::vector<std::uint32_t> expected;
    std::size_t seen = 0; // whole records in the stream so far
    while (input.RestSize() > 0) {
        const std::size_t n = std::min<std::size_t>(1 + input.Byte() % 32, input.RestSize());
        if (n == 0)
            break;
        SendAll(peer, input.Rest(), n);
        stream.insert(stream.end(), input.Rest(), input.Rest() + n);
        for (std::size_t i = 0; i < n; ++i)
            input.Byte();
        // Records completed by this piece. Where it ends inside a record,
        // wait for their points, so that the rest of the record arrives in
        // a receive of its own.
        for (std::size_t at = 8 * seen; at + 8 <= stream.size(); at += 8, ++seen)
            if (LittleEndian32(stream.data() + at) == 0)
                expected.push_back(LittleEndian32(stream.data() + at + 4));
        if (stream.size() % 8 != 0)
            FUZZ_CHECK(WaitUntil([&] { return queued() >= expected.size(); }));
    }
    FUZZ_CHECK(WaitUntil([&] { return queued() >= expected.size(); }));

    // The endpoint resets the connection (no TIME_WAIT left behind for the
    // next input's connect), then the transport closes.
    const linger reset{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(peer);
    rig.Tcp.Close();

    FUZZ_CHECK(queued() == expected.size());
    for (std::size_t i = 0; rig.PointQueue.Count() > 0; ++i) {
        TabletPoint point;
        rig.PointQueue.Get(point);
        FUZZ_CHECK(point.Word == expected[i]);
        FUZZ_CHECK(point.Time == 0 && point.Pressure == 0);
    }
    return 0;
}
