// The signature record: its text body, the information, pressure and time
// blocks, and the join of body and envelope.
#include "storage/SigRecord.h"

#include "platform/Utf8Cut.h"
#include "signature/SigFile.h"
#include "signature/Signature.h"

#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <string_view>

namespace Orvane {

namespace {

constexpr std::size_t InfoTextLimit = 127;

// Longest line of the text body: "-2147483648 -2147483648\r\n".
constexpr std::size_t MaxPointLine = 25;
constexpr std::size_t MaxNumberLine = 13;

bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}

std::uint8_t* PutInt16(std::uint8_t* p, std::int32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    return p + 2;
}

std::uint8_t* PutInt32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
    return p + 4;
}

std::int16_t GetInt16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

std::uint32_t GetUInt32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Reads exactly n bytes; false when the data ends first (what was there is consumed).
bool ReadExact(SigFile& in, std::uint8_t* dst, std::int32_t n) {
    return in.Read(dst, n) == n;
}

// Puts the cursor back where a look at the next bytes started.
void SeekTo(SigFile& in, std::int32_t position) {
    in.Seek(position - in.GetPosition());
}

// "%d" without the locale and format parsing of printf: the body's hot loop.
char* PutDecimal(char* p, std::int32_t value) {
    static constexpr char Pairs[] = "00010203040506070809"
                                    "10111213141516171819"
                                    "20212223242526272829"
                                    "30313233343536373839"
                                    "40414243444546474849"
                                    "50515253545556575859"
                                    "60616263646566676869"
                                    "70717273747576777879"
                                    "80818283848586878889"
                                    "90919293949596979899";
    std::uint32_t u = static_cast<std::uint32_t>(value);
    if (value < 0) {
        *p++ = '-';
        u = 0u - u;
    }
    char digits[10];
    char* end = digits + sizeof digits;
    char* d = end;
    while (u >= 100) {
        std::uint32_t pair = (u % 100) * 2;
        u /= 100;
        *--d = Pairs[pair + 1];
        *--d = Pairs[pair];
    }
    if (u >= 10) {
        *--d = Pairs[u * 2 + 1];
        *--d = Pairs[u * 2];
    } else {
        *--d = static_cast<char>('0' + u);
    }
    while (d < end)
        *p++ = *d++;
    return p;
}

char* PutLine(char* p, std::int32_t value) {
    p = PutDecimal(p, value);
    *p++ = '\r';
    *p++ = '\n';
    return p;
}

struct InfoSection {
    std::string Text;
    std::int16_t DisplayX = 0, DisplayY = 0, DisplaySize = 0, DisplayFlag = 0;
    std::int16_t ImageX = 0, ImageY = 0, ImageSize = 0, ImageFlag = 0;
};

// One section of the information block. In the text form a CR LF pair in the
// text would read back as one LF and shift every later field by a byte (the
// pair is how a line break comes back after a text-mode transfer turned LF
// into CR LF), so the writer stores such a pair as its LF; for the same reason
// it drops a last CR that the display X byte after it would complete to CR LF.
// A run of CRs before an LF goes whole: without the last CR the one before it
// would stand next to the LF.
bool WriteInfoSection(SigFile& out, bool textForm, const std::string& text,
                      const StrokePoint& displayPos, std::int16_t displaySize,
                      std::uint8_t displayFlag, const StrokePoint& imagePos, std::int16_t imageSize,
                      std::uint8_t imageFlag) {
    std::uint8_t buf[1 + InfoTextLimit + 16];
    // A text ends at its first zero byte, as the 8-bit text fields do.
    const std::size_t n = Utf8Cut(std::string_view(text).substr(0, text.find('\0')), InfoTextLimit);
    std::size_t length = 0;
    for (std::size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (textForm && c == '\r') {
            std::size_t j = i + 1;
            while (j < n && text[j] == '\r')
                ++j;
            char next = j < n ? text[j] : static_cast<char>(displayPos.X & 0xFF);
            if (next == '\n')
                continue;
        }
        buf[1 + length++] = static_cast<std::uint8_t>(c);
    }
    buf[0] = static_cast<std::uint8_t>(length);
    std::uint8_t* p = buf + 1 + length;
    p = PutInt16(p, displayPos.X);
    p = PutInt16(p, displayPos.Y);
    p = PutInt16(p, displaySize);
    p = PutInt16(p, displayFlag != 0 ? 1 : 0);
    p = PutInt16(p, imagePos.X);
    p = PutInt16(p, imagePos.Y);
    p = PutInt16(p, imageSize);
    p = PutInt16(p, imageFlag != 0 ? 1 : 0);
    std::int32_t size = static_cast<std::int32_t>(p - buf);
    return out.Write(buf, size) == size;
}

// False when no section starts at the cursor (a byte of 0x80 or more is the
// start of a pressure or time block and is left for its reader) or the data
// ends inside the section.
bool ReadInfoSection(SigFile& in, bool textForm, InfoSection& s) {
    int length = in.ReadByte();
    if (length < 0)
        return false;
    if (length >= 0x80) {
        in.Seek(-1);
        return false;
    }
    s.Text.clear();
    while (s.Text.size() < static_cast<std::size_t>(length)) {
        int c = in.ReadByte();
        if (c < 0)
            return false;
        if (textForm && c == '\r') {
            int next = in.ReadByte();
            if (next == '\n')
                c = '\n';
            else if (next >= 0)
                in.Seek(-1);
        }
        s.Text.push_back(static_cast<char>(c));
    }
    std::uint8_t b[16];
    if (!ReadExact(in, b, sizeof b))
        return false;
    // A text ends at its first zero byte, as the 8-bit text fields do.
    std::size_t nul = s.Text.find('\0');
    if (nul != std::string::npos)
        s.Text.resize(nul);
    s.DisplayX = GetInt16(b);
    s.DisplayY = GetInt16(b + 2);
    s.DisplaySize = GetInt16(b + 4);
    s.DisplayFlag = GetInt16(b + 6);
    s.ImageX = GetInt16(b + 8);
    s.ImageY = GetInt16(b + 10);
    s.ImageSize = GetInt16(b + 12);
    s.ImageFlag = GetInt16(b + 14);
    return true;
}

void ApplyInfoSection(const InfoSection& s, std::string& text, StrokePoint& displayPos,
                      std::int16_t& displaySize, std::uint8_t& displayFlag, StrokePoint& imagePos,
                      std::int16_t& imageSize, std::uint8_t& imageFlag) {
    text = s.Text;
    displayPos.X = s.DisplayX;
    displayPos.Y = s.DisplayY;
    displaySize = s.DisplaySize;
    displayFlag = s.DisplayFlag != 0 ? 1 : 0;
    imagePos.X = s.ImageX;
    imagePos.Y = s.ImageY;
    imageSize = s.ImageSize;
    imageFlag = s.ImageFlag != 0 ? 1 : 0;
}

constexpr std::int16_t PressureBlock = 0;
constexpr std::int16_t TimeBlock = 1;

template <class Value>
bool WriteValueBlock(SigFile& out, std::int16_t type, const Value* values, std::int32_t count) {
    if (count < 0 || (count > 0 && !values))
        count = 0;
    std::size_t size = 4 + 4 * static_cast<std::size_t>(count);
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return false;
    std::unique_ptr<std::uint8_t[]> buf(new (std::nothrow) std::uint8_t[size]);
    if (!buf)
        return false;
    std::uint8_t* p = PutInt16(buf.get(), -1);
    p = PutInt16(p, type);
    for (std::int32_t i = 0; i < count; ++i)
        p = PutInt32(p, static_cast<std::uint32_t>(values[i]));
    return out.Write(buf.get(), static_cast<std::int32_t>(size)) == static_cast<std::int32_t>(size);
}

// Reads a pressure or time block when one of this type starts at the cursor;
// otherwise the cursor goes back to where it was, so that the next block's
// reader sees the bytes.
template <class Field>
void ReadValueBlock(SigFile& in, std::int16_t type, std::vector<Stroke>& strokes,
                    Field StrokePoint::*field) {
    std::int32_t start = in.GetPosition();
    std::uint8_t header[4];
    if (!ReadExact(in, header, 2) || GetInt16(header) != -1 || !ReadExact(in, header + 2, 2) ||
        GetInt16(header + 2) != type) {
        SeekTo(in, start);
        return;
    }
    // The values are taken straight from the data; the cursor then moves past
    // the whole values that were there.
    const std::uint8_t* d = in.GetData() + in.GetPosition();
    std::size_t left = static_cast<std::size_t>(in.GetLength() - in.GetPosition());
    std::size_t used = 0;
    for (auto& stroke : strokes)
        for (auto& point : stroke.Points) {
            if (left - used < 4) {
                in.Seek(static_cast<std::int32_t>(used));
                return;
            }
            point.*field = static_cast<Field>(GetUInt32(d + used));
            used += 4;
        }
    in.Seek(static_cast<std::int32_t>(used));
}

} // namespace

bool FailSigRead(Signature& sig, const char* error) {
    char text[512];
    std::snprintf(text, sizeof text, SigReadErrorFormat, error);
    sig.SigReadErrorText = text;
    sig.ClearSignature();
    return false;
}

std::size_t TrailingBlocksSize(const Signature& sig, std::size_t values) {
    return (sig.SaveSigInfo ? 2 * (1 + InfoTextLimit + 16) : 0) +
           (sig.SavePressureData ? 4 + 4 * values : 0) + (sig.SaveTimeData ? 4 + 4 * values : 0);
}

bool WritePlainRecord(const Signature& sig, SigFile& out) {
    return sig.SigCompressionMode == 0 ? WriteSigText(sig, out) : WriteSigCompressed(sig, out);
}

bool WriteSigFile(const Signature& sig, const SigKeys& keys, SigFile& out) {
    SignatureLock lock(sig);
    SigFile plain;
    if (!WritePlainRecord(sig, plain))
        return false;
    plain.Rewind();
    return EncryptSigFile(sig, keys, plain, out);
}

bool ReadSigFile(Signature& sig, const SigKeys& keys, SigFile& in) {
    SignatureLock lock(sig);
    SigFile plain;
    if (const char* reason = UnwrapEnvelope(sig, keys, in, plain))
        return FailSigRead(sig, reason);
    plain.Rewind();
    return sig.SigCompressionMode == 0 ? ReadSigText(sig, plain) : ReadSigCompressed(sig, plain);
}

bool WriteSigText(const Signature& sig, SigFile& out) {
    SignatureLock lock(sig);
    const auto& strokes = sig.Strokes;
    std::size_t points = 0;
    for (const auto& stroke : strokes)
        points += stroke.Points.size();
    // Room for the longest text the points could need and the blocks, taken
    // at once: the pieces below then never make the buffer grow and copy.
    std::size_t bound = 2 * MaxNumberLine + points * MaxPointLine + strokes.size() * MaxNumberLine +
                        TrailingBlocksSize(sig, points);
    if (bound <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        out.Reserve(static_cast<std::int32_t>(bound));

    std::vector<std::int32_t> pressure;
    std::vector<std::uint32_t> time;
    if (sig.SavePressureData)
        pressure.reserve(points);
    if (sig.SaveTimeData)
        time.reserve(points);

    // The lines are formatted into a small piece and appended piece by piece.
    char piece[8192];
    char* p = piece;
    bool ok = true;
    auto flushIfFull = [&] {
        if (p - piece > static_cast<std::ptrdiff_t>(sizeof piece - MaxPointLine)) {
            std::int32_t n = static_cast<std::int32_t>(p - piece);
            ok = out.Write(piece, n) == n && ok;
            p = piece;
        }
    };
    p = PutLine(p, sig.TotalPoints());
    p = PutLine(p, sig.StrokeCount());
    for (const auto& stroke : strokes)
        for (const auto& point : stroke.Points) {
            p = PutDecimal(p, point.X);
            *p++ = ' ';
            p = PutLine(p, point.Y);
            flushIfFull();
            if (sig.SavePressureData)
                pressure.push_back(point.Pressure);
            if (sig.SaveTimeData)
                time.push_back(point.Time);
        }
    std::uint32_t index = 0;
    for (const auto& stroke : strokes) {
        p = PutLine(p, static_cast<std::int32_t>(index));
        flushIfFull();
        index += static_cast<std::uint32_t>(stroke.Points.size());
    }
    std::int32_t n = static_cast<std::int32_t>(p - piece);
    ok = out.Write(piece, n) == n && ok;
    if (!ok)
        return false;

    ok = WriteSigInfo(sig, out);
    ok = WritePressureData(sig, out, pressure.data(), static_cast<std::int32_t>(pressure.size())) &&
         ok;
    ok = WriteTimeData(sig, out, time.data(), static_cast<std::int32_t>(time.size())) && ok;
    return ok;
}

std::int32_t ReadSigNumber(SigFile& in) {
    int c;
    do {
        c = in.ReadByte();
        if (c < 0)
            return 0;
    } while (c != '-' && !IsDigit(c));
    bool negative = c == '-';
    std::int64_t value = negative ? 0 : c - '0';
    int length = 1;
    for (;;) {
        c = in.ReadByte();
        if (c < 0 || !IsDigit(c))
            break;
        if (++length > 16)
            return 0;
        value = value * 10 + (c - '0');
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

bool ReadSigText(Signature& sig, SigFile& in) {
    SignatureLock lock(sig);
    sig.ClearSignature();
    auto& strokes = sig.Strokes;

    std::int32_t totalPoints = ReadSigNumber(in);
    std::int32_t strokeCount = ReadSigNumber(in);
    if (in.GetError())
        return FailSigRead(sig, SigRecordError::TotalStrokes);
    if (totalPoints > Signature::MaxPoints || strokeCount > Signature::MaxPoints)
        return FailSigRead(sig, SigRecordError::TooManyPoints);

    // A point line takes at least four bytes ("0 0" and its end), so the data
    // left bounds what a header may make us reserve.
    struct XY {
        std::int32_t X, Y;
    };
    std::vector<XY> points;
    if (totalPoints > 0) {
        std::size_t left = static_cast<std::size_t>(in.GetLength() - in.GetPosition());
        points.reserve(std::min<std::size_t>(static_cast<std::size_t>(totalPoints), left / 4));
    }
    for (std::int32_t i = 0; i < totalPoints; ++i) {
        std::int32_t x = ReadSigNumber(in);
        std::int32_t y = ReadSigNumber(in);
        if (in.GetError())
            return FailSigRead(sig, SigRecordError::Points);
        points.push_back({x, y});
    }

    if (strokeCount > 0) {
        std::int32_t prev = ReadSigNumber(in);
        if (in.GetError())
            return FailSigRead(sig, SigRecordError::Strokes);
        // Every index but the last stroke's takes at least two bytes.
        std::size_t left = static_cast<std::size_t>(in.GetLength() - in.GetPosition());
        strokes.reserve(std::min<std::size_t>(static_cast<std::size_t>(strokeCount), left / 2 + 1));
        std::size_t k = 0;
        for (std::int32_t b = 1; b <= strokeCount; ++b) {
            std::int32_t n = totalPoints;
            if (b < strokeCount) {
                n = ReadSigNumber(in);
                if (in.GetError())
                    return FailSigRead(sig, SigRecordError::Strokes);
            }
            strokes.emplace_back();
            if (prev < n) {
                std::uint64_t take =
                    static_cast<std::uint64_t>(static_cast<std::int64_t>(n) - prev);
                if (take > points.size() - k)
                    return FailSigRead(sig, SigRecordError::Strokes);
                auto& dst = strokes.back().Points;
                dst.reserve(static_cast<std::size_t>(take));
                for (std::size_t end = k + static_cast<std::size_t>(take); k < end; ++k)
                    dst.emplace_back(points[k].X, points[k].Y, 0u, 0);
                prev = n;
            }
        }
    }
    points = {};

    in.ReadByte(); // the LF that ends the last number's line
    ReadSigInfo(sig, in);
    ReadPressureData(sig, in);
    ReadTimeData(sig, in);
    return true;
}

bool WriteSigInfo(const Signature& sig, SigFile& out) {
    if (!sig.SaveSigInfo)
        return true;
    SignatureLock lock(sig);
    bool textForm = sig.SigCompressionMode == 0;
    return WriteInfoSection(out, textForm, sig.TimeStamp, sig.DisplayTimeStampPos,
                            sig.DisplayTimeStampSize, sig.DisplayTimeStamp, sig.ImageTimeStampPos,
                            sig.ImageTimeStampSize, sig.ImageTimeStamp) &&
           WriteInfoSection(out, textForm, sig.Annotate, sig.DisplayAnnotatePos,
                            sig.DisplayAnnotateSize, sig.DisplayAnnotate, sig.ImageAnnotatePos,
                            sig.ImageAnnotateSize, sig.ImageAnnotate);
}

void ReadSigInfo(Signature& sig, SigFile& in) {
    SignatureLock lock(sig);
    sig.TimeStamp.clear();
    sig.Annotate.clear();
    bool textForm = sig.SigCompressionMode == 0;
    InfoSection s;
    if (!ReadInfoSection(in, textForm, s))
        return;
    ApplyInfoSection(s, sig.TimeStamp, sig.DisplayTimeStampPos, sig.DisplayTimeStampSize,
                     sig.DisplayTimeStamp, sig.ImageTimeStampPos, sig.ImageTimeStampSize,
                     sig.ImageTimeStamp);
    if (!ReadInfoSection(in, textForm, s))
        return;
    ApplyInfoSection(s, sig.Annotate, sig.DisplayAnnotatePos, sig.DisplayAnnotateSize,
                     sig.DisplayAnnotate, sig.ImageAnnotatePos, sig.ImageAnnotateSize,
                     sig.ImageAnnotate);
}

bool WritePressureData(const Signature& sig, SigFile& out, const std::int32_t* values,
                       std::int32_t count) {
    return !sig.SavePressureData || WriteValueBlock(out, PressureBlock, values, count);
}

bool WriteTimeData(const Signature& sig, SigFile& out, const std::uint32_t* values,
                   std::int32_t count) {
    return !sig.SaveTimeData || WriteValueBlock(out, TimeBlock, values, count);
}

void ReadPressureData(Signature& sig, SigFile& in) {
    SignatureLock lock(sig);
    ReadValueBlock(in, PressureBlock, sig.Strokes, &StrokePoint::Pressure);
}

void ReadTimeData(Signature& sig, SigFile& in) {
    SignatureLock lock(sig);
    ReadValueBlock(in, TimeBlock, sig.Strokes, &StrokePoint::Time);
}

} // namespace Orvane
