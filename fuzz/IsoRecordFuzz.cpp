// Signature time-series records (both editions) as an import reads them.
// Whatever the bytes, the record is refused whole or gives samples that the
// writer can store again in every form and read back the same: positions
// and pen states exactly, pressure as the writer codes it, times relative to
// the first sample exactly while they fit the 16-bit channel unscaled.
#include "FuzzSupport.h"
#include "storage/IsoSignature.h"

#include <algorithm>
#include <vector>

namespace {

using namespace Orvane;

void CheckRewrite(const std::vector<IsoSample>& samples) {
    std::int32_t maxX = 0, maxY = 0, maxPressure = 1;
    for (const IsoSample& s : samples) {
        if (s.X < 0 || s.Y < 0 || s.X > 32767 || s.Y > 32767)
            return; // beyond what the writer's logical range can hold
        maxX = std::max(maxX, s.X);
        maxY = std::max(maxY, s.Y);
        maxPressure = std::max(maxPressure, s.Pressure);
    }
    IsoGeometry g;
    g.LogicalXSize = std::max(maxX, 1);
    g.LogicalYSize = std::max(maxY, 1);
    g.MaxPressure = std::min(maxPressure, 65535);

    const std::uint32_t origin = samples.empty() ? 0 : samples.front().Time;
    bool exactTimes = true;
    for (const IsoSample& s : samples)
        exactTimes = exactTimes && s.Time - origin <= 0xFFFF;

    for (const std::int32_t edition : {IsoEdition2007, IsoEdition2014})
        for (const bool withS : {false, true}) {
            IsoOptions o;
            o.Edition = edition;
            o.WithS = withS;
            std::vector<std::uint8_t> record;
            FUZZ_CHECK(WriteIsoRecord(samples, g, o, record));
            std::vector<IsoSample> back;
            IsoRecordInfo info;
            FUZZ_CHECK(ReadIsoRecord(record.data(), record.size(), back, &info));
            FUZZ_CHECK(info.Edition == edition);
            FUZZ_CHECK(info.HasS == withS && !info.WideS);
            FUZZ_CHECK(info.ExtendedDataLength == 0);
            FUZZ_CHECK(back.size() == samples.size());
            for (std::size_t i = 0; i < samples.size(); ++i) {
                const IsoSample& a = samples[i];
                const IsoSample& b = back[i];
                FUZZ_CHECK(b.X == a.X && b.Y == a.Y);
                FUZZ_CHECK(b.PenDown == a.PenDown);
                FUZZ_CHECK(b.Pressure ==
                           (a.PenDown ? std::clamp(a.Pressure, 1, g.MaxPressure) : 0));
                if (exactTimes)
                    FUZZ_CHECK(b.Time == a.Time - origin);
            }
            // What was read back is written the same way again.
            std::vector<std::uint8_t> again;
            FUZZ_CHECK(WriteIsoRecord(back, g, o, again));
            if (exactTimes)
                FUZZ_CHECK(again == record);
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<IsoSample> samples;
    IsoRecordInfo info;
    const bool read = ReadIsoRecord(data, size, samples, &info);

    // The import gives the same answer, and the strokes of the samples.
    Signature& sig = Fuzz::FreshSignature(0);
    sig.AddPoint(1, 2, 3, 4); // replaced, whatever the record
    IsoRecordInfo importInfo;
    FUZZ_CHECK(ImportIsoSignature(sig, data, size, &importInfo) == read);
    if (!read) {
        FUZZ_CHECK(samples.empty());
        FUZZ_CHECK(sig.Strokes.empty());
        return 0;
    }
    FUZZ_CHECK(sig.Strokes == IsoStrokesFromSamples(samples));
    FUZZ_CHECK(importInfo.Edition == info.Edition);
    FUZZ_CHECK(info.Edition == IsoEdition2007 || info.Edition == IsoEdition2014);
    // Every sample takes at least one byte of the record.
    FUZZ_CHECK(samples.size() <= size);
    CheckRewrite(samples);
    return 0;
}
