#pragma once

#include "scrivel/Export.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Orvane {

// The whole configuration of a pad as one value: which transport reaches it
// and where, the line speed, the raw window of the pad and the logical range
// it maps to, its rotation and resolution, the LCD's geometry and timing, and
// a few switches. The keys of section "Tablet" in "Scrivel.ini" carry the
// same names; a default PadSettings holds the defaults a missing key takes.
// ScrivelControl::GetPadSettings gives the pad interface's live settings
// (the configuration file's values included) and SetPadSettings replaces
// them; the control's single-field setters change one field of the same
// block.
//
// Byte switches (UseMultiUsb, EnableLogging, TabletComTest, LCDCompressMode,
// TabletReconnect, TabletWaitForPad)
// hold 0 or 1. TabletXStop must differ from TabletXStart and TabletYStop from
// TabletYStart for the mapping to mean anything.
struct SCRIVEL_EXPORT PadSettings {
    // The text fields hold at most this many bytes, and no zero byte: the
    // control keeps their first MaxTextBytes bytes, up to a zero byte.
    static constexpr std::size_t MaxTextBytes = 127;

    std::int16_t TabletComPort = 1;
    std::int32_t TabletBaudRate = 19200;
    // The transport is the low 4 bits: 0 and 3 serial, 2 USB pipe, 5 TCP,
    // 6 USB HID, 7 pen (an input event device; 1 and 4 have none and do not
    // open). The upper 12 bits are kept but mean nothing.
    std::uint16_t TabletType = 0;
    std::int16_t TabletXStart = 500;
    std::int16_t TabletYStart = 350;
    std::int16_t TabletXStop = 2650;
    std::int16_t TabletYStop = 2100;
    std::int16_t TabletLogicalXSize = 2150;
    std::int16_t TabletLogicalYSize = 1400;
    // The pad's own points per inch.
    std::int32_t TabletResolution = 410;
    // 0, 90, 180 or 270; anything else acts as 0.
    std::int32_t TabletRotation = 0;
    std::int32_t Win95Usb = 0;
    std::uint8_t UseMultiUsb = 0;
    std::uint8_t EnableLogging = 0;
    std::uint8_t TabletComTest = 0;
    // The TCP pad's IPv4 address as it lies in memory in network byte order
    // (the default is 127.0.0.1).
    std::uint32_t TabletIpAddress =
        std::endian::native == std::endian::little ? 0x0100007Fu : 0x7F000001u;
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
    // Replaces the serial device-name prefix when not empty (a whole device
    // path such as /dev/ttyUSB0, or a prefix the port number completes).
    std::string TabletPortPath;
    // USB vendor identifier of the HID pads to use; 0 matches no pad.
    std::int32_t HidVendorId = 0;
    // Glob of the character devices of the USB pipe transport.
    std::string UsbPipeDevices = "/dev/scrivel-pipe*";
    // 1: a pad lost while open is reopened when the same pad is back (see
    // ScrivelControl::PadLost); 0: it stays lost until the tablet state goes
    // to 0. Any value but 0 counts as 1.
    std::uint8_t TabletReconnect = 1;
    // The pen (TabletType 7): its input event device as it stands when not
    // empty, else the first pen whose name matches the glob EvdevName;
    // EvdevGrab 1 grabs it while open.
    std::string EvdevDevice;
    std::string EvdevName = "*";
    std::uint8_t EvdevGrab = 0;
    // 1: with the tablet state 1 and the pad not there (not plugged in, its
    // address not answering), the control waits for it and opens it when it
    // appears (see ScrivelControl::IsWaitingForPad); 0: the open fails and
    // is not tried again until the tablet state goes to 0 and back to 1.
    // Any value but 0 counts as 1.
    std::uint8_t TabletWaitForPad = 0;

    friend bool operator==(const PadSettings&, const PadSettings&) = default;
};

} // namespace Orvane
