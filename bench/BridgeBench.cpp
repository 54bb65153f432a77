// The browser bridge as a page meets it: `scrivel serve` runs as its own
// process and a WebSocket client (Boost.Beast, as the bridge) talks to it.
//
// PadToClient: the simulated serial pad writes the built-in signature at a
// real pad's pace; for every point of the points events, the time from the
// moment the pad's point was queued (the point's time: the monotonic
// millisecond clock, which this process shares) to the client receiving it.
// Reported as p50, p99 and max in ms (target: p99 at most 20 ms).
//
// Idle: the bridge's CPU time (all its threads, from /proc) over 10 s with a
// connection open and no pen, first without a pad, then with the simulated
// pad open and its signature played out (the simulator's thread is inside the
// bridge and counted too). Reported as percent of one core (target: under
// 0.1 %). The threads that ended before the measurement are not counted;
// the bridge's threads live as long as it does.
#include <algorithm>
#include <benchmark/benchmark.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using nlohmann::json;

std::uint32_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                                      static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u);
}

// The bridge as a child process on a free port.
class BridgeProcess {
public:
    BridgeProcess() {
        char log[] = "/tmp/scrivel-bench-serve-XXXXXX";
        const int fd = ::mkstemp(log);
        LogPath = log;
        Pid = ::fork();
        if (Pid == 0) {
            ::dup2(fd, 2);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::setenv("SCRIVEL_INI", "/nonexistent/Scrivel.ini", 1);
            ::execl(SCRIVEL_TOOL, SCRIVEL_TOOL, "serve", "--port", "0", nullptr);
            ::_exit(127);
        }
        ::close(fd);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        const std::regex listening(R"(listening on http://127\.0\.0\.1:(\d+)/)");
        while (std::chrono::steady_clock::now() < end && Port == 0) {
            std::ifstream in(LogPath);
            std::stringstream text;
            text << in.rdbuf();
            std::smatch m;
            const std::string s = text.str();
            if (std::regex_search(s, m, listening))
                Port = static_cast<unsigned short>(std::stoi(m[1]));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~BridgeProcess() {
        if (Pid > 0) {
            ::kill(Pid, SIGTERM);
            ::waitpid(Pid, nullptr, 0);
        }
        ::unlink(LogPath.c_str());
    }
    // Time on a CPU of every thread, in seconds (the scheduler's nanosecond
    // count: the clock ticks of /proc/PID/stat are too coarse for 0.1 %).
    double CpuSeconds() const {
        double total = 0;
        const std::string tasks = "/proc/" + std::to_string(Pid) + "/task";
        for (const auto& task : std::filesystem::directory_iterator(tasks)) {
            std::ifstream in(task.path() / "schedstat");
            unsigned long long ns = 0;
            if (in >> ns)
                total += static_cast<double>(ns) / 1e9;
        }
        return total;
    }

    pid_t Pid = -1;
    unsigned short Port = 0;
    std::string LogPath;
};

class Client {
public:
    explicit Client(unsigned short port) : Ws(Io) {
        tcp::resolver resolver(Io);
        net::connect(Ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
        const std::string origin = "http://127.0.0.1:" + std::to_string(port);
        Ws.set_option(websocket::stream_base::decorator(
            [origin](websocket::request_type& r) { r.set(beast::http::field::origin, origin); }));
        Ws.handshake("127.0.0.1:" + std::to_string(port), "/v1");
    }
    json Receive() {
        beast::flat_buffer buffer;
        Ws.read(buffer);
        return json::parse(beast::buffers_to_string(buffer.data()));
    }
    // The reply to one request; events before it go to `events`.
    json Request(json request, std::vector<json>* events = nullptr) {
        request["id"] = ++Next;
        Ws.text(true);
        Ws.write(net::buffer(request.dump()));
        for (;;) {
            json m = Receive();
            if (m.contains("event")) {
                if (events)
                    events->push_back(std::move(m));
            } else if (m["id"] == Next) {
                return m;
            }
        }
    }
    // Whether a message is waiting, within `ms`.
    bool Readable(int ms) {
        Ws.next_layer().non_blocking(false);
        fd_set set;
        FD_ZERO(&set);
        FD_SET(Ws.next_layer().native_handle(), &set);
        timeval tv{ms / 1000, (ms % 1000) * 1000};
        return ::select(Ws.next_layer().native_handle() + 1, &set, nullptr, nullptr, &tv) > 0;
    }

    net::io_context Io;
    websocket::stream<tcp::socket> Ws;
    int Next = 0;
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void PadToClient(benchmark::State& state) {
    for (auto _ : state) {
        BridgeProcess bridge;
        if (bridge.Port == 0) {
            state.SkipWithError("the bridge did not start");
            return;
        }
        Client client(bridge.Port);
        client.Request({{"op", "hello"}, {"protocol", 1}});
        std::vector<json> events;
        client.Request({{"op", "open"}, {"simulate", "serial"}}, &events);
        std::vector<double> latency;
        int strokesEnded = 0;
        auto take = [&](const json& m) {
            if (m["event"] == "points")
                for (const auto& p : m["points"])
                    latency.push_back(static_cast<double>(
                        static_cast<std::uint32_t>(NowMs() - p[2].get<std::uint32_t>())));
            if (m["event"] == "strokeEnded")
                ++strokesEnded;
        };
        for (const json& m : events)
            take(m);
        // The built-in signature has four strokes; a quiet 5 s ends the wait
        // when the bridge sends no events at all.
        while (strokesEnded < 4 && client.Readable(5000))
            take(client.Receive());
        state.counters["points"] = static_cast<double>(latency.size());
        state.counters["p50_ms"] = Percentile(latency, 0.50);
        state.counters["p99_ms"] = Percentile(latency, 0.99);
        state.counters["max_ms"] = Percentile(latency, 1.0);
        if (latency.empty())
            state.SkipWithError("no points events came (the bridge forwards none)");
    }
}
BENCHMARK(PadToClient)->Iterations(1)->Unit(benchmark::kSecond);

void Idle(benchmark::State& state) {
    const bool withPad = state.range(0) != 0;
    for (auto _ : state) {
        BridgeProcess bridge;
        if (bridge.Port == 0) {
            state.SkipWithError("the bridge did not start");
            return;
        }
        Client client(bridge.Port);
        client.Request({{"op", "hello"}, {"protocol", 1}});
        if (withPad) {
            client.Request({{"op", "open"}, {"simulate", "serial"}});
            // The signature plays out (about 10 s at a signer's pace) first.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(25);
            while (std::chrono::steady_clock::now() < end && client.Readable(2000))
                client.Receive();
        }
        const double before = bridge.CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        // Messages (none are expected) are read as they come.
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
            if (client.Readable(500))
                client.Receive();
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double used = bridge.CpuSeconds() - before;
        state.counters["cpu_percent"] = 100.0 * used / wall;
        state.counters["cpu_us"] = used * 1e6;
    }
}
BENCHMARK(Idle)->Arg(0)->Arg(1)->ArgName("pad_open")->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
