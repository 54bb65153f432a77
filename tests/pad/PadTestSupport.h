#pragma once

#include "pad/SerialLink.h"
#include "pad/TabletInterface.h"
#include "platform/Clock.h"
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

// A serial link with the modem lines a pseudo-terminal lacks. It records the
// calls made on it and can answer written bytes as a pad would, by putting
// bytes into its owner's input queue.
class FakeSerialLink : public SerialLink {
public:
    explicit FakeSerialLink(TabletInterface* owner) : Owner(owner) {}

    bool Open() override {
        Record("Open");
        IsOpen = OpenResult;
        return OpenResult;
    }
    bool Close() override {
        Record("Close");
        IsOpen = false;
        return true;
    }
    bool Write(const std::uint8_t* bytes, std::int32_t n) override {
        std::vector<std::uint8_t> data(bytes, bytes + n);
        Record("Write " + std::to_string(n));
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Written.insert(Written.end(), data.begin(), data.end());
        }
        if (Answer)
            Answer(data);
        return true;
    }
    void SetPortNumber(std::int32_t n) override {
        Port = n;
        Record("SetPortNumber " + std::to_string(n));
    }
    std::int32_t GetPortNumber() const override { return Port; }
    void SetBaudRate(std::int32_t speed) override {
        Record("SetBaudRate " + std::to_string(speed));
    }
    bool IsDsrOn() override {
        Record("IsDsrOn");
        return Dsr;
    }
    void SetPortPrefix(const std::string& prefix) override {
        if (!prefix.empty())
            Prefix = prefix;
        Record("SetPortPrefix " + prefix);
    }

    // Bytes the "pad" sends, as the transport's reader thread would.
    void Receive(const std::vector<std::uint8_t>& bytes) {
        Owner->InputBytes->PutBlock(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    }

    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(Mutex);
        return Log;
    }
    void ClearCalls() {
        std::lock_guard<std::mutex> lock(Mutex);
        Log.clear();
    }

    TabletInterface* Owner;
    bool OpenResult = true;
    bool Dsr = true;
    bool IsOpen = false;
    std::int32_t Port = 0;
    std::string Prefix = "COM";
    std::vector<std::uint8_t> Written;
    std::function<void(const std::vector<std::uint8_t>&)> Answer;

private:
    void Record(std::string call) {
        std::lock_guard<std::mutex> lock(Mutex);
        Log.push_back(std::move(call));
    }

    std::mutex Mutex;
    std::vector<std::string> Log;
};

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
