#include "platform/AtomicFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Orvane {

namespace {

// As many links as the kernel follows in one path before it says ELOOP.
constexpr int MaxLinks = 40;
// Room left in a file name of NAME_MAX bytes for the dot, the second dot
// and the six random characters of the new file's name.
constexpr std::size_t MaxStem = NAME_MAX - 8;
constexpr int MaxNameTries = 100;

// Keeps errno across the clean-up calls of a failure.
class SavedErrno {
public:
    SavedErrno() : Value(errno) {}
    ~SavedErrno() { errno = Value; }

private:
    int Value;
};

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows the symbolic links that `path` names, one after another, to the
// path of the file itself (which need not exist yet). False with errno for
// a loop or a part of the path that cannot be looked at.
bool FollowLinks(std::string& path) {
    for (int links = 0; links <= MaxLinks; ++links) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return errno == ENOENT;
        if (!S_ISLNK(st.st_mode))
            return true;
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        if (n < 0)
            return false;
        if (static_cast<std::size_t>(n) >= sizeof target) {
            errno = ENAMETOOLONG;
            return false;
        }
        const std::string next(target, static_cast<std::size_t>(n));
        path = next.front() == '/' ? next : FolderOf(path) + "/" + next;
    }
    errno = ELOOP;
    return false;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Six characters for the new file's name. Only its uniqueness matters (the
// file is made with O_EXCL), so a clock stands in when the system has no
// random bytes to give.
std::string RandomSuffix() {
    static const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<std::uint64_t> counter{0};
    std::uint8_t bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        std::uint64_t v = static_cast<std::uint64_t>(
                              std::chrono::steady_clock::now().time_since_epoch().count()) ^
                          (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull) ^
                          static_cast<std::uint64_t>(::getpid());
        for (auto& b : bytes) {
            b = static_cast<std::uint8_t>(v);
            v >>= 8;
        }
    }
    std::string out;
    for (std::uint8_t b : bytes)
        out += Alphabet[b % (sizeof Alphabet - 1)];
    return out;
}

// Makes the new file beside `target`: mode 0666 less the umask for a new
// target, 0600 until the old file's bits are copied onto it otherwise.
int MakeTemporary(const std::string& target, bool replacing, std::string& temporary) {
    const std::string folder = FolderOf(target);
    const std::string name = NameOf(target);
    const std::string stem = (folder == "/" ? "/." : folder + "/.") +
                             name.substr(0, std::min(name.size(), MaxStem)) + ".";
    for (int tries = 0; tries < MaxNameTries; ++tries) {
        temporary = stem + RandomSuffix();
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              replacing ? 0600 : 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// The old file's owner, group and permission bits on the new one. The owner
// is kept where the process may give it (a program run by root replacing
// another user's file); the bits must be kept, since a private file must
// not become readable by being replaced.
bool KeepAttributes(int fd, const struct stat& old) {
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return false;
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        [[maybe_unused]] const int r = ::fchown(fd, old.st_uid, old.st_gid);
    }
    const mode_t wanted = old.st_mode & 07777;
    if (::fchmod(fd, wanted) == 0)
        return true;
    // A file system without permission bits of its own (FAT) refuses to
    // change them, and has given the new file the same bits as the old.
    return ::fstat(fd, &now) == 0 && (now.st_mode & 07777) == wanted;
}

// Into a device, a FIFO or whatever else stands at the path, in place.
bool WriteInPlace(const std::string& path, const void* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    if (!WriteAll(fd, data, size)) {
        SavedErrno keep;
        ::close(fd);
        return false;
    }
    return ::close(fd) == 0;
}

// The folder of a renamed file, flushed so that the rename survives a crash.
// Once the rename is made the old file is gone whatever this says, so a
// failure here cannot be told as a failure of the replacement.
void SyncFolder(const std::string& target) {
    const int fd = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    [[maybe_unused]] const int r = ::fsync(fd);
    ::close(fd);
}

} // namespace

namespace {
bool Replace(const std::string& path, const void* data, std::size_t size, bool secret) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    struct stat old {};
    const bool exists = ::stat(path.c_str(), &old) == 0;
    if (!exists && errno != ENOENT)
        return false;
    if (exists && !S_ISREG(old.st_mode)) {
        if (secret) {
            errno = EINVAL;
            return false;
        }
        return WriteInPlace(path, data, size);
    }
    std::string target = path;
    if (!FollowLinks(target))
        return false;
    if (NameOf(target).empty()) {
        errno = EISDIR;
        return false;
    }
    if (exists) {
        // A path that reaches its file other than through named links (as
        // /proc/self/fd/N does) has no folder to make the new file in.
        struct stat found {};
        if (::stat(target.c_str(), &found) != 0 || found.st_dev != old.st_dev ||
            found.st_ino != old.st_ino) {
            if (secret) {
                errno = EINVAL;
                return false;
            }
            return WriteInPlace(path, data, size);
        }
    }

    // A file the process may not write stays as it is, as it would for a
    // write in place: being able to write the folder is not leave to replace
    // a file kept read-only.
    if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return false;

    std::string temporary;
    const int fd = MakeTemporary(target, exists || secret, temporary);
    if (fd < 0)
        return false;
    const bool attributes = secret ? ::fchmod(fd, 0600) == 0 : (!exists || KeepAttributes(fd, old));
    bool ok = attributes && WriteAll(fd, data, size) && ::fsync(fd) == 0;
    if (!ok) {
        SavedErrno keep;
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    // A file system may report a failed write as late as the close.
    ok = ::close(fd) == 0 && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        SavedErrno keep;
        ::unlink(temporary.c_str());
        return false;
    }
    SyncFolder(target);
    return true;
}

} // namespace

bool ReplaceFile(const std::string& path, const void* data, std::size_t size) {
    return Replace(path, data, size, false);
}

bool ReplacePrivateFile(const std::string& path, const void* data, std::size_t size) {
    return Replace(path, data, size, true);
}

} // namespace Orvane
