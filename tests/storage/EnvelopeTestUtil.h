#pragma once

#include "RecordTestUtil.h"
#include "support/TestData.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>

namespace Orvane::RecordTest {

// Keys of the tests: their cipher keys (each of the first 8 bytes ANDed with
// 0x1F) differ.
constexpr const char* KeyA = "0123456789ABCDEF0011223344556677";
constexpr const char* KeyB = "FEDCBA9876543210";

// The points a compressed body keeps of each stroke under decimation m: the
// first, every index in 1..n-2 that is a multiple of m, and the last.
inline std::vector<Points> KeptPoints(const std::vector<Points>& strokes, int m) {
    std::vector<Points> out;
    for (const auto& s : strokes) {
        if (s.empty())
            continue; // the compressed form has no empty strokes
        out.emplace_back();
        for (std::size_t k = 0; k < s.size(); ++k)
            if (k == 0 || k + 1 == s.size() || (m > 0 && k % static_cast<std::size_t>(m) == 0))
                out.back().push_back(s[k]);
    }
    return out;
}

// The strokes with the values a record without pressure or time block leaves.
inline std::vector<Points> WithoutBlocks(std::vector<Points> strokes, bool pressure, bool time) {
    for (auto& s : strokes)
        for (auto& p : s) {
            p.Pressure = pressure ? p.Pressure : 0;
            p.Time = time ? p.Time : 0;
        }
    return strokes;
}

// A few signatures of the test corpus (the project's own, then the recorded
// ones when present): enough for a table over every form, small enough to
// keep it fast.
inline std::vector<std::vector<Points>> SomeRecordedSignatures(std::size_t count = 3) {
    std::vector<std::vector<Points>> out;
    auto files = TestSupport::SignatureFiles();
    for (std::size_t i = 0; i < files.size() && out.size() < count;
         i += std::max<std::size_t>(1, files.size() / count))
        out.push_back(RecordedStrokes(files[i]));
    return out;
}

inline std::string FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs a test with a fresh scratch folder as the working directory, where
// "Tavrin.log" lands, and goes back afterwards.
class ScratchCwd {
public:
    ScratchCwd() : Previous(std::filesystem::current_path()) {
        std::filesystem::current_path(Dir.path());
    }
    ~ScratchCwd() { std::filesystem::current_path(Previous); }
    std::filesystem::path operator/(const std::string& name) const { return Dir / name; }

private:
    TestSupport::ScratchDir Dir;
    std::filesystem::path Previous;
};

} // namespace Orvane::RecordTest
