#pragma once

#include "scrivel/Seal.h"
#include "scrivel/SignatureOutput.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Orvane {

class Signature;

// The record a seal carries: the signature's plain record in the text form
// with its information, pressure and time blocks and no envelope, whatever
// compression, encryption and save settings the signature has (they are left
// as they were). Taken under the signature lock. False when the record
// cannot be written.
bool WriteSealRecord(const Signature& sig, std::vector<std::uint8_t>& record);

// Reads such a record back into strokes (with pressure and time), texts and
// placements. False, with `why`, when it does not read.
bool ReadSealRecord(const std::vector<std::uint8_t>& record, SigContent& content, std::string* why);

namespace Seal {
// MakeSeal for records the caller made itself (WriteSealRecord): the record
// is not read back first.
bool MakeSealOf(const SignatureRecords& records, bool trustedRecord, const Document& document,
                const std::string& signingJwk, const Options& options, std::string& seal,
                std::string* why);
} // namespace Seal

} // namespace Orvane
