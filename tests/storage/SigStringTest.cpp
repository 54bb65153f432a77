/*
 * Covers the hex text form of a record and the setters for the two info texts. HexToSigFile and
 * SigFileToHex convert between digit pairs and bytes; SetSigString and GetSigString put that
 * conversion in front of the record reader and behind the writer, so a string has to behave
 * exactly as its bytes do. The last test checks how SetTimeStamp and SetAnnotate cut long or
 * malformed text.
 */
#include "storage/SigString.h"

#include "EnvelopeTestUtil.h"

#include <gtest/gtest.h>
#include <random>
#include <stdexcept>

using namespace Orvane;
using namespace Orvane::RecordTest;

namespace {

std::vector<Points> SmallStrokes() {
    return {{{10, 20, 100, 300}, {12, 25, 110, 310}, {-11, 30, 120, 320}},
            {{400, -5, 200, 5}, {401, -6, 210, 1023}}};
}

std::string BytesOfHex(std::string_view hex) {
    SigFile f;
    EXPECT_TRUE(HexToSigFile(hex, f));
    return Bytes(f);
}

} // namespace

TEST(SigString, BytesBecomeUpperCaseDigitPairs) {
    SigFile f;
    Load(f, "\xAB\x01");
    EXPECT_EQ(SigFileToHex(f), "AB01");
    SigFile g;
    Load(g, "\x0A");
    EXPECT_EQ(SigFileToHex(g), "0A");
    EXPECT_EQ(SigFileToHex(SigFile{}), "");

    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    SigFile h;
    Load(h, all);
    const std::string hex = SigFileToHex(h);
    EXPECT_EQ(hex.substr(0, 8), "00010203");
    EXPECT_EQ(hex.substr(hex.size() - 4), "FEFF");
    EXPECT_EQ(BytesOfHex(hex), all);
    std::string lower = hex;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(BytesOfHex(lower), all);
}

// Characters outside the alphabet are not refused: they give what the digit
// arithmetic gives, and the pair keeps the low 8 bits of (hi * 16) | lo.
TEST(SigString, CharactersOutsideTheAlphabetKeepTheirArithmetic) {
    struct Digit {
        std::uint32_t Character;
        int Value;
    };
    // Only the low 8 bits of a character count, taken as a signed value. Digits subtract 48, and
    // the others here subtract 55 after lower-case letters become upper case: '/' gives 47 - 55 =
    // -8, 'g' gives 71 - 55 = 16, and 0xE9 is -23, which gives -78.
    for (Digit d : {Digit{'0', 0}, Digit{'9', 9}, Digit{'A', 10}, Digit{'f', 15}, Digit{'G', 16},
                    Digit{'g', 16}, Digit{'z', 35}, Digit{':', 3}, Digit{'/', -8}, Digit{' ', -23},
                    Digit{0, -55}, Digit{0xE9, -78}, Digit{0x0141, 10}, Digit{0x00FF, -56}})
        EXPECT_EQ(FromAsciiHex(d.Character), d.Value) << d.Character;

    struct Pair {
        const char* Text;
        const char* Bytes;
    };
    // For " 1" the high digit gives -23 * 16 = -368, whose low byte is 0x90, and the 1 makes it
    // 0x91. For "zz" the result is 0x233, kept as 0x33. The explicit length 1 is needed because
    // the expected byte of the first pair is itself zero and would otherwise end the string.
    for (Pair p : {Pair{"G0", "\x00"}, Pair{"0G", "\x10"}, Pair{" 1", "\x91"}, Pair{"1 ", "\xF9"},
                   Pair{"zz", "\x33"}})
        EXPECT_EQ(BytesOfHex(p.Text), std::string(p.Bytes, 1)) << p.Text;

    // Host text counts one character per code unit, its low 8 bits.
    SigFile f;
    // 0x0141 keeps 0x41, which is 'A', and 0x0130 keeps 0x30, which is '0', so the two units read
    // as A0.
    ASSERT_TRUE(HexToSigFile(std::u16string(u"\u0141\u0130"), f));
    EXPECT_EQ(Bytes(f), "\xA0");
}

TEST(SigString, OddLengthThrowsAndLeavesTheSignatureAlone) {
    Signature sig;
    SetStrokes(sig, SmallStrokes());
    sig.SigReadErrorText = "earlier";
    // The odd length is found before anything is changed: strokes, an older error text and bytes
    // already in a target file all outlive the exception.
    EXPECT_THROW(SetSigString(sig, {}, "ABC"), std::out_of_range);
    EXPECT_THROW(SetSigString(sig, {}, std::u16string(u"0")), std::out_of_range);
    EXPECT_EQ(GetStrokes(sig), SmallStrokes());
    EXPECT_EQ(sig.SigReadErrorText, "earlier");
    SigFile f;
    f.Write("x", 1);
    EXPECT_THROW(HexToSigFile("ABC", f), std::out_of_range);
    EXPECT_EQ(Bytes(f), "x");
}

TEST(SigString, EmptyTextReadsAnEmptyRecord) {
    Signature sig;
    SetStrokes(sig, SmallStrokes());
    EXPECT_FALSE(SetSigString(sig, {}, ""));
    EXPECT_EQ(sig.StrokeCount(), 0);
    EXPECT_EQ(sig.SigReadErrorText, ReadError(SigRecordError::TotalStrokes));
}

TEST(SigString, GetSigStringIsTheRecordAndEmptyWhenThereIsNone) {
    Signature sig;
    SetStrokes(sig, SmallStrokes());
    // The digits spell the ASCII body: 35 0D 0A is the point count 5 with its line end, 32 0D 0A
    // the stroke count 2.
    EXPECT_EQ(GetSigString(sig, {}), "350D0A320D0A"
                                     "31302032300D0A31322032350D0A2D31312033300D0A"
                                     "343030202D350D0A343031202D360D0A"
                                     "300D0A330D0A");
    sig.SetEncryptionMode(5);
    EXPECT_EQ(GetSigString(sig, {}), "");
}

// Random texts of hex and other characters, and damaged strings of real
// records under each mode: a clean refusal with an empty signature, or a
// signature that writes and reads back; odd lengths always throw.
TEST(SigString, RandomAndDamagedStringsReadSafely) {
    // sizeof includes the terminating null, so the draws below subtract 1. The last two bytes form
    // one UTF-8 character but are drawn separately, which also yields broken sequences.
    static const char Alphabet[] = "0123456789ABCDEFabcdef0123456789FFFF0D0A20 -G\xC3\xA9";
    std::mt19937 rng(20040601);
    Signature reader;
    SigKeys readerKeys;
    int refused = 0, read = 0, odd = 0;
    for (std::int32_t mode : {0, 1, 2}) {
        Signature writer;
        SigKeys writerKeys;
        writerKeys.SetKeyString(writer, KeyA);
        writer.SetEncryptionMode(mode);
        SetStrokes(writer, SmallStrokes());
        writer.SavePressureData = 1;
        const std::string good = GetSigString(writer, writerKeys);
        reader.ClearSignature();
        readerKeys.SetKeyString(reader, KeyA);
        reader.SetEncryptionMode(mode);
        for (int i = 0; i < 150; ++i) {
            std::string text;
            if (i % 3 == 0) {
                std::size_t n = rng() % 80;
                for (std::size_t k = 0; k < n; ++k)
                    text.push_back(Alphabet[rng() % (sizeof Alphabet - 1)]);
            } else {
                text = good;
                // The bound is drawn anew at each check, which gives one to three rounds. A round
                // either shortens the text, perhaps to nothing, or replaces one character; once
                // the text is empty, further rounds change nothing.
                for (int e = 0; e < 1 + static_cast<int>(rng() % 3); ++e) {
                    if (rng() % 2 && !text.empty())
                        text.resize(rng() % text.size());
                    else if (!text.empty())
                        text[rng() % text.size()] = Alphabet[rng() % (sizeof Alphabet - 1)];
                }
            }
            if (text.size() % 2 != 0) {
                // The two strokes are put in so that the check after the exception can show they
                // are still there; they are cleared again before the next case.
                SetStrokes(reader, SmallStrokes());
                EXPECT_THROW(SetSigString(reader, readerKeys, text), std::out_of_range);
                EXPECT_EQ(reader.StrokeCount(), 2);
                reader.ClearSignature();
                ++odd;
                continue;
            }
            SigFile bytes;
            HexToSigFile(text, bytes);
            const std::string what = "mode " + std::to_string(mode) + " case " + std::to_string(i);
            const bool ok = ExpectReadsSafely(reader, Bytes(bytes), what.c_str(), readerKeys);
            (ok ? read : refused)++;
            if (HasFailure())
                return;
            // The string reads exactly as its bytes do.
            reader.ClearSignature();
            EXPECT_EQ(SetSigString(reader, readerKeys, text), ok) << what;
            reader.ClearSignature();
        }
    }
    // Out of 450 cases, these minimums make sure that refusals, odd lengths and successful reads
    // all really occur.
    EXPECT_GT(refused, 100);
    EXPECT_GT(odd, 50);
    EXPECT_GT(read, 5);
}

TEST(SigString, TextsAreCutAt511BytesAtACharacterBoundary) {
    Signature sig;
    EXPECT_TRUE(SetTimeStamp(sig, std::string(600, 'a')));
    EXPECT_EQ(GetTimeStamp(sig), std::string(511, 'a'));
    // A two-byte character that would straddle the limit stays out whole.
    EXPECT_TRUE(SetAnnotate(sig, std::string(510, 'b') + "\xC3\xA9" + "c"));
    EXPECT_EQ(GetAnnotate(sig), std::string(510, 'b'));
    EXPECT_TRUE(SetAnnotate(sig, std::string(509, 'b') + "\xC3\xA9" + "c"));
    EXPECT_EQ(GetAnnotate(sig), std::string(509, 'b') + "\xC3\xA9");
    // Malformed text is cut as platform/Utf8Cut.h says: a truncated sequence
    // at the end goes, stray continuation bytes stay.
    EXPECT_TRUE(SetAnnotate(sig, "ab\xE2\x82"));
    EXPECT_EQ(GetAnnotate(sig), "ab");
    EXPECT_TRUE(SetAnnotate(sig, std::string(506, 'b') + "\x80\x80\x80\x80\x80\x80"));
    // 506 + 6 bytes are 512, one too many. The continuation bytes follow a plain b and form no
    // character to keep whole, so just one of them is cut.
    EXPECT_EQ(GetAnnotate(sig), std::string(506, 'b') + "\x80\x80\x80\x80\x80");
    // The view is 5 bytes long, but the text kept ends at the embedded null.
    EXPECT_TRUE(SetTimeStamp(sig, std::string_view("ab\0cd", 5)));
    EXPECT_EQ(GetTimeStamp(sig), "ab");
    EXPECT_TRUE(SetTimeStamp(sig, ""));
    EXPECT_EQ(GetTimeStamp(sig), "");
}
