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

std::string Ids(const SeenPad& pad) {
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", unsigned{pad.VendorId}, unsigned{pad.ProductId});
    return text;
}

int RunList(const Args& args) {
    if (!CheckOptions(args, "list", {"json", "root"}))
        return ExitUsage;
    if (!args.Positional().empty()) {
        PrintError("list: unexpected argument '" + args.Positional().front() + "'");
        return ExitUsage;
    }
    ScrivelControl control; // reads "Scrivel.ini"
    const DiscoveryRoot root{args.Get("root").value_or("")};
    const std::vector<SeenPad> pads = ListPads(control.GetPadSettings(), root);
    if (args.Has("json")) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const SeenPad& pad : pads) {
            nlohmann::ordered_json j;
            j["transport"] = pad.Transport;
            j["path"] = pad.Path;
            j["detail"] = pad.Detail;
            if (pad.Transport == "HID") {
                j["vendorId"] = pad.VendorId;
                j["productId"] = pad.ProductId;
            }
            j["configured"] = pad.Configured;
            j["access"] = pad.Access;
            out.push_back(std::move(j));
        }
        std::cout << out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                  << '\n';
        return ExitOk;
    }
    for (const SeenPad& pad : pads) {
        std::string line =
            pad.Transport +
            std::string(pad.Transport.size() < 9 ? 9 - pad.Transport.size() : 1, ' ') + pad.Path;
        if (pad.Transport == "HID")
            line += "  " + Ids(pad);
        if (!pad.Detail.empty())
            line += "  " + pad.Detail;
        if (pad.Configured)
            line += "  [configured]";
        if (!pad.Access.empty())
            line += "  [" + pad.Access + "]";
        std::cout << line << '\n';
    }
    return ExitOk;
}

const bool registered = Register({
    "list",
    "list the serial, HID, USB pipe and TCP pads the system shows",
    "usage: scrivel list [--json] [--root DIR]\n\n"
    "Lists what may be a pad, one line each: the serial ports\n"
    "(/dev/serial/by-id/*, /dev/ttyUSB*, /dev/ttyACM* and the one \"Scrivel.ini\"\n"
    "names), the hidraw devices with their USB vendor and product identifiers\n"
    "(vvvv:pppp, from /sys/class/hidraw/*/device/uevent), the USB pipe devices\n"
    "that UsbPipeDevices matches and the configured TCP address. \"[configured]\"\n"
    "marks what the configuration would open; a node this user may not open\n"
    "says why (\"[permission denied (crw-rw---- root:dialout)]\"). Nothing is\n"
    "opened.\n\n"
    "Options:\n"
    "  --json       the same as a JSON array of objects: transport, path,\n"
    "               detail, vendorId and productId (HID), configured, access\n"
    "               (\"\" when the node may be opened)\n"
    "  --root DIR   look for dev/ and sys/ under DIR instead of / (to inspect\n"
    "               a copy of a system's device tree)\n\n"
    "Exit status: 0; 2 for bad options.\n",
    RunList,
    {"json"},
});

} // namespace
} // namespace Orvane::Cli
