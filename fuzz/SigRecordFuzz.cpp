// The signature record from memory, as callers hand it over: the first byte
// picks compression and encryption, the rest is the record.
#include "FuzzRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Orvane;
    Fuzz::InputReader input(data, size);
    const Fuzz::RecordSetting setting = Fuzz::RecordSettingOf(input.Byte());
    SigFile record;
    Fuzz::LoadBytes(record, input.Rest(), input.RestSize());
    Fuzz::CheckRecordRead(setting, record);
    return 0;
}
