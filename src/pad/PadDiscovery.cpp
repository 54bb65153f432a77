/*
 * Reports which pad devices a machine shows, which of them the given settings select, and why one
 * may be out of reach. ListPads fills one vector in a fixed order (serial, HID, USB pipe, TCP,
 * evdev) from the dev and sys trees below a chosen root, with small helpers reading the sysfs
 * attributes. Beside it stand the applied settings with the source of each, the state of the udev
 * rule and the user's group membership, which together explain a refused device node. No function
 * here keeps state of its own between calls, so they may be called in any order.
 */
#include "scrivel/PadDiscovery.h"

#include "pad/OpenErrors.h"
#include "pad/SerialPort.h"
#include "pad/TabletParameters.h"
#include "pad/Transport.h"
#include "pad/UsbTablet.h"
#include "platform/BoundedRead.h"
#include "platform/Profile.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fnmatch.h>
#include <grp.h>
#include <optional>
#include <unistd.h>

#ifndef SCRIVEL_DATADIR
#define SCRIVEL_DATADIR "/usr/local/share/scrivel"
#endif

namespace Orvane {

namespace {

namespace fs = std::filesystem;

// Upper limits handed to ReadRegularFile: 65,536 bytes for a sysfs attribute and, below, 1,048,576
// bytes for a rule file.
constexpr std::size_t MaxSysfsFile = 64 * 1024;
constexpr std::size_t MaxRuleFile = 1 << 20;

// "" when this user may read and write the node (`mode`), else why not.
std::string AccessOf(const std::string& path, int mode = R_OK | W_OK) {
    // access() checks with the real user and group ids of the process, not the effective ones.
    if (::access(path.c_str(), mode) == 0)
        return {};
    // Saved at once, because building the strings and calling NodeText may change errno.
    const int error = errno;
    std::string text = error == EACCES ? std::string("permission denied") : std::strerror(error);
    const std::string node = NodeText(path);
    return node.empty() ? text : text + " (" + node + ")";
}

// The entries of a folder whose names start with `prefix`, sorted.
std::vector<fs::path> Entries(const fs::path& folder, const std::string& prefix = "") {
    std::vector<fs::path> found;
    std::error_code error;
    // The error_code forms keep a missing or unreadable folder from throwing: it gives an empty
    // list, and a failure halfway ends the loop with the entries found so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0)
            found.push_back(it->path());
    }
    // A directory is read in no promised order, so sorting keeps the result the same from run to
    // run. The order is that of text: ttyUSB10 comes before ttyUSB2.
    std::sort(found.begin(), found.end());
    return found;
}

// Resolves symbolic links so that two names of one device compare equal. A path that cannot be
// resolved comes back unchanged, so a configured device that is absent can still be compared by
// its name.
std::string Canonical(const fs::path& p) {
    std::error_code error;
    const fs::path c = fs::canonical(p, error);
    return error ? p.string() : c.string();
}

// The lines of a text, without their line ends (a last line without one
// counts too).
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        // For "a\n\nb" the ends found are 1, 2 and 4, giving "a", "" and "b". A text that ends in
        // a line end adds no empty line after it, since `at` has then reached the size.
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// HID_ID=0003:0000VVVV:0000PPPP and HID_NAME=... of a hidraw device's uevent.
void ReadHidIdentity(const fs::path& uevent, SeenPad& pad) {
    std::string text;
    if (!ReadRegularFile(uevent.string(), MaxSysfsFile, text))
        return;
    for (const std::string& line : LinesOf(text)) {
        unsigned bus = 0, vendor = 0, product = 0;
        // All three numbers must parse. HID_ID=0003:0000056A:000000A4 gives vendor 0x056A and
        // product 0x00A4; the bus is read only to get past it.
        if (std::sscanf(line.c_str(), "HID_ID=%x:%x:%x", &bus, &vendor, &product) == 3) {
            pad.VendorId = static_cast<std::uint16_t>(vendor);
            pad.ProductId = static_cast<std::uint16_t>(product);
        } else if (line.compare(0, 9, "HID_NAME=") == 0)
            pad.Detail = line.substr(9);
        else if (line.compare(0, 9, "HID_UNIQ=") == 0)
            pad.Uniq = line.substr(9);
        else if (line.compare(0, 9, "HID_PHYS=") == 0)
            pad.Phys = line.substr(9);
    }
}

// A sysfs attribute's first line; "" when it cannot be read.
std::string SysfsLine(const fs::path& file) {
    std::string text;
    if (!ReadRegularFile(file.string(), MaxSysfsFile, text))
        return {};
    // Without a line end find gives npos, and substr then takes the whole text.
    return text.substr(0, text.find('\n'));
}

// A hexadecimal identifier of sysfs (id/vendor: "056a"); 0 when there is
// none or it is no 16-bit number.
std::uint16_t SysfsId(const fs::path& file) {
    const std::string line = SysfsLine(file);
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so an older error would
    // otherwise make a good number look refused.
    errno = 0;
    const unsigned long value = std::strtoul(line.c_str(), &end, 16);
    if (line.empty() || errno != 0 || end == line.c_str() || value > 0xFFFF)
        return 0;
    return static_cast<std::uint16_t>(value);
}

// Whether bit `bit` is set in a capability bitmap of sysfs
// (capabilities/abs, capabilities/key): words of the kernel's long in
// hexadecimal, separated by spaces, the most significant first.
bool HasCapability(const std::string& bitmap, unsigned bit) {
    // The width comes from this process's own long, so the index below holds only for a bitmap
    // printed in words of that width.
    constexpr unsigned WordBits = sizeof(unsigned long) * CHAR_BIT;
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < bitmap.size()) {
        const std::size_t start = bitmap.find_first_not_of(" \t\n", at);
        if (start == std::string::npos)
            break;
        std::size_t end = bitmap.find_first_of(" \t\n", start);
        if (end == std::string::npos)
            end = bitmap.size();
        words.push_back(bitmap.substr(start, end - start));
        at = end;
    }
    // Counted from the end, as the lowest word stands last. Bit 0x140 is 320: with 64-bit words
    // that is index 5, bit 0, the sixth word from the right. A bitmap of fewer words, or an empty
    // one, has the bit unset.
    const std::size_t index = bit / WordBits;
    if (index >= words.size())
        return false;
    const std::string& word = words[words.size() - 1 - index];
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(word.c_str(), &end, 16);
    // A word that overflows or holds anything but a hexadecimal number counts as having no bit
    // set.
    if (errno != 0 || *end != '\0')
        return false;
    return (value >> (bit % WordBits)) & 1u;
}

// A serial port's USB identity: its tty's device in sysfs
// (sys/class/tty/NAME/device) is an interface of a USB device, the nearest
// folder above it with idVendor and idProduct, whose serial, manufacturer
// and product strings name it. Nothing for a port that is no USB device's
// (a built-in UART, a pseudo-terminal) or when sysfs does not say.
void ReadSerialIdentity(const fs::path& base, const std::string& tty, SeenPad& pad) {
    std::error_code error;
    // Resolved like the starting folder below, so that the loop's comparison of the two paths
    // recognises the top of the tree even when the root is reached through a link.
    const fs::path sys = fs::canonical(base / "sys", error);
    if (error || tty.empty())
        return;
    // `device` is a link in sysfs. Resolving it first makes parent_path climb the real device tree
    // instead of the class folder that holds the link.
    fs::path at = fs::canonical(base / "sys/class/tty" / tty / "device", error);
    // Bounded, and never above the tree's own sys folder.
    for (int depth = 0; !error && depth < 8 && at != sys && at.has_relative_path();
         ++depth, at = at.parent_path()) {
        // A file that is merely missing leaves `error` clear, and the climb goes on: from an
        // interface folder such as 1-2:1.0, which has no idVendor, to its device 1-2, which has. A
        // failure to look sets `error`, and the loop condition then ends the search with the pad
        // unchanged.
        if (!fs::exists(at / "idVendor", error) || !fs::exists(at / "idProduct", error))
            continue;
        pad.VendorId = SysfsId(at / "idVendor");
        pad.ProductId = SysfsId(at / "idProduct");
        pad.Uniq = SysfsLine(at / "serial");
        const std::string maker = SysfsLine(at / "manufacturer");
        const std::string product = SysfsLine(at / "product");
        // When one of the two is empty the plain sum is the other alone, without a stray blank;
        // with both empty it is "".
        pad.Product = maker.empty() || product.empty() ? maker + product : maker + " " + product;
        return;
    }
}

// The numbers of /sys/class/input/eventN, in order.
std::vector<std::pair<long, fs::path>> EventDevices(const fs::path& classFolder) {
    std::vector<std::pair<long, fs::path>> found;
    for (const fs::path& entry : Entries(classFolder, "event")) {
        const std::string name = entry.filename().string();
        char* end = nullptr;
        // Entries has matched "event", so offset 5 is at worst the terminating zero, and the parse
        // stays inside the name.
        const long number = std::strtol(name.c_str() + 5, &end, 10);
        // The first character must be a digit because strtol would also take a sign or a blank;
        // the check on `end` refuses names with anything after the number.
        if (name.size() > 5 && name[5] >= '0' && name[5] <= '9' && *end == '\0')
            found.emplace_back(number, entry);
    }
    // By number, so event2 comes before event10, unlike the text order Entries gives. ListPads
    // marks the first device that matches, so this order decides which one it is.
    std::sort(found.begin(), found.end());
    return found;
}

std::string AddressText(std::uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    // The value is already in network byte order and is not swapped: on a little-endian machine
    // 0x0100007F reads as 127.0.0.1.
    a.s_addr = address;
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

std::string Hex16(std::int32_t value) {
    char text[16];
    // The mask keeps the low 16 bits, so a negative setting prints four digits too: -1 becomes
    // 0xffff, and 0x56a becomes 0x056a.
    std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(value) & 0xFFFFu);
    return text;
}

std::string CText(const std::string& s) {
    // Cuts a setting at its first zero byte. If there is none, find gives npos and the minimum is
    // the whole length.
    return s.substr(0, std::min(s.find('\0'), s.size()));
}

} // namespace

std::string SerialDeviceOf(const PadSettings& settings) {
    // SerialPort itself forms the name from number and prefix, so the rule for it is not repeated
    // here.
    SerialPort port;
    port.SetPortNumber(settings.TabletComPort);
    port.SetPortPrefix(CText(settings.TabletPortPath));
    return port.DeviceName();
}

// The root applies to the dev and sys folders searched here; the configured serial port, USB glob
// and evdev device are used as the settings write them. Entries of all transports are listed, but
// only those of the configured kind can be marked Configured.
std::vector<SeenPad> ListPads(const PadSettings& configured, const DiscoveryRoot& root) {
    std::vector<SeenPad> pads;
    const fs::path base = root.Root.empty() ? fs::path("/") : fs::path(root.Root);
    const std::int32_t kind = TransportKindOf(configured.TabletType);

    // Serial ports: the stable names first, then the adapters' nodes they
    // point at are not listed twice.
    const std::string configuredSerial =
        kind == TransportSerial || kind == TransportSerialAlt ? SerialDeviceOf(configured) : "";
    // Holds resolved paths, the key by which addSerial recognises a port already listed under
    // another name.
    std::vector<std::string> listed;
    const auto addSerial = [&](const std::string& path, const std::string& detail) {
        // A by-id link to /dev/ttyUSB0 is added first and records that node; when the ttyUSB pass
        // reaches the node itself, it resolves to the same path and is skipped. The entry thus
        // keeps the by-id path, and swapping the passes would lose it.
        const std::string real = Canonical(path);
        if (std::find(listed.begin(), listed.end(), real) != listed.end())
            return;
        listed.push_back(real);
        SeenPad pad;
        pad.Transport = "serial";
        pad.Path = path;
        pad.Detail = detail;
        // Compared after resolving both sides, so a setting that names /dev/ttyUSB0 marks the
        // entry listed under its by-id link.
        pad.Configured = !configuredSerial.empty() && Canonical(configuredSerial) == real;
        pad.Access = AccessOf(path);
        // sys/class/tty is keyed by the node's own name, so the name is taken from the resolved
        // path and not from the link.
        ReadSerialIdentity(base, fs::path(real).filename().string(), pad);
        pads.push_back(std::move(pad));
    };
    for (const fs::path& link : Entries(base / "dev/serial/by-id"))
        addSerial(link.string(), "by-id, " + Canonical(link));
    for (const char* prefix : {"ttyUSB", "ttyACM"})
        for (const fs::path& node : Entries(base / "dev", prefix))
            addSerial(node.string(), "");
    // Comes last so that a port the passes above did not reach, such as a ttyS0, is still listed.
    // One already listed is dropped by addSerial, having been marked there.
    if (!configuredSerial.empty()) {
        std::error_code error;
        if (fs::exists(configuredSerial, error))
            addSerial(configuredSerial, "configured");
        else if (std::find(listed.begin(), listed.end(), configuredSerial) == listed.end()) {
            // An absent configured port gets an entry all the same, so that the list shows what
            // the settings ask for.
            SeenPad pad;
            pad.Transport = "serial";
            pad.Path = configuredSerial;
            pad.Detail = "configured, not present";
            pad.Configured = true;
            pad.Access = "not found";
            pads.push_back(std::move(pad));
        }
    }

    // hidraw devices, with their identifiers from sysfs.
    for (const fs::path& entry : Entries(base / "sys/class/hidraw", "hidraw")) {
        SeenPad pad;
        pad.Transport = "HID";
        pad.Path = (base / "dev" / entry.filename()).string();
        ReadHidIdentity(entry / "device/uevent", pad);
        // Vendor and a lowest product number decide, not one exact product, so several entries can
        // be marked at once. A vendor setting of 0 or less marks none.
        pad.Configured = kind == TransportHid && configured.HidVendorId > 0 &&
                         pad.VendorId == configured.HidVendorId && pad.ProductId >= 0x43;
        std::error_code error;
        // sysfs can show a device that has no node in dev; asking first keeps that case apart from
        // a refused access.
        pad.Access = fs::exists(pad.Path, error) ? AccessOf(pad.Path) : "no device node";
        pads.push_back(std::move(pad));
    }

    // USB pipe devices of the configured glob.
    for (const std::string& path :
         UsbTablet::DevicePaths(CText(configured.UsbPipeDevices).c_str())) {
        SeenPad pad;
        pad.Transport = "USB pipe";
        pad.Path = path;
        pad.Detail = "matches " + CText(configured.UsbPipeDevices);
        // The glob is the setting itself, so each match counts as configured when this transport
        // is the chosen one.
        pad.Configured = kind == TransportUsbPipe;
        pad.Access = AccessOf(path);
        pads.push_back(std::move(pad));
    }

    // Listed whatever the transport, from the settings alone: no connection is tried, and Access
    // keeps its initial value.
    SeenPad tcp;
    tcp.Transport = "TCP";
    tcp.Path = AddressText(configured.TabletIpAddress) + ":47289";
    tcp.Detail = "TabletIpAddress";
    tcp.Configured = kind == TransportTcp;
    pads.push_back(std::move(tcp));

    // Pens: the event devices with absolute X and Y (ABS_X 0, ABS_Y 1) and
    // a pen tool (BTN_TOOL_PEN 0x140), as the evdev transport takes them.
    const std::string named = CText(configured.EvdevDevice);
    const std::string namedReal = named.empty() ? std::string() : Canonical(named);
    // An empty name setting becomes "*", which matches any device name, an empty one included.
    const std::string pattern =
        CText(configured.EvdevName).empty() ? std::string("*") : CText(configured.EvdevName);
    // Resolved once before the loop, so that each pen only compares text to find the links that
    // lead to it.
    std::vector<std::pair<fs::path, std::string>> links; // by-id link, its node
    for (const fs::path& link : Entries(base / "dev/input/by-id"))
        links.emplace_back(link, Canonical(link));
    // `taken` limits a search by name to one marked device; `namedSeen` records that the device
    // set by path turned up among the pens.
    bool taken = false, namedSeen = false;
    for (const auto& [number, entry] : EventDevices(base / "sys/class/input")) {
        const fs::path device = entry / "device";
        std::string abs, key;
        ReadRegularFile((device / "capabilities/abs").string(), MaxSysfsFile, abs);
        ReadRegularFile((device / "capabilities/key").string(), MaxSysfsFile, key);
        // All three bits are needed. A configured device that fails here is not lost: it is
        // reported after the loop as not a pen.
        if (!HasCapability(abs, 0) || !HasCapability(abs, 1) || !HasCapability(key, 0x140))
            continue;
        SeenPad pad;
        pad.Transport = "evdev";
        pad.Path = (base / "dev/input" / entry.filename()).string();
        // The kernel's name for the device, which is also what the name pattern is matched against
        // below.
        pad.Detail = SysfsLine(device / "name");
        pad.Uniq = SysfsLine(device / "uniq");
        pad.Phys = SysfsLine(device / "phys");
        pad.BusType = SysfsId(device / "id/bustype");
        pad.VendorId = SysfsId(device / "id/vendor");
        pad.ProductId = SysfsId(device / "id/product");
        const std::string real = Canonical(pad.Path);
        for (const auto& [link, target] : links)
            if (target == real)
                pad.Links.push_back(link.string());
        std::error_code error;
        // Only reading is asked for here, while the other transports' nodes are checked for
        // reading and writing.
        pad.Access = fs::exists(pad.Path, error) ? AccessOf(pad.Path, R_OK) : "no device node";
        if (kind == TransportEvdev) {
            // A device set by path outranks the name pattern, which is not looked at then. Both
            // paths are resolved, so a by-id link in the settings finds its eventN entry.
            if (!named.empty()) {
                pad.Configured = namedReal == real;
                namedSeen = namedSeen || pad.Configured;
            } else if (!taken && pad.Access.empty() &&
                       ::fnmatch(pattern.c_str(), pad.Detail.c_str(), FNM_CASEFOLD) == 0) {
                // The search passes over devices it cannot read.
                pad.Configured = taken = true;
            }
        }
        pads.push_back(std::move(pad));
    }
    // Adds the entry for a configured path that the loop did not meet, telling a path that exists
    // but is not among the pens from one that is absent.
    if (kind == TransportEvdev && !named.empty() && !namedSeen) {
        SeenPad pad;
        pad.Transport = "evdev";
        pad.Path = named;
        std::error_code error;
        pad.Detail = fs::exists(named, error) ? "configured, not a pen" : "configured, not present";
        pad.Configured = true;
        pad.Access = fs::exists(named, error) ? AccessOf(named, R_OK) : "not found";
        pads.push_back(std::move(pad));
    }
    return pads;
}

std::string ConfigurationFile() {
    return ProfileFilePath(ConfigurationFileName);
}

std::string ConfigurationFileProblem() {
    return ProfileFileProblem(ConfigurationFileName);
}

std::vector<ConfiguredValue> ConfiguredPadValues(const PadSettings& applied) {
    const std::string file = ConfigurationFile();
    const auto model = ProfileValue("Tablet", "TabletModel", ConfigurationFileName);
    // The model's name doubles as the section in which the baud rate is looked up; without a model
    // that is [Tablet].
    const std::string modelSection = model && !model->empty() ? *model : "Tablet";
    std::vector<ConfiguredValue> values;
    // `number`: the applied value as a number, to tell a file's value that
    // was refused (out of range) from one that applies.
    const auto add = [&](const char* section, const char* key, std::string value,
                         std::optional<long> number = std::nullopt) {
        const auto raw = ProfileValue(section, key, ConfigurationFileName);
        std::string source = raw ? file + " [" + section + "]" : std::string("default");
        // Works only for values passed with their number. If the file says 99 while 1 is applied,
        // the two differ and the source becomes the default, with the file's text quoted.
        if (raw && number && std::strtol(raw->c_str(), nullptr, 10) != *number)
            source = "default (the file's " + *raw + " was refused: see the warnings)";
        values.push_back({key, std::move(value), std::move(source)});
    };
    const std::int32_t kind = TransportKindOf(applied.TabletType);
    // An empty name stands for a kind without a transport, hence the test of its first character
    // below.
    const char* name = TransportKindName(kind);
    add("Tablet", "TabletType",
        std::to_string(applied.TabletType & 0x0F) + " (" + (*name ? name : "no transport") + ")",
        applied.TabletType & 0x0F);
    add("Tablet", "TabletModel", modelSection);
    add("Tablet", "TabletComPort", std::to_string(applied.TabletComPort));
    add("Tablet", "TabletPortPath", CText(applied.TabletPortPath));
    add(modelSection.c_str(), "TabletBaudRate", std::to_string(applied.TabletBaudRate));
    add("Tablet", "HidVendorId", Hex16(applied.HidVendorId));
    add("Tablet", "UseMultiUsb", std::to_string(applied.UseMultiUsb));
    add("Tablet", "UsbPipeDevices", CText(applied.UsbPipeDevices));
    add("Tablet", "TabletIpAddress", AddressText(applied.TabletIpAddress));
    add("Tablet", "EvdevDevice", CText(applied.EvdevDevice));
    add("Tablet", "EvdevName", CText(applied.EvdevName));
    add("Tablet", "EvdevGrab", std::to_string(applied.EvdevGrab));
    // Whether a pad that goes, or is not there yet, is followed.
    add("Tablet", "TabletReconnect", std::to_string(applied.TabletReconnect));
    add("Tablet", "TabletWaitForPad", std::to_string(applied.TabletWaitForPad));
    add("Tablet", "EnableLogging", std::to_string(applied.EnableLogging));
    return values;
}

UdevRuleStatus CheckUdevRule(const DiscoveryRoot& root) {
    UdevRuleStatus status;
    const fs::path base = root.Root.empty() ? fs::path("/") : fs::path(root.Root);
    std::error_code error;
    // The order is udev's own precedence: a file in etc replaces one of the same name in the lib
    // folders. The first entry of Installed is therefore the one in force.
    for (const char* folder : {"etc/udev/rules.d", "usr/lib/udev/rules.d", "lib/udev/rules.d"}) {
        const fs::path rule = base / folder / UdevRuleName;
        if (fs::exists(rule, error))
            status.Installed.push_back(rule.string());
    }
    // Taken from the data folder fixed at build time, not from below the root.
    const fs::path shipped = fs::path(SCRIVEL_DATADIR) / "udev" / UdevRuleName;
    if (fs::exists(shipped, error))
        status.Shipped = shipped.string();
    // The rule in force is preferred; the shipped copy is read only when none is installed, so
    // that Groups can still name the group a rule would give.
    const std::string read = !status.Installed.empty() ? status.Installed.front() : status.Shipped;
    std::string text;
    if (!read.empty() && ReadRegularFile(read, MaxRuleFile, text)) {
        for (std::size_t at = text.find("GROUP=\""); at != std::string::npos;
             at = text.find("GROUP=\"", at + 1)) {
            // GROUP=" is seven characters long, so GROUP="plugdev" yields plugdev. A quote that is
            // never closed ends the search, and a group met twice is kept once.
            const std::size_t start = at + 7;
            const std::size_t end = text.find('"', start);
            if (end == std::string::npos)
                break;
            const std::string group = text.substr(start, end - start);
            if (std::find(status.Groups.begin(), status.Groups.end(), group) == status.Groups.end())
                status.Groups.push_back(group);
        }
        // The placeholders on a rule line (not in its comments).
        if (!status.Installed.empty()) {
            for (const std::string& line : LinesOf(text)) {
                // Blank lines give npos and are passed over. The text is the installed file's
                // here, as `read` prefers it.
                const std::size_t first = line.find_first_not_of(" \t");
                if (first != std::string::npos && line[first] != '#' &&
                    line.find("\"VVVV\"") != std::string::npos)
                    status.Placeholders = true;
            }
        }
    }
    return status;
}

std::string CurrentUser() {
    return UserName();
}

std::vector<std::string> CurrentGroups() {
    std::vector<std::string> groups;
    const std::string names = GroupNames();
    std::size_t at = 0;
    // With <= an empty text still gives one entry, an empty one. "staff, video" is cut at 5 and
    // 12; `at` then becomes 14, past the size, and the loop ends.
    while (at <= names.size()) {
        std::size_t end = names.find(", ", at);
        if (end == std::string::npos)
            end = names.size();
        groups.push_back(names.substr(at, end - at));
        at = end + 2;
    }
    return groups;
}

GroupMembership MembershipOf(const std::string& group) {
    // Written ::group because the parameter of the same name hides the type. A group the system
    // does not know counts as NotMember.
    const ::group* g = ::getgrnam(group.c_str());
    if (g == nullptr)
        return GroupMembership::NotMember;
    // The running process is asked first, since its own groups decide what it may open now. A user
    // listed in the group whose process lacks it gets AfterLogin: groups are handed out at login.
    if (ProcessHasGroup(g->gr_gid))
        return GroupMembership::Member;
    return ListedInGroup(g->gr_gid, CurrentUser()) ? GroupMembership::AfterLogin
                                                   : GroupMembership::NotMember;
}

} // namespace Orvane
