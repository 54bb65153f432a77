// scrivel list: the devices that may be pads, as the system shows them.
#include "Cli.h"
#include "StandardOutput.h"
#include "scrivel/PadDiscovery.h"
#include "scrivel/ScrivelControl.h"

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

namespace Orvane::Cli {
namespace {

// Finds the devices that may be pads and prints them, either as a JSON array or as one text line
// per device. RunList checks the options, takes the pad settings from a ScrivelControl and hands
// them to ListPads together with the root directory; both output forms then walk the same vector
// in the order ListPads gave it. NamedOnly picks out a configured pen that sysfs does not show,
// whose Detail is no device name, and Ids formats identifiers for the text form. The verb becomes
// known through the Register call at the end, which runs during static initialization.
std::string Ids(const SeenPad& pad) {
    char text[24];
    if (pad.Transport == "evdev")
        std::snprintf(text, sizeof text, "%04x:%04x:%04x", unsigned{pad.BusType},
                      unsigned{pad.VendorId}, unsigned{pad.ProductId});
    else
        std::snprintf(text, sizeof text, "%04x:%04x", unsigned{pad.VendorId},
                      unsigned{pad.ProductId});
    return text;
}

// A pen listed because EvdevDevice names it, though sysfs shows no pen there.
bool NamedOnly(const SeenPad& pad) {
    // With position 0, rfind can match only at the start, so this is a prefix test: "configured,
    // x" passes and "x configured, " does not. The text must stay the same as the prefix ListPads
    // puts into Detail.
    return pad.Transport == "evdev" && pad.Detail.rfind("configured, ", 0) == 0;
}

int RunList(const Args& args) {
    if (!CheckOptions(args, "list", {"json", "root"}))
        return ExitUsage;
    if (!args.Positional().empty()) {
        PrintError("list: unexpected argument '" + args.Positional().front() + "'");
        return ExitUsage;
    }
    ScrivelControl control; // reads "Scrivel.ini"
    // Without --root the string is empty, which leaves the search at the system's own dev/ and
    // sys/.
    const DiscoveryRoot root{args.Get("root").value_or("")};
    const std::vector<SeenPad> pads = ListPads(control.GetPadSettings(), root);
    if (args.Has("json")) {
        // ordered_json keeps keys in the order they are inserted, so the assignments below also
        // fix the order a reader of the output sees.
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const SeenPad& pad : pads) {
            nlohmann::ordered_json j;
            j["transport"] = pad.Transport;
            j["path"] = pad.Path;
            j["detail"] = pad.Detail;
            // The keys depend on the transport. A device that is neither serial, HID nor evdev
            // gets just the common ones: transport, path, detail, configured and access.
            if (pad.Transport == "serial") {
                // 0 and "" for a port that is no USB device's.
                j["vendorId"] = pad.VendorId;
                j["productId"] = pad.ProductId;
                j["uniq"] = pad.Uniq;
                j["product"] = pad.Product;
            }
            if (pad.Transport == "HID") {
                j["vendorId"] = pad.VendorId;
                j["productId"] = pad.ProductId;
                j["uniq"] = pad.Uniq;
                j["phys"] = pad.Phys;
            }
            if (pad.Transport == "evdev") {
                // Detail holds a "configured, " note instead of a name for such a pen, so the name
                // is left empty while detail still carries the note.
                j["name"] = NamedOnly(pad) ? std::string() : pad.Detail;
                j["busType"] = pad.BusType;
                j["vendorId"] = pad.VendorId;
                j["productId"] = pad.ProductId;
                j["links"] = pad.Links;
                j["uniq"] = pad.Uniq;
                j["phys"] = pad.Phys;
            }
            j["configured"] = pad.Configured;
            j["access"] = pad.Access;
            out.push_back(std::move(j));
        }
        // Device names may hold bytes that are not UTF-8. The replace handler writes U+FFFD for
        // them, where the default handler would throw and lose the whole list.
        std::cout << out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                  << '\n';
        return ExitOk;
    }
    for (const SeenPad& pad : pads) {
        // Pads the transport to nine columns so that the paths line up: "evdev" gets 4 spaces and
        // "HID" gets 6. A transport of nine or more characters still gets one space, and the
        // size_t subtraction cannot wrap.
        std::string line =
            pad.Transport +
            std::string(pad.Transport.size() < 9 ? 9 - pad.Transport.size() : 1, ' ') + pad.Path;
        if (pad.Transport == "HID" || (pad.Transport == "evdev" && !NamedOnly(pad)) ||
            (pad.Transport == "serial" && pad.VendorId != 0))
            line += "  " + Ids(pad);
        if (!pad.Product.empty())
            line += "  " + pad.Product;
        if (pad.Transport == "serial" && !pad.Uniq.empty())
            line += "  serial " + pad.Uniq;
        if (!pad.Detail.empty())
            line += "  " + pad.Detail;
        // The first link is introduced by "by-id" and later ones by a comma, giving "  by-id a,
        // b"; without links nothing is added.
        for (std::size_t i = 0; i < pad.Links.size(); ++i)
            line += (i ? ", " : "  by-id ") + pad.Links[i];
        if (pad.Configured)
            line += "  [configured]";
        if (!pad.Access.empty())
            line += "  [" + pad.Access + "]";
        std::cout << line << '\n';
    }
    return ExitOk;
}

// The closing list names json, which takes no value; root takes one and is not in it.
const bool registered = Register({
    "list",
    "list the serial, HID, USB pipe and TCP pads and the pens the system shows",
    "usage: scrivel list [--json] [--root DIR]\n\n"
    "Lists what may be a pad, one line each: the serial ports\n"
    "(/dev/serial/by-id/*, /dev/ttyUSB*, /dev/ttyACM* and the one \"Scrivel.ini\"\n"
    "names; for a USB adapter its vvvv:pppp, maker, product and serial number\n"
    "from the USB device its /sys/class/tty/NAME/device belongs to), the hidraw\n"
    "devices with their USB vendor and product identifiers\n"
    "(vvvv:pppp, from /sys/class/hidraw/*/device/uevent), the USB pipe devices\n"
    "that UsbPipeDevices matches, the configured TCP address and the pens: the\n"
    "input event devices with absolute X and Y and BTN_TOOL_PEN, each with its\n"
    "bus, vendor and product (bbbb:vvvv:pppp), its name and its\n"
    "/dev/input/by-id links, from /sys/class/input/eventN/device/.\n"
    "\"[configured]\" marks what the configuration would open (for TabletType 7\n"
    "the pen EvdevDevice names, else the first pen this user may read whose\n"
    "name matches EvdevName); a node this user may not open (read, for a pen)\n"
    "says why (\"[permission denied (crw-rw---- root:dialout)]\"). Nothing is\n"
    "opened.\n\n"
    "Options:\n"
    "  --json       the same as a JSON array of objects: transport, path,\n"
    "               detail, vendorId and productId (serial, HID and evdev; 0\n"
    "               for a serial port that is no USB device's), uniq (serial,\n"
    "               HID and evdev: the serial number the device reports, \"\"\n"
    "               when it reports none), product (serial: the USB device's\n"
    "               maker and product), phys (HID and evdev: where it is\n"
    "               plugged in), name, busType and links (evdev), configured,\n"
    "               access (\"\" when the node may be opened)\n"
    "  --root DIR   look for dev/ and sys/ under DIR instead of / (to inspect\n"
    "               a copy of a system's device tree)\n\n"
    "Exit status: 0; 2 for bad options.\n",
    RunList,
    {"json"},
});

} // namespace
} // namespace Orvane::Cli
