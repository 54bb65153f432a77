/*
 * Stands in for a pad without any hardware, so that a caller can feed a TabletInterface by hand
 * and look at what it asked of the transport. Attach hands over a factory whose links all share
 * one State with the DirectPad, guarded by one mutex. A link's Open stores the tablet's sinks
 * there, the Send methods push bytes or points into them, and Close takes them out again. Until a
 * link is open, and in the mode that does not fit, the Send methods return false and deliver
 * nothing.
 */
#include "sim/DirectPad.h"

#include "pad/ByteQueue.h"
#include "pad/PointBuffer.h"
#include "pad/TabletInterface.h"
#include "pad/TabletPoint.h"

#include <mutex>

namespace Orvane::Sim {

// Held by shared_ptr from the pad, its factories and each link, so it lives until the last of them
// is gone.
struct DirectPad::State {
    mutable std::mutex Mutex;
    bool ByteStream = false;
    bool OpenFails = false;
    PadError FailWith{PadErrorKind::NotFound, "not found: the direct pad was told to fail"};
    bool Present = true;
    std::function<void(const std::vector<std::uint8_t>&)> Answer;
    // The sinks of the open transport; Open is false while closed.
    bool Open = false;
    TransportSinks Sinks;
    TabletParameters Parameters;
    std::vector<std::string> Calls;
    std::vector<std::uint8_t> Written;
};

// One transport made by the factory; every one of them plays the same pad.
class DirectPad::Link : public Transport {
public:
    Link(std::shared_ptr<State> state, std::int32_t kind) : Shared(std::move(state)), Kind(kind) {}
    ~Link() override { Close(); }

    bool Open(const TabletParameters& parameters, const TransportSinks& sinks,
              PadError& why) override {
        State& s = *Shared;
        std::unique_lock<std::mutex> lock(s.Mutex);
        // Logged before the checks, so refused attempts show up in Calls too.
        s.Calls.push_back("Open " + std::to_string(Kind));
        s.Parameters = parameters;
        if (s.OpenFails || s.Open) {
            why =
                s.OpenFails ? s.FailWith : PadError{PadErrorKind::InUse, "in use: the direct pad"};
            return false;
        }
        // Kept per link: if SetByteStream changes the mode while open, Close still stops the
        // decoder that this Open started.
        Streams = s.ByteStream;
        if (Streams) {
            if (sinks.Decoder == nullptr || !sinks.Decoder->OpenProcessInputData()) {
                why = {PadErrorKind::Failed, "the direct pad's decoder did not start"};
                return false;
            }
        }
        s.Sinks = sinks;
        s.Open = true;
        Mine = true;
        return true;
    }
    void Close() override {
        State& s = *Shared;
        ByteStreamDecoder* decoder = nullptr;
        {
            std::lock_guard<std::mutex> lock(s.Mutex);
            // Only the link that opened the pad may close it. Without this, destroying a link
            // refused as in use would cut off the one that is open; it also makes a second Close
            // do nothing.
            if (!Mine)
                return;
            s.Calls.push_back("Close");
            // Fetched before the sinks are reset, then closed after the mutex is released.
            decoder = Streams ? s.Sinks.Decoder : nullptr;
            s.Sinks = TransportSinks{};
            s.Open = false;
            Mine = false;
        }
        // As a reader thread would have ended by now, nothing more is sent.
        if (decoder != nullptr)
            decoder->CloseProcessInputData();
    }
    void Write(const std::uint8_t* bytes, std::int32_t n) override {
        if (bytes == nullptr || n <= 0)
            return;
        std::function<void(const std::vector<std::uint8_t>&)> answer;
        const std::vector<std::uint8_t> data(bytes, bytes + n);
        {
            std::lock_guard<std::mutex> lock(Shared->Mutex);
            if (!Mine)
                return;
            Shared->Calls.push_back("Write " + std::to_string(n));
            Shared->Written.insert(Shared->Written.end(), data.begin(), data.end());
            // Copied so that it can be called unlocked: an answer normally replies through
            // SendBytes or SendPoint, which take this same non-recursive mutex and would deadlock.
            answer = Shared->Answer;
        }
        if (answer)
            answer(data);
    }
    bool IsPresent() override {
        std::lock_guard<std::mutex> lock(Shared->Mutex);
        Shared->Calls.push_back("IsPresent");
        return Shared->Present;
    }
    std::string Describe() const override {
        return "direct pad (kind " + std::to_string(Kind) + ")";
    }

private:
    std::shared_ptr<State> Shared;
    std::int32_t Kind;
    // True from a successful Open of this link until its Close.
    bool Mine = false;
    bool Streams = false;
};

DirectPad::DirectPad() : Shared(std::make_shared<State>()) {}

DirectPad::~DirectPad() = default;

bool DirectPad::Attach(TabletInterface& tablet) {
    return tablet.SetTransportFactory(Factory());
}

TransportFactory DirectPad::Factory() {
    // Captures the state rather than this, so the factory and its links stay usable after the
    // DirectPad is destroyed.
    return [state = Shared](std::int32_t kind) { return std::make_unique<Link>(state, kind); };
}

void DirectPad::SetByteStream(bool on) {
    std::lock_guard<std::mutex> lock(Shared->Mutex);
    Shared->ByteStream = on;
}

// Takes effect at the next Open; a link already open stays open.
void DirectPad::SetOpenFails(bool fails) {
    std::lock_guard<std::mutex> lock(Shared->Mutex);
    Shared->OpenFails = fails;
}

void DirectPad::SetPresent(bool present) {
    std::lock_guard<std::mutex> lock(Shared->Mutex);
    Shared->Present = present;
}

void DirectPad::SetAnswer(std::function<void(const std::vector<std::uint8_t>&)> answer) {
    std::lock_guard<std::mutex> lock(Shared->Mutex);
    Shared->Answer = std::move(answer);
}

bool DirectPad::IsOpen() const {
    std::lock_guard<std::mutex> lock(Shared->Mutex);
    return Shared->Open;
}

bool DirectPad::SendBytes(const std::vector<std::uint8_t>& bytes) {
    // Held through the delivery, so Close cannot take the sinks away halfway.
    std::lock_guard<std::mutex> lock(Shared->Mutex);
    if (!Shared->Open || Shared->Sinks.Decoder == nullptr || !Shared->ByteStream)
        return false;
    Shared->Sinks.Decoder->InputBytes().PutBlock(bytes.data(),
                                                 static_cast<std::int32_t>(bytes.size()));
    return true;
}

bool DirectPad::SendPoint(std::uint32_t word, std::uint32_t time, std::int32_t pressure) {
    std::lock_guard<std::mutex> lock(Shared->Mutex);
    if (!Shared->Open || Shared->Sinks.Points == nullptr || Shared->ByteStream)
        return false;
    // The word goes in as given, without Map; false here can also mean that Put refused it.
    return Shared->Sinks.Points->Put(word, time, pressure);
}

bool DirectPad::SendPadPoint(std::uint8_t status, std::int32_t x, std::int32_t y,
                             std::uint32_t time) {
    std::lock_guard<std::mutex> lock(Shared->Mutex);
    if (!Shared->Open || Shared->Sinks.Points == nullptr || !Shared->Sinks.Map ||
        Shared->ByteStream)
        return false;
    // Mapping comes before packing, since the packed word is what gets queued.
    Shared->Sinks.Map(x, y);
    return Shared->Sinks.Points->Put(PackTabletPoint(status, x, y), time, 0);
}

// Works in both modes. The sink runs with the mutex held, so it must not call back into this pad.
bool DirectPad::SendNonPoint(std::int32_t code, std::uint8_t d0, std::uint8_t d1, std::uint8_t d2) {
    std::lock_guard<std::mutex> lock(Shared->Mutex);
    if (!Shared->Open || !Shared->Sinks.NonPoint)
        return false;
    Shared->Sinks.NonPoint(code, d0, d1, d2);
    return true;
}

// Only reports the loss: the link stays open until its owner closes it, and IsPresent goes on
// answering what SetPresent last set.
bool DirectPad::Vanish(const std::string& reason) {
    std::lock_guard<std::mutex> lock(Shared->Mutex);
    if (!Shared->Open || !Shared->Sinks.Lost)
        return false;
    Shared->Sinks.Lost(reason);
    return true;
}

std::vector<std::string> DirectPad::Calls() const {
    std::lock_guard<std::mutex> lock(Shared->Mutex);
    return Shared->Calls;
}

// Leaves the bytes in Written, which keep adding up across opens.
void DirectPad::ClearCalls() {
    std::lock_guard<std::mutex> lock(Shared->Mutex);
    Shared->Calls.clear();
}

std::vector<std::uint8_t> DirectPad::Written() const {
    std::lock_guard<std::mutex> lock(Shared->Mutex);
    return Shared->Written;
}

// The parameters of the latest attempt, even a refused one; they remain after Close.
TabletParameters DirectPad::OpenedWith() const {
    std::lock_guard<std::mutex> lock(Shared->Mutex);
    return Shared->Parameters;
}

} // namespace Orvane::Sim
