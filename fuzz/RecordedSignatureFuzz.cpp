// Recorded signatures as the simulator loads them, then scaled into the pad
// window, made a script and encoded into the pad's wire format.
#include "FuzzSupport.h"
#include "sim/PadScript.h"
#include "sim/PadSimulator.h"
#include "sim/RecordedSignature.h"

#include <string>

// Feeds arbitrary bytes to the parser as text and checks each stage against the one before.
// Refused text must come with an error message and ends the run. For accepted text, the touching
// samples counted first must match the strokes, and the stroke count must survive scaling and
// scripting.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Orvane::Sim;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    std::optional<RecordedSignature> sig = ParseRecordedSignature(text, &error);
    if (!sig) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }

    std::size_t ink = 0;
    std::uint32_t lastTime = 0;
    for (std::size_t i = 0; i < sig->Samples.size(); ++i) {
        const PenSample& s = sig->Samples[i];
        FUZZ_CHECK(s.Pressure >= 0 && s.Pressure <= 1023);
        FUZZ_CHECK(s.Touching == (s.Pressure > 0));
        // The first sample sits at time 0; later times may repeat but not go back.
        FUZZ_CHECK(i == 0 ? s.Time == 0 : s.Time >= lastTime);
        lastTime = s.Time;
        ink += s.Touching ? 1 : 0;
    }
    const auto strokes = sig->Strokes();
    std::size_t inStrokes = 0;
    for (const auto& stroke : strokes) {
        FUZZ_CHECK(!stroke.empty());
        inStrokes += stroke.size();
    }
    // Hover samples belong to no stroke, so stroke sizes add up to the touching count.
    FUZZ_CHECK(inStrokes == ink);

    const PadWindow window;
    RecordedSignature scaled = *sig;
    scaled.ScaleInto(window.X0, window.Y0, window.X1, window.Y1);
    // Scaling must clear the flag, except that without samples it must still be true.
    FUZZ_CHECK(scaled.YGrowsUp == scaled.Samples.empty());
    for (const PenSample& s : scaled.Samples) {
        FUZZ_CHECK(s.X >= window.X0 && s.X <= window.X1 + 1);
        FUZZ_CHECK(s.Y >= window.Y0 && s.Y <= window.Y1 + 1);
    }

    // Every stroke is drawn, and the wire carries whole reports.
    const std::vector<PenSample> script = ScriptFromSamples(scaled.Samples);
    FUZZ_CHECK(ScriptStrokeCount(script) == strokes.size());
    PadSimulator pad;
    for (const WireChunk& chunk : pad.EncodeScript(script)) {
        // Only a report's first byte has the top bit set: bytes 0 and 5 of a 10-byte chunk.
        FUZZ_CHECK(!chunk.Bytes.empty() && chunk.Bytes.size() % 5 == 0);
        for (std::size_t i = 0; i < chunk.Bytes.size(); ++i)
            FUZZ_CHECK(((chunk.Bytes[i] & 0x80) != 0) == (i % 5 == 0));
    }
    return 0;
}
