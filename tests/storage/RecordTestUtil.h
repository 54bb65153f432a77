#pragma once

#include "signature/SigFile.h"
#include "signature/Signature.h"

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

inline std::string Written(Signature& sig) {
    SigFile f;
    sig.WriteSigFile(f);
    return Bytes(f);
}

inline bool ReadBytes(Signature& sig, std::string_view bytes) {
    SigFile f;
    Load(f, bytes);
    return sig.ReadSigFile(f);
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

} // namespace Orvane::RecordTest
