#pragma once

#include "Cli.h"
#include "signature/Signature.h"
#include "storage/SigRecord.h"

#include <cstddef>
#include <string>

namespace Orvane {
class SigFile;
struct ReadResult;
} // namespace Orvane

namespace Orvane::Cli {

// What the verbs read on standard input. Each prints one line and returns
// false when the input does not read; the verb then exits with ExitUsage.
//
// Every input is read up to a limit taken from its format, and refused with
// one line past it after reading one byte more, however much more there is.
// Standard input may be a terminal or a pipe, so it is waited on as long as
// its writer keeps it open; files are read only when they are regular
// files (a FIFO or a device is refused unread).

// A signature string: twice the largest record, and room for blanks around it.
constexpr std::size_t SignatureStringLimit = 2 * MaxRecordBytes + (std::size_t{1} << 20);
// A signature as JSON: the largest the JSON of a signature of the most
// points can be (some 49 bytes a point), with room for other layouts.
constexpr std::size_t SignatureJsonLimit = std::size_t{64} << 20;

// One line for an input that did not read: "<what> is larger than <limit>,
// the most <most>" for one past its limit, else "cannot read <what>: <why>"
// (the system's reason, or "not a regular file").
std::string InputProblem(const std::string& what, const ReadResult& result, std::size_t limit,
                         const std::string& most);

// All of standard input into `bytes`, at most `limit` bytes; false, with one
// line printed naming `most` ("the most a signature string can be"), when it
// cannot be read or holds more.
bool ReadStandardInput(std::string& bytes, std::size_t limit, const std::string& most);

// A signature string: hex digits in pairs, whitespace around them allowed.
bool ReadSignatureString(SigFile& record);

// The record of the verbs that take --from-file IN: that signature file,
// else the signature string on standard input.
bool ReadRecordInput(const Args& args, SigFile& record);

// A signature as JSON (the form of SignatureJson.h) into `sig`.
bool ReadSignatureJson(Signature& sig);

} // namespace Orvane::Cli
