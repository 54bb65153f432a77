#pragma once

#include "scrivel/Export.h"
#include "scrivel/PadSettings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Orvane {

// What a person setting up a pad needs to see: the pads the system shows,
// where each setting came from, the device rule and the user's groups. The
// tool's `list` and `doctor` are built on it; nothing here opens a pad.

// Where the system's device tree is looked for: "" is the machine's own
// root; tests build a tree (dev/, sys/class/hidraw/, sys/class/input/,
// etc/udev/rules.d/)
// under a folder of their own and name it here.
struct SCRIVEL_EXPORT DiscoveryRoot {
    std::string Root;
};

// One device that may be a pad.
struct SCRIVEL_EXPORT SeenPad {
    std::string Transport; // "serial", "HID", "USB pipe", "TCP", "evdev"
    std::string Path;      // the device node, or "address:port"
    // What else is known: a serial port's /dev/serial/by-id name, a HID
    // device's or a pen's name from sysfs.
    std::string Detail;
    // A HID device's identifiers (from sysfs HID_ID), a pen's (from its
    // input device's id/ in sysfs) or a USB serial adapter's (the idVendor
    // and idProduct of the USB device its tty belongs to); 0 for others.
    std::uint16_t VendorId = 0;
    std::uint16_t ProductId = 0;
    // Whether the configuration would take this device: the serial device
    // it names, a HID device of its vendor with a product of 0x43 or above,
    // a USB pipe device its glob matches, its TCP address, the pen that
    // EvdevDevice names or else the first pen this user may read whose name
    // matches EvdevName (as the evdev transport searches).
    bool Configured = false;
    // "" when this user may read and write the node (read, for a pen: the
    // evdev transport only reads); else why not
    // ("permission denied (crw-rw---- root:dialout)"). Always "" for TCP.
    std::string Access;
    // A pen's bus (from sysfs id/bustype: 0x03 USB, 0x05 Bluetooth, 0x18
    // I2C, ...); 0 for others.
    std::uint16_t BusType = 0;
    // A pen's stable names: the /dev/input/by-id links that lead to its
    // node. Empty for others.
    std::vector<std::string> Links;
    // What tells two devices of one model apart: the serial number the
    // device reports ("" when it reports none; a pen's sysfs uniq, a HID
    // device's HID_UNIQ, a USB serial adapter's USB serial) and where it is
    // plugged in ("usb-0000:00:14.0-2/input0"; a pen's phys, a HID device's
    // HID_PHYS). Empty for others.
    std::string Uniq;
    std::string Phys;
    // A USB serial adapter's maker and product as the USB device names
    // them ("Example Corp Signature Pad"); empty for others.
    std::string Product;
};

// The serial ports (/dev/serial/by-id/*, /dev/ttyUSB*, /dev/ttyACM* and the
// configured one), the hidraw devices with their identifiers, the USB pipe
// devices the configured glob matches, the configured TCP address and the
// pens (the input event devices with absolute X and Y and BTN_TOOL_PEN, by
// device number, and the configured EvdevDevice when it is not there), in
// that order. A pen's identity and abilities come from sysfs
// (/sys/class/input/eventN/device/: name, uniq, phys, id/, capabilities/),
// so nothing is opened. The configured paths (TabletPortPath, UsbPipeDevices,
// EvdevDevice) are taken as they stand, not under the root.
SCRIVEL_EXPORT std::vector<SeenPad> ListPads(const PadSettings& configured,
                                             const DiscoveryRoot& root = {});

// The serial device the settings name (TabletPortPath and TabletComPort,
// as the serial transport reads them); "" when they name none.
SCRIVEL_EXPORT std::string SerialDeviceOf(const PadSettings& settings);

// One setting as the library read it, and where from.
struct SCRIVEL_EXPORT ConfiguredValue {
    std::string Key;
    std::string Value;  // as it applies (the default when the file's value was refused)
    std::string Source; // "FILE [Section]", or "default"
};

// The configuration file the library reads (SCRIVEL_INI, else
// /etc/scrivel/Scrivel.ini), and "" when it can be read, else why not.
SCRIVEL_EXPORT std::string ConfigurationFile();
SCRIVEL_EXPORT std::string ConfigurationFileProblem();
// The settings that choose and reach the pad (the transport, its device or
// address, its line speed, the USB selection, the model section, whether a
// pad that goes or is not there yet is followed, logging),
// each with its source.
SCRIVEL_EXPORT std::vector<ConfiguredValue> ConfiguredPadValues(const PadSettings& applied);

// The device rule the project installs (70-scrivel.rules), and whether it
// is in place.
struct SCRIVEL_EXPORT UdevRuleStatus {
    // The copies found in /etc/udev/rules.d and /usr/lib/udev/rules.d (and
    // /lib/udev/rules.d), under the root.
    std::vector<std::string> Installed;
    // The copy this installation ships (share/scrivel/udev/ under its
    // prefix), "" when it is not there.
    std::string Shipped;
    // True when an installed copy still holds the placeholders (VVVV):
    // it matches no device until they are filled in.
    bool Placeholders = false;
    // The groups its rules name (GROUP="..."), of the installed copy, else
    // the shipped one.
    std::vector<std::string> Groups;
};
SCRIVEL_EXPORT UdevRuleStatus CheckUdevRule(const DiscoveryRoot& root = {});

// The user this process runs as and its groups (the primary one first).
SCRIVEL_EXPORT std::string CurrentUser();
SCRIVEL_EXPORT std::vector<std::string> CurrentGroups();
// Whether the user is a member of the group: in this session, or listed in
// the group database (then only a new login gives it).
enum class GroupMembership { Member, AfterLogin, NotMember };
SCRIVEL_EXPORT GroupMembership MembershipOf(const std::string& group);

} // namespace Orvane
