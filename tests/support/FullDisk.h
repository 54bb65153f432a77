#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace Orvane::TestSupport {

// How a test makes the disk full under a folder.
enum class FullDisk {
    // A small tmpfs mounted on the folder in a mount namespace of the
    // child's own (root, or a system that lets the test mount): writes past
    // the room fail with ENOSPC. Skipped where it cannot be mounted.
    Tmpfs,
    // RLIMIT_FSIZE at the room, SIGXFSZ ignored: a write that would make
    // any file larger fails with EFBIG. Works everywhere.
    FileSizeLimit,
};

const char* FullDiskName(FullDisk how);

// The steps of one test on a full disk, run in a child process so that
// neither the mount nor the limit reaches the test program. Each returns ""
// when all is well, else what went wrong.
struct FullDiskSteps {
    // Makes the good files in the folder, before the disk is full.
    std::function<std::string()> Prepare;
    // The write that must fail, with `room` bytes left for any file.
    std::function<std::string()> Act;
    // After the limit is lifted (the tmpfs still mounted): compares.
    std::function<std::string()> Check;
};

// Runs the steps in a child on `folder` (which must exist and be empty)
// and returns what they reported, joined; "skip: REASON" when the disk
// cannot be made full this way here.
std::string RunOnFullDisk(FullDisk how, const std::filesystem::path& folder, std::size_t room,
                          const FullDiskSteps& steps);

// Every name in the folder, sorted and each followed by a blank: a
// temporary file that a failed write left behind shows here.
std::string Listing(const std::filesystem::path& folder);

} // namespace Orvane::TestSupport
