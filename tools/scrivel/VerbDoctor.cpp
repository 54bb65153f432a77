// scrivel doctor: what the configuration will open, where each value came
// from, whether it opens, and what to do when it does not.
#include "Cli.h"
#include "scrivel/PadDiscovery.h"
#include "scrivel/ScrivelControl.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

namespace Orvane::Cli {
namespace {

// These words are part of the JSON output and are listed in the usage text, so changing one
// changes what scripts see. Any value other than the two named reads as absent.
const char* PresenceName(ScrivelControl::PadPresence presence) {
    switch (presence) {
    case ScrivelControl::PadPresence::Present:
        return "present";
    case ScrivelControl::PadPresence::CannotTell:
        return "cannot-tell";
    default:
        return "absent";
    }
}

// Used for the JSON form only; the text form spells out advice for each case instead. As above, a
// value not named falls to the negative answer.
const char* MembershipName(GroupMembership m) {
    switch (m) {
    case GroupMembership::Member:
        return "member";
    case GroupMembership::AfterLogin:
        return "after-login";
    default:
        return "not-member";
    }
}

// What the settings will open, for people: "serial /dev/ttyUSB0".
std::string Target(const PadSettings& p, const DiscoveryRoot& root) {
    // Masking to 16 bits keeps the text at "0x" and four digits, so 0x5 gives "0x0005" and -1
    // gives "0xffff". With the closing null that is seven characters, well inside the buffer.
    char vendor[16];
    std::snprintf(vendor, sizeof vendor, "0x%04x", static_cast<unsigned>(p.HidVendorId) & 0xFFFFu);
    // Only the low four bits choose the transport, so 22 (0x16) counts as 6 and is shown as HID.
    // Types 0 and 3 share the serial line.
    switch (p.TabletType & 0x0F) {
    case 0:
    case 3: {
        const std::string device = SerialDeviceOf(p);
        return "serial " + (device.empty() ? std::string("(no device)") : device);
    }
    case 2:
        return "USB pipe " + p.UsbPipeDevices;
    case 5: {
        // Shows the first TCP pad that the listing finds; with none found, the bare transport name
        // is all there is to say.
        for (const SeenPad& pad : ListPads(p))
            if (pad.Transport == "TCP")
                return "TCP " + pad.Path;
        return "TCP";
    }
    case 6:
        return std::string("HID vendor ") + vendor;
    case 7: {
        // The pen the search would take, as `list` marks it; a named one
        // as it is named, with the node and name it leads to.
        for (const SeenPad& pad : ListPads(p, root)) {
            // Pads of other transports and pens not marked as configured are passed over. The
            // first one left decides the answer, as each path below returns.
            if (pad.Transport != "evdev" || !pad.Configured)
                continue;
            if (p.EvdevDevice.empty())
                return "evdev " + pad.Path + " (" + pad.Detail + ")";
            if (pad.Path == p.EvdevDevice)
                return "evdev " + pad.Path + " (" + pad.Detail + ")";
            // Reached when the configured name differs from the node it leads to, as with a link:
            // both are shown, for example "evdev /dev/input/by-id/pen (/dev/input/event5, Pen)".
            // The two cases above avoid printing the same path twice.
            return "evdev " + p.EvdevDevice + " (" + pad.Path + ", " + pad.Detail + ")";
        }
        return "evdev: no pen this user may read whose name matches \"" + p.EvdevName + "\"";
    }
    // Takes in 1, 4 and 8 to 15. The number shown is the masked one, so a setting of 20 (0x14) is
    // reported as 4.
    default:
        return "nothing (TabletType " + std::to_string(p.TabletType & 0x0F) + " has no transport)";
    }
}

// Collects every fact first and only then prints, so the JSON and text forms report the same
// single attempt to open the pad. Problems with the file, the rule or the groups are shown but do
// not affect the exit status; only the open does.
int RunDoctor(const Args& args) {
    if (!CheckOptions(args, "doctor", {"json", "root"}))
        return ExitUsage;
    if (!args.Positional().empty()) {
        PrintError("doctor: unexpected argument '" + args.Positional().front() + "'");
        return ExitUsage;
    }
    // The root goes to Target and CheckUdevRule only. The control is never given it, so the
    // attempt to open the pad ignores it.
    const DiscoveryRoot root{args.Get("root").value_or("")};
    ScrivelControl control; // reads "Scrivel.ini"
    const PadSettings settings = control.GetPadSettings();
    const std::string file = ConfigurationFile();
    const std::string problem = ConfigurationFileProblem();
    const std::vector<std::string> warnings = control.ConfigurationWarnings();
    const std::vector<ConfiguredValue> values = ConfiguredPadValues(settings);
    // Worked out from the settings before the pad is tried, so there is a target to show even when
    // the open fails.
    const std::string target = Target(settings, root);

    // Tried as a capture would open it, without the presence test first.
    control.SetTabletComTest(0);
    // This query makes the attempt, so LastOpenError has to be read after it. The presence value
    // means something only if that error is empty, which is why both output forms look at opened
    // first.
    const ScrivelControl::PadPresence presence = control.TabletPresenceQuery();
    const PadError why = control.LastOpenError();
    // A PadError tests as true when it holds an error, so its negation means that the pad opened.
    const bool opened = !why;

    const UdevRuleStatus rule = CheckUdevRule(root);
    const std::string user = CurrentUser();
    const std::vector<std::string> groups = CurrentGroups();
    // Membership is looked up once per group here and used by both output forms. The pairs keep
    // the order in which the rule names the groups.
    std::vector<std::pair<std::string, GroupMembership>> ruleGroups;
    for (const std::string& g : rule.Groups)
        ruleGroups.emplace_back(g, MembershipOf(g));

    if (args.Has("json")) {
        // The ordered type keeps keys in the order they are added, so the output follows the order
        // in the usage text; the plain json type would sort them by name.
        nlohmann::ordered_json j;
        j["configuration"] = {{"file", file}, {"readable", problem.empty()}, {"problem", problem}};
        j["warnings"] = warnings;
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const ConfiguredValue& v : values)
            list.push_back({{"key", v.Key}, {"value", v.Value}, {"source", v.Source}});
        j["settings"] = list;
        j["target"] = target;
        // All four fields are written whether or not the open worked, so a reader can count on
        // them. After a failed open the presence is set to "absent", whatever the query returned.
        j["open"] = {{"ok", opened},
                     {"kind", PadErrorKindName(why.Kind)},
                     {"text", why.Text},
                     {"presence", opened ? PresenceName(presence) : "absent"}};
        nlohmann::ordered_json memberships = nlohmann::ordered_json::array();
        for (const auto& [g, m] : ruleGroups)
            memberships.push_back({{"group", g}, {"membership", MembershipName(m)}});
        j["udevRule"] = {{"installed", rule.Installed},
                         {"shipped", rule.Shipped},
                         {"placeholders", rule.Placeholders},
                         {"groups", memberships}};
        j["user"] = {{"name", user}, {"groups", groups}};
        // File paths, user names and error texts may hold bytes that are not valid UTF-8. With the
        // default handler dump would throw on them; replace puts the Unicode replacement character
        // there and the report still comes out.
        std::cout << j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                  << '\n';
        return opened ? ExitOk : ExitFailed;
    }

    std::cout << "Configuration: " << file;
    if (!problem.empty())
        std::cout << " (cannot be read: " << problem << "; the defaults apply)";
    std::cout << '\n';
    for (const std::string& w : warnings)
        std::cout << "  warning: " << w << '\n';
    // Finds the longest "key = value" so that the sources line up in a column; the 3 stands for
    // the " = " between them.
    std::size_t width = 0;
    for (const ConfiguredValue& v : values)
        width = std::max(width, v.Key.size() + 3 + v.Value.size());
    for (const ConfiguredValue& v : values) {
        const std::string shown = v.Key + " = " + v.Value;
        // Pads each entry to the common width plus two spaces. If the longest is "EvdevDevice =
        // /dev/input/event5" with 31 characters, "TabletType = 6" with 14 gets 31 + 2 - 14 = 19
        // spaces. The unsigned subtraction cannot wrap, because width is the maximum over these
        // same entries.
        std::cout << "  " << shown << std::string(width + 2 - shown.size(), ' ') << "from "
                  << v.Source << '\n';
    }
    std::cout << "Opens: " << target << '\n';
    if (opened) {
        // An open connection does not prove that a pad is there, so the three presence results get
        // separate wording. The last branch also takes any value not named.
        std::cout << "  opened; "
                  << (presence == ScrivelControl::PadPresence::Present ? "the pad answers"
                      : presence == ScrivelControl::PadPresence::CannotTell
                          ? "the connection cannot ask whether a pad is there (no modem lines)"
                          : "but the pad does not answer (DSR off)")
                  << '\n';
    } else {
        std::cout << "  failed (" << PadErrorKindName(why.Kind) << "): " << why.Text << '\n';
    }
    std::cout << "udev rule: ";
    // Installed may hold several paths: the first is printed alone and the others follow, each
    // after a comma. The placeholder warning sits inside this branch, so it is given only for a
    // rule that is installed.
    if (!rule.Installed.empty()) {
        std::cout << "installed at " << rule.Installed.front();
        for (std::size_t i = 1; i < rule.Installed.size(); ++i)
            std::cout << ", " << rule.Installed[i];
        std::cout << '\n';
        if (rule.Placeholders)
            std::cout << "  it still holds the placeholders VVVV/PPPP and matches no device: fill "
                         "in the pad's identifiers (lsusb), then udevadm control --reload && "
                         "udevadm trigger\n";
    } else {
        std::cout << "not installed";
        // Names the shipped copy by its path when one was found, and otherwise by its place within
        // an installation.
        if (!rule.Shipped.empty())
            std::cout << "; copy " << rule.Shipped << " to /etc/udev/rules.d/";
        else
            std::cout << "; copy share/scrivel/udev/70-scrivel.rules of the installation to "
                         "/etc/udev/rules.d/";
        std::cout << ", fill in the pad's identifiers, then udevadm control --reload && udevadm "
                     "trigger and plug the pad in again\n";
    }
    std::cout << "User: " << user << " (groups";
    // The first group follows a space and later ones a comma, giving "(groups users, dialout)";
    // with no groups the line reads "(groups)".
    for (std::size_t i = 0; i < groups.size(); ++i)
        std::cout << (i ? ", " : " ") << groups[i];
    std::cout << ")\n";
    // Goes through the groups named by the rule, not those of the user, so each line says whether
    // that group still needs action. AfterLogin is kept apart from not being a member because a
    // new login is enough there and no usermod is needed.
    for (const auto& [g, m] : ruleGroups) {
        std::cout << "  group " << g << " (named by the rule): ";
        if (m == GroupMembership::Member)
            std::cout << "a member\n";
        else if (m == GroupMembership::AfterLogin)
            std::cout << "a member after the next login: log in again\n";
        else
            std::cout << "not a member: sudo usermod -aG " << g << ' ' << user
                      << ", then log in again\n";
    }
    std::cout << "Log: " << (settings.EnableLogging ? "on" : "off")
              << " (EnableLogging=1 appends each open pad's steps to Tavrin.log in the working "
                 "folder)\n";
    return opened ? ExitOk : ExitFailed;
}

// The last list names json, which is only tested for being there; root, which takes a folder, is
// not in it.
const bool registered = Register({
    "doctor",
    "show what the configuration opens, try it, and say what to fix",
    "usage: scrivel doctor [--json] [--root DIR]\n\n"
    "Reads the configuration (the file named by SCRIVEL_INI, else\n"
    "/etc/scrivel/Scrivel.ini) and shows its warnings, the settings that choose\n"
    "and reach the pad with where each came from (the file and section, or\n"
    "the default), and what they open. Then it opens the pad and closes it\n"
    "again: the result is \"opened\" or the reason (its kind, such as\n"
    "permission-denied or not-found, and what to do). Last come whether the\n"
    "udev rule 70-scrivel.rules is installed (/etc/udev/rules.d,\n"
    "/usr/lib/udev/rules.d, /lib/udev/rules.d) and filled in, the user's\n"
    "groups and whether the user is in each group the rule names, and the\n"
    "diagnostic log's switch.\n\n"
    "Options:\n"
    "  --json       the same as one JSON object: configuration (file, readable,\n"
    "               problem), warnings, settings (key, value, source), target,\n"
    "               open (ok, kind, text, presence: present, cannot-tell or\n"
    "               absent), udevRule (installed, shipped, placeholders,\n"
    "               groups with membership: member, after-login, not-member)\n"
    "               and user (name, groups)\n"
    "  --root DIR   look for the udev rules, and the pens that TabletType 7\n"
    "               searches, under DIR instead of / (the open itself\n"
    "               always tries the machine's devices)\n\n"
    "Exit status: 0 when the pad opens, 1 when it does not, 2 for bad options.\n",
    RunDoctor,
    {"json"},
});

} // namespace
} // namespace Orvane::Cli
