#include "pad/TabletInterface.h"

#include "pad/SerialTablet.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <algorithm>

namespace Orvane {

namespace {

constexpr std::int32_t KindSerial = 0;
constexpr std::int32_t KindNone1 = 1;
constexpr std::int32_t KindUsbPipe = 2;
constexpr std::int32_t KindSerialAlt = 3;
constexpr std::int32_t KindNone4 = 4;
constexpr std::int32_t KindTcp = 5;
constexpr std::int32_t KindHid = 6;

} // namespace

TabletInterface::TabletInterface()
    : SerialLink(std::make_unique<SerialTablet>(this)), HidLink(std::make_unique<HidTablet>(this)),
      UsbLink(std::make_unique<UsbTablet>(this)), TcpLink(std::make_unique<TcpTablet>(this)),
      Processor(std::make_unique<InputProcessor>(this)) {
    InputBytes = std::make_unique<ByteQueue>();
    PointQueue = std::make_unique<PointBuffer>();
    ReplyQueue = std::make_unique<PointBuffer>();
    LoadTabletParameters(Parameters, SerialLink.get());
    TabletOpen.store(0);
    LastPressure.store(0);
    // Made here, before any thread can signal it, and kept to the end: the
    // capture thread may run before the pad opens and after it closes.
    HostWake.Open();
}

TabletInterface::~TabletInterface() {
    SigSleep(10);
    CloseTablet();
    // Readers and the decoder go before the queues they fill. A transport
    // opened by itself (not through OpenTablet) stops its reader when it goes.
    TcpLink.reset();
    UsbLink.reset();
    HidLink.reset();
    Processor.reset();
    InputBytes.reset();
    PointQueue.reset();
    ReplyQueue.reset();
    SerialLink.reset();
}

std::int32_t TabletInterface::TransportKind(std::uint16_t tabletType) {
    const std::int32_t low = tabletType & 0x0F;
    return low >= 1 && low <= 6 ? low : KindSerial;
}

bool TabletInterface::OpenTablet() {
    // Opening twice would start a second decoder on the same queue; no caller
    // does it, and the pad that is open stays as it is.
    if (TabletOpen.load())
        return true;
    if (!HostWake.IsOpen())
        return false;
    const std::int32_t kind = TransportKind(Parameters.TabletType);
    {
        std::lock_guard<std::mutex> lock(LostLock);
        Lost.store(false, std::memory_order_release);
        LostReason.clear();
    }
    OpenTabletLog(Parameters.EnableLogging == 1);
    PointQueue->Reset();
    ReplyQueue->Reset();

    switch (kind) {
    case KindSerial:
    case KindSerialAlt:
        if (!Processor->OpenProcessInputData()) {
            TabletOpen.store(0);
            return false;
        }
        if (!SerialLink->Open()) {
            Processor->CloseProcessInputData();
            TabletOpen.store(0);
            return false;
        }
        if (Parameters.TabletComTest == 1 && !SerialLink->IsDsrOn()) {
            SerialLink->Close();
            Processor->CloseProcessInputData();
            TabletOpen.store(0);
            return false;
        }
        break;
    case KindUsbPipe:
        if (!UsbLink->Open()) {
            TabletOpen.store(0);
            return false;
        }
        break;
    case KindTcp:
        if (!TcpLink->Open()) {
            TabletOpen.store(0);
            return false;
        }
        break;
    case KindHid:
        LogMessage("Opening Hid Tablet");
        if (!Processor->OpenProcessInputData()) {
            TabletOpen.store(0);
            return false;
        }
        if (!HidLink->Open()) {
            Processor->CloseProcessInputData();
            TabletOpen.store(0);
            return false;
        }
        HidLink->SetLed(true);
        break;
    default: // kinds 1 and 4 have no transport
        TabletOpen.store(0);
        return false;
    }
    OpenKind = kind;
    TabletOpen.store(1);
    return true;
}

bool TabletInterface::CloseTablet() {
    if (!TabletOpen.load())
        return false;
    // Each transport stops while TabletOpen is still 1: the reader first,
    // then the decoder that reads what it delivered.
    switch (OpenKind) {
    case KindSerial:
    case KindSerialAlt:
        SerialLink->Close();
        Processor->CloseProcessInputData();
        break;
    case KindUsbPipe:
        UsbLink->UsbTabletClose();
        break;
    case KindTcp:
        TcpLink->Close();
        break;
    case KindHid:
        LogMessage("Turning off LED Tablet");
        HidLink->SetLed(false);
        SigSleep(10);
        LogMessage("Closing Hid Tablet");
        HidLink->Close();
        LogMessage("Closing Process Input Data");
        Processor->CloseProcessInputData();
        LogMessage("Done Closing Hid Tablet");
        break;
    default:
        break;
    }
    TabletOpen.store(0);
    CloseTabletLog();
    return true;
}

bool TabletInterface::CheckTabletConnected() {
    if (!TabletOpen.load() && !OpenTablet())
        return false;
    bool result;
    switch (OpenKind) {
    case KindSerial:
    case KindSerialAlt:
        result = SerialLink->IsDsrOn();
        break;
    case KindNone1:
    case KindUsbPipe:
    case KindTcp:
        result = true;
        break;
    case KindHid:
        result = HidLink->IsPresent();
        break;
    case KindNone4:
    default:
        result = false;
        break;
    }
    LogFormat("CheckTabletConnected returning %d", result ? 1 : 0);
    CloseTablet();
    return result;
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
    SerialLink->SetPortNumber(Parameters.TabletComPort);
    SerialLink->SetBaudRate(Parameters.TabletBaudRate);
    SerialLink->SetPortPrefix(Parameters.TabletPortPath);
}

TabletInterface::MappingSnapshot TabletInterface::Mapping() const {
    std::lock_guard<std::mutex> lock(ParametersLock);
    return MappingSnapshot{Parameters.TabletXStart,       Parameters.TabletYStart,
                           Parameters.TabletXStop,        Parameters.TabletYStop,
                           Parameters.TabletLogicalXSize, Parameters.TabletLogicalYSize,
                           Parameters.TabletRotation};
}

bool TabletInterface::SendTabletData(const std::uint8_t* bytes, std::int32_t n) {
    if (bytes == nullptr || n <= 0)
        return true;
    const std::int32_t kind = TabletOpen.load() ? OpenKind : TransportKind(Parameters.TabletType);
    switch (kind) {
    case KindSerial:
    case KindSerialAlt:
        SerialLink->Write(bytes, n);
        if (n == 1) {
            SigSleep(30);
            Processor->ResyncProcessInputData();
        }
        break;
    case KindHid:
        HidLink->Write(bytes, n);
        break;
    case KindTcp:
        // A message holds at most 8192 bytes; a longer command (a whole
        // LCD picture) goes out in several, in order, instead of not at all.
        for (std::int32_t done = 0; done < n; done += TcpTablet::MaxPayload)
            TcpLink->Write(bytes + done, std::min(TcpTablet::MaxPayload, n - done));
        break;
    default: // a USB pipe pad is receive-only; kinds 1 and 4 have no pad
        break;
    }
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

void TabletInterface::ReadCaptureStats(CaptureStats& stats) const {
    stats.PointsReceived = PointQueue->PutCount();
    stats.PointsDropped = PointQueue->DroppedCount();
    stats.PointsDiscarded = PointQueue->DiscardedCount();
    stats.PointsTaken = PointQueue->TakenCount();
    stats.PointsQueued = PointQueue->Count();
    stats.BytesDropped = InputBytes->DroppedCount();
    stats.BadPackets = Processor->BadPacketCount();
}

void TabletInterface::SetSerialLinkForTesting(std::unique_ptr<Orvane::SerialLink> link) {
    if (TabletOpen.load() || !link)
        return;
    SerialLink = std::move(link);
    SerialLink->SetPortNumber(Parameters.TabletComPort);
    SerialLink->SetBaudRate(Parameters.TabletBaudRate);
    SerialLink->SetPortPrefix(Parameters.TabletPortPath);
}

} // namespace Orvane
