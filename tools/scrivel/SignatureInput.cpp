/*
 * Turns standard input, or the record file an option names, into a SigFile or a Signature, and
 * prints one line when that fails. StandardInput reads to the end of the stream, so a run can take
 * only one such input.
 */
#include "SignatureInput.h"

#include "RecordOptions.h"
#include "SignatureJson.h"
#include "signature/SigFile.h"
#include "signature/Signature.h"

#include <iostream>
#include <iterator>
#include <string>

namespace Orvane::Cli {

namespace {

std::string StandardInput() {
    return {std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
}

} // namespace

bool ReadSignatureString(SigFile& record) {
    std::string error;
    if (!FromHex(StandardInput(), record, error)) {
        PrintError("bad signature string: " + error);
        return false;
    }
    return true;
}

bool ReadRecordInput(const Args& args, SigFile& record) {
    // With --from-file, standard input is left unread.
    if (auto path = args.Get("from-file"))
        return ReadRecordFile(*path, record);
    return ReadSignatureString(record);
}

bool ReadSignatureJson(Signature& sig) {
    nlohmann::json input;
    try {
        // Only the parser's exceptions are caught here; SignatureFromJson runs after the try block
        // and reports a bad shape or value through its return value.
        input = nlohmann::json::parse(StandardInput());
    } catch (const nlohmann::json::exception& e) {
        // The parser's message may run over lines; the error is one line.
        std::string what = e.what();
        for (char& c : what)
            if (c == '\n' || c == '\r')
                c = ' ';
        PrintError("bad JSON: " + what);
        return false;
    }
    std::string error;
    if (!SignatureFromJson(input, sig, error)) {
        PrintError("bad signature JSON: " + error);
        return false;
    }
    return true;
}

} // namespace Orvane::Cli
