/*
 * Turns a seal given to a verb into a loaded signature and reports what the seal states.
 * LoadSealInput is the common path: it takes the trimmed text from ReadSealInput, replaces it with
 * the opened text when it is enciphered, parses the facts and hands them to the control.
 * RunSealInfo runs that path first and then prints facts and bounds, as lines or as JSON. No step
 * here checks the signature of the seal, so both outputs say it is unverified.
 */
#include "SealInput.h"

#include "SignatureInput.h"
#include "scrivel/Files.h"

#include <iostream>
#include <unistd.h>

namespace Orvane::Cli {

bool ReadSealInput(const std::string& path, std::string& seal) {
    // Set only on the file branch; ReadStandardInput prints its own line, so the "-" branch has
    // nothing left to report.
    Files::ReadResult result;
    if (path == "-") {
        if (!ReadStandardInput(seal, Seal::MaxSealBytes, "a seal can be"))
            return false;
    } else if (!(result = Files::ReadFile(path, Seal::MaxSealBytes, seal))) {
        PrintError(
            InputProblem("seal '" + path + "'", result, Seal::MaxSealBytes, "a seal can be"));
        return false;
    }
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    // The blanks are cut as a half-open range: for " ab\n" end goes from 4 to 3 and begin from 0
    // to 1, leaving "ab". Input of blanks alone ends as an empty string and still counts as read.
    // The size limit was applied before this, blanks included.
    std::size_t end = seal.size();
    while (end > 0 && blank(seal[end - 1]))
        --end;
    std::size_t begin = 0;
    while (begin < end && blank(seal[begin]))
        ++begin;
    seal = seal.substr(begin, end - begin);
    return true;
}

const char* const SealReadingHelp = R"(
Seals:
  --seal SEAL       read the signature a seal carries (the file SEAL, or -
                    for standard input) instead of a record; the seal is
                    not verified ('scrivel verify' does that)
  --seal-key KEY    a recipient's private key, to open an enciphered seal
)";

void PrintSealFacts(const Seal::Facts& f) {
    std::cout << "document: sha256 " << f.Doc.Sha256 << ", " << f.Doc.Size << " bytes";
    if (!f.Doc.Name.empty())
        std::cout << ", name " << nlohmann::json(f.Doc.Name).dump();
    std::cout << "\nsigned at: " << f.SignedAt << '\n';
    if (!f.CapturedAt.empty())
        std::cout << "captured: " << f.CapturedAt << '\n';
    // Host texts are shown as JSON strings: a control character in them
    // cannot reach the terminal as such.
    if (!f.Station.empty())
        std::cout << "station: " << nlohmann::json(f.Station).dump() << '\n';
    if (!f.Reason.empty())
        std::cout << "reason: " << nlohmann::json(f.Reason).dump() << '\n';
    if (!f.Signer.empty())
        std::cout << "signer: " << nlohmann::json(f.Signer).dump() << '\n';
    std::cout << "key: " << f.Kid << '\n';
    std::cout << "strokes: " << f.Strokes << "\npoints: " << f.Points << '\n';
}

// Optional facts are left out rather than written empty, so a reader of the JSON must test for
// them. The ordered type keeps the members in the order they are added here.
nlohmann::ordered_json SealFactsJson(const Seal::Facts& f) {
    nlohmann::ordered_json j;
    j["document"] = {{"sha256", f.Doc.Sha256}, {"size", f.Doc.Size}};
    if (!f.Doc.Name.empty())
        j["document"]["name"] = f.Doc.Name;
    j["signedAt"] = f.SignedAt;
    if (!f.CapturedAt.empty())
        j["captured"] = f.CapturedAt;
    if (!f.Station.empty())
        j["station"] = f.Station;
    if (!f.Reason.empty())
        j["reason"] = f.Reason;
    if (!f.Signer.empty())
        j["signer"] = f.Signer;
    j["kid"] = f.Kid;
    j["strokes"] = f.Strokes;
    j["points"] = f.Points;
    return j;
}

int RunSealInfo(const Args& args) {
    if (args.Has("from-file")) {
        PrintError("info: give --seal or --from-file, not both");
        return ExitUsage;
    }
    ScrivelControl control;
    Seal::Facts facts;
    // The facts and the control are usable only after ExitOk; on any other status the error line
    // is already printed.
    if (const int status = LoadSealInput(args, control, facts); status != ExitOk)
        return status;
    const SigBounds b = control.GetSigBounds();
    if (args.Has("json")) {
        nlohmann::ordered_json j = SealFactsJson(facts);
        j["verified"] = false;
        j["recordBytes"] = facts.Records.Record.size();
        j["isoBytes"] = facts.Records.Iso.size();
        // A default-constructed value is JSON null, so a signature without bounds gives "bounds":
        // null and the key is still present.
        j["bounds"] = b.Empty()
                          ? nlohmann::ordered_json()
                          : nlohmann::ordered_json{
                                {"x", b.X}, {"y", b.Y}, {"width", b.Width}, {"height", b.Height}};
        std::cout << j.dump(2) << '\n';
        return ExitOk;
    }
    std::cout << "seal: not verified (see 'scrivel verify')\n";
    PrintSealFacts(facts);
    std::cout << "record: " << facts.Records.Record.size() << " bytes, ISO record "
              << facts.Records.Iso.size() << " bytes\n";
    if (b.Empty())
        std::cout << "bounds: none\n";
    else
        std::cout << "bounds: x " << b.X << ", y " << b.Y << ", width " << b.Width << ", height "
                  << b.Height << '\n';
    return ExitOk;
}

bool WantsSeal(const Args& args) {
    return args.Has("seal");
}

int LoadSealInput(const Args& args, ScrivelControl& control, Seal::Facts& facts) {
    // A missing --seal and an empty one fall into the same usage error.
    const std::string path = args.Get("seal").value_or("");
    if (path.empty()) {
        PrintError("--seal needs a file name (or - for standard input)");
        return ExitUsage;
    }
    std::string seal, why;
    if (!ReadSealInput(path, seal))
        return ExitUsage;
    if (Seal::IsEnciphered(seal)) {
        auto keyPath = args.Get("seal-key");
        if (!keyPath || keyPath->empty()) {
            PrintError(
                "the seal is enciphered: give a recipient's private key with --seal-key KEY");
            return ExitUsage;
        }
        std::string key;
        if (!Seal::ReadPrivateKeyFile(*keyPath, Seal::KeyUse::Encrypt, key, &why)) {
            PrintError(why);
            return ExitUsage;
        }
        // Holds a reference to key and is declared after it, so it wipes the text while key still
        // exists, on the failed open below as well as on success.
        SecretText keep(key);
        std::string jws;
        Seal::OpenFault fault = Seal::OpenFault::None;
        if (!Seal::Open(seal, key, jws, &fault, &why)) {
            PrintError(std::string("the seal does not open: ") + Seal::OpenFaultName(fault) + ": " +
                       why);
            return ExitFailed;
        }
        // From here seal holds the opened text, so enciphered and plain seals share the rest of
        // the path.
        seal.swap(jws);
    }
    if (!Seal::ReadFacts(seal, facts, &why)) {
        PrintError("the seal does not read: " + why);
        return ExitFailed;
    }
    control.LoadSeal(facts);
    return ExitOk;
}

} // namespace Orvane::Cli
