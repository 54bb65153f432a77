#pragma once

#include "Cli.h"

#include <string>
#include <vector>

namespace Orvane {
class SigFile;
class Signature;
} // namespace Orvane

namespace Orvane::Cli {

// The options of the verbs that write or read a record: its form
// (--compression), its envelope (--encryption) and the key, which comes from
// exactly one of --key-file, --auto-key-file, --key or the environment
// variable SCRIVEL_KEY. A key is a secret: it is never printed, not even in
// an error about it.

// The option names, for Args::Unknown.
std::vector<std::string> RecordOptionNames();

// The help text of those options, for each verb's usage.
extern const char* const RecordOptionsHelp;

// Sets the signature's SigCompressionMode, key and EncryptionMode from the
// options. On a bad option or an unreadable key file prints one line and
// returns false (the verb exits with ExitUsage).
bool ApplyRecordOptions(const Args& args, Signature& sig);

// The name of an encryption mode ("DES", "SAFER K-64", ...), "none" for 0.
std::string EncryptionName(int mode);

// The optional blocks a record carries (information, pressure, time) are
// not marked in it: they are the choice under which the signature, read
// from `record` and written again under the same modes and key, gives the
// same bytes. A compact body is written again keeping every point it holds
// (SigCompressionMode becomes 1). Sets SaveSigInfo, SavePressureData and
// SaveTimeData to that choice; false when no choice gives the record (it
// was laid out by another writer).
bool FindRecordBlocks(Signature& sig, const SigFile& record);

// A whole regular file of at most Signature::MaxRecordBytes into `record`.
// False, with one line printed saying why, when the path is no readable
// regular file or the file is larger.
bool ReadRecordFile(const std::string& path, SigFile& record);

} // namespace Orvane::Cli
