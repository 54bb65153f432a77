#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace Orvane {

// 127.0.0.1 as it lies in memory in network byte order.
inline constexpr std::uint32_t LoopbackIpAddress =
    std::endian::native == std::endian::little ? 0x0100007Fu : 0x7F000001u;

// The pad configuration block: transport choice, port, line speed, the raw
// window of the pad and the logical range it maps to, rotation, LCD geometry
// and timing, and a few switches. A plain record copied whole by value; the
// live copy sits in the TabletInterface, the control keeps a scratch copy.
//
// TabletXStop must differ from TabletXStart and TabletYStop from
// TabletYStart for the mapping to mean anything; the decoder maps a degenerate
// axis to 0 rather than dividing by zero. Byte flags hold exactly 0 or 1.
struct TabletParameters {
    static constexpr int TextSize = 128;

    std::int16_t TabletComPort = 1;
    std::int32_t TabletBaudRate = 19200;
    // The transport is the low 4 bits; the upper 12 are kept but mean nothing.
    std::uint16_t TabletType = 0;
    std::int16_t TabletXStart = 500;
    std::int16_t TabletYStart = 350;
    std::int16_t TabletXStop = 2650;
    std::int16_t TabletYStop = 2100;
    std::int16_t TabletLogicalXSize = 2150;
    std::int16_t TabletLogicalYSize = 1400;
    std::int32_t TabletResolution = 410;
    // 0, 90, 180 or 270; anything else acts as 0.
    std::int32_t TabletRotation = 0;
    std::int32_t Win95Usb = 0;
    std::uint8_t UseMultiUsb = 0;
    std::uint8_t EnableLogging = 0;
    std::uint8_t TabletComTest = 0;
    // IPv4 address of the pad's TCP endpoint, network byte order (127.0.0.1).
    std::uint32_t TabletIpAddress = LoopbackIpAddress;
    std::int16_t LCDType = 0;
    std::int16_t LCDXSize = 0;
    std::int16_t LCDYSize = 0;
    std::int16_t LCDXStart = 0;
    std::int16_t LCDYStart = 0;
    std::int16_t LCDXStop = 0;
    std::int16_t LCDYStop = 0;
    std::int32_t LCDWriteDelay = 10;
    std::int32_t LCDRetryCount = 1;
    std::uint8_t LCDCompressMode = 0;
    std::int32_t LCDFastCompressionFactor = 8;
    std::int32_t LCDSlowCompressionFactor = 6;
    // Replaces the serial device-name prefix when not empty; NUL-terminated.
    char TabletPortPath[TextSize] = {};
    // USB vendor identifier of the HID pads to use; 0 matches no pad. Read
    // from "HidVendorId" as a decimal number, or hexadecimal after "0x".
    std::int32_t HidVendorId = 0;
    // Glob of the character devices of the USB pipe transport; NUL-terminated.
    char UsbPipeDevices[TextSize] = "/dev/scrivel-pipe*";
    // 1: a pad lost while open is reopened when it comes back (see
    // TabletInterface); 0: it stays lost until the host closes it. Read from
    // "TabletReconnect"; anything but 0 counts as 1.
    std::uint8_t TabletReconnect = 1;
    // The evdev pen: a device path used as it stands (an event device or a
    // /dev/input/by-id link) when not empty; else the first pen whose name
    // matches the glob EvdevName. EvdevGrab 1 grabs it while open.
    char EvdevDevice[TextSize] = {};
    char EvdevName[TextSize] = "*";
    std::uint8_t EvdevGrab = 0;
    // 1: with the tablet state 1 and the pad not there, the control waits
    // for it and opens it when it appears (see TabletInterface::OpenTablet);
    // 0: the open fails and is not tried again. Read from
    // "TabletWaitForPad"; anything but 0 counts as 1.
    std::uint8_t TabletWaitForPad = 0;
};

// The fields that map raw pad positions into the logical range.
struct PadMapping {
    std::int32_t XStart = 0, YStart = 0, XStop = 0, YStop = 0;
    std::int32_t LogicalXSize = 0, LogicalYSize = 0, Rotation = 0;

    static PadMapping Of(const TabletParameters& p) {
        return PadMapping{p.TabletXStart,  p.TabletYStart,       p.TabletXStop,
                          p.TabletYStop,   p.TabletLogicalXSize, p.TabletLogicalYSize,
                          p.TabletRotation};
    }
};

// Fills the block from the defaults and the configuration file, in the
// documented order: section "Tablet" first, then the model section named by
// "TabletModel". A TabletType whose transport bits name no kind (7 to 15)
// gives the default 0.
//
// `warnings` (when given) gets one text for each thing in the configuration
// that is not used as written, each naming the file: SCRIVEL_INI naming a
// file that cannot be read, a TabletModel that names no section, a key of
// section "Tablet" or of the model section that nothing reads (with the
// nearest known key), a key in the wrong one of the two, and a value out of
// its range or not a number (with what applies instead).
void LoadTabletParameters(TabletParameters& parameters,
                          std::vector<std::string>* warnings = nullptr);

// The keys the library reads from section "Tablet" and from the model
// section, for the warnings and for `scrivel doctor`.
const std::vector<std::string>& TabletSectionKeys();
const std::vector<std::string>& ModelSectionKeys();

// The known key nearest to `key` (without regard to case), "" when none is
// close: at most a third of its letters (and at least 2) differ.
std::string NearestKey(const std::string& key, const std::vector<std::string>& known);

// Dotted-decimal IPv4 text to an address in network byte order; text that is
// not an address gives the all-ones address.
std::uint32_t ParseIpAddress(const char* text);

} // namespace Orvane
