/*
 * Converts a signature to and from JSON, and a record's bytes to and from hex text. Reading checks
 * each value's type and range before storing it and stops at the first fault with one message, set
 * through Fail. Both directions walk the same Groups table, so the setting names they use cannot
 * drift apart. SignatureToJson builds the tree and FormatSignatureJson lays it out as text; ToHex
 * and FromHex stand apart and deal with whole records.
 */
#include "SignatureJson.h"

#include "signature/SigFile.h"
#include "signature/Signature.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace Orvane::Cli {

namespace {

// The text fields hold at most 511 bytes; longer input is cut at a character
// boundary, as the control's setters do.
constexpr std::size_t TextLimit = 511;

// The byte at n is the first one dropped. While it is a UTF-8 continuation byte (10xxxxxx) the cut
// would split a character, so n moves back to that character's first byte. With a two-byte
// character at offsets 510 and 511, n goes from 511 to 510 and the character is dropped whole.
std::string CutText(const std::string& text) {
    if (text.size() <= TextLimit)
        return text;
    std::size_t n = TextLimit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n);
}

// One information-block setting group: position, size and flag of a text.
struct SettingGroup {
    const char* Name; // "DisplayTimeStamp": the flag; Pos and Size are suffixed
    // Pointers to members let one loop read or write all the groups; a new group needs only a row
    // in the table below.
    StrokePoint Signature::*Pos;
    std::int16_t Signature::*Size;
    std::uint8_t Signature::*Flag;
};

const SettingGroup Groups[] = {
    {"DisplayTimeStamp", &Signature::DisplayTimeStampPos, &Signature::DisplayTimeStampSize,
     &Signature::DisplayTimeStamp},
    {"ImageTimeStamp", &Signature::ImageTimeStampPos, &Signature::ImageTimeStampSize,
     &Signature::ImageTimeStamp},
    {"DisplayAnnotate", &Signature::DisplayAnnotatePos, &Signature::DisplayAnnotateSize,
     &Signature::DisplayAnnotate},
    {"ImageAnnotate", &Signature::ImageAnnotatePos, &Signature::ImageAnnotateSize,
     &Signature::ImageAnnotate},
};

// Floating-point numbers are refused, even 1.0. The lower bound is not tested for unsigned values,
// so lo must be zero or negative and hi must not be negative, as in the calls here. After a
// failure out may hold the rejected value.
bool GetInt(const nlohmann::json& v, std::int64_t lo, std::int64_t hi, std::int64_t& out) {
    if (!v.is_number_integer())
        return false;
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        // Compared as unsigned before the cast, since a value above the signed 64-bit maximum
        // would otherwise turn negative.
        if (u > static_cast<std::uint64_t>(hi))
            return false;
        out = static_cast<std::int64_t>(u);
        return true;
    }
    out = v.get<std::int64_t>();
    return out >= lo && out <= hi;
}

bool Fail(std::string& error, const std::string& text) {
    error = text;
    return false;
}

bool ReadStrokes(const nlohmann::json& strokes, Signature& sig, std::string& error) {
    constexpr std::int64_t I32Min = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t I32Max = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t U32Max = std::numeric_limits<std::uint32_t>::max();
    constexpr auto MaxPoints = static_cast<std::size_t>(Signature::MaxPoints);
    if (!strokes.is_array())
        return Fail(error, "\"strokes\" must be an array of strokes");
    const std::string tooMany =
        "a signature holds at most " + std::to_string(MaxPoints) + " points and strokes";
    if (strokes.size() > MaxPoints)
        return Fail(error, std::to_string(strokes.size()) + " strokes: " + tooMany);
    // Faults found before this point leave the signature as it was; later ones leave it with the
    // strokes read so far. The lock is held until return, so other holders of it do not see a
    // half-read signature.
    SignatureLock lock(sig);
    sig.ClearSignature();
    std::size_t total = 0;
    for (std::size_t s = 0; s < strokes.size(); ++s) {
        const auto& stroke = strokes[s];
        std::string where = "stroke " + std::to_string(s);
        if (!stroke.is_array())
            return Fail(error, where + " must be an array of points");
        // The whole stroke is counted before any memory is reserved for it, so an oversized one is
        // refused early. The strokes themselves were limited above, because empty ones add nothing
        // to this total.
        total += stroke.size();
        if (total > MaxPoints)
            return Fail(error, "more than " + std::to_string(MaxPoints) + " points: " + tooMany);
        // An empty array still makes a stroke, one without points.
        sig.NewStroke();
        sig.Strokes.back().Points.reserve(stroke.size());
        for (std::size_t i = 0; i < stroke.size(); ++i) {
            const auto& p = stroke[i];
            std::string at = where + " point " + std::to_string(i);
            if (!p.is_array() || p.size() < 2 || p.size() > 4)
                return Fail(error, at + " must be [x, y], [x, y, time] or [x, y, time, pressure]");
            // Time and pressure stay 0 when left out: [10, 20] is stored as 10, 20, 0, 0. The
            // bounds share the index of the values, and time alone is unsigned, from 0 to
            // 4294967295.
            std::int64_t v[4] = {0, 0, 0, 0};
            const std::int64_t lo[4] = {I32Min, I32Min, 0, I32Min};
            const std::int64_t hi[4] = {I32Max, I32Max, U32Max, I32Max};
            static const char* const Names[4] = {"x", "y", "time", "pressure"};
            for (std::size_t k = 0; k < p.size(); ++k)
                if (!GetInt(p[k], lo[k], hi[k], v[k]))
                    return Fail(error, at + ": " + Names[k] + " must be an integer from " +
                                           std::to_string(lo[k]) + " to " + std::to_string(hi[k]));
            // The casts lose nothing, as each value has passed the range of its target type.
            sig.AddPoint(static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1]),
                         static_cast<std::uint32_t>(v[2]), static_cast<std::int32_t>(v[3]));
        }
    }
    return true;
}

} // namespace

// Keys are applied one by one, so a fault leaves the earlier ones in sig, and a field whose key is
// absent keeps its value. The library's default object iterates in sorted key order, not input
// order: the Display and Image settings come first, then annotate, strokes and timeStamp.
bool SignatureFromJson(const nlohmann::json& in, Signature& sig, std::string& error) {
    if (!in.is_object())
        return Fail(error, "the input must be a JSON object");
    for (const auto& [key, value] : in.items()) {
        if (key == "strokes") {
            if (!ReadStrokes(value, sig, error))
                return false;
            continue;
        }
        if (key == "timeStamp" || key == "annotate") {
            if (!value.is_string())
                return Fail(error, "\"" + key + "\" must be a string");
            (key == "timeStamp" ? sig.TimeStamp : sig.Annotate) = CutText(value.get<std::string>());
            continue;
        }
        bool known = false;
        for (const auto& g : Groups) {
            std::string name = g.Name;
            if (key == name + "Pos") {
                // Both coordinates go through locals, so a bad y does not leave a new x behind.
                // The array and size tests come first because the indexing below relies on them.
                std::int64_t x = 0, y = 0;
                if (!value.is_array() || value.size() != 2 ||
                    !GetInt(value[0], std::numeric_limits<std::int32_t>::min(),
                            std::numeric_limits<std::int32_t>::max(), x) ||
                    !GetInt(value[1], std::numeric_limits<std::int32_t>::min(),
                            std::numeric_limits<std::int32_t>::max(), y))
                    return Fail(error, "\"" + key + "\" must be [x, y] with 32-bit integers");
                (sig.*g.Pos).X = static_cast<std::int32_t>(x);
                (sig.*g.Pos).Y = static_cast<std::int32_t>(y);
            } else if (key == name + "Size") {
                std::int64_t v = 0;
                if (!GetInt(value, -32768, 32767, v))
                    return Fail(error, "\"" + key + "\" must be an integer from -32768 to 32767");
                sig.*g.Size = static_cast<std::int16_t>(v);
            } else if (key == name) {
                // Booleans and the integers 0 and 1 end as the same stored flag.
                std::int64_t v = 0;
                if (value.is_boolean())
                    v = value.get<bool>() ? 1 : 0;
                else if (!GetInt(value, 0, 1, v))
                    return Fail(error, "\"" + key + "\" must be true, false, 0 or 1");
                sig.*g.Flag = static_cast<std::uint8_t>(v);
            } else {
                // Goes on to the next group and skips the lines that mark the key as known.
                continue;
            }
            known = true;
            break;
        }
        // A misspelled setting is reported instead of being silently dropped.
        if (!known)
            return Fail(error, "unknown key \"" + key + "\"");
    }
    return true;
}

nlohmann::ordered_json SignatureToJson(Signature& sig) {
    SignatureLock lock(sig);
    // Made an array explicitly, so a signature without strokes gives [] and not null, which
    // ReadStrokes would refuse.
    nlohmann::ordered_json strokes = nlohmann::ordered_json::array();
    for (const auto& stroke : sig.Strokes) {
        nlohmann::ordered_json points = nlohmann::ordered_json::array();
        // All four numbers are written even when time and pressure are 0; ReadStrokes accepts this
        // form.
        for (const auto& p : stroke.Points)
            points.push_back({p.X, p.Y, p.Time, p.Pressure});
        strokes.push_back(std::move(points));
    }
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["strokes"] = std::move(strokes);
    out["timeStamp"] = sig.TimeStamp;
    out["annotate"] = sig.Annotate;
    for (const auto& g : Groups) {
        std::string name = g.Name;
        out[name + "Pos"] = {(sig.*g.Pos).X, (sig.*g.Pos).Y};
        out[name + "Size"] = sig.*g.Size;
        out[name] = sig.*g.Flag != 0;
    }
    return out;
}

std::string FormatSignatureJson(const nlohmann::ordered_json& j) {
    // Invalid UTF-8 in a text read from a record is printed as U+FFFD rather
    // than failing the whole output.
    auto dump = [](const nlohmann::ordered_json& v) {
        // An indent of -1 puts the value on one line, and false keeps non-ASCII text unescaped.
        return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    std::string out = "{\n";
    bool first = true;
    for (const auto& [key, value] : j.items()) {
        if (!first)
            out += ",\n";
        first = false;
        out += "  " + dump(nlohmann::ordered_json(key)) + ": ";
        // Each stroke gets its own line, so long signatures stay readable and compare well line by
        // line. An empty list takes the other branch and prints as [].
        if (key == "strokes" && value.is_array() && !value.empty()) {
            out += "[\n";
            for (std::size_t i = 0; i < value.size(); ++i)
                out += "    " + dump(value[i]) + (i + 1 < value.size() ? ",\n" : "\n");
            out += "  ]";
        } else {
            out += dump(value);
        }
    }
    out += "\n}\n";
    return out;
}

std::string ToHex(const SigFile& record) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string out;
    out.resize(2 * static_cast<std::size_t>(record.GetLength()));
    const std::uint8_t* d = record.GetData();
    for (std::int32_t i = 0; i < record.GetLength(); ++i) {
        // The high half comes first: byte 63 gives "3F".
        out[2 * i] = Digits[d[i] >> 4];
        out[2 * i + 1] = Digits[d[i] & 0x0F];
    }
    return out;
}

// Blanks are allowed only around the digits; one between them is refused as not a hex digit. Lower
// and upper case both read, while ToHex writes upper case.
bool FromHex(std::string_view text, SigFile& record, std::string& error) {
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    std::size_t begin = 0, end = text.size();
    while (begin < end && space(text[begin]))
        ++begin;
    while (end > begin && space(text[end - 1]))
        --end;
    text = text.substr(begin, end - begin);
    auto value = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    // Every character is checked before any is used, so the conversion below never meets -1.
    // Adding begin gives the offset in the caller's text: "  3G" fails at 2 + 1 = 3.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (value(text[i]) < 0)
            return Fail(error, "not a hex digit at offset " + std::to_string(begin + i));
    if (text.size() % 2 != 0)
        return Fail(error, "odd number of hex digits (" + std::to_string(text.size()) + ")");
    // Keeps the byte count within the signed 32-bit length that Write takes.
    if (text.size() / 2 > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - 1024))
        return Fail(error, "record too large");
    std::vector<std::uint8_t> bytes(text.size() / 2);
    // Two digits make a byte: "3f" is 3 << 4 | 15, which is 63.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(value(text[2 * i]) << 4 | value(text[2 * i + 1]));
    // Any count other than the full length is taken as a refusal by the record.
    if (record.Write(bytes.data(), static_cast<std::int32_t>(bytes.size())) !=
        static_cast<std::int32_t>(bytes.size()))
        return Fail(error, "record too large");
    return true;
}

} // namespace Orvane::Cli
