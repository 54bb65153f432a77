#pragma once

#include "Cli.h"

namespace Orvane {
class SigFile;
class Signature;
} // namespace Orvane

namespace Orvane::Cli {

// What the verbs read on standard input. Each prints one line and returns
// false when the input does not read; the verb then exits with ExitUsage.

// A signature string: hex digits in pairs, whitespace around them allowed.
bool ReadSignatureString(SigFile& record);

// The record of the verbs that take --from-file IN: that signature file,
// else the signature string on standard input.
bool ReadRecordInput(const Args& args, SigFile& record);

// A signature as JSON (the form of SignatureJson.h) into `sig`.
bool ReadSignatureJson(Signature& sig);

} // namespace Orvane::Cli
