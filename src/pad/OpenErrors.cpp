#include "pad/OpenErrors.h"

#include "platform/Profile.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Orvane {

namespace {

std::string NameOfGroup(gid_t gid) {
    if (const group* g = ::getgrgid(gid))
        return g->gr_name;
    return "gid " + std::to_string(gid);
}

std::string NameOfUser(uid_t uid) {
    if (const passwd* p = ::getpwuid(uid))
        return p->pw_name;
    return "uid " + std::to_string(uid);
}

bool InGroup(gid_t gid) {
    if (::getegid() == gid)
        return true;
    const int n = ::getgroups(0, nullptr);
    if (n <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    const int got = ::getgroups(n, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<std::size_t>(i)] == gid)
            return true;
    return false;
}

// Whether the group database lists the user as a member (a session started
// before the user was added does not have the group yet).
bool ListedIn(gid_t gid, const std::string& user) {
    const group* g = ::getgrgid(gid);
    if (g == nullptr)
        return false;
    for (char** member = g->gr_mem; member && *member; ++member)
        if (user == *member)
            return true;
    return false;
}

std::string ModeText(mode_t mode) {
    char text[11] = "----------";
    text[0] = S_ISCHR(mode) ? 'c' : S_ISFIFO(mode) ? 'p' : S_ISDIR(mode) ? 'd' : '-';
    const char marks[] = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i)
        if (mode & (1u << (8 - i)))
            text[i + 1] = marks[i];
    return text;
}

} // namespace

std::string NodeText(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return ModeText(st.st_mode) + " " + NameOfUser(st.st_uid) + ":" + NameOfGroup(st.st_gid);
}

bool ListedInGroup(unsigned gid, const std::string& user) {
    return ListedIn(static_cast<gid_t>(gid), user);
}

bool ProcessHasGroup(unsigned gid) {
    return InGroup(static_cast<gid_t>(gid));
}

std::string UserName() {
    return NameOfUser(::geteuid());
}

std::string GroupNames() {
    std::string names = NameOfGroup(::getegid());
    const int n = ::getgroups(0, nullptr);
    if (n > 0) {
        std::vector<gid_t> groups(static_cast<std::size_t>(n));
        const int got = ::getgroups(n, groups.data());
        for (int i = 0; i < got; ++i)
            if (groups[static_cast<std::size_t>(i)] != ::getegid())
                names += ", " + NameOfGroup(groups[static_cast<std::size_t>(i)]);
    }
    return names;
}

std::string PermissionText(const std::string& path, const std::string& what) {
    const std::string user = UserName();
    std::string text = "permission denied: user " + user + " (groups " + GroupNames() +
                       ") may not open " + what + " " + path;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return text + ".";
    const std::string owner = NameOfUser(st.st_uid);
    const std::string group = NameOfGroup(st.st_gid);
    text += " (" + ModeText(st.st_mode) + " " + owner + ":" + group + ")";
    const bool groupMay = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (groupMay && !InGroup(st.st_gid) && ListedIn(st.st_gid, user))
        text += ". The user is in group " + group +
                ", but this session is not yet: log in "
                "again, or";
    else if (groupMay && !InGroup(st.st_gid))
        text += ". Members of group " + group +
                " may open it: add the user to it (sudo usermod "
                "-aG " +
                group + " " + user + ") and log in again, or";
    else if (groupMay)
        text += ". The user is in group " + group + ", yet the node refused:";
    else
        text += ". No group may open it (only " + owner + "):";
    text += std::string(" install the udev rule share/scrivel/udev/") + UdevRuleName +
            " in /etc/udev/rules.d (it gives group plugdev and, through uaccess, the user at "
            "the seat access; a serial adapter's group is often dialout), fill in the pad's "
            "identifiers and plug the pad in again.";
    return text;
}

PadError BadSetting(const std::string& problem, const std::string& key) {
    const std::string file = ProfileFilePath(ConfigurationFileName);
    return {PadErrorKind::BadConfiguration,
            "bad configuration: " + problem + " (key " + key + " in " + file + ")"};
}

PadError DeviceOpenError(int error, const std::string& path, const std::string& what) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return {PadErrorKind::NotFound, "not found: no " + what + " " + path};
    case EACCES:
    case EPERM:
        return {PadErrorKind::PermissionDenied, PermissionText(path, what)};
    case EBUSY:
        return {PadErrorKind::InUse,
                "in use: " + what + " " + path + " is held by another program"};
    default:
        return {PadErrorKind::Failed,
                "cannot open " + what + " " + path + ": " + std::strerror(error)};
    }
}

bool PadIsAbsent(PadErrorKind kind) {
    switch (kind) {
    case PadErrorKind::NotFound:
    case PadErrorKind::NoMatchingDevice:
    case PadErrorKind::Refused:
    case PadErrorKind::TimedOut:
        return true;
    default:
        return false;
    }
}

} // namespace Orvane
