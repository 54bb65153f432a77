#include "pad/EvdevTablet.h"
#include "pad/HidTablet.h"
#include "pad/SerialTablet.h"
#include "pad/TcpTablet.h"
#include "pad/Transport.h"
#include "pad/UsbTablet.h"

namespace Orvane {

std::int32_t TransportKindOf(std::uint16_t tabletType) {
    const std::int32_t low = tabletType & 0x0F;
    return low >= 1 && low <= 7 ? low : TransportSerial;
}

const char* TransportKindName(std::int32_t kind) {
    switch (kind) {
    case TransportSerial:
    case TransportSerialAlt:
        return "serial";
    case TransportUsbPipe:
        return "USB pipe";
    case TransportTcp:
        return "TCP";
    case TransportHid:
        return "HID";
    case TransportEvdev:
        return "evdev";
    default:
        return "";
    }
}

std::unique_ptr<Transport> MakeTransport(std::int32_t kind, const TransportDevices& devices) {
    switch (kind) {
    case TransportSerial:
    case TransportSerialAlt:
        return std::make_unique<SerialTablet>();
    case TransportUsbPipe:
        return std::make_unique<UsbTablet>();
    case TransportTcp:
        return std::make_unique<TcpTablet>();
    case TransportHid:
        return std::make_unique<HidTablet>(devices.Hid);
    case TransportEvdev:
        return std::make_unique<EvdevTablet>(devices.Evdev);
    default:
        return nullptr;
    }
}

TransportFactory TransportsOver(TransportDevices devices) {
    return
        [devices = std::move(devices)](std::int32_t kind) { return MakeTransport(kind, devices); };
}

} // namespace Orvane
