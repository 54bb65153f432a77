#pragma once

// The bridge's pad worker: one thread that makes every call of the controls
// and simulators, so that the server's event loop never waits for a pad.
// Each connection has a session on it: the control it opened the pad with,
// or the one a `set` loaded a signature into. One session at a time holds
// the pad.

#include "BridgeProtocol.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace Orvane {
class ScrivelControl;
class ScrivelSimulator;
} // namespace Orvane

namespace Orvane::Bridge {

class PadWorker {
public:
    // Called on the worker thread, or on a thread of the control (events):
    // both must hand their text on to the server's loop without blocking.
    using Reply = std::function<void(std::string text)>;
    using EventSink = std::function<void(std::uint64_t connection, const CaptureEvent& event)>;
    using Logger = std::function<void(const std::string& line)>;

    PadWorker(EventSink events, Logger log);
    // Closes every pad and ends the thread.
    ~PadWorker();
    PadWorker(const PadWorker&) = delete;
    PadWorker& operator=(const PadWorker&) = delete;

    // Queues one request of a connection; `done` gets its one reply. Any
    // thread; never blocks on the pad.
    void Submit(std::uint64_t connection, Request request, Reply done);
    // The connection ended: its pad is closed and its signature dropped,
    // after whatever it queued before. Any thread.
    void Release(std::uint64_t connection);

private:
    struct Session;
    void Run();
    void Post(std::function<void()> job);
    std::string Handle(std::uint64_t connection, const Request& request);
    std::string Open(std::uint64_t connection, const Request& request);
    std::string Get(Session& session, const Request& request);
    std::string Set(std::uint64_t connection, Session& session, const Request& request);
    std::string Lcd(Session& session, const Request& request);
    static nlohmann::json OpenResult(Session& session);
    void ClosePad(std::uint64_t connection, Session& session);
    std::string WriteImage(ScrivelControl& control, const Request& request);

    EventSink Events;
    Logger Log;
    std::map<std::uint64_t, Session> Sessions; // worker thread only
    std::optional<std::uint64_t> Holder;       // worker thread only
    std::string ScratchFolder;                 // worker thread only

    std::mutex Lock;
    std::condition_variable Wake;
    std::deque<std::function<void()>> Jobs;
    bool Stopping = false;
    std::thread Thread;
};

} // namespace Orvane::Bridge
