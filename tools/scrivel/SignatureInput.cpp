#include "SignatureInput.h"

#include "RecordOptions.h"
#include "SignatureJson.h"
#include "StandardStreams.h"

#include <string>
#include <unistd.h>

namespace Orvane::Cli {

namespace {

// The JSON of a signature of the most points has one array a stroke and a
// point and four numbers a point; a document with far more values is refused
// while it is parsed, before its tree takes several times its size.
constexpr std::size_t JsonValueLimit =
    6 * static_cast<std::size_t>(ScrivelControl::MaxPoints) + 4096;

struct TooManyValues {};

// Where the parser stopped, as a person finds it in an editor: "the input
// is not JSON (line 3, column 7)", or "the input ends before the JSON
// does". `byte` counts from 1, as the parser's position does.
std::string JsonFaultPlace(const std::string& text, std::size_t byte) {
    if (byte == 0 || byte > text.size())
        return "the input ends before the JSON does";
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i + 1 < byte; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "the input is not JSON (line " + std::to_string(line) + ", column " +
           std::to_string(column) + ")";
}

// A hint for the common mix-up of the two input forms.
std::string LooksLikeSignatureString(const std::string& text) {
    std::vector<std::uint8_t> ignored;
    std::string error;
    if (text.find_first_not_of(" \t\r\n") == std::string::npos || !FromHex(text, ignored, error))
        return "";
    return "; this is a signature string (hex): 'scrivel decode' turns it into the JSON";
}

} // namespace

std::string InputProblem(const std::string& what, const Files::ReadResult& result,
                         std::size_t limit, const std::string& most) {
    if (result.Fault == Files::ReadFault::TooLarge)
        return what + " is larger than " + Files::SizeText(limit) + ", the most " + most;
    return "cannot read " + what + ": " + Files::FaultText(result, limit);
}

bool ReadStandardInput(std::string& bytes, std::size_t limit, const std::string& most) {
    const Files::ReadResult result = Files::ReadDescriptor(STDIN_FILENO, limit, bytes);
    if (!result) {
        PrintError(InputProblem("standard input", result, limit, most));
        return false;
    }
    return true;
}

bool ReadSignatureString(std::vector<std::uint8_t>& record) {
    AnnounceTerminalInput("a signature string (hex digits)");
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

bool ReadRecordInput(const Args& args, std::vector<std::uint8_t>& record) {
    if (auto path = args.Get("from-file"))
        return ReadRecordFile(*path, record);
    return ReadSignatureString(record);
}

int LoadRecord(ScrivelControl& control, const std::vector<std::uint8_t>& record) {
    std::string why;
    if (!control.SetSigRecord(record, &why)) {
        PrintError(why);
        return ExitFailed;
    }
    return ExitOk;
}

int LoadRecordInput(const Args& args, ScrivelControl& control, std::vector<std::uint8_t>& record) {
    if (!ReadRecordInput(args, record))
        return ExitUsage;
    return LoadRecord(control, record);
}

bool ReadSignatureJson(SigContent& content) {
    AnnounceTerminalInput("a signature as JSON");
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
                   std::to_string(ScrivelControl::MaxPoints) + " points has");
        return false;
    } catch (const nlohmann::json::parse_error& e) {
        PrintError("bad signature JSON: " + JsonFaultPlace(text, e.byte) +
                   LooksLikeSignatureString(text));
        return false;
    } catch (const nlohmann::json::exception&) {
        PrintError("bad signature JSON: the input is not a JSON document" +
                   LooksLikeSignatureString(text));
        return false;
    }
    text = {};
    std::string error;
    if (!SignatureFromJson(input, content, error)) {
        PrintError("bad signature JSON: " + error);
        return false;
    }
    return true;
}

} // namespace Orvane::Cli
