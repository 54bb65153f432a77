#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Orvane {

// Replaces the file at `path` with `size` bytes, whole or not at all. The
// bytes go into a new file in the same folder (".NAME.XXXXXX", made with
// O_EXCL and O_CLOEXEC), are flushed to the disk (fsync), and the new file
// is renamed over the old one; then the folder is flushed too. Another
// program sees the old file or the new one, never a part of either. On any
// failure (a full disk, a file-size limit, an I/O error) the old file is
// left as it was, the new one is removed, and the result is false with
// errno saying why.
//
// - A file that exists keeps its permission bits and, where the process
//   may set them, its owner and group; a new file gets 0666 less the umask
//   (and the folder's default ACL, as any new file).
// - A symbolic link is followed, as opening the path would: the file it
//   leads to is replaced and the link stays a link. A link that leads
//   nowhere makes the file it names.
// - What is not a regular file (a device such as /dev/null or /dev/full,
//   a FIFO, standard output as /dev/stdout) cannot be replaced: the bytes
//   are written into it, every one checked, and nothing is renamed.
// - A file the process may not write (mode 0444 for its user) is refused
//   with EACCES, as a write in place would be. The folder must be writable,
//   since the new file is made there; other hard links to the old file keep
//   the old bytes.
// A process that keeps SIGXFSZ at its default is ended by the signal at its
// file-size limit before the new file can be removed: ignore the signal to
// have the write fail with EFBIG.
bool ReplaceFile(const std::string& path, const void* data, std::size_t size);

// ReplaceFile for a secret (a private key): the new file is made with mode
// 0600 and set to exactly 0600 before any byte is written, whatever the
// umask or the old file's bits; the old file's owner is not carried over.
// Only a regular file (or a path where none is) is replaced: a device, a
// FIFO or standard output is refused with EINVAL, so a secret never goes
// where others may read it as it passes.
bool ReplacePrivateFile(const std::string& path, const void* data, std::size_t size);

inline bool ReplaceFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    return ReplaceFile(path, bytes.data(), bytes.size());
}

inline bool ReplaceFile(const std::string& path, std::string_view text) {
    return ReplaceFile(path, text.data(), text.size());
}

} // namespace Orvane
