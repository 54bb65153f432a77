// "Scrivel.ini": the configuration file as the pad parameters are loaded
// from it, and the profile reader's cut of long values.
#include "FuzzSupport.h"
#include "pad/TabletParameters.h"
#include "platform/Profile.h"
#include "platform/Utf8Cut.h"

#include <cstring>
#include <string>
#include <unistd.h>

namespace {

using namespace Orvane;

const std::string& IniPath() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string p = std::string(dir && *dir ? dir : "/tmp") + "/scrivel-fuzz-" +
                        std::to_string(::getpid()) + "-Scrivel.ini";
        ::setenv("SCRIVEL_INI", p.c_str(), 1);
        return p;
    }();
    return path;
}

bool Terminated(const char* text, std::size_t size) {
    return std::memchr(text, '\0', size) != nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = IniPath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
    std::fclose(file);

    TabletParameters p;
    LoadTabletParameters(p);
    FUZZ_CHECK(p.UseMultiUsb <= 1 && p.EnableLogging <= 1 && p.LCDCompressMode <= 1);
    FUZZ_CHECK(Terminated(p.TabletPortPath, sizeof p.TabletPortPath));
    FUZZ_CHECK(Terminated(p.UsbPipeDevices, sizeof p.UsbPipeDevices));
    FUZZ_CHECK(p.HidVendorId >= 0);

    // A value cut to a small buffer is the prefix that the one UTF-8 cut
    // keeps of the whole value: never inside a well-formed character.
    char whole[512];
    const std::int32_t length =
        SigGetPrivateProfileString("Tablet", "TabletModel", "", whole, sizeof whole, path.c_str());
    FUZZ_CHECK(length >= 0 && length < static_cast<std::int32_t>(sizeof whole));
    FUZZ_CHECK(whole[length] == '\0');
    for (std::int32_t cut = 1; cut <= 8; ++cut) {
        char part[8];
        const std::int32_t n =
            SigGetPrivateProfileString("Tablet", "TabletModel", "", part, cut, path.c_str());
        FUZZ_CHECK(n >= 0 && n <= cut - 1);
        FUZZ_CHECK(part[n] == '\0');
        FUZZ_CHECK(std::memcmp(part, whole, static_cast<std::size_t>(n)) == 0);
        FUZZ_CHECK(static_cast<std::size_t>(n) ==
                   Utf8Cut(std::string_view(whole, static_cast<std::size_t>(length)),
                           static_cast<std::size_t>(cut - 1)));
    }
    ::unlink(path.c_str());
    return 0;
}
