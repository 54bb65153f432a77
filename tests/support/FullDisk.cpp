/*
 * Runs a test's write in a forked child whose disk is nearly full and hands the outcome back as
 * text. The child prepares its files, has the tmpfs shrunk or its file-size limit lowered, acts,
 * then checks. Its report crosses a pipe that the parent reads to the end before it reaps the
 * child. An empty report means success, so a fault travels as a non-empty string.
 */
#include "support/FullDisk.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Orvane::TestSupport {

namespace {

std::string Why(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// In the child: a tmpfs on the folder holding what Prepare makes, then
// shrunk to leave `room` bytes. The mount namespace is the child's own, so
// the mount ends with it.
std::string MountTmpfs(const std::filesystem::path& folder) {
    if (::unshare(CLONE_NEWNS) != 0)
        return "skip: " + Why("no mount namespace of its own (unshare)");
    // A new namespace inherits shared propagation, so without this the tmpfs could also appear in
    // the parent's mounts.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "skip: " + Why("mounts cannot be made private");
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=16m") != 0)
        return "skip: " + Why("no tmpfs can be mounted");
    return "";
}

std::string ShrinkTmpfs(const std::filesystem::path& folder, std::size_t room) {
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0)
        return Why("statvfs");
    // With 4096-byte blocks, 4096 in all and 4090 free, 6 blocks or 24576 bytes are used; a room
    // of 8192 then gives size=32768.
    const std::size_t used = (fs.f_blocks - fs.f_bfree) * fs.f_frsize;
    const std::string size = "size=" + std::to_string(used + room);
    // A remount changes the size in place and keeps the prepared files.
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT, size.c_str()) != 0)
        return Why("tmpfs remount with " + size);
    return "";
}

std::string InChild(FullDisk how, const std::filesystem::path& folder, std::size_t room,
                    const FullDiskSteps& steps) {
    if (how == FullDisk::Tmpfs)
        if (std::string fault = MountTmpfs(folder); !fault.empty())
            return fault;
    std::string report = steps.Prepare ? steps.Prepare() : "";
    if (!report.empty())
        return "prepare: " + report;
    struct rlimit before {};
    ::getrlimit(RLIMIT_FSIZE, &before);
    if (how == FullDisk::Tmpfs) {
        if (std::string fault = ShrinkTmpfs(folder, room); !fault.empty())
            return fault;
    } else {
        // The signal's default action would kill the child before the write could return its
        // error.
        std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit drops; the hard one stays, so the child can return to `before`
        // without privilege once Act is done.
        struct rlimit limit = before;
        limit.rlim_cur = room;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return Why("setrlimit");
    }
    report = steps.Act();
    ::setrlimit(RLIMIT_FSIZE, &before);
    // Check runs even when Act reported a fault, and both texts are kept, one per line.
    if (steps.Check) {
        const std::string checked = steps.Check();
        if (!checked.empty())
            report += (report.empty() ? "" : "\n") + checked;
    }
    return report;
}

} // namespace

const char* FullDiskName(FullDisk how) {
    return how == FullDisk::Tmpfs ? "tmpfs" : "file-size limit";
}

std::string RunOnFullDisk(FullDisk how, const std::filesystem::path& folder, std::size_t room,
                          const FullDiskSteps& steps) {
    int report[2];
    if (::pipe(report) != 0)
        return Why("pipe");
    const pid_t child = ::fork();
    if (child < 0)
        return Why("fork");
    if (child == 0) {
        ::close(report[0]);
        const std::string text = InChild(how, folder, room, steps);
        // A write to a pipe may take only part of the text, so the rest is sent from where it
        // stopped.
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(report[1], text.data() + done, text.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    std::string text;
    char piece[4096];
    // Zero means that every write end is closed, which is why the parent closed its own first.
    // Waiting for the child before reading could hang on a report larger than the pipe holds.
    for (ssize_t n; (n = ::read(report[0], piece, sizeof piece)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        text.append(piece, static_cast<std::size_t>(n));
    }
    ::close(report[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A crashed child may leave an empty report, which would otherwise pass for success.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        text += "\nthe child did not end normally (status " + std::to_string(status) + ")";
    return text;
}

std::string Listing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets a test compare with a fixed string.
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names)
        out += n + ' ';
    return out;
}

} // namespace Orvane::TestSupport
