/*
 * Pins down the byte layout of a signature record and what the reader makes of good, odd and
 * broken ones. A typical test fills a Signature, turns it into bytes and compares them with a
 * literal, or reads them into a second Signature and compares strokes, texts and settings. A
 * record is a text body, then optionally info, pressures and times in that order. These parts
 * follow each other without padding, so several tests check the last time value to prove that
 * nothing before it was read too short or too long.
 */
#include "RecordTestUtil.h"

#include <atomic>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

using namespace Orvane;
using namespace Orvane::RecordTest;

namespace {

// Strokes of 3 and 2 points with distinct times and pressures.
std::vector<Points> SmallStrokes() {
    // Each point lists X, Y, Time and Pressure in that order, so the first one has time 100 and
    // pressure 300.
    return {{{10, 20, 100, 300}, {12, 25, 110, 310}, {-11, 30, 120, 320}},
            {{400, -5, 200, 5}, {401, -6, 210, 1023}}};
}

// The body gives the point count 5, the stroke count 2, the five points, and then for each stroke
// the index of its first point: the second stroke starts after three points, hence 3. Times and
// pressures have no place in it.
const std::string SmallBody = "5\r\n2\r\n"
                              "10 20\r\n12 25\r\n-11 30\r\n400 -5\r\n401 -6\r\n"
                              "0\r\n3\r\n";

void SetInfoSettings(Signature& sig) {
    sig.DisplayTimeStampPos = {1, -2, 0, 0};
    sig.DisplayTimeStampSize = 3;
    sig.DisplayTimeStamp = 1;
    sig.ImageTimeStampPos = {4, 5, 0, 0};
    sig.ImageTimeStampSize = -6;
    sig.ImageTimeStamp = 0;
    sig.DisplayAnnotatePos = {70000, 8, 0, 0}; // stored as its low 16 bits
    sig.DisplayAnnotateSize = 9;
    sig.DisplayAnnotate = 0;
    sig.ImageAnnotatePos = {10, 11, 0, 0};
    sig.ImageAnnotateSize = 12;
    sig.ImageAnnotate = 1;
}

// One length byte, the text itself, then eight 16-bit values: X, Y, size and on/off flag for the
// display, then the same four for the image. The length must be that of the text as stored, since
// the values start right behind it.
std::string InfoSection(const std::string& text, std::vector<int> eight) {
    std::string s(1, static_cast<char>(text.size()));
    s += text;
    for (int v : eight)
        s += I16(v);
    return s;
}

} // namespace

TEST(SigRecord, WritesTheTextBodyByteForByte) {
    Signature sig;
    SetStrokes(sig, SmallStrokes());
    EXPECT_EQ(Written(sig), SmallBody);
}

TEST(SigRecord, WritesEveryBlockByteForByte) {
    Signature sig;
    SetStrokes(sig, SmallStrokes());
    SetInfoSettings(sig);
    sig.TimeStamp = "T1";
    sig.Annotate = "Ann";
    sig.SaveSigInfo = sig.SavePressureData = sig.SaveTimeData = 1;
    std::string expected = SmallBody;
    expected += InfoSection("T1", {1, -2, 3, 1, 4, 5, -6, 0});
    expected += InfoSection("Ann", {70000 & 0xFFFF, 8, 9, 0, 10, 11, 12, 1});
    // A value block opens with -1 and a kind, 0 for pressure and 1 for time, followed by one
    // 32-bit value per point across all strokes. It carries no count of its own; the number of
    // values follows from the point count in the body.
    expected += I16(-1) + I16(0) + I32(300) + I32(310) + I32(320) + I32(5) + I32(1023);
    expected += I16(-1) + I16(1) + I32(100) + I32(110) + I32(120) + I32(200) + I32(210);
    EXPECT_EQ(Written(sig), expected);

    Signature back;
    ASSERT_TRUE(ReadBytes(back, expected));
    EXPECT_EQ(GetStrokes(back), SmallStrokes());
    EXPECT_EQ(back.TimeStamp, "T1");
    EXPECT_EQ(back.Annotate, "Ann");
    EXPECT_EQ(back.DisplayTimeStampPos.Y, -2);
    EXPECT_EQ(back.ImageTimeStampSize, -6);
    EXPECT_EQ(back.DisplayAnnotatePos.X, 4464);
    EXPECT_EQ(back.DisplayTimeStamp, 1);
    EXPECT_EQ(back.ImageTimeStamp, 0);
    EXPECT_EQ(back.ImageAnnotate, 1);
}

TEST(SigRecord, EmptySignatureIsTwoZeroLinesAndReadsBack) {
    Signature sig;
    EXPECT_EQ(Written(sig), "0\r\n0\r\n");
    Signature back;
    // The reader starts with two strokes, so the zero counts afterwards show that a successful
    // read replaces the old strokes and does not add to them.
    SetStrokes(back, SmallStrokes());
    EXPECT_TRUE(ReadBytes(back, "0\r\n0\r\n"));
    EXPECT_EQ(back.StrokeCount(), 0);
    EXPECT_EQ(back.TotalPoints(), 0);
}

TEST(SigRecord, EmptyStrokesSurviveTheTextForm) {
    Signature sig;
    SetStrokes(sig, {{}, {{1, 2, 0, 0}, {3, 4, 0, 0}}, {}, {{5, 6, 0, 0}}, {}});
    std::string rec = Written(sig);
    // Stroke sizes 0, 2, 0, 1, 0 give the start indices 0, 0, 2, 2, 3. An empty stroke shares its
    // index with the one that follows, and the last one points just past the third point, so an
    // index equal to the point count has to be accepted.
    EXPECT_EQ(rec, "3\r\n5\r\n1 2\r\n3 4\r\n5 6\r\n0\r\n0\r\n2\r\n2\r\n3\r\n");
    Signature back;
    ASSERT_TRUE(ReadBytes(back, rec));
    EXPECT_EQ(GetStrokes(back), GetStrokes(sig));
}

TEST(SigRecord, ExtremeAndNegativeCoordinatesSurvive) {
    constexpr auto Min = std::numeric_limits<std::int32_t>::min();
    constexpr auto Max = std::numeric_limits<std::int32_t>::max();
    Signature sig;
    SetStrokes(sig, {{{Min, Max, 0, 0}, {-1, 0, 0, 0}, {-32768, -99999, 0, 0}}});
    std::string rec = Written(sig);
    EXPECT_NE(rec.find("-2147483648 2147483647\r\n"), std::string::npos);
    Signature back;
    ASSERT_TRUE(ReadBytes(back, rec));
    EXPECT_EQ(GetStrokes(back), GetStrokes(sig));
}

TEST(SigRecord, InfoTextsAreCutTo127BytesAtACharacterBoundary) {
    Signature sig;
    sig.SaveSigInfo = 1;
    sig.TimeStamp = std::string(200, 'x');
    sig.Annotate = std::string(126, 'a') + "\xC3\xA9" + "zz"; // é straddles byte 127
    Signature back;
    ASSERT_TRUE(ReadBytes(back, Written(sig)));
    EXPECT_EQ(back.TimeStamp, std::string(127, 'x'));
    EXPECT_EQ(back.Annotate, std::string(126, 'a'));

    sig.Annotate = std::string(125, 'a') + "\xC3\xA9" + "zz"; // é ends at byte 127
    ASSERT_TRUE(ReadBytes(back, Written(sig)));
    EXPECT_EQ(back.Annotate, std::string(125, 'a') + "\xC3\xA9");

    // A truncated sequence at the end of the kept bytes goes (Utf8Cut).
    sig.Annotate = "ab\xE2\x82";
    ASSERT_TRUE(ReadBytes(back, Written(sig)));
    EXPECT_EQ(back.Annotate, "ab");
}

TEST(SigRecord, RecordWithoutInfoEmptiesTextsAndKeepsSettings) {
    Signature sig;
    SetInfoSettings(sig);
    sig.TimeStamp = "old";
    sig.Annotate = "old too";
    ASSERT_TRUE(ReadBytes(sig, SmallBody));
    EXPECT_EQ(sig.TimeStamp, "");
    EXPECT_EQ(sig.Annotate, "");
    Signature expected;
    SetInfoSettings(expected);
    EXPECT_EQ(sig.DisplayTimeStampPos, expected.DisplayTimeStampPos);
    EXPECT_EQ(sig.DisplayAnnotatePos, expected.DisplayAnnotatePos);
    EXPECT_EQ(sig.ImageTimeStampSize, -6);
    EXPECT_EQ(sig.DisplayTimeStamp, 1);
    EXPECT_EQ(sig.ImageAnnotate, 1);
}

TEST(SigRecord, PressureAndTimeBlocksRestoreWhatTheyHold) {
    struct Case {
        const char* Name;
        bool Pressure, Time;
    };
    // Each block names its kind, so either can stand alone. In the time only case the first point
    // comes back with time 100 and pressure 0.
    for (Case c : {Case{"neither", false, false}, Case{"time only", false, true},
                   Case{"pressure only", true, false}, Case{"both", true, true}}) {
        Signature sig;
        SetStrokes(sig, SmallStrokes());
        sig.SavePressureData = c.Pressure;
        sig.SaveTimeData = c.Time;
        Signature back;
        ASSERT_TRUE(ReadBytes(back, Written(sig))) << c.Name;
        auto strokes = GetStrokes(back);
        auto want = SmallStrokes();
        for (auto& s : want)
            for (auto& p : s) {
                p.Pressure = c.Pressure ? p.Pressure : 0;
                p.Time = c.Time ? p.Time : 0;
            }
        EXPECT_EQ(strokes, want) << c.Name;
    }
}

TEST(SigRecord, ShortValueBlockFillsWhatItHoldsAndLeavesTheRestZero) {
    // Five points would need 20 bytes of times; this block holds 9. The two whole values go to the
    // first two points and the read still succeeds, so a cut block costs only the values it lacks.
    std::string rec = SmallBody + I16(-1) + I16(1) + I32(7) + I32(8) + "\x09";
    Signature sig;
    ASSERT_TRUE(ReadBytes(sig, rec));
    auto strokes = GetStrokes(sig);
    EXPECT_EQ(strokes[0][0].Time, 7u);
    EXPECT_EQ(strokes[0][1].Time, 8u);
    EXPECT_EQ(strokes[0][2].Time, 0u); // one byte of a value is not a value
    EXPECT_EQ(strokes[1][1].Time, 0u);
}

TEST(SigRecord, BlocksAfterAnInfoTextTurnedToCrLfStayAligned) {
    Signature sig;
    SetStrokes(sig, SmallStrokes());
    SetInfoSettings(sig);
    sig.TimeStamp = "line 1\nline 2\n";
    sig.Annotate = "a\rb"; // a lone CR stays a CR
    sig.SaveSigInfo = sig.SaveTimeData = 1;
    std::string rec = Written(sig);

    // What a text-mode transfer does to the time stamp: every LF becomes CR LF.
    std::size_t at = SmallBody.size() + 1;
    std::string converted = rec.substr(0, at);
    for (char c : std::string(sig.TimeStamp))
        converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
    converted += rec.substr(at + sig.TimeStamp.size());

    for (const std::string& r : {rec, converted}) {
        Signature back;
        ASSERT_TRUE(ReadBytes(back, r));
        EXPECT_EQ(back.TimeStamp, sig.TimeStamp);
        EXPECT_EQ(back.Annotate, "a\rb");
        EXPECT_EQ(back.ImageAnnotateSize, 12);
        EXPECT_EQ(GetStrokes(back)[1][1].Time, 210u);
    }
}

TEST(SigRecord, InfoTextHoldingCrLfIsStoredAsLfSoTheBlockStaysAligned) {
    Signature sig;
    SetInfoSettings(sig);
    sig.SaveSigInfo = sig.SaveTimeData = 1;
    SetStrokes(sig, SmallStrokes());
    // A stored CR LF pair would count as one byte on reading and shift all that follows, so it is
    // stored as a single LF. The CR at the end of the annotation goes for the same reason: the low
    // byte of the position after it is 0x0A and would complete a pair.
    sig.TimeStamp = "a\r\nb";
    sig.DisplayAnnotatePos.X = 0x0A;
    sig.Annotate = "ends in CR\r"; // the display X byte after it is an LF
    Signature back;
    ASSERT_TRUE(ReadBytes(back, Written(sig)));
    EXPECT_EQ(back.TimeStamp, "a\nb");
    EXPECT_EQ(back.Annotate, "ends in CR");
    EXPECT_EQ(back.DisplayAnnotatePos.X, 0x0A);
    EXPECT_EQ(back.ImageAnnotateSize, 12);
    EXPECT_EQ(GetStrokes(back)[1][1].Time, 210u);
}

// Dropping only the CR next to the LF would bring the CR before it to the LF,
// and that pair would read back as one byte.
TEST(SigRecord, InfoTextWithRunOfCrBeforeLfStaysAligned) {
    struct Case {
        std::string Text;
        std::int32_t DisplayX;
        std::string Back;
    };
    // CRs go only when an LF comes right after their run, either in the text or as the low byte of
    // DisplayX. With 0x0A both trailing CRs vanish; with 0x0D the trailing CR stays, as do the two
    // before the b.
    const Case cases[] = {
        {"a\r\r\nb", 0, "a\nb"},
        {"\r\r\r\n", 0, "\n"},
        {"ends in CRs\r\r", 0x0A, "ends in CRs"},
        {"a\r\rb\r", 0x0D, "a\r\rb\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Text));
        Signature sig;
        SetInfoSettings(sig);
        sig.SaveSigInfo = sig.SaveTimeData = 1;
        SetStrokes(sig, SmallStrokes());
        sig.TimeStamp = c.Text;
        sig.DisplayTimeStampPos.X = c.DisplayX;
        sig.Annotate = "after";
        Signature back;
        ASSERT_TRUE(ReadBytes(back, Written(sig)));
        EXPECT_EQ(back.TimeStamp, c.Back);
        EXPECT_EQ(back.DisplayTimeStampPos.X, c.DisplayX);
        EXPECT_EQ(back.Annotate, "after");
        EXPECT_EQ(back.ImageAnnotateSize, 12);
        EXPECT_EQ(GetStrokes(back)[1][1].Time, 210u);
    }
}

TEST(SigRecord, ReadSigNumberTokens) {
    struct Case {
        const char* Name;
        std::string Input;
        std::int32_t Value;
        bool Error;
        std::int32_t Consumed;
    };
    // The reader skips to a digit or minus sign, collects the token and also consumes the
    // character that ends it: 42 and its CR make 3, and the LF is left for the next call to skip.
    // If the data ends first, the value is still returned but the error is set. Sixteen characters
    // clamp to the int32 range. A seventeenth makes the value 0 and stops the reading there, so
    // the space behind it is not consumed.
    const Case cases[] = {
        {"plain", "42\r\n", 42, false, 3},
        {"skips to the number", "ab \x01-7x", -7, false, 7},
        {"token ended by data end", "7", 7, true, 1},
        {"empty", "", 0, true, 0},
        {"only junk", "x y", 0, true, 3},
        {"sign alone", "- 5", 0, false, 2},
        {"16 characters", "1234567890123456 ", std::numeric_limits<std::int32_t>::max(), false, 17},
        {"16 with sign", "-123456789012345 ", std::numeric_limits<std::int32_t>::min(), false, 17},
        {"17 digits", "12345678901234567 ", 0, false, 17},
        {"17 with sign", "-1234567890123456 ", 0, false, 17},
        {"int32 edges", "-2147483648 ", std::numeric_limits<std::int32_t>::min(), false, 12},
    };
    for (const auto& c : cases) {
        SigFile f;
        Load(f, c.Input);
        EXPECT_EQ(ReadSigNumber(f), c.Value) << c.Name;
        EXPECT_EQ(f.GetError(), c.Error) << c.Name;
        EXPECT_EQ(f.GetPosition(), c.Consumed) << c.Name;
    }
}

TEST(SigRecord, SeventeenDigitsInARecordReadAsZero) {
    Signature sig;
    // Reading stops right behind the seventeenth digit; the next call skips the space and finds 5,
    // so the overlong number spoils only its own coordinate.
    ASSERT_TRUE(ReadBytes(sig, "1\r\n1\r\n12345678901234567 5\r\n0\r\n"));
    EXPECT_EQ(GetStrokes(sig), (std::vector<Points>{{{0, 5, 0, 0}}}));
}

TEST(SigRecord, BrokenBodiesFailWithTheirErrorAndClear) {
    struct Case {
        const char* Name;
        std::string Record;
        const char* Error;
    };
    // The error names the part that could not be read. A missing second count still belongs to the
    // totals, and a last coordinate without a line end counts as cut because no character closed
    // it.
    const Case cases[] = {
        {"empty", "", SigRecordError::TotalStrokes},
        {"one count", "3\r\n", SigRecordError::TotalStrokes},
        {"points cut", "2\r\n1\r\n5 6\r\n", SigRecordError::Points},
        {"last point without line end", "1\r\n1\r\n5 6", SigRecordError::Points},
        {"indices missing", "2\r\n2\r\n1 2\r\n3 4\r\n", SigRecordError::Strokes},
        {"second index missing", "2\r\n3\r\n1 2\r\n3 4\r\n0\r\n", SigRecordError::Strokes},
        {"index beyond the points", "2\r\n2\r\n1 2\r\n3 4\r\n0\r\n5\r\n", SigRecordError::Strokes},
        {"negative first index", "2\r\n1\r\n1 2\r\n3 4\r\n-1\r\n", SigRecordError::Strokes},
        // Counts beyond what a signature holds are refused before anything
        // is allocated for them; a count at the limit is read as far as the
        // data goes.
        {"huge claims", "2147483647\r\n2147483647\r\n1 2\r\n", SigRecordError::TooManyPoints},
        {"stroke count claim", "0\r\n2147483647\r\n0\r\n0\r\n", SigRecordError::TooManyPoints},
        {"one point too many", "1048577\r\n1\r\n1 2\r\n", SigRecordError::TooManyPoints},
        {"one stroke too many", "0\r\n1048577\r\n0\r\n", SigRecordError::TooManyPoints},
        {"points at the limit", "1048576\r\n1\r\n1 2\r\n", SigRecordError::Points},
        {"strokes at the limit", "0\r\n1048576\r\n0\r\n0\r\n", SigRecordError::Strokes},
    };
    for (const auto& c : cases) {
        Signature sig;
        SetStrokes(sig, SmallStrokes());
        SetInfoSettings(sig);
        sig.TimeStamp = "kept";
        EXPECT_FALSE(ReadBytes(sig, c.Record)) << c.Name;
        EXPECT_EQ(sig.SigReadErrorText, ReadError(c.Error)) << c.Name;
        EXPECT_EQ(sig.StrokeCount(), 0) << c.Name;
        // A failed read clears the strokes but leaves the time stamp and the settings, unlike a
        // successful read of a record without info, which empties the time stamp.
        EXPECT_EQ(sig.TimeStamp, "kept") << c.Name;
        EXPECT_EQ(sig.ImageTimeStampSize, -6) << c.Name;
    }
}

TEST(SigRecord, OddButBoundedIndicesAreRead) {
    // Falling and repeated indices leave strokes empty; a first index above 0
    // takes the points from the start all the same.
    Signature sig;
    // The indices are 2, 1, 2 and 4 for three points. The read succeeds although 4 lies past the
    // end, and the third point ends up in none of the strokes. The index 5 for two points in the
    // test above is refused.
    ASSERT_TRUE(ReadBytes(sig, "3\r\n4\r\n1 1\r\n2 2\r\n3 3\r\n2\r\n1\r\n2\r\n4\r\n"));
    EXPECT_EQ(GetStrokes(sig), (std::vector<Points>{{}, {}, {{1, 1, 0, 0}, {2, 2, 0, 0}}, {}}));
}

TEST(SigRecord, EncryptedRecordUnderModeZeroFails) {
    Signature sig;
    SetStrokes(sig, SmallStrokes());
    // Four FF bytes in front mark an encrypted record. Under mode 0 the read fails even though an
    // intact body follows, and the strokes held before are gone.
    EXPECT_FALSE(ReadBytes(sig, "\xFF\xFF\xFF\xFF" + SmallBody));
    EXPECT_EQ(sig.StrokeCount(), 0);
    EXPECT_FALSE(sig.SigReadErrorText.empty());
    // Three FF bytes are no marker; the body reader then finds no number.
    EXPECT_FALSE(ReadBytes(sig, "\xFF\xFF\xFF"));
    EXPECT_EQ(sig.SigReadErrorText, ReadError(SigRecordError::TotalStrokes));
}

// An unknown mode has no envelope: writing it fails instead of handing out an
// empty record as a success, and reading fails.
TEST(SigRecord, UnknownEncryptionModeFailsBothWays) {
    for (std::int32_t mode : {4, -1, 1000}) {
        Signature sig;
        SetStrokes(sig, SmallStrokes());
        sig.EncryptionMode = mode;
        SigFile out;
        EXPECT_FALSE(WriteSigFile(sig, {}, out)) << mode;
        EXPECT_EQ(out.GetLength(), 0) << mode;
        EXPECT_FALSE(ReadBytes(sig, SmallBody)) << mode;
        EXPECT_EQ(sig.StrokeCount(), 0) << mode;
        EXPECT_FALSE(sig.SigReadErrorText.empty()) << mode;
    }
}

TEST(SigRecord, WriteAppendsAndLeavesTheSignatureAlone) {
    Signature sig;
    SetStrokes(sig, SmallStrokes());
    SigFile out;
    // Two bytes already in the file must stay in front of the record, so a writer that rewinds or
    // empties its output fails here.
    out.Write("xy", 2);
    ASSERT_TRUE(WriteSigFile(sig, {}, out));
    EXPECT_EQ(Bytes(out), "xy" + SmallBody);
    EXPECT_EQ(GetStrokes(sig), SmallStrokes());
}

TEST(SigRecord, ReadStartsAtTheBeginningWhereverTheCursorIs) {
    SigFile in;
    in.Write(SmallBody.data(), static_cast<std::int32_t>(SmallBody.size()));
    // The cursor stands at the end after a Write.
    Signature sig;
    ASSERT_TRUE(ReadSigFile(sig, {}, in));
    EXPECT_EQ(sig.TotalPoints(), 5);
}

TEST(SigRecord, WriterHoldsTheLockAgainstTheCapture) {
    // A capture-like thread grows the strokes while records are written: each
    // record must be one consistent picture, which only the lock guarantees.
    Signature sig;
    std::atomic<bool> done{false};
    std::thread capture([&] {
        for (int s = 0; s < 50; ++s) {
            // The lock spans a whole stroke, from NewStroke to the last of its 40 points. A record
            // written without taking the same lock could show a stroke with fewer points.
            sig.Lock();
            sig.NewStroke();
            for (int i = 0; i < 40; ++i)
                sig.AddPoint(s, i, 0, 0);
            sig.Unlock();
        }
        done = true;
    });
    int records = 0;
    // The second condition forces at least one record when the capture finishes before the loop
    // starts.
    while (!done || records == 0) {
        SigFile out;
        ASSERT_TRUE(WriteSigFile(sig, {}, out));
        Signature back;
        ASSERT_TRUE(ReadSigFile(back, {}, out)) << back.SigReadErrorText;
        for (const auto& points : GetStrokes(back))
            EXPECT_EQ(points.size(), 40u);
        ++records;
    }
    capture.join();
}
