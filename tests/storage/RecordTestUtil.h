#pragma once

#include "signature/SigFile.h"
#include "signature/Signature.h"
#include "sim/RecordedSignature.h"
#include "storage/SigKeys.h"
#include "storage/SigRecord.h"
#include "support/CompressedStroke.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace Orvane::RecordTest {

using Points = std::vector<StrokePoint>;

inline void SetStrokes(Signature& sig, const std::vector<Points>& strokes) {
    sig.ClearSignature();
    for (const auto& stroke : strokes) {
        sig.NewStroke();
        for (const auto& p : stroke)
            sig.AddPoint(p.X, p.Y, p.Time, p.Pressure);
    }
}

inline std::vector<Points> GetStrokes(Signature& sig) {
    SignatureLock lock(sig);
    std::vector<Points> out;
    for (const auto& s : sig.Strokes)
        out.push_back(s.Points);
    return out;
}

inline std::string Bytes(const SigFile& f) {
    return std::string(reinterpret_cast<const char*>(f.GetData()),
                       static_cast<std::size_t>(f.GetLength()));
}

inline void Load(SigFile& f, std::string_view bytes) {
    f.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    f.Rewind();
}

// The record of `sig` (with `keys` for an envelope; most tests have none).
inline std::string Written(const Signature& sig, const SigKeys& keys = {}) {
    SigFile f;
    WriteSigFile(sig, keys, f);
    return Bytes(f);
}

inline bool ReadBytes(Signature& sig, std::string_view bytes, const SigKeys& keys = {}) {
    SigFile f;
    Load(f, bytes);
    return ReadSigFile(sig, keys, f);
}

inline std::string ReadError(const std::string& what) {
    return what + " reading sig file.  Check SigCompressionMode, and EncryptionMode properties";
}

// Little-endian pieces of the binary blocks.
inline std::string I16(int v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
inline std::string I32(std::int64_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}

// The ink of a recorded signature as strokes of points (X, Y, Time, Pressure).
inline std::vector<Points> RecordedStrokes(const std::filesystem::path& file) {
    std::string error;
    auto rec = Sim::LoadRecordedSignature(file, &error);
    EXPECT_TRUE(rec) << file << ": " << error;
    std::vector<Points> out;
    if (!rec)
        return out;
    for (const auto& stroke : rec->Strokes()) {
        out.emplace_back();
        for (const auto& s : stroke)
            out.back().emplace_back(s.X, s.Y, s.Time, static_cast<std::int32_t>(s.Pressure));
    }
    return out;
}

// Whether `read` is what a record of `written` gives back under `compression`:
// the strokes themselves in the text form; in the compressed form the kept
// points of every non-empty stroke, exactly, with the points its entry holds
// to keep each step within a byte (support/CompressedStroke.h).
inline ::testing::AssertionResult ReadsBackAs(const std::vector<Points>& read,
                                              const std::vector<Points>& written,
                                              std::int32_t compression) {
    if (compression == 0)
        return read == written ? ::testing::AssertionSuccess()
                               : ::testing::AssertionFailure() << "the strokes differ";
    std::vector<Points> strokes;
    for (const auto& s : written)
        if (!s.empty())
            strokes.push_back(s);
    if (read.size() != strokes.size())
        return ::testing::AssertionFailure()
               << read.size() << " strokes read back, " << strokes.size() << " written";
    const std::int64_t m = compression < 0 ? -std::int64_t{compression} : compression;
    for (std::size_t i = 0; i < read.size(); ++i) {
        std::string why = TestSupport::CompressedStrokeMismatch(strokes[i], read[i], m);
        if (!why.empty())
            return ::testing::AssertionFailure() << "stroke " << i << ": " << why;
    }
    return ::testing::AssertionSuccess();
}

// One damaged copy of a record: cut short, bytes overwritten with values a
// reader treats specially (digits, '-', CR, LF, 0xFF, 0x80, 0), runs of
// digits inserted, or a piece repeated.
inline std::string Damage(const std::string& record, std::mt19937& rng) {
    std::string r = record;
    auto pick = [&](std::size_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    static const char Special[] = {'0', '9', '-', '\r', '\n', ' ', '\xFF', '\x80', '\x7F', '\0'};
    int edits = 1 + static_cast<int>(pick(4));
    for (int e = 0; e < edits; ++e) {
        switch (pick(5)) {
        case 0:
            r.resize(pick(r.size() + 1));
            break;
        case 1:
            if (!r.empty())
                r[pick(r.size())] = Special[pick(sizeof Special)];
            break;
        case 2:
            if (!r.empty())
                r[pick(r.size())] = static_cast<char>(pick(256));
            break;
        case 3:
            r.insert(pick(r.size() + 1),
                     std::string(1 + pick(20), static_cast<char>('0' + pick(10))));
            break;
        default: {
            std::size_t at = pick(r.size() + 1);
            std::size_t len = pick(r.size() - at + 1);
            r.insert(pick(r.size() + 1), r.substr(at, len));
            break;
        }
        }
    }
    return r;
}

// What every read of arbitrary bytes must give: a clean failure, or a
// signature no larger than the data could describe that writes and reads
// back to itself (in the compressed form, with the points it adds where a
// step read back wrapped in 16 bits). Returns whether the read succeeded.
inline bool ExpectReadsSafely(Signature& sig, const std::string& bytes, const char* what,
                              const SigKeys& keys = {}) {
    SigFile in;
    Load(in, bytes);
    bool ok = ReadSigFile(sig, keys, in);
    if (!ok) {
        EXPECT_EQ(sig.StrokeCount(), 0) << what;
        EXPECT_FALSE(sig.SigReadErrorText.empty()) << what;
        return false;
    }
    EXPECT_LE(static_cast<std::size_t>(sig.TotalPoints()), bytes.size()) << what;
    EXPECT_LE(static_cast<std::size_t>(sig.StrokeCount()), bytes.size() + 1) << what;
    auto strokes = GetStrokes(sig);
    std::uint8_t saved[3] = {sig.SaveSigInfo, sig.SavePressureData, sig.SaveTimeData};
    sig.SaveSigInfo = sig.SavePressureData = sig.SaveTimeData = 1;
    SigFile again;
    bool wrote = WriteSigFile(sig, keys, again);
    sig.SaveSigInfo = saved[0];
    sig.SavePressureData = saved[1];
    sig.SaveTimeData = saved[2];
    if (!wrote)
        return true; // a form that cannot hold what was read says so
    EXPECT_TRUE(ReadSigFile(sig, keys, again)) << what << ": " << sig.SigReadErrorText;
    EXPECT_TRUE(ReadsBackAs(GetStrokes(sig), strokes, sig.SigCompressionMode)) << what;
    return true;
}

} // namespace Orvane::RecordTest
