#include "pad/TabletParameters.h"

#include "platform/Profile.h"

#include <arpa/inet.h>
#include <cstring>

namespace Orvane {

namespace {

constexpr const char* TabletSection = "Tablet";

std::int32_t ReadInt(const char* section, const char* key, std::int32_t defaultValue) {
    return SigGetPrivateProfileInt(section, key, defaultValue, ConfigurationFileName);
}

std::int16_t ReadInt16(const char* section, const char* key, std::int32_t defaultValue) {
    return static_cast<std::int16_t>(ReadInt(section, key, defaultValue));
}

std::uint8_t ReadFlag(const char* section, const char* key) {
    return ReadInt(section, key, 0) == 1 ? 1 : 0;
}

void ReadText(const char* section, const char* key, const char* defaultText,
              char (&dest)[TabletParameters::TextSize]) {
    SigGetPrivateProfileString(section, key, defaultText, dest, TabletParameters::TextSize,
                               ConfigurationFileName);
}

// Vendor identifiers are usually written in hexadecimal, so "0x" is taken as
// such here; anything else follows the plain integer rules.
std::int32_t ReadVendorId(const char* section, const char* key) {
    char text[TabletParameters::TextSize];
    ReadText(section, key, "0", text);
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::uint32_t value = 0;
        for (const char* p = text + 2; *p; ++p) {
            const char c = *p;
            std::uint32_t digit;
            if (c >= '0' && c <= '9')
                digit = static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            else
                break;
            value = (value << 4 | digit) & 0xFFFFu;
        }
        return static_cast<std::int32_t>(value);
    }
    return ReadInt(section, key, 0);
}

} // namespace

std::uint32_t ParseIpAddress(const char* text) {
    if (text == nullptr)
        return 0xFFFFFFFFu;
    // The platform's own reading of an IPv4 address, which gives all ones
    // (INADDR_NONE) for text that is not one.
    return static_cast<std::uint32_t>(inet_addr(text));
}

void LoadTabletParameters(TabletParameters& p) {
    p = TabletParameters{};

    p.TabletComPort = ReadInt16(TabletSection, "TabletComPort", 1);
    ReadText(TabletSection, "TabletPortPath", "", p.TabletPortPath);

    const std::int32_t type = ReadInt(TabletSection, "TabletType", p.TabletType & 0x0F);
    p.TabletType =
        static_cast<std::uint16_t>((p.TabletType & ~0x0Fu) | static_cast<std::uint32_t>(type));

    char model[TabletParameters::TextSize];
    ReadText(TabletSection, "TabletModel", TabletSection, model);

    p.TabletXStart = ReadInt16(model, "TabletXStart", p.TabletXStart);
    p.TabletYStart = ReadInt16(model, "TabletYStart", p.TabletYStart);
    p.TabletXStop = ReadInt16(model, "TabletXStop", p.TabletXStop);
    p.TabletYStop = ReadInt16(model, "TabletYStop", p.TabletYStop);
    p.TabletLogicalXSize = ReadInt16(model, "TabletLogicalXSize", p.TabletLogicalXSize);
    p.TabletLogicalYSize = ReadInt16(model, "TabletLogicalYSize", p.TabletLogicalYSize);
    p.TabletBaudRate = ReadInt(model, "TabletBaudRate", 19200);
    p.TabletResolution = ReadInt(model, "TabletResolution", 410);
    p.TabletRotation = ReadInt(model, "TabletRotation", 0);
    p.Win95Usb = ReadInt(TabletSection, "Win95Usb", 0);
    p.UseMultiUsb = ReadFlag(TabletSection, "UseMultiUsb");
    p.EnableLogging = ReadFlag(TabletSection, "EnableLogging");

    char address[TabletParameters::TextSize];
    ReadText(TabletSection, "TabletIpAddress", "127.0.0.1", address);
    p.TabletIpAddress = ParseIpAddress(address);

    p.LCDType = ReadInt16(model, "LCDType", 0);
    p.LCDXSize = ReadInt16(model, "LCDXSize", 0);
    p.LCDYSize = ReadInt16(model, "LCDYSize", 0);
    p.LCDXStart = ReadInt16(model, "LCDXStart", 0);
    p.LCDYStart = ReadInt16(model, "LCDYStart", 0);
    p.LCDXStop = ReadInt16(model, "LCDXStop", 0);
    p.LCDYStop = ReadInt16(model, "LCDYStop", 0);
    p.LCDWriteDelay = ReadInt(model, "LCDWriteDelay", 10);
    p.LCDRetryCount = ReadInt(model, "LCDRetryCount", 1);
    p.LCDCompressMode = ReadFlag(TabletSection, "LCDCompressMode");
    p.LCDFastCompressionFactor = ReadInt(model, "LCDFastCompressionFactor", 8);
    p.LCDSlowCompressionFactor = ReadInt(model, "LCDSlowCompressionFactor", 6);

    p.HidVendorId = ReadVendorId(TabletSection, "HidVendorId");
    char pipeDefault[TabletParameters::TextSize];
    std::memcpy(pipeDefault, p.UsbPipeDevices, sizeof pipeDefault);
    ReadText(TabletSection, "UsbPipeDevices", pipeDefault, p.UsbPipeDevices);
    ReadText(TabletSection, "EvdevDevice", "", p.EvdevDevice);
    ReadText(TabletSection, "EvdevName", "*", p.EvdevName);
    p.EvdevGrab = ReadFlag(TabletSection, "EvdevGrab");
}

} // namespace Orvane
