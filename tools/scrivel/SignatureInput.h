#pragma once

#include "Cli.h"
#include "scrivel/Files.h"
#include "scrivel/ScrivelControl.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
constexpr std::size_t SignatureStringLimit =
    2 * ScrivelControl::MaxRecordBytes + (std::size_t{1} << 20);
// A signature as JSON: the largest the JSON of a signature of the most
// points can be (some 49 bytes a point), with room for other layouts.
constexpr std::size_t SignatureJsonLimit = std::size_t{64} << 20;

// One line for an input that did not read: "<what> is larger than <limit>,
// the most <most>" for one past its limit, else "cannot read <what>: <why>"
// (the system's reason, or "not a regular file").
std::string InputProblem(const std::string& what, const Files::ReadResult& result,
                         std::size_t limit, const std::string& most);

// All of standard input into `bytes`, at most `limit` bytes; false, with one
// line printed naming `most` ("the most a signature string can be"), when it
// cannot be read or holds more.
bool ReadStandardInput(std::string& bytes, std::size_t limit, const std::string& most);

// A signature string: hex digits in pairs, whitespace around them allowed.
bool ReadSignatureString(std::vector<std::uint8_t>& record);

// The record of the verbs that take --from-file IN: that signature file,
// else the signature string on standard input.
bool ReadRecordInput(const Args& args, std::vector<std::uint8_t>& record);

// The record read into the control, under the record options it holds:
// ExitOk, or ExitFailed after the reason it does not read was printed.
int LoadRecord(ScrivelControl& control, const std::vector<std::uint8_t>& record);
// ReadRecordInput, then LoadRecord: ExitUsage for input that does not read.
int LoadRecordInput(const Args& args, ScrivelControl& control, std::vector<std::uint8_t>& record);

// A signature as JSON (the form of SignatureJson.h) into `content`.
bool ReadSignatureJson(SigContent& content);

} // namespace Orvane::Cli
