#pragma once

#include "SignatureJson.h"
#include "signature/SigFile.h"

#include <string>

namespace Orvane::Cli {

// The signature's record as a signature string, for the verbs that capture.
// The record writer belongs to the storage code; a build without it still
// reports what it captured, and this says false.
template <typename S>
bool RecordHex(S& sig, std::string& hex) {
    if constexpr (requires(S & s, SigFile & f) { s.WriteSigFile(f); }) {
        SigFile file;
        sig.WriteSigFile(file);
        hex = ToHex(file);
        return true;
    } else {
        return false;
    }
}

} // namespace Orvane::Cli
