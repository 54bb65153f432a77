#pragma once

// Plumbing shared by the LCD, control and widget tests: a scratch working
// folder for "Tavrin.log", a simulated serial pad on a pseudo-terminal that a
// TabletInterface is pointed at, and a fast clock for the long reply waits.

#include "pad/TabletInterface.h"
#include "platform/Clock.h"
#include "sim/PtyPad.h"
#include "support/TestData.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace Orvane::LcdTest {

// Makes a fresh scratch folder the working directory for one test, so the
// log lands there, and returns to the previous one afterwards.
class ScratchCwd {
public:
    ScratchCwd() : Previous(std::filesystem::current_path()) {
        std::filesystem::current_path(Dir.path());
    }
    ~ScratchCwd() { std::filesystem::current_path(Previous); }
    std::filesystem::path LogPath() const { return Dir / "Tavrin.log"; }
    std::filesystem::path File(const std::string& name) const { return Dir / name; }

private:
    TestSupport::ScratchDir Dir;
    std::filesystem::path Previous;
};

// The message of every log line ("000000001234: text" gives "text").
inline std::vector<std::string> LogMessages(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> messages;
    for (std::string line; std::getline(in, line);)
        messages.push_back(line.size() > 14 ? line.substr(14) : line);
    return messages;
}

// Polls a condition about threads the test does not control.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

inline std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    char b[4];
    for (std::uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X ", v);
        out += b;
    }
    if (!out.empty())
        out.pop_back();
    return out;
}

// The library's millisecond clock running `Factor` times faster than real
// time, so a documented 2000 ms wait takes 2000 / Factor real ms while the
// waits still read as 2000 on the clock the code uses. Sleeps stay real.
class FastClock {
public:
    explicit FastClock(std::uint32_t factor) {
        Factor.store(factor);
        Start.store(std::chrono::steady_clock::now().time_since_epoch().count());
        SetTickSource(&Read);
    }
    ~FastClock() { SetTickSource(nullptr); }
    FastClock(const FastClock&) = delete;
    FastClock& operator=(const FastClock&) = delete;

    static std::uint32_t Read() {
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::duration(now - Start.load()));
        return static_cast<std::uint32_t>(100000 + elapsed.count() * Factor.load());
    }

private:
    static inline std::atomic<std::uint32_t> Factor{1};
    static inline std::atomic<std::chrono::steady_clock::rep> Start{0};
};

// Points the tablet interface at the simulated pad's line, with logging on
// and the LCD geometry of a 240 x 64 pad.
inline void UseSimulatedPad(TabletInterface& tablet, const Sim::PtyPad& pad,
                            const std::function<void(TabletParameters&)>& adjust = {}) {
    TabletParameters p;
    tablet.GetTabletParameters(p);
    std::snprintf(p.TabletPortPath, sizeof p.TabletPortPath, "%s", pad.SlavePath().c_str());
    p.TabletType = 0;
    p.TabletComTest = 0;
    p.EnableLogging = 1;
    p.LCDXSize = 240;
    p.LCDYSize = 64;
    if (adjust)
        adjust(p);
    tablet.SetTabletParameters(p);
}

// Threads of this process right now.
inline std::size_t ThreadCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

} // namespace Orvane::LcdTest
