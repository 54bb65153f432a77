// The signature string: a record as hex text, as the command-line tool reads
// it, then the record it gives under the text and the compressed form.
#include "FuzzRecord.h"
#include "SignatureJson.h"

#include <string>

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

char Upper(char c) {
    return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Orvane;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!Cli::FromHex(text, bytes, error)) {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(bytes.empty());
        return 0;
    }
    // Written back, the digits come out as they went in, upper-cased and
    // without the blanks around them.
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsSpace(text[begin]))
        ++begin;
    while (end > begin && IsSpace(text[end - 1]))
        --end;
    std::string expected;
    for (std::size_t i = begin; i < end; ++i)
        expected.push_back(Upper(text[i]));
    FUZZ_CHECK(Cli::ToHex(bytes) == expected);

    SigFile record;
    if (!bytes.empty())
        FUZZ_CHECK(record.Write(bytes.data(), static_cast<std::int32_t>(bytes.size())) ==
                   static_cast<std::int32_t>(bytes.size()));
    for (std::uint8_t selector = 0; selector < 2; ++selector) {
        record.Rewind();
        Fuzz::CheckRecordRead(Fuzz::RecordSettingOf(selector), record);
    }
    return 0;
}
