// scrivel info: what a record holds, its envelope and its receipts.
#include "Cli.h"
#include "RecordOptions.h"
#include "SealInput.h"
#include "SignatureInput.h"
#include "SignatureJson.h"
#include "scrivel/ScrivelControl.h"

#include <cstdio>
#include <iostream>

namespace Orvane::Cli {
namespace {

const std::string InfoUsage =
    std::string(
        R"(usage: scrivel info [--json] [--compression M] [--encryption MODE] [KEY OPTION]
                    [--from-file IN] < signature.hex

Reads a signature string on standard input, or the signature file IN, and
prints what the record holds: its strokes and points, its size, its envelope
(the cipher, the number of cipher blocks and of pad bytes in the last one),
the optional blocks it carries (information, pressure, time) and both
receipts: the signature receipt (the check value of the plain record) and
the key receipt of the key given (00000000 without one). The key itself is
never printed, and neither is the key receipt of a key shorter than 8 bytes:
the receipt folds the key bytes without hashing them, so it is such a key
(up to 4 bytes) or leaves only 1 to 3 of its bytes to guess. A reason is
printed in its place (in JSON "keyReceipt" is null and "keyReceiptWithheld"
says why). Last comes the bounding box of the points in pad coordinates
(x and y of its top-left corner, then its width and height, one unit past
the last point), or "none" without points.

Options:
  --json               print one JSON object instead of text
  --from-file IN       read the signature file IN instead of standard input
)") +
    RecordOptionsHelp + SealReadingHelp +
    R"(
Exit status: 0 on success; 1 when the record does not read with the options
given (the reason is printed on standard error); 2 for bad options, an
unreadable key file or input file, or text that is not hex digits in pairs.
)";

// Filled once by Describe and then read by either PrintText or PrintJson, so both forms report the
// same values.
struct RecordInfo {
    std::int32_t Strokes = 0, Points = 0, RecordBytes = 0, PlainBytes = 0;
    // Mode 0 means no envelope; the two counts then stay 0.
    std::int32_t Mode = 0, CipherBlocks = 0, PadBytes = 0;
    // Tells an empty Blocks list apart: with true the record carries no optional block, with false
    // it is not known what it carries.
    bool BlocksKnown = false;
    std::vector<std::string> Blocks;
    std::string SigReceipt, KeyReceipt;
    SigBounds Bounds; // the box around the points (added beside the counts)
    // Why the key receipt is not shown; empty when it is.
    std::string KeyReceiptWithheld;
};

// Reads four bytes, lowest first, whatever the byte order of the machine: 2C 01 00 00 gives 300.
// Nothing is checked here, so the caller must make sure that at + 4 does not pass the end of the
// data.
std::int32_t Int32At(const std::vector<std::uint8_t>& f, std::size_t at) {
    const std::uint8_t* p = f.data() + at;
    // The bytes are widened to unsigned before shifting, so that a high top byte is not shifted
    // into the sign bit of an int. The cast then restores negative values.
    return static_cast<std::int32_t>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                     std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24);
}

// Gives eight lower-case digits with leading zeros, so 0x1A2B becomes "00001a2b". With the
// terminator that takes 9 of the 16 characters.
std::string Receipt(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// Expects a control that has already loaded the record. The record is passed as it came and plain
// as its content without the envelope; the control supplies what was decoded from them.
RecordInfo Describe(ScrivelControl& control, const std::vector<std::uint8_t>& record,
                    const std::vector<std::uint8_t>& plain) {
    RecordInfo info;
    info.Strokes = control.GetCaptureProgress().Strokes;
    info.Points = control.NumberOfTabletPoints();
    info.RecordBytes = static_cast<std::int32_t>(record.size());
    info.PlainBytes = static_cast<std::int32_t>(plain.size());
    info.Mode = control.GetEncryptionMode();
    // The counts are two 32-bit values at offsets 8 and 12, the last ending at byte 15. The size
    // test keeps both reads inside the record, and a shorter one leaves the counts at 0.
    if (info.Mode != 0 && record.size() >= 16) {
        info.CipherBlocks = Int32At(record, 8);
        info.PadBytes = Int32At(record, 12);
    }
    // This call must come before the three getters below: when it succeeds, the save switches of
    // the control tell which blocks the record carries. When it fails, they say nothing about the
    // record and are not read.
    info.BlocksKnown = FindRecordBlocks(control, record);
    if (info.BlocksKnown) {
        if (control.GetSaveSigInfo())
            info.Blocks.push_back("information");
        if (control.GetSavePressureData())
            info.Blocks.push_back("pressure");
        if (control.GetSaveTimeData())
            info.Blocks.push_back("time");
    }
    // With its blocks known the receipt is the signature's own; otherwise it
    // is taken from the plain record as it came, which is what it means.
    std::uint32_t receipt = static_cast<std::uint32_t>(control.GetSigReceipt());
    // A record without points gets receipt 0 here instead of a check value over its bytes.
    if (!info.BlocksKnown)
        receipt = info.Points == 0 ? 0 : ScrivelControl::SigCheckValue(plain);
    info.SigReceipt = Receipt(receipt);
    // Exactly one of the two strings is filled. The printers test KeyReceiptWithheld for being
    // empty, so a reason must always have text; for a key of 5 bytes it starts "the key has 5
    // bytes".
    if (HasShortKey(control)) {
        const std::int32_t length = control.GetKeyLength();
        info.KeyReceiptWithheld =
            "the key has " + std::to_string(length) + (length == 1 ? " byte" : " bytes") +
            ", and the receipt of a key shorter than " + std::to_string(ShortKeyBytes) +
            " bytes gives all or most of it away";
    } else {
        info.KeyReceipt = control.GetKeyReceiptAscii();
    }
    info.Bounds = control.GetSigBounds();
    return info;
}

// Writes one line per item. Where a value is missing, the line stays and a word such as "none",
// "unknown" or "withheld" takes its place.
void PrintText(const RecordInfo& i) {
    std::cout << "strokes: " << i.Strokes << '\n' << "points: " << i.Points << '\n';
    std::cout << "record: " << i.RecordBytes << " bytes, plain record " << i.PlainBytes
              << " bytes\n";
    // Block and pad counts have no meaning without a cipher, so this form leaves them out; the
    // JSON form prints them as 0.
    if (i.Mode == 0)
        std::cout << "envelope: none\n";
    else
        std::cout << "envelope: " << EncryptionName(i.Mode) << ", " << i.CipherBlocks
                  << " cipher blocks, " << i.PadBytes << " pad bytes\n";
    std::cout << "blocks: ";
    // The unknown case is tested first, because Blocks is empty then too and would otherwise be
    // reported as "none".
    if (!i.BlocksKnown) {
        std::cout << "unknown (the record is not laid out as this writer lays it out)\n";
    } else if (i.Blocks.empty()) {
        std::cout << "none\n";
    } else {
        // The separator goes in front of each name but the first, giving for example "information,
        // time".
        for (std::size_t k = 0; k < i.Blocks.size(); ++k)
            std::cout << (k ? ", " : "") << i.Blocks[k];
        std::cout << '\n';
    }
    std::cout << "signature receipt: " << i.SigReceipt << '\n';
    if (i.KeyReceiptWithheld.empty())
        std::cout << "key receipt: " << i.KeyReceipt << '\n';
    else
        std::cout << "key receipt: withheld (" << i.KeyReceiptWithheld << ")\n";
    // The bounding box, in pad coordinates.
    if (i.Bounds.Empty())
        std::cout << "bounds: none\n";
    else
        std::cout << "bounds: x " << i.Bounds.X << ", y " << i.Bounds.Y << ", width "
                  << i.Bounds.Width << ", height " << i.Bounds.Height << '\n';
}

void PrintJson(const RecordInfo& i) {
    // The ordered type keeps keys in the order they are assigned, so the order of the lines below
    // is the order of the output.
    nlohmann::ordered_json j;
    j["strokes"] = i.Strokes;
    j["points"] = i.Points;
    j["recordBytes"] = i.RecordBytes;
    j["plainBytes"] = i.PlainBytes;
    j["encryptionMode"] = i.Mode;
    j["cipher"] = EncryptionName(i.Mode);
    j["cipherBlocks"] = i.CipherBlocks;
    j["padBytes"] = i.PadBytes;
    // A default-built value prints as null. Unknown blocks therefore give null, while a record
    // known to have none gives an empty array.
    j["blocks"] = i.BlocksKnown ? nlohmann::ordered_json(i.Blocks) : nlohmann::ordered_json();
    j["sigReceipt"] = i.SigReceipt;
    if (i.KeyReceiptWithheld.empty()) {
        j["keyReceipt"] = i.KeyReceipt;
    } else {
        // The key is kept with a null value, so a reader finds keyReceipt in both cases. The
        // reason is present only when the receipt is withheld.
        j["keyReceipt"] = nullptr;
        j["keyReceiptWithheld"] = i.KeyReceiptWithheld;
    }
    // The bounding box, in pad coordinates; null without points.
    j["bounds"] = i.Bounds.Empty() ? nlohmann::ordered_json()
                                   : nlohmann::ordered_json{{"x", i.Bounds.X},
                                                            {"y", i.Bounds.Y},
                                                            {"width", i.Bounds.Width},
                                                            {"height", i.Bounds.Height}};
    std::cout << j.dump(2) << '\n';
}

int RunInfo(const Args& args) {
    auto known = RecordOptionNames();
    // The two seal options are accepted here because the seal branch below shares this check,
    // although the record path does not use them.
    known.insert(known.end(), {"json", "from-file", "seal", "seal-key"});
    if (!CheckOptions(args, "info", known))
        return ExitUsage;
    // This branch comes before the test for file names and before the record is loaded, so neither
    // applies when a seal is asked for.
    if (WantsSeal(args)) // what a seal states, unverified
        return RunSealInfo(args);
    if (!args.Positional().empty()) {
        PrintError("info reads standard input or --from-file and takes no other file names");
        return ExitUsage;
    }
    ScrivelControl control;
    if (!ApplyRecordOptions(args, control))
        return ExitUsage;

    std::vector<std::uint8_t> record;
    // The status is passed on as the exit code, which keeps a record that does not read (1) apart
    // from unusable input (2).
    if (const int status = LoadRecordInput(args, control, record); status != ExitOk)
        return status;
    std::vector<std::uint8_t> plain;
    // Describe needs the plain bytes for their count and, when the blocks are unknown, for the
    // check value. The control must have its key and mode by now to open the envelope.
    control.OpenSigEnvelope(record, plain);
    const RecordInfo info = Describe(control, record, plain);
    if (args.Has("json"))
        PrintJson(info);
    else
        PrintText(info);
    return ExitOk;
}

// Only --json is listed as taking no value; --from-file needs the name that follows it.
const bool registered = Register({
    "info",
    "print a record's strokes, points, envelope, blocks and receipts",
    InfoUsage,
    RunInfo,
    {"json"},
});

} // namespace
} // namespace Orvane::Cli
