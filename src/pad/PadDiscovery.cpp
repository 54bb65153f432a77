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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <grp.h>
#include <optional>
#include <unistd.h>

#ifndef SCRIVEL_DATADIR
#define SCRIVEL_DATADIR "/usr/local/share/scrivel"
#endif

namespace Orvane {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t MaxSysfsFile = 64 * 1024;
constexpr std::size_t MaxRuleFile = 1 << 20;

// "" when this user may read and write the node, else why not.
std::string AccessOf(const std::string& path) {
    if (::access(path.c_str(), R_OK | W_OK) == 0)
        return {};
    const int error = errno;
    std::string text = error == EACCES ? std::string("permission denied") : std::strerror(error);
    const std::string node = NodeText(path);
    return node.empty() ? text : text + " (" + node + ")";
}

// The entries of a folder whose names start with `prefix`, sorted.
std::vector<fs::path> Entries(const fs::path& folder, const std::string& prefix = "") {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0)
            found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string Canonical(const fs::path& p) {
    std::error_code error;
    const fs::path c = fs::canonical(p, error);
    return error ? p.string() : c.string();
}

// HID_ID=0003:0000VVVV:0000PPPP and HID_NAME=... of a hidraw device's uevent.
void ReadHidIdentity(const fs::path& uevent, SeenPad& pad) {
    std::string text;
    if (!ReadRegularFile(uevent.string(), MaxSysfsFile, text))
        return;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        unsigned bus = 0, vendor = 0, product = 0;
        if (std::sscanf(line.c_str(), "HID_ID=%x:%x:%x", &bus, &vendor, &product) == 3) {
            pad.VendorId = static_cast<std::uint16_t>(vendor);
            pad.ProductId = static_cast<std::uint16_t>(product);
        } else if (line.compare(0, 9, "HID_NAME=") == 0)
            pad.Detail = line.substr(9);
    }
}

std::string AddressText(std::uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = address;
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

std::string Hex16(std::int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(value) & 0xFFFFu);
    return text;
}

std::string CText(const std::string& s) {
    return s.substr(0, std::min(s.find('\0'), s.size()));
}

} // namespace

std::string SerialDeviceOf(const PadSettings& settings) {
    SerialPort port;
    port.SetPortNumber(settings.TabletComPort);
    port.SetPortPrefix(CText(settings.TabletPortPath));
    return port.DeviceName();
}

std::vector<SeenPad> ListPads(const PadSettings& configured, const DiscoveryRoot& root) {
    std::vector<SeenPad> pads;
    const fs::path base = root.Root.empty() ? fs::path("/") : fs::path(root.Root);
    const std::int32_t kind = TransportKindOf(configured.TabletType);

    // Serial ports: the stable names first, then the adapters' nodes they
    // point at are not listed twice.
    const std::string configuredSerial =
        kind == TransportSerial || kind == TransportSerialAlt ? SerialDeviceOf(configured) : "";
    std::vector<std::string> listed;
    const auto addSerial = [&](const std::string& path, const std::string& detail) {
        const std::string real = Canonical(path);
        if (std::find(listed.begin(), listed.end(), real) != listed.end())
            return;
        listed.push_back(real);
        SeenPad pad;
        pad.Transport = "serial";
        pad.Path = path;
        pad.Detail = detail;
        pad.Configured = !configuredSerial.empty() && Canonical(configuredSerial) == real;
        pad.Access = AccessOf(path);
        pads.push_back(std::move(pad));
    };
    for (const fs::path& link : Entries(base / "dev/serial/by-id"))
        addSerial(link.string(), "by-id, " + Canonical(link));
    for (const char* prefix : {"ttyUSB", "ttyACM"})
        for (const fs::path& node : Entries(base / "dev", prefix))
            addSerial(node.string(), "");
    if (!configuredSerial.empty()) {
        std::error_code error;
        if (fs::exists(configuredSerial, error))
            addSerial(configuredSerial, "configured");
        else if (std::find(listed.begin(), listed.end(), configuredSerial) == listed.end())
            pads.push_back(
                {"serial", configuredSerial, "configured, not present", 0, 0, true, "not found"});
    }

    // hidraw devices, with their identifiers from sysfs.
    for (const fs::path& entry : Entries(base / "sys/class/hidraw", "hidraw")) {
        SeenPad pad;
        pad.Transport = "HID";
        pad.Path = (base / "dev" / entry.filename()).string();
        ReadHidIdentity(entry / "device/uevent", pad);
        pad.Configured = kind == TransportHid && configured.HidVendorId > 0 &&
                         pad.VendorId == configured.HidVendorId && pad.ProductId >= 0x43;
        std::error_code error;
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
        pad.Configured = kind == TransportUsbPipe;
        pad.Access = AccessOf(path);
        pads.push_back(std::move(pad));
    }

    SeenPad tcp;
    tcp.Transport = "TCP";
    tcp.Path = AddressText(configured.TabletIpAddress) + ":47289";
    tcp.Detail = "TabletIpAddress";
    tcp.Configured = kind == TransportTcp;
    pads.push_back(std::move(tcp));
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
    const std::string modelSection = model && !model->empty() ? *model : "Tablet";
    std::vector<ConfiguredValue> values;
    // `number`: the applied value as a number, to tell a file's value that
    // was refused (out of range) from one that applies.
    const auto add = [&](const char* section, const char* key, std::string value,
                         std::optional<long> number = std::nullopt) {
        const auto raw = ProfileValue(section, key, ConfigurationFileName);
        std::string source = raw ? file + " [" + section + "]" : std::string("default");
        if (raw && number && std::strtol(raw->c_str(), nullptr, 10) != *number)
            source = "default (the file's " + *raw + " was refused: see the warnings)";
        values.push_back({key, std::move(value), std::move(source)});
    };
    const std::int32_t kind = TransportKindOf(applied.TabletType);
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
    add("Tablet", "EnableLogging", std::to_string(applied.EnableLogging));
    return values;
}

UdevRuleStatus CheckUdevRule(const DiscoveryRoot& root) {
    UdevRuleStatus status;
    const fs::path base = root.Root.empty() ? fs::path("/") : fs::path(root.Root);
    std::error_code error;
    for (const char* folder : {"etc/udev/rules.d", "usr/lib/udev/rules.d", "lib/udev/rules.d"}) {
        const fs::path rule = base / folder / UdevRuleName;
        if (fs::exists(rule, error))
            status.Installed.push_back(rule.string());
    }
    const fs::path shipped = fs::path(SCRIVEL_DATADIR) / "udev" / UdevRuleName;
    if (fs::exists(shipped, error))
        status.Shipped = shipped.string();
    const std::string read = !status.Installed.empty() ? status.Installed.front() : status.Shipped;
    std::string text;
    if (!read.empty() && ReadRegularFile(read, MaxRuleFile, text)) {
        for (std::size_t at = text.find("GROUP=\""); at != std::string::npos;
             at = text.find("GROUP=\"", at + 1)) {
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
            std::size_t at = 0;
            while (at < text.size()) {
                std::size_t end = text.find('\n', at);
                if (end == std::string::npos)
                    end = text.size();
                const std::string line = text.substr(at, end - at);
                at = end + 1;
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
    const ::group* g = ::getgrnam(group.c_str());
    if (g == nullptr)
        return GroupMembership::NotMember;
    if (ProcessHasGroup(g->gr_gid))
        return GroupMembership::Member;
    return ListedInGroup(g->gr_gid, CurrentUser()) ? GroupMembership::AfterLogin
                                                   : GroupMembership::NotMember;
}

} // namespace Orvane
