#include "SignatureInput.h"

#include "RecordOptions.h"
#include "SignatureJson.h"
#include "platform/BoundedRead.h"
#include "signature/SigFile.h"

#include <string>
#include <unistd.h>

namespace Orvane::Cli {

namespace {

// The JSON of a signature of the most points has one array a stroke and a
// point and four numbers a point; a document with far more values is refused
// while it is parsed, before its tree takes several times its size.
constexpr std::size_t JsonValueLimit = 6 * static_cast<std::size_t>(Signature::MaxPoints) + 4096;

struct TooManyValues {};

} // namespace

std::string InputProblem(const std::string& what, const ReadResult& result, std::size_t limit,
                         const std::string& most) {
    if (result.Fault == ReadFault::TooLarge)
        return what + " is larger than " + SizeText(limit) + ", the most " + most;
    return "cannot read " + what + ": " + ReadFaultText(result, limit);
}

bool ReadStandardInput(std::string& bytes, std::size_t limit, const std::string& most) {
    const ReadResult result = ReadAll(STDIN_FILENO, limit, bytes);
    if (!result) {
        PrintError(InputProblem("standard input", result, limit, most));
        return false;
    }
    return true;
}

bool ReadSignatureString(SigFile& record) {
    std::string text;
    if (!ReadStandardInput(text, SignatureStringLimit, "a signature string can be"))
        return false;
    std::string error;
    if (!FromHex(text, record, error)) {
        PrintError("bad signature string: " + error);
        return false;
    }
    return true;
}

bool ReadRecordInput(const Args& args, SigFile& record) {
    if (auto path = args.Get("from-file"))
        return ReadRecordFile(*path, record);
    return ReadSignatureString(record);
}

bool ReadSignatureJson(Signature& sig) {
    std::string text;
    if (!ReadStandardInput(text, SignatureJsonLimit, "the JSON of a signature can be"))
        return false;
    nlohmann::json input;
    std::size_t values = 0;
    const nlohmann::json::parser_callback_t count = [&](int, nlohmann::json::parse_event_t event,
                                                        nlohmann::json&) {
        if (event != nlohmann::json::parse_event_t::key &&
            event != nlohmann::json::parse_event_t::object_end &&
            event != nlohmann::json::parse_event_t::array_end && ++values > JsonValueLimit)
            throw TooManyValues{};
        return true;
    };
    try {
        input = nlohmann::json::parse(text, count);
    } catch (const TooManyValues&) {
        PrintError("bad signature JSON: more values than a signature of " +
                   std::to_string(Signature::MaxPoints) + " points has");
        return false;
    } catch (const nlohmann::json::exception& e) {
        // The parser's message may run over lines; the error is one line.
        std::string what = e.what();
        for (char& c : what)
            if (c == '\n' || c == '\r')
                c = ' ';
        PrintError("bad JSON: " + what);
        return false;
    }
    text = {};
    std::string error;
    if (!SignatureFromJson(input, sig, error)) {
        PrintError("bad signature JSON: " + error);
        return false;
    }
    return true;
}

} // namespace Orvane::Cli
