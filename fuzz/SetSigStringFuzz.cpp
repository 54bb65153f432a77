// The signature string as the control's host hands it over: a setting byte,
// then the text. The text of odd length is refused before anything changes;
// any other text reads as the record its pairs give, in the 8-bit and the
// 16-bit form alike, and what it reads comes out again as a string that
// reads back to the strokes the record form keeps.
#include "FuzzRecord.h"
#include "storage/SigString.h"

#include <algorithm>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Orvane;
    Fuzz::InputReader input(data, size);
    const std::uint8_t selector = input.Byte();
    const Fuzz::RecordSetting setting = Fuzz::RecordSettingOf(selector);
    const std::string_view text(reinterpret_cast<const char*>(input.Rest()), input.RestSize());
    // The 16-bit form: only the low 8 bits of a code unit count, so any high
    // byte gives the same record.
    std::u16string wide;
    for (std::size_t i = 0; i < text.size(); ++i)
        wide.push_back(static_cast<char16_t>(static_cast<std::uint8_t>(text[i]) |
                                             (i % 3 == 0 ? (selector & 0xF0) << 4 : 0)));

    Signature& sig = Fuzz::FreshSignature(2);
    SigKeys keys;
    Fuzz::ApplyRecordSetting(sig, keys, setting);
    if (text.size() % 2 != 0) {
        sig.AddPoint(7, 8, 9, 10);
        const std::vector<Stroke> before = sig.Strokes;
        bool thrown = false;
        try {
            SetSigString(sig, keys, text);
        } catch (const std::out_of_range&) {
            thrown = true;
        }
        FUZZ_CHECK(thrown);
        thrown = false;
        try {
            SetSigString(sig, keys, std::u16string_view(wide));
        } catch (const std::out_of_range&) {
            thrown = true;
        }
        FUZZ_CHECK(thrown);
        FUZZ_CHECK(sig.Strokes == before);
        return 0;
    }

    const bool read = SetSigString(sig, keys, text);
    Signature& other = Fuzz::FreshSignature(3);
    Fuzz::ApplyRecordSetting(other, keys, setting);
    FUZZ_CHECK(SetSigString(other, keys, std::u16string_view(wide)) == read);
    FUZZ_CHECK(other.Strokes == sig.Strokes);

    // The same record through the byte reader: the same answer; the record
    // checks of the record targets on top.
    SigFile record;
    FUZZ_CHECK(HexToSigFile(text, record));
    FUZZ_CHECK(record.GetLength() == static_cast<std::int32_t>(text.size() / 2));
    FUZZ_CHECK(Fuzz::CheckRecordRead(setting, record) == read);
    if (!read) {
        FUZZ_CHECK(sig.Strokes.empty());
        return 0;
    }

    // Out again, with everything the record can carry: upper-case digits,
    // two per byte, that read back as the record form keeps the strokes.
    sig.SaveSigInfo = sig.SavePressureData = sig.SaveTimeData = 1;
    const std::string out = GetSigString(sig, keys);
    const std::int64_t m =
        setting.Compression < 0 ? -std::int64_t{setting.Compression} : setting.Compression;
    if (out.empty()) {
        // Only a compressed stroke that would need more points than an
        // entry holds is refused.
        FUZZ_CHECK(m != 0);
        FUZZ_CHECK(std::any_of(sig.Strokes.begin(), sig.Strokes.end(), [&](const Stroke& s) {
            return Fuzz::MayOverflowAnEntry(s.Points, m);
        }));
        return 0;
    }
    FUZZ_CHECK(out.size() % 2 == 0);
    for (const char c : out)
        FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
    Fuzz::FreshSignature(3);
    Fuzz::ApplyRecordSetting(other, keys, setting);
    FUZZ_CHECK(SetSigString(other, keys, out));
    FUZZ_CHECK(Fuzz::MatchesAfterRewrite(sig.Strokes, other.Strokes, m));
    return 0;
}
