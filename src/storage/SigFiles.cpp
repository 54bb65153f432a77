// Signature files: one record, the bytes of WriteSigFile, and nothing else.
#include "platform/BoundedRead.h"
#include "platform/Log.h"
#include "signature/SigFile.h"
#include "signature/Signature.h"
#include "storage/SigRecord.h"

#include <vector>

namespace Orvane {

namespace {

// Appends a whole regular file to `record` in one piece. Anything else (a
// directory, a FIFO, a terminal, an endless device) counts as a file that
// cannot be opened, and so does a file larger than any record a signature
// makes: the import neither hangs nor fills memory. A file that cannot be
// read to its end appends nothing.
bool ReadRecordFile(const std::string& path, SigFile& record) {
    std::vector<std::uint8_t> bytes;
    if (!ReadRegularFile(path, MaxRecordBytes, bytes))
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
