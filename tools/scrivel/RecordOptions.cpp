/*
 * Turns the record options of a command line into settings of a ScrivelControl, and helps verbs
 * that read records back. ApplyRecordOptions checks the form, the cipher and the source of the
 * key, then hands them to the control; WarnOfShortKey reads them from there, so it has to run
 * later. FindRecordBlocks also builds on that mode and key, and needs the signature already read
 * into the control, because it writes the record again and compares bytes.
 */
#include "RecordOptions.h"

#include "StandardStreams.h"

#include "SignatureInput.h"
#include "scrivel/Files.h"
#include "scrivel/ScrivelControl.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace Orvane::Cli {

namespace {

struct ModeName {
    const char* Name;
    int Mode;
};

// Compared letter for letter, so "DES" is refused. The digits are listed as names of their own,
// which saves parsing numbers and keeps "01" out.
const ModeName ModeNames[] = {
    {"none", 0}, {"des", 1}, {"safer-k64", 2}, {"safer-sk64", 3},
    {"0", 0},    {"1", 1},   {"2", 2},         {"3", 3},
};

// Takes blanks, tabs and line ends (the codes from \t to \r) off both ends. Blanks inside stay,
// and CheckKeyText then refuses them in a key.
std::string Trimmed(std::string text) {
    auto space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && space(static_cast<unsigned char>(text.back())))
        text.pop_back();
    std::size_t begin = 0;
    while (begin < text.size() && space(static_cast<unsigned char>(text[begin])))
        ++begin;
    return text.substr(begin);
}

// Hex digits in pairs, at most the 64 bytes a key holds. The message names
// where the key came from, never the key.
bool CheckKeyText(const std::string& key, const std::string& source) {
    const bool hex = std::all_of(key.begin(), key.end(), [](unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    });
    // Two digits make a byte, so 128 digits are the full 64 bytes and an odd count such as "0A1"
    // is refused. The test for an empty key matters because all_of is true for an empty string.
    if (key.empty() || !hex || key.size() % 2 != 0 || key.size() > 128) {
        PrintError("the key from " + source +
                   " must be 2 to 128 hex digits, two for each key byte");
        return false;
    }
    return true;
}

// The characters are overwritten first because clear() by itself only sets the length and leaves
// them in the buffer.
void Wipe(std::string& secret) {
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

// A key file holds at most 128 hex digits; a few KiB leaves room for any
// blanks and line ends around them.
constexpr std::size_t KeyFileLimit = 4096;

} // namespace

const char* const RecordOptionsHelp =
    R"(Record options (the reader must use those of the writer: the record carries
no mark of its form or its cipher):
  --compression M      0 (default): the text body; M > 0: the compact binary
                       body keeping every M-th point of each stroke and its
                       first and last. Any non-zero M reads any compact body.
  --encryption MODE    none (0, default), des (1), safer-k64 (2) or
                       safer-sk64 (3): the envelope and its cipher. Modes 1 to 3
                       need a key.
  --key-file PATH      the key as hex digits in a regular file of at most 4 KiB
                       (blanks around them are ignored); 1 to 64 key bytes,
                       the ciphers use the first 8. Enciphering under a key
                       of fewer than 8 bytes prints a warning: such a key is
                       quickly guessed
  --auto-key-file PATH the key is the MD5 of the whole file's contents (a
                       regular file of at most 64 MiB)
  --key HEX            the key as hex digits. Other users can see a command
                       line: prefer --key-file or SCRIVEL_KEY.
Environment:
  SCRIVEL_KEY          the key as hex digits, when none of the key options is
                       given
)";

std::vector<std::string> RecordOptionNames() {
    return {"compression", "encryption", "key", "key-file", "auto-key-file"};
}

std::string EncryptionName(int mode) {
    switch (mode) {
    case 0:
        return "none";
    case 1:
        return "DES";
    case 2:
        return "SAFER K-64";
    case 3:
        return "SAFER SK-64";
    default:
        return "mode " + std::to_string(mode);
    }
}

// The checks of the options' form come first, so a bad mode or two key options leave the control
// untouched. Reading the key can still fail after the compression mode is set; callers should stop
// on false and not go on with the control.
bool ApplyRecordOptions(const Args& args, ScrivelControl& control) {
    auto compression = args.GetInt("compression", 0);
    if (!compression)
        return false;
    // The upper bound is the largest 32-bit signed value, so the cast further down loses nothing.
    if (*compression < 0 || *compression > 0x7FFFFFFF) {
        PrintError("--compression must be 0 or a positive decimation factor");
        return false;
    }
    int mode = 0;
    if (auto text = args.Get("encryption")) {
        auto it = std::find_if(std::begin(ModeNames), std::end(ModeNames),
                               [&](const ModeName& m) { return *text == m.Name; });
        if (it == std::end(ModeNames)) {
            PrintError("--encryption must be none, des, safer-k64, safer-sk64 or 0 to 3, got '" +
                       *text + "'");
            return false;
        }
        mode = it->Mode;
    }

    // Each bool counts as 0 or 1, which makes the sum the number of key options given.
    const int sources = args.Has("key") + args.Has("key-file") + args.Has("auto-key-file");
    if (sources > 1) {
        PrintError("give the key one way only: --key, --key-file or --auto-key-file");
        return false;
    }
    const char* environment = std::getenv("SCRIVEL_KEY");
    // An empty SCRIVEL_KEY counts as not set, and any key option on the command line shuts the
    // variable out.
    const bool fromEnvironment = sources == 0 && environment && *environment;
    // Only an enciphering mode demands a key. With mode 0 a key may be given all the same, and it
    // is still checked and set below.
    if (mode != 0 && sources == 0 && !fromEnvironment) {
        PrintError("--encryption " + EncryptionName(mode) +
                   " needs a key: --key-file, --auto-key-file, SCRIVEL_KEY or --key");
        return false;
    }

    control.SetSigCompressionMode(static_cast<std::int32_t>(*compression));
    if (auto path = args.Get("auto-key-file")) {
        Files::ReadResult why;
        if (!control.SetAutoKeyFile(*path, &why)) {
            PrintError(InputProblem("the key file '" + *path + "'", why,
                                    ScrivelControl::MaxKeyFileBytes, "an auto-key file can be"));
            return false;
        }
    } else {
        std::string key, source;
        if (auto path = args.Get("key-file")) {
            const Files::ReadResult read = Files::ReadFile(*path, KeyFileLimit, key);
            if (!read) {
                PrintError(InputProblem("the key file '" + *path + "'", read, KeyFileLimit,
                                        "a key file can be"));
                return false;
            }
            key = Trimmed(std::move(key));
            source = "--key-file";
        } else if (auto text = args.Get("key")) {
            key = *text;
            source = "--key";
        } else if (fromEnvironment) {
            // Blanks around the variable are dropped as for a key file, while the text of --key is
            // taken exactly as given.
            key = Trimmed(environment);
            source = "SCRIVEL_KEY";
        }
        // An empty source means that no key was given, and the control's key is left alone.
        if (!source.empty()) {
            const bool ok = CheckKeyText(key, source);
            if (ok)
                control.SetKeyString(key);
            // Comes before the return on a bad key, so that both outcomes pass through it.
            Wipe(key);
            if (!ok)
                return false;
        }
    }
    // Set last, so a key that could not be read or used never leaves the control with the new mode
    // switched on.
    control.SetEncryptionMode(mode);
    return true;
}

// A length of 0 means there is no key, which is not the same as a short one and gives no warning.
bool HasShortKey(ScrivelControl& control) {
    const std::int32_t length = control.GetKeyLength();
    return length > 0 && length < ShortKeyBytes;
}

void WarnOfShortKey(ScrivelControl& control, const std::string& verb) {
    const std::int32_t mode = control.GetEncryptionMode();
    // Mode 0 does not use the key, so its length does not matter there.
    if (mode < 1 || mode > 3 || !HasShortKey(control))
        return;
    const std::int32_t length = control.GetKeyLength();
    PrintError(verb + ": warning: the key has " + std::to_string(length) +
               (length == 1 ? " byte" : " bytes") + "; a key shorter than " +
               std::to_string(ShortKeyBytes) +
               " bytes is quickly guessed, and its key receipt gives all or most of it away");
}

// Tries the eight choices of the three blocks in turn, one bit for each: flags 5 is binary 101, so
// information and time are on and pressure is off. The first match ends the search with its
// settings in place. When none matches, the control is left with all three switched on, the last
// choice tried.
bool FindRecordBlocks(ScrivelControl& control, const std::vector<std::uint8_t>& record) {
    // Writing again under the reader's factor, say 4, would thin out points that were already
    // thinned, and the bytes could not match. Mode 0 stays, as it stands for the text body.
    if (control.GetSigCompressionMode() != 0)
        control.SetSigCompressionMode(1);
    for (int flags = 0; flags < 8; ++flags) {
        control.SetSaveSigInfo(flags & 1);
        control.SetSavePressureData((flags >> 1) & 1);
        control.SetSaveTimeData((flags >> 2) & 1);
        std::vector<std::uint8_t> again;
        if (control.GetSigRecord(again) && again == record)
            return true;
    }
    return false;
}

bool ReadRecordFile(const std::string& path, std::vector<std::uint8_t>& record) {
    const Files::ReadResult read = ReadFileOrInput(path, ScrivelControl::MaxRecordBytes, record);
    if (!read) {
        PrintError(InputProblem(InputName(path), read, ScrivelControl::MaxRecordBytes,
                                "a record can be"));
        return false;
    }
    return true;
}

} // namespace Orvane::Cli
