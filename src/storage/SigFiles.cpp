// Signature files: one record, the bytes of WriteSigFile, and nothing else.
#include "platform/Log.h"
#include "signature/SigFile.h"
#include "signature/Signature.h"
#include "storage/SigRecord.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Orvane {

namespace {

// Appends a whole regular file to `record` in one piece. Anything else (a
// directory, a FIFO, a terminal, an endless device) counts as a file that
// cannot be opened: opening without blocking and checking the open file keeps
// such a path from hanging the import or filling memory. A file that cannot
// be read to its end, or is too large for a record, appends nothing.
bool ReadRecordFile(const std::string& path, SigFile& record) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    constexpr std::size_t Limit = std::numeric_limits<std::int32_t>::max() - 1024;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(std::min<off_t>(info.st_size, Limit)));
    std::uint8_t piece[4096];
    bool ok = true;
    for (;;) {
        ssize_t got = ::read(fd, piece, sizeof piece);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (bytes.size() + static_cast<std::size_t>(got) > Limit) {
            ok = false;
            break;
        }
        bytes.insert(bytes.end(), piece, piece + got);
    }
    ::close(fd);
    if (!ok)
        return false;
    const auto n = static_cast<std::int32_t>(bytes.size());
    return n == 0 || record.Write(bytes.data(), n) == n;
}

} // namespace

bool ExportSigFile(const Signature& sig, const SigKeys& keys, const std::string& path) {
    SigFile record;
    const bool status = WriteSigFile(sig, keys, record);
    LogFormat("In ExportSigFile, status = %d", status ? 1 : 0);
    return status && record.WriteToFile(path);
}

bool ImportSigFile(Signature& sig, const SigKeys& keys, const std::string& path) {
    SigFile record;
    // A file that cannot be read leaves the record empty, which fails below.
    ReadRecordFile(path, record);
    const bool status = ReadSigFile(sig, keys, record);
    LogFormat("In ImportSigFile, status = %d", status ? 1 : 0);
    return status;
}

} // namespace Orvane
