// The signature record from a file: the bytes after the setting byte are
// written to a file of this process and read back through the file reader.
#include "FuzzRecord.h"

#include <string>
#include <unistd.h>

namespace {

const std::string& RecordPath() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/scrivel-fuzz-record-" +
               std::to_string(::getpid()) + ".sig";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Orvane;
    Fuzz::InputReader input(data, size);
    const Fuzz::RecordSetting setting = Fuzz::RecordSettingOf(input.Byte());

    std::FILE* file = std::fopen(RecordPath().c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(input.Rest(), 1, input.RestSize(), file) == input.RestSize());
    std::fclose(file);

    SigFile record;
    FUZZ_CHECK(record.ReadFromFile(RecordPath()));
    FUZZ_CHECK(record.GetLength() == static_cast<std::int32_t>(input.RestSize()));
    FUZZ_CHECK(Fuzz::BytesOf(record) ==
               std::string_view(reinterpret_cast<const char*>(input.Rest()), input.RestSize()));
    record.Rewind();
    Fuzz::CheckRecordRead(setting, record);
    ::unlink(RecordPath().c_str());
    return 0;
}
