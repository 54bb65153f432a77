#pragma once

#include "Cli.h"
#include "scrivel/ScrivelControl.h"
#include "scrivel/Seal.h"

#include <nlohmann/json.hpp>
#include <string>

namespace Orvane::Cli {

// Key material the verbs hold, wiped when it goes.
class SecretText {
public:
    explicit SecretText(std::string& text) : Text(text) {}
    ~SecretText() { Seal::Wipe(Text); }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

private:
    std::string& Text;
};
inline void WipeText(std::string& text) {
    Seal::Wipe(text);
}

// A seal from the file `path`, or standard input for "-", at most
// Seal::MaxSealBytes, with the white space around it taken off. False, with
// one line printed, when it cannot be read.
bool ReadSealInput(const std::string& path, std::string& seal);

// The options of the verbs that read a signature from a seal (info,
// render): --seal SEAL (a file, or - for standard input) and, for an
// enciphered seal, --seal-key KEY (a recipient's private key).
bool WantsSeal(const Args& args);
// Reads the seal (opening it with --seal-key when it is enciphered) and its
// facts, without verifying it, and loads its signature into the control.
// ExitOk, ExitFailed for a seal that does not read or open, ExitUsage for
// input or a key file that cannot be read.
int LoadSealInput(const Args& args, ScrivelControl& control, Seal::Facts& facts);
// The help text of --seal and --seal-key.
extern const char* const SealReadingHelp;

// What a seal states, for a person and as JSON.
void PrintSealFacts(const Seal::Facts& facts);
nlohmann::ordered_json SealFactsJson(const Seal::Facts& facts);
// scrivel info --seal: what the seal states, unverified, with its bounds.
int RunSealInfo(const Args& args);

} // namespace Orvane::Cli
