#include "pad/TabletInterface.h"

#include "pad/ByteQueue.h"
#include "pad/InputProcessor.h"
#include "pad/OpenErrors.h"
#include "pad/PointBuffer.h"
#include "pad/Reconnector.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <algorithm>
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
      Factory(TransportsOver({})), Monitors(SystemDeviceMonitor),
      Again(std::make_unique<Reconnector>()) {
    LoadTabletParameters(Parameters, &Warnings);
    KeepPrefix(PortPrefix, Parameters.TabletPortPath);
    Decoder->SetMapping(PadMapping::Of(Parameters));
    // Made here, before any thread can signal it, and kept to the end: the
    // capture thread may run before the pad opens and after it closes.
    HostWake.Open();
}

TabletInterface::~TabletInterface() {
    CloseTablet();
    // The transport's threads, the decoder's and the reconnection thread
    // have ended with the close; the transport goes before the decoder and
    // queues it fed.
    Again.reset();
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
    const std::uint64_t open = OpenCount.load();
    sinks.Lost = [this, open](const std::string& reason) { NotePadLost(open, reason); };
    sinks.InputResyncs = &InputResyncs;
    return sinks;
}

bool TabletInterface::FailOpen(PadError why) {
    if (!why)
        why = {PadErrorKind::Failed, "the pad did not open"};
    {
        std::lock_guard<std::mutex> lock(ErrorLock);
        OpenError = why;
    }
    CaptureEvent event;
    event.Kind = CaptureEventKind::OpenFailed;
    event.Error = std::move(why);
    PostEvent(std::move(event));
    return false;
}

PadError TabletInterface::LastOpenError() const {
    std::lock_guard<std::mutex> lock(ErrorLock);
    return OpenError;
}

bool TabletInterface::OpenTablet(WhenAbsent absent) {
    // Opening twice would start a second reader on the same queues; no
    // caller does it, and the pad that is open stays as it is.
    if (TabletOpen.load())
        return true;
    // The reconnection thread has the transport while it waits for the pad.
    if (AwaitingPad.load(std::memory_order_acquire))
        return false;
    if (!HostWake.IsOpen())
        return FailOpen({PadErrorKind::Failed, "the system gave no descriptor to wake the host"});
    {
        std::lock_guard<std::mutex> lock(LostLock);
        Lost.store(false, std::memory_order_release);
        LostReason.clear();
        Announced = false;
    }
    BackCount.store(0);
    OpenTabletLog(Parameters.EnableLogging == 1);
    for (const std::string& warning : Warnings)
        LogFormat("Configuration warning: %.480s", warning.c_str());
    PointQueue->Reset();
    ReplyQueue->Reset();

    const std::int32_t kind = TransportKindOf(Parameters.TabletType);
    Link = Factory(kind);
    if (!Link) // kinds 1 and 4 have no transport
        return FailOpen(BadSetting("TabletType " + std::to_string(Parameters.TabletType & 0x0F) +
                                       " has no transport (0 or 3 serial, 2 USB pipe, 5 TCP, "
                                       "6 USB HID, 7 pen)",
                                   "TabletType"));
    TabletParameters opened = Parameters;
    std::memcpy(opened.TabletPortPath, PortPrefix, sizeof PortPrefix);
    OpenedWith = opened;
    {
        std::lock_guard<std::mutex> lock(LostLock);
        ReconnectOn = opened.TabletReconnect != 0;
        // The devices whose arrivals may be the pad coming back.
        FollowSubsystem = Link->DeviceSubsystem();
    }
    OpenCount.fetch_add(1);
    PadError why;
    if (!Link->Open(opened, Sinks(), why)) {
        const bool wait = absent == WhenAbsent::Wait && PadIsAbsent(why.Kind);
        // An awaited pad keeps the reconnection its open asked for.
        if (!wait)
            StopReconnecting();
        FailOpen(std::move(why));
        if (wait)
            StartAwaiting();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(ErrorLock);
        OpenError = PadError{};
    }
    {
        std::lock_guard<std::mutex> lock(LinkLock);
        LinkWasOpen = true;
    }
    TabletOpen.store(1);
    PostOpened();
    return true;
}

void TabletInterface::PostOpened() {
    CaptureEvent event;
    event.Kind = CaptureEventKind::Opened;
    event.Transport = TransportKindName(TransportKindOf(OpenedWith.TabletType));
    // The description is the kind and then the device: "serial /dev/ttyUSB0".
    const std::string described = Link->Describe();
    const std::string prefix = event.Transport + " ";
    event.Device = described.compare(0, prefix.size(), prefix) == 0
                       ? described.substr(prefix.size())
                       : described;
    PostEvent(std::move(event));
}

bool TabletInterface::StartReconnector() {
    if (Again->Running())
        return true;
    return Again->Start([this](const WakeEvent& abandon) { return Attempt(abandon); }, Monitors,
                        FollowSubsystem);
}

void TabletInterface::StartAwaiting() {
    {
        // The transport is closed, and from here the reconnection thread's.
        std::lock_guard<std::mutex> lock(LinkLock);
        DescriptionWhileHeld = Link->Describe();
        LinkHeld = true;
        LinkWasOpen = false;
    }
    AwaitingPad.store(true, std::memory_order_release);
    if (!StartReconnector()) {
        LogMessage("TabletInterface: no thread to wait for the pad; it is not awaited");
        AwaitingPad.store(false, std::memory_order_release);
        std::lock_guard<std::mutex> lock(LinkLock);
        LinkHeld = false;
        return;
    }
    LogFormat("TabletInterface: waiting for the pad (%.400s)", DescriptionWhileHeld.c_str());
    Again->Begin();
}

bool TabletInterface::Attempt(const WakeEvent& abandon) {
    return AwaitingPad.load(std::memory_order_acquire) ? TryFirstOpen(abandon)
                                                       : TryReopen(abandon);
}

bool TabletInterface::TryFirstOpen(const WakeEvent& abandon) {
    OpenCount.fetch_add(1);
    TransportSinks sinks = Sinks();
    sinks.Abandon = &abandon;
    PadError why;
    if (!Link->Open(OpenedWith, sinks, why)) {
        if (!why)
            why = {PadErrorKind::Failed, "the pad did not open"};
        bool changed;
        {
            std::lock_guard<std::mutex> lock(ErrorLock);
            changed = why.Kind != OpenError.Kind || why.Text != OpenError.Text;
            if (changed)
                OpenError = why;
        }
        // A reason the host has not heard yet (the pad appeared, and this
        // user may not open it) is news; the same one again is not.
        if (changed) {
            LogFormat("TabletInterface: the awaited pad does not open: %.400s", why.Text.c_str());
            CaptureEvent event;
            event.Kind = CaptureEventKind::OpenFailed;
            event.Error = std::move(why);
            PostEvent(std::move(event));
        }
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(ErrorLock);
        OpenError = PadError{};
    }
    {
        std::lock_guard<std::mutex> lock(LinkLock);
        LinkWasOpen = true;
        LinkHeld = false;
    }
    TabletOpen.store(1);
    LogFormat("TabletInterface: the awaited pad opened (%.400s)", Link->Describe().c_str());
    {
        std::lock_guard<std::mutex> lock(LostLock);
        AwaitingPad.store(false, std::memory_order_release);
        PostOpened();
        if (LostBeforeOpened) {
            PostEvent(std::move(*LostBeforeOpened));
            LostBeforeOpened.reset();
        }
    }
    // The mode the host set while the pad was away goes to it now.
    if (ReopenHook && !Lost.load(std::memory_order_acquire))
        ReopenHook();
    return true;
}

void TabletInterface::StopReconnecting() {
    {
        std::lock_guard<std::mutex> lock(LostLock);
        ReconnectOn = false;
    }
    Again->Stop();
}

bool TabletInterface::CloseTablet() {
    if (AwaitingPad.load(std::memory_order_acquire)) {
        // Ends the waiting, and a try in progress; one that opened the pad
        // just before leaves an open pad, closed below as any other.
        StopReconnecting();
        if (!TabletOpen.load()) {
            {
                std::lock_guard<std::mutex> lock(LostLock);
                AwaitingPad.store(false, std::memory_order_release);
            }
            {
                std::lock_guard<std::mutex> lock(LinkLock);
                LinkHeld = false;
            }
            LogMessage("TabletInterface: no longer waiting for the pad");
            CloseTabletLog();
            return false;
        }
    }
    if (!TabletOpen.load())
        return false;
    // The reconnection thread first (it may hold the transport), then the
    // transport while the pad still counts as open: its reader first, then
    // the decoder that reads what it delivered.
    StopReconnecting();
    Link->Close();
    {
        std::lock_guard<std::mutex> lock(LinkLock);
        LinkHeld = false;
        LinkWasOpen = false;
    }
    TabletOpen.store(0);
    CloseTabletLog();
    CaptureEvent event;
    event.Kind = CaptureEventKind::Closed;
    PostEvent(std::move(event));
    return true;
}

bool TabletInterface::TryReopen(const WakeEvent& abandon) {
    bool wasOpen;
    {
        std::lock_guard<std::mutex> lock(LinkLock);
        if (!LinkHeld) {
            DescriptionWhileHeld = Link->Describe();
            LinkHeld = true;
        }
        wasOpen = LinkWasOpen;
        LinkWasOpen = false;
    }
    if (wasOpen) {
        // Its reader and decoder end here, after delivering what the pad
        // sent; the mark goes behind their last point, and this thread is
        // the point queue's one producer until the reopen.
        Link->Close();
        PointQueue->Put(PadLostWord, TickCount(), PadLostPressure);
    }
    OpenCount.fetch_add(1);
    TransportSinks sinks = Sinks();
    sinks.Abandon = &abandon;
    PadError why;
    if (!Link->Reopen(OpenedWith, sinks, why))
        return false;
    {
        std::lock_guard<std::mutex> lock(LinkLock);
        LinkWasOpen = true;
    }
    {
        std::lock_guard<std::mutex> lock(LostLock);
        // Gone again before it was taken back: the next try closes it.
        if (LostOpen == OpenCount.load())
            return false;
        Lost.store(false, std::memory_order_release);
        LostReason.clear();
    }
    {
        std::lock_guard<std::mutex> lock(LinkLock);
        LinkHeld = false;
    }
    LogFormat("TabletInterface: the pad is back (%.400s)", DescriptionWhileHeld.c_str());
    if (ReopenHook)
        ReopenHook();
    std::lock_guard<std::mutex> lock(LostLock);
    // Lost again during the hook: no Back, the next round takes it up.
    if (!Lost.load(std::memory_order_relaxed)) {
        Announced = false;
        BackCount.fetch_add(1);
        CaptureEvent back;
        back.Kind = CaptureEventKind::Back;
        PostEvent(std::move(back));
    }
    return true;
}

bool TabletInterface::IsReconnecting() const {
    return Again->Active() && !AwaitingPad.load(std::memory_order_acquire);
}

std::uint64_t TabletInterface::ReconnectAttempts() const {
    return Again->Attempts();
}

std::uint64_t TabletInterface::ReconnectsHastened() const {
    return Again->Hastened();
}

void TabletInterface::SetReopenHook(std::function<void()> hook) {
    ReopenHook = std::move(hook);
}

bool TabletInterface::CheckTabletConnected() {
    Assumed = false;
    if (!TabletOpen.load() && !OpenTablet())
        return false;
    bool result = false;
    {
        // A pad being reconnected is not there.
        std::lock_guard<std::mutex> lock(LinkLock);
        result = !LinkHeld && Link->IsPresent();
        Assumed = !LinkHeld && Link->PresenceAssumed();
    }
    LogFormat("CheckTabletConnected returning %d%s", result ? 1 : 0,
              Assumed ? " (assumed: the transport cannot ask the pad)" : "");
    CloseTablet();
    return result;
}

std::string TabletInterface::TransportDescription() const {
    std::lock_guard<std::mutex> lock(LinkLock);
    if (LinkHeld)
        return DescriptionWhileHeld;
    return Link ? Link->Describe() : std::string();
}

bool TabletInterface::SetDeviceMonitorFactory(
    std::function<std::unique_ptr<DeviceMonitor>()> factory) {
    if (TabletOpen.load() || AwaitingPad.load())
        return false;
    Monitors = factory ? std::move(factory) : std::function(SystemDeviceMonitor);
    return true;
}

bool TabletInterface::SetTransportFactory(TransportFactory factory) {
    if (TabletOpen.load() || AwaitingPad.load())
        return false;
    Factory = factory ? std::move(factory) : TransportsOver({});
    return true;
}

void TabletInterface::NotePadLost(std::uint64_t open, const std::string& reason) {
    {
        std::lock_guard<std::mutex> lock(LostLock);
        // Once per open of the transport, and only for the open that is current.
        if (open != OpenCount.load() || LostOpen == open)
            return;
        LostOpen = open;
        // The thread starts with the first loss of an open (an open pad that
        // is never lost costs none) and lasts until the close. Begun before
        // the mark is set, so whoever sees the mark sees the reconnection.
        if (ReconnectOn && !StartReconnector()) {
            LogMessage("TabletInterface: no reconnection thread; the lost pad stays lost");
            ReconnectOn = false;
        }
        if (ReconnectOn)
            Again->Begin();
        if (!Lost.load(std::memory_order_relaxed)) {
            LostReason = reason;
            Lost.store(true, std::memory_order_release);
        }
        // Posted under the lock, so Lost and Back reach the sink in order.
        if (!Announced) {
            Announced = true;
            CaptureEvent lost;
            lost.Kind = CaptureEventKind::Lost;
            lost.Error = PadError{PadErrorKind::Failed, reason};
            // The awaited pad went before its Opened was posted: Lost follows it.
            if (AwaitingPad.load(std::memory_order_acquire))
                LostBeforeOpened = std::move(lost);
            else
                PostEvent(std::move(lost));
        }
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
    std::lock_guard<std::mutex> lock(LinkLock);
    // While the reconnection thread has the transport the pad is gone, and
    // its bytes go nowhere.
    if (!LinkHeld)
        Link->Write(bytes, n);
    return true;
}

namespace {

// The longest single wait of the two timed reads: their time-outs count on
// TickCount, which tests may step, so each wait on the queue's wake is cut
// into slices of at most this much real time.
constexpr std::uint32_t WaitSliceMs = 10;

} // namespace

bool TabletInterface::ReadTabletPoint(TabletPoint& point, std::uint32_t timeout) {
    const std::uint32_t start = TickCount();
    for (;;) {
        if (PointQueue->Count() > 0) {
            PointQueue->Get(point);
            return true;
        }
        const std::uint32_t waited = TickCount() - start;
        if (waited > timeout)
            return false;
        PointQueue->WaitFor(1, static_cast<int>(std::min(WaitSliceMs, timeout - waited + 1)));
    }
}

bool TabletInterface::WaitForTabletPoint(const std::atomic<std::uint8_t>& stop) {
    while (PointQueue->Count() == 0 && stop.load(std::memory_order_acquire) == 0)
        PointQueue->WaitFor(1, -1, &stop);
    return PointQueue->Count() > 0;
}

bool TabletInterface::TakeTabletPoint(TabletPoint& point) {
    if (PointQueue->Count() == 0)
        return false;
    PointQueue->Get(point);
    return true;
}

void TabletInterface::WakePointReader() {
    PointQueue->Wake();
}

bool TabletInterface::WaitForTabletReply(std::uint32_t timeout, std::int32_t count) {
    const std::uint32_t start = TickCount();
    for (bool waited = false; ReplyQueue->Count() < count; waited = true) {
        const std::uint32_t spent = TickCount() - start;
        // At least one wait, as the reply may be on its way.
        if (spent >= timeout && waited)
            return false;
        const std::uint32_t left = spent >= timeout ? 1 : timeout - spent;
        ReplyQueue->WaitFor(count, static_cast<int>(std::min(WaitSliceMs, left)));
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
