// scrivel demo, run as the built program: the captured signature ends up in
// an image file, at the default path or the one asked for.
#include "render/ImageFile.h"
#include "support/TestData.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/wait.h>

using namespace Orvane;

namespace {

const std::string Scrivel = SCRIVEL_BINARY_DIR "/tools/scrivel";

using Bytes = std::vector<std::uint8_t>;

// Reads the raw bytes, as the same helper serves text output and images. A file that cannot be
// opened gives an empty string.
std::string FileText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads four bytes, lowest first: 80 02 00 00 in hex gives 0x80 + 0x0200 = 640. The cast through
// unsigned char stops bytes above 127 from sign-extending, and at() throws if the data is too
// short.
std::uint32_t U32(const std::string& b, std::size_t at) {
    auto u = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(b.at(i)));
    };
    return u(at) | u(at + 1) << 8 | u(at + 2) << 16 | u(at + 3) << 24;
}

struct Result {
    int Exit = -1;
    std::string Out;
};

Result Demo(const TestSupport::ScratchDir& dir, const std::string& args) {
    // Changing into the scratch folder first makes the default image path and relative --bmp paths
    // land there. Each run overwrites stdout and stderr, so read them before the next call.
    const std::string cmd = "cd '" + dir.path().string() +
                            "' && SCRIVEL_INI=/nonexistent/Scrivel.ini '" + Scrivel +
                            "' demo --speed 0 " + args + " >stdout 2>stderr";
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, FileText(dir / "stdout")};
}

std::string LastLine(const std::string& text) {
    // Trailing newlines are skipped first: in "a\nb\n" end is 2 and start is 1, giving "b". With
    // no earlier newline start is npos, and end - start wraps round to end + 1, the whole line.
    const std::size_t end = text.find_last_not_of('\n');
    const std::size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

// Pixels of run-length data darker than mid-grey.
std::size_t DarkPixels(const std::string& file) {
    std::size_t dark = 0;
    for (std::size_t i = BitmapPixelDataOffset; i + 1 < file.size(); i += 2) {
        const auto count = static_cast<unsigned char>(file[i]);
        const auto value = static_cast<unsigned char>(file[i + 1]);
        // A zero count introduces an escape in RLE8, not a run. The pair 10, 0 adds ten pixels and
        // 10, 255 adds none.
        if (count != 0 && value < 128)
            dark += count;
    }
    return dark;
}

TEST(DemoVerb, WritesTheCaptureAsAnImageFile) {
    TestSupport::ScratchDir dir;
    Result r = Demo(dir, "");
    ASSERT_EQ(r.Exit, 0) << FileText(dir / "stderr");
    const auto file = std::filesystem::absolute(dir / "scrivel-demo.bmp");
    EXPECT_EQ(LastLine(r.Out), "Image (640 x 200 pixels, BMP): " + file.string());
    const std::string bmp = FileText(file);
    ASSERT_GT(bmp.size(), static_cast<std::size_t>(BitmapPixelDataOffset));
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    // In a BMP header, offsets 18 and 22 hold width and height, 30 the compression and 38 the
    // horizontal pixels per metre.
    EXPECT_EQ(U32(bmp, 18), 640u);
    EXPECT_EQ(U32(bmp, 22), 200u);
    EXPECT_EQ(U32(bmp, 30), 1u) << "the default format, run-length 8-bit";
    EXPECT_EQ(U32(bmp, 38), 3779u);
    EXPECT_GT(DarkPixels(bmp), 1000u);

    r = Demo(dir, "--bmp other.bmp");
    ASSERT_EQ(r.Exit, 0);
    EXPECT_EQ(LastLine(r.Out), "Image (640 x 200 pixels, BMP): " +
                                   std::filesystem::absolute(dir / "other.bmp").string());
    // Equal bytes mean that the simulated capture repeats exactly and that the file name does not
    // affect the image.
    EXPECT_EQ(FileText(dir / "other.bmp"), bmp);

    EXPECT_EQ(Demo(dir, "--bmp missing/x.bmp").Exit, 1);
    EXPECT_NE(FileText(dir / "stderr").find("could not write the image file missing/x.bmp"),
              std::string::npos);
    // The shell passes '' on as an empty argument, which is refused as bad usage (2) rather than
    // tried as a path (1).
    EXPECT_EQ(Demo(dir, "--bmp ''").Exit, 2);
}

} // namespace
