#pragma once

#include "Cli.h"

#include <string>
#include <vector>

namespace Orvane {
class SigFile;
class SigKeys;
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

// Sets the signature's SigCompressionMode and EncryptionMode, and the key
// kept beside it, from the options. On a bad option or an unreadable key file
// prints one line and returns false (the verb exits with ExitUsage).
bool ApplyRecordOptions(const Args& args, Signature& sig, SigKeys& keys);

// A key shorter than the 8 bytes the ciphers take is quickly guessed, and
// its key receipt, which folds the key bytes without hashing them, gives all
// (up to 4 bytes) or most (5 to 7 bytes) of it away.
constexpr int ShortKeyBytes = 8;
// True when the key has 1 to ShortKeyBytes - 1 bytes.
bool HasShortKey(const SigKeys& keys);
// For the verbs that encipher: one warning line, prefixed with the verb,
// when the signature is enciphered (EncryptionMode 1 to 3) under a short key.
void WarnOfShortKey(const Signature& sig, const SigKeys& keys, const std::string& verb);

// The name of an encryption mode ("DES", "SAFER K-64", ...), "none" for 0.
std::string EncryptionName(int mode);

// The optional blocks a record carries (information, pressure, time) are
// not marked in it: they are the choice under which the signature, read
// from `record` and written again under the same modes and key, gives the
// same bytes. A compact body is written again keeping every point it holds
// (SigCompressionMode becomes 1). Sets SaveSigInfo, SavePressureData and
// SaveTimeData to that choice; false when no choice gives the record (it
// was laid out by another writer).
bool FindRecordBlocks(Signature& sig, const SigKeys& keys, const SigFile& record);

// A whole regular file of at most MaxRecordBytes into `record`.
// False, with one line printed saying why, when the path is no readable
// regular file or the file is larger.
bool ReadRecordFile(const std::string& path, SigFile& record);

} // namespace Orvane::Cli
