// The JSON form of a signature the command-line tool reads: anything that
// sets a signature prints and reads back to the same signature, and writes a
// text record that reads back.
#include "FuzzRecord.h"
#include "SignatureJson.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Orvane;
    const nlohmann::json in = nlohmann::json::parse(data, data + size, nullptr, false);
    if (in.is_discarded())
        return 0;
    SigContent content;
    std::string error;
    if (!Cli::SignatureFromJson(in, content, error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    const std::string printed = Cli::FormatSignatureJson(Cli::SignatureToJson(content));
    const nlohmann::json back = nlohmann::json::parse(printed, nullptr, false);
    FUZZ_CHECK(!back.is_discarded());
    SigContent again;
    FUZZ_CHECK(Cli::SignatureFromJson(back, again, error));
    FUZZ_CHECK(again == content);

    // The strokes as the control sets them (the reader keeps within the
    // signature's limits), written as a text record that reads back.
    Signature& sig = Fuzz::FreshSignature(2);
    for (const SigStroke& stroke : content.Strokes) {
        sig.NewStroke();
        for (const SigPoint& p : stroke.Points)
            sig.AddPoint(p.X, p.Y, p.Time, p.Pressure);
    }
    SigFile record;
    sig.SaveSigInfo = sig.SavePressureData = sig.SaveTimeData = 1;
    FUZZ_CHECK(WriteSigFile(sig, {}, record));
    record.Rewind();
    FUZZ_CHECK(Fuzz::CheckRecordRead(Fuzz::RecordSettingOf(0), record));
    return 0;
}
