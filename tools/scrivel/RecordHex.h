#pragma once

#include "SignatureJson.h"
#include "signature/SigFile.h"
#include "storage/SigRecord.h"

#include <string>

namespace Orvane::Cli {

// The signature's record as a signature string, for the verbs that capture:
// what WriteSigFile leaves in the buffer, empty when it cannot write the
// record.
inline std::string RecordHex(const Signature& sig, const SigKeys& keys) {
    SigFile file;
    WriteSigFile(sig, keys, file);
    return ToHex(file);
}

} // namespace Orvane::Cli
