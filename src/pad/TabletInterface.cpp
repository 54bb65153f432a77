#include "pad/TabletInterface.h"

#include "pad/ByteQueue.h"
#include "pad/InputProcessor.h"
#include "pad/PointBuffer.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <cstring>

namespace Orvane {

namespace {

void KeepPrefix(char (&kept)[TabletParameters::TextSize], const char* path) {
    if (path[0] != '\0')
        std::memcpy(kept, path, TabletParameters::TextSize);
}

} // namespace

TabletInterface::TabletInterface()
    : InputBytes(std::make_unique<ByteQueue>()), PointQueue(std::make_unique<PointBuffer>()),
      ReplyQueue(std::make_unique<PointBuffer>()),
      Decoder(std::make_unique<InputProcessor>(*InputBytes, *PointQueue, *ReplyQueue)),
      Factory(TransportsOver({})) {
    LoadTabletParameters(Parameters);
    KeepPrefix(PortPrefix, Parameters.TabletPortPath);
    Decoder->SetMapping(PadMapping::Of(Parameters));
    // Made here, before any thread can signal it, and kept to the end: the
    // capture thread may run before the pad opens and after it closes.
    HostWake.Open();
}

TabletInterface::~TabletInterface() {
    CloseTablet();
    // The transport's threads and the decoder's have ended with the close;
    // the transport goes before the decoder and queues it fed.
    Link.reset();
    Decoder.reset();
}

TransportSinks TabletInterface::Sinks() {
    TransportSinks sinks;
    sinks.Decoder = Decoder.get();
    sinks.Points = PointQueue.get();
    InputProcessor* decoder = Decoder.get();
    sinks.Map = [decoder](std::int32_t& x, std::int32_t& y) { decoder->MapTabletPoint(x, y); };
    sinks.NonPoint = [decoder](std::int32_t code, std::uint8_t d0, std::uint8_t d1,
                               std::uint8_t d2) { decoder->HandleNonPointData(code, d0, d1, d2); };
    sinks.Lost = [this](const std::string& reason) { NotePadLost(reason); };
    sinks.InputResyncs = &InputResyncs;
    return sinks;
}

bool TabletInterface::OpenTablet() {
    // Opening twice would start a second reader on the same queues; no
    // caller does it, and the pad that is open stays as it is.
    if (TabletOpen.load())
        return true;
    if (!HostWake.IsOpen())
        return false;
    {
        std::lock_guard<std::mutex> lock(LostLock);
        Lost.store(false, std::memory_order_release);
        LostReason.clear();
    }
    OpenTabletLog(Parameters.EnableLogging == 1);
    PointQueue->Reset();
    ReplyQueue->Reset();

    Link = Factory(TransportKindOf(Parameters.TabletType));
    if (!Link) // kinds 1 and 4 have no transport
        return false;
    TabletParameters opened = Parameters;
    std::memcpy(opened.TabletPortPath, PortPrefix, sizeof PortPrefix);
    if (!Link->Open(opened, Sinks()))
        return false;
    TabletOpen.store(1);
    return true;
}

bool TabletInterface::CloseTablet() {
    if (!TabletOpen.load())
        return false;
    // The transport stops while the pad still counts as open: its reader
    // first, then the decoder that reads what it delivered.
    Link->Close();
    TabletOpen.store(0);
    CloseTabletLog();
    return true;
}

bool TabletInterface::CheckTabletConnected() {
    if (!TabletOpen.load() && !OpenTablet())
        return false;
    const bool result = Link->IsPresent();
    LogFormat("CheckTabletConnected returning %d", result ? 1 : 0);
    CloseTablet();
    return result;
}

std::string TabletInterface::TransportDescription() const {
    return Link ? Link->Describe() : std::string();
}

bool TabletInterface::SetTransportFactory(TransportFactory factory) {
    if (TabletOpen.load())
        return false;
    Factory = factory ? std::move(factory) : TransportsOver({});
    return true;
}

void TabletInterface::NotePadLost(const std::string& reason) {
    {
        std::lock_guard<std::mutex> lock(LostLock);
        if (Lost.load(std::memory_order_relaxed))
            return;
        LostReason = reason;
        Lost.store(true, std::memory_order_release);
    }
    HostWake.Signal();
}

std::string TabletInterface::PadLostReason() const {
    std::lock_guard<std::mutex> lock(LostLock);
    return LostReason;
}

void TabletInterface::GetTabletParameters(TabletParameters& out) const {
    std::lock_guard<std::mutex> lock(ParametersLock);
    out = Parameters;
}

void TabletInterface::SetTabletParameters(const TabletParameters& in) {
    {
        std::lock_guard<std::mutex> lock(ParametersLock);
        Parameters = in;
        // The prefix is a C string; a block from elsewhere may lack its NUL.
        Parameters.TabletPortPath[TabletParameters::TextSize - 1] = '\0';
        Parameters.UsbPipeDevices[TabletParameters::TextSize - 1] = '\0';
    }
    KeepPrefix(PortPrefix, Parameters.TabletPortPath);
    Decoder->SetMapping(PadMapping::Of(Parameters));
}

bool TabletInterface::SendTabletData(const std::uint8_t* bytes, std::int32_t n) {
    if (bytes == nullptr || n <= 0 || !TabletOpen.load())
        return true;
    Link->Write(bytes, n);
    return true;
}

bool TabletInterface::ReadTabletPoint(TabletPoint& point, std::uint32_t timeout) {
    if (PointQueue->Count() > 0) {
        PointQueue->Get(point);
        return true;
    }
    const std::uint32_t start = TickCount();
    for (;;) {
        SigSleep(10);
        if (PointQueue->Count() > 0) {
            PointQueue->Get(point);
            return true;
        }
        if (TickCount() - start > timeout)
            return false;
    }
}

bool TabletInterface::WaitForTabletReply(std::uint32_t timeout, std::int32_t count) {
    const std::uint32_t start = TickCount();
    while (ReplyQueue->Count() < count) {
        SigSleep(10);
        if (TickCount() - start >= timeout)
            return false;
    }
    return true;
}

void TabletInterface::ResyncDecoder() {
    Decoder->ResyncProcessInputData();
}

void TabletInterface::ResetReplies() {
    ReplyQueue->Reset();
}

std::uint8_t TabletInterface::TakeReply() {
    return ReplyByteOf(ReplyQueue->Get());
}

std::int32_t TabletInterface::QueuedBytes() const {
    return InputBytes->Count();
}

std::int32_t TabletInterface::QueuedPoints() const {
    return PointQueue->Count();
}

std::int32_t TabletInterface::QueuedReplies() const {
    return ReplyQueue->Count();
}

void TabletInterface::WithholdPenLines(bool withheld) {
    Decoder->WithholdPenLines(withheld);
}

bool TabletInterface::PenLinesWithheld() const {
    return Decoder->PenLinesWithheld();
}

void TabletInterface::ReadCaptureStats(CaptureStats& stats) const {
    stats.PointsReceived = PointQueue->PutCount();
    stats.PointsDropped = PointQueue->DroppedCount();
    stats.PointsDiscarded = PointQueue->DiscardedCount();
    stats.PointsTaken = PointQueue->TakenCount();
    stats.PointsQueued = PointQueue->Count();
    stats.BytesDropped = InputBytes->DroppedCount();
    stats.BadPackets = Decoder->BadPacketCount();
    stats.InputResyncs = InputResyncs.load(std::memory_order_relaxed);
}

void TabletInterface::SetEventSink(std::function<void(CaptureEvent&&)> sink)
{
    EventSink = std::move(sink);
}

void TabletInterface::PostEvent(CaptureEvent&& event)
{
    if (EventSink)
        EventSink(std::move(event));
}

} // namespace Orvane
