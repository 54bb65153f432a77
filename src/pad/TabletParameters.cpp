#include "pad/TabletParameters.h"

#include "platform/Profile.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace Orvane {

namespace {

constexpr const char* TabletSection = "Tablet";

std::int32_t ReadInt(const char* section, const char* key, std::int32_t defaultValue) {
    return SigGetPrivateProfileInt(section, key, defaultValue, ConfigurationFileName);
}

// The cast keeps only the low 16 bits: 65537 in the file becomes 1 and 40000 becomes -25536.
std::int16_t ReadInt16(const char* section, const char* key, std::int32_t defaultValue) {
    return static_cast<std::int16_t>(ReadInt(section, key, defaultValue));
}

// Only the exact value 1 switches a flag on; 2 or -1 gives 0, which keeps byte flags at 0 or 1.
std::uint8_t ReadFlag(const char* section, const char* key) {
    return ReadInt(section, key, 0) == 1 ? 1 : 0;
}

// Taking the array by reference ties the length passed on to the real buffer size; a buffer of
// another size does not compile.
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
            // Only the last four hex digits survive: "0x12345" gives 0x2345. Parsing ends at the
            // first other character, so "0x12G4" gives 0x12 and a bare "0x" gives 0.
            value = (value << 4 | digit) & 0xFFFFu;
        }
        return static_cast<std::int32_t>(value);
    }
    return ReadInt(section, key, 0);
}

char LowerCase(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool SameKey(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerCase(x) == LowerCase(y);
           });
}

bool Contains(const std::vector<std::string>& keys, const std::string& key) {
    return std::any_of(keys.begin(), keys.end(),
                       [&](const std::string& k) { return SameKey(k, key); });
}

std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + (LowerCase(a[i - 1]) == LowerCase(b[j - 1]) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Whether the text is an integer as the file's rules read it in full: an
// optional sign and decimal digits, nothing else.
bool IsWholeNumber(const std::string& text) {
    std::size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
    if (i >= text.size())
        return false;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// The warnings of one load.
class ConfigurationCheck {
public:
    ConfigurationCheck(std::vector<std::string>* out, std::string model)
        : Out(out), Model(std::move(model)), File(ProfileFilePath(ConfigurationFileName)) {}

    bool On() const { return Out != nullptr; }

    void Warn(const std::string& text) {
        if (Out)
            Out->push_back(File + ": " + text);
    }

    // An integer key that is there: whether it reads in full.
    void Number(const char* section, const char* key) {
        const auto value = ProfileValue(section, key, ConfigurationFileName);
        if (On() && value && !IsWholeNumber(*value)) {
            Warn(std::string(key) + "=" + *value + " is not a whole number; it reads as " +
                 std::to_string(SigGetPrivateProfileInt(section, key, 0, ConfigurationFileName)));
            Warned.push_back(key);
        }
    }

    // A key whose value left its range, and what follows ("the default 0
    // applies"); one warning a key.
    void OutOfRange(const char* key, const std::string& value, const char* range,
                    const std::string& outcome) {
        if (!Contains(Warned, key))
            Warn(std::string(key) + "=" + value + " is out of range (" + range + "); " + outcome);
    }

    // The keys of a section that nothing reads there.
    void Keys(const char* section, const std::vector<std::string>& known,
              const std::vector<std::string>& other, const char* otherSection) {
        if (!On())
            return;
        for (const std::string& key : ProfileKeys(section, ConfigurationFileName)) {
            if (Contains(known, key))
                continue;
            if (Contains(other, key)) {
                Warn("[" + std::string(section) + "] " + key + " is read from section [" +
                     otherSection + "], not from here; it is ignored");
                continue;
            }
            std::vector<std::string> all = known;
            all.insert(all.end(), other.begin(), other.end());
            const std::string nearest = NearestKey(key, all);
            Warn("[" + std::string(section) + "] unknown key " + key +
                 (nearest.empty() ? std::string(" (no known key is like it)")
                                  : " (did you mean " + nearest + "?)") +
                 "; it is ignored");
        }
    }

    const std::string& ModelSection() const { return Model; }

private:
    std::vector<std::string>* Out;
    std::vector<std::string> Warned; // keys already warned about
    std::string Model;
    std::string File;
};

} // namespace

const std::vector<std::string>& TabletSectionKeys() {
    static const std::vector<std::string> keys = {
        "TabletType",      "TabletComPort", "TabletPortPath",        "TabletModel",   "HidVendorId",
        "UsbPipeDevices",  "UseMultiUsb",   "TabletIpAddress",       "EnableLogging", "Win95Usb",
        "LCDCompressMode", "EnableColor",   "ImageScreenResolution", "LocalInput",
        "TabletReconnect", "EvdevDevice",   "EvdevName",             "EvdevGrab",
        "TabletWaitForPad",
    };
    return keys;
}

const std::vector<std::string>& ModelSectionKeys() {
    static const std::vector<std::string> keys = {
        "TabletBaudRate",
        "TabletXStart",
        "TabletYStart",
        "TabletXStop",
        "TabletYStop",
        "TabletLogicalXSize",
        "TabletLogicalYSize",
        "TabletResolution",
        "TabletRotation",
        "LCDType",
        "LCDXSize",
        "LCDYSize",
        "LCDXStart",
        "LCDYStart",
        "LCDXStop",
        "LCDYStop",
        "LCDWriteDelay",
        "LCDRetryCount",
        "LCDFastCompressionFactor",
        "LCDSlowCompressionFactor",
    };
    return keys;
}

std::string NearestKey(const std::string& key, const std::vector<std::string>& known) {
    std::string best;
    std::size_t bestDistance = std::max<std::size_t>(2, key.size() / 3) + 1;
    for (const std::string& candidate : known) {
        const std::size_t d = EditDistance(key, candidate);
        if (d < bestDistance) {
            bestDistance = d;
            best = candidate;
        }
    }
    return best;
}

std::uint32_t ParseIpAddress(const char* text) {
    if (text == nullptr)
        return 0xFFFFFFFFu;
    // The platform's own reading of an IPv4 address, which gives all ones
    // (INADDR_NONE) for text that is not one.
    return static_cast<std::uint32_t>(inet_addr(text));
}

void LoadTabletParameters(TabletParameters& p, std::vector<std::string>* warnings) {
    p = TabletParameters{};
    if (warnings) {
        // Only a file the environment names is missed: without SCRIVEL_INI
        // the defaults are what a machine without the file asks for.
        const char* named = std::getenv("SCRIVEL_INI");
        const std::string problem = ProfileFileProblem(ConfigurationFileName);
        if (named && *named && !problem.empty())
            warnings->push_back("SCRIVEL_INI names " + std::string(named) +
                                ", which cannot be read (" + problem + "); the defaults apply");
    }

    p.TabletComPort = ReadInt16(TabletSection, "TabletComPort", 1);
    ReadText(TabletSection, "TabletPortPath", "", p.TabletPortPath);

    std::int32_t type = ReadInt(TabletSection, "TabletType", p.TabletType & 0x0F);

    char model[TabletParameters::TextSize];
    ReadText(TabletSection, "TabletModel", TabletSection, model);
    ConfigurationCheck check(warnings, model);

    // The transport bits must name a kind; the upper bits are kept as they
    // always were.
    if (type < 0 || type > 0xFFFF || (type & 0x0F) > 7) {
        if (check.On())
            check.OutOfRange("TabletType", std::to_string(type),
                             "0 to 7: 0 or 3 serial, 2 USB pipe, 5 TCP, 6 USB HID, 7 pen",
                             "the default 0 applies");
        type = 0;
    }
    p.TabletType =
        static_cast<std::uint16_t>((p.TabletType & ~0x0Fu) | static_cast<std::uint32_t>(type));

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
    p.TabletReconnect = ReadInt(TabletSection, "TabletReconnect", 1) == 0 ? 0 : 1;
    p.TabletWaitForPad = ReadInt(TabletSection, "TabletWaitForPad", 0) == 0 ? 0 : 1;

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

    if (!check.On())
        return;
    const bool ownModel = !SameKey(model, TabletSection);
    if (ownModel && !ProfileHasSection(model, ConfigurationFileName))
        check.Warn("TabletModel=" + std::string(model) +
                   " names no section; the model keys take their defaults");
    for (const std::string& key : TabletSectionKeys())
        if (key != "TabletPortPath" && key != "TabletModel" && key != "UsbPipeDevices" &&
            key != "TabletIpAddress" && key != "HidVendorId" && key != "EvdevDevice" &&
            key != "EvdevName")
            check.Number(TabletSection, key.c_str());
    for (const std::string& key : ModelSectionKeys())
        check.Number(model, key.c_str());
    for (const char* flag : {"UseMultiUsb", "EnableLogging", "LCDCompressMode", "EvdevGrab"}) {
        const std::int32_t v = ReadInt(TabletSection, flag, 0);
        if (v != 0 && v != 1)
            check.OutOfRange(flag, std::to_string(v), "0 or 1", "0 applies");
    }
    if (p.TabletRotation != 0 && p.TabletRotation != 90 && p.TabletRotation != 180 &&
        p.TabletRotation != 270)
        check.OutOfRange("TabletRotation", std::to_string(p.TabletRotation), "0, 90, 180 or 270",
                         "0 applies");
    // Port n is /dev/ttyS(n-1) under the COM prefix; another prefix takes
    // the number as it stands (/dev/ttyUSB with 0 is /dev/ttyUSB0).
    const bool comPrefix = p.TabletPortPath[0] == '\0' || SameKey(p.TabletPortPath, "COM");
    if (p.TabletComPort < (comPrefix ? 1 : 0))
        check.OutOfRange("TabletComPort", std::to_string(p.TabletComPort),
                         comPrefix ? "1 or more" : "0 or more", "the serial pad does not open");
    if (p.TabletBaudRate <= 0)
        check.OutOfRange("TabletBaudRate", std::to_string(p.TabletBaudRate), "a line speed",
                         "the serial pad does not open");
    if (p.TabletIpAddress == 0xFFFFFFFFu)
        check.Warn("TabletIpAddress=" + std::string(address) +
                   " is not an IPv4 address; the TCP pad does not open");
    const auto vendor = ProfileValue(TabletSection, "HidVendorId", ConfigurationFileName);
    if (vendor && (p.HidVendorId < 0 || p.HidVendorId > 0xFFFF))
        check.OutOfRange("HidVendorId", *vendor, "0x0001 to 0xffff", "it matches no pad");
    if (ownModel) {
        check.Keys(TabletSection, TabletSectionKeys(), ModelSectionKeys(), model);
        check.Keys(model, ModelSectionKeys(), TabletSectionKeys(), TabletSection);
    } else {
        std::vector<std::string> both = TabletSectionKeys();
        both.insert(both.end(), ModelSectionKeys().begin(), ModelSectionKeys().end());
        check.Keys(TabletSection, both, {}, TabletSection);
    }
}

} // namespace Orvane
