#pragma once

#include "pad/ByteQueue.h"
#include "pad/SerialTablet.h"
#include "pad/TabletInterface.h"
#include "platform/Clock.h"
#include "sim/DirectPad.h"
#include "support/TestData.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace Orvane::PadTest {

// Runs a test inside a fresh scratch folder as the working directory, so
// "Tavrin.log" lands there, and goes back to where it was afterwards (the
// tests of one program share one process and its working directory).
class ScratchCwd {
public:
    ScratchCwd() : Previous(std::filesystem::current_path()) {
        std::filesystem::current_path(Dir.path());
    }
    ~ScratchCwd() { std::filesystem::current_path(Previous); }
    std::filesystem::path LogPath() const { return Dir / "Tavrin.log"; }
    const TestSupport::ScratchDir& Folder() const { return Dir; }

private:
    TestSupport::ScratchDir Dir;
    std::filesystem::path Previous;
};

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The message part of every log line ("000000001234: text" gives "text").
inline std::vector<std::string> LogMessages(const std::filesystem::path& path) {
    std::vector<std::string> messages;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);)
        messages.push_back(line.size() > 14 ? line.substr(14) : line);
    return messages;
}

// Polls until the condition holds or two seconds pass; the tests wait on
// threads they do not control, so a bounded poll is the honest wait.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// A serial port whose DSR line says what the test wants: the line itself is
// real (a pseudo-terminal), its modem status, which a pseudo-terminal lacks,
// is not.
class DsrPort : public SerialPort {
public:
    explicit DsrPort(std::shared_ptr<std::atomic<bool>> dsr) : Dsr(std::move(dsr)) {}
    bool IsDsrOn() override { return IsOpen() && Dsr->load(); }
    bool HasModemLines() override { return IsOpen(); }

private:
    std::shared_ptr<std::atomic<bool>> Dsr;
};

// The system's transports, with serial ones on a DsrPort whose line follows
// `dsr`.
inline TransportFactory SerialWithDsr(std::shared_ptr<std::atomic<bool>> dsr) {
    return [dsr](std::int32_t kind) -> std::unique_ptr<Transport> {
        if (kind == TransportSerial || kind == TransportSerialAlt)
            return std::make_unique<SerialTablet>(std::make_unique<DsrPort>(dsr));
        return MakeTransport(kind);
    };
}

// Threads of this process. The first thread a process creates can start a
// sanitizer's own background thread too, so one is created and joined first.
inline std::size_t ThreadCount() {
    static const bool warmed = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)warmed;
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// Where a byte-stream transport's bytes go in the transports' own tests.
using RawBytes = Sim::RawByteStream;

// Replaces the process clock for one test with a value the test controls.
class ManualClock {
public:
    ManualClock(std::uint32_t start = 1000, std::uint32_t stepPerRead = 0) {
        Now.store(start);
        Step.store(stepPerRead);
        SetTickSource(&Read);
    }
    ~ManualClock() { SetTickSource(nullptr); }
    static void Set(std::uint32_t value) { Now.store(value); }
    static void Advance(std::uint32_t ms) { Now.fetch_add(ms); }

private:
    static std::uint32_t Read() { return Now.fetch_add(Step.load()); }
    static inline std::atomic<std::uint32_t> Now{0};
    static inline std::atomic<std::uint32_t> Step{0};
};

} // namespace Orvane::PadTest
