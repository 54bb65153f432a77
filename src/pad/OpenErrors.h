#pragma once

#include "scrivel/CaptureEvents.h"

#include <string>

namespace Orvane {

// The reasons a transport gives when its device does not open, written once
// so every transport words them alike: what was tried, and what to do.

// The udev rule the project installs, relative to the install prefix.
inline constexpr const char* UdevRuleName = "70-scrivel.rules";

// An open(2) of `path` that failed with `error`: not found (ENOENT, ENODEV,
// ENXIO), permission denied (EACCES, EPERM, with the node's owner, group and
// mode, the user and the groups this process has, and the fix), in use
// (EBUSY), else failed with the system's text. `what` names the device for
// people ("the serial port", "the USB pipe device").
PadError DeviceOpenError(int error, const std::string& path, const std::string& what);

// The permission text alone, for a node this process may not open: who owns
// it, which group would allow it (the node's, when its group may read and
// write), whether this user is in that group, and the fix.
std::string PermissionText(const std::string& path, const std::string& what);

// A setting that cannot work: "bad configuration: <problem> (key K in FILE)",
// FILE being the configuration file the library reads.
PadError BadSetting(const std::string& problem, const std::string& key);

// Whether the reason says the pad is not there (nothing at the path or
// link, nothing matched, an address that refuses or does not answer), as
// opposed to there and not usable (permission, in use, configuration): the
// reasons a wait for the pad to appear can end.
bool PadIsAbsent(PadErrorKind kind);

// A node's type, mode, owner and group as ls shows them: "crw-rw----
// root:dialout"; "" when it cannot be looked at.
std::string NodeText(const std::string& path);

// Whether the group database lists the user as a member of the group.
bool ListedInGroup(unsigned gid, const std::string& user);
// Whether this process has the group (effective or supplementary).
bool ProcessHasGroup(unsigned gid);

// The user this process runs as ("nobody", or "uid 65534" without a name)
// and the names of its groups, the primary one first.
std::string UserName();
std::string GroupNames();

} // namespace Orvane
