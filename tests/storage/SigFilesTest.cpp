#include "EnvelopeTestUtil.h"
#include "platform/Log.h"
#include "storage/SigString.h"

#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>

using namespace Orvane;
using namespace Orvane::RecordTest;

namespace {

std::vector<Points> SmallStrokes() {
    return {{{10, 20, 100, 300}, {12, 25, 110, 310}, {-11, 30, 120, 320}},
            {{400, -5, 200, 5}, {401, -6, 210, 1023}}};
}

// The messages of "Tavrin.log" without their clock prefix.
std::vector<std::string> LogMessages(const std::filesystem::path& path) {
    std::vector<std::string> out;
    std::istringstream in(FileBytes(path));
    // The clock prefix is 14 characters long. A line no longer than that is kept whole, so a
    // malformed line shows up in the comparison instead of vanishing.
    for (std::string line; std::getline(in, line);)
        out.push_back(line.size() > 14 ? line.substr(14) : line);
    return out;
}

// Turns the bytes of a file into the hex form of a signature string, so that a plain string
// comparison proves both outputs identical.
std::string HexOf(const std::string& bytes) {
    SigFile f;
    Load(f, bytes);
    return SigFileToHex(f);
}

// The values press on the limits of the info block: a text longer than its field, bytes above 7F
// in the note, and negative positions and sizes that must keep their sign.
void SetTextsAndSettings(Signature& sig) {
    sig.TimeStamp = std::string(200, 't'); // stored as its first 127 bytes
    sig.Annotate = "note \xE2\x9C\x8D";
    sig.DisplayTimeStampPos = {-3, 400, 0, 0};
    sig.DisplayTimeStampSize = 12;
    sig.DisplayTimeStamp = 1;
    sig.ImageAnnotatePos = {7, -8, 0, 0};
    sig.ImageAnnotateSize = -2;
    sig.ImageAnnotate = 1;
}

// Without the info block the texts must come back empty, even if an earlier round had filled them.
// The positions and sizes are then not checked, as the record says nothing of them.
void ExpectTextsAndSettings(Signature& sig, bool saved, const std::string& what) {
    EXPECT_EQ(sig.TimeStamp, saved ? std::string(127, 't') : "") << what;
    EXPECT_EQ(sig.Annotate, saved ? "note \xE2\x9C\x8D" : "") << what;
    if (!saved)
        return;
    EXPECT_EQ(sig.DisplayTimeStampPos.X, -3) << what;
    EXPECT_EQ(sig.DisplayTimeStampPos.Y, 400) << what;
    EXPECT_EQ(sig.DisplayTimeStampSize, 12) << what;
    EXPECT_EQ(sig.DisplayTimeStamp, 1) << what;
    EXPECT_EQ(sig.ImageAnnotatePos.X, 7) << what;
    EXPECT_EQ(sig.ImageAnnotatePos.Y, -8) << what;
    EXPECT_EQ(sig.ImageAnnotateSize, -2) << what;
    EXPECT_EQ(sig.ImageAnnotate, 1) << what;
}

void ResetReader(Signature& reader, SigKeys& keys, std::int32_t compression, std::int32_t mode,
                 const char* key) {
    reader.ClearSignature();
    reader.SigCompressionMode = compression;
    reader.SetEncryptionMode(mode);
    keys.SetKeyString(reader, key);
    reader.DisplayTimeStampPos = {};
    reader.DisplayTimeStampSize = 0;
    reader.DisplayTimeStamp = 0;
    reader.ImageAnnotatePos = {};
    reader.ImageAnnotateSize = 0;
    reader.ImageAnnotate = 0;
}

} // namespace

// Every form a record can take (compression 0, 1 and 5; no cipher, DES, SAFER
// K-64 and SK-64; each choice of optional blocks) goes out through a file and
// through a signature string and comes back as the same signature, on real
// recorded signatures. The file holds exactly the bytes of the string.
TEST(SigFiles, ExportImportAndSigStringRoundTripEveryForm) {
    auto signatures = SomeRecordedSignatures(3);
    if (signatures.empty())
        GTEST_SKIP() << "recorded signatures not present";
    TestSupport::ScratchDir dir;
    const std::string path = (dir / "signature.sig").string();
    Signature writer, reader;
    SigKeys writerKeys, readerKeys;
    for (std::size_t n = 0; n < signatures.size(); ++n)
        for (std::int32_t compression : {0, 1, 5})
            for (std::int32_t mode : {0, 1, 2, 3})
                for (int flags = 0; flags < 8; ++flags) {
                    const std::string what = "signature " + std::to_string(n) + " compression " +
                                             std::to_string(compression) + " mode " +
                                             std::to_string(mode) + " flags " +
                                             std::to_string(flags);
                    const char* key = mode == 2 ? KeyB : KeyA;
                    ResetReader(writer, writerKeys, compression, mode, key);
                    SetTextsAndSettings(writer);
                    writer.SaveSigInfo = flags & 1;
                    writer.SavePressureData = (flags >> 1) & 1;
                    writer.SaveTimeData = (flags >> 2) & 1;
                    SetStrokes(writer, signatures[n]);
                    const auto expected =
                        WithoutBlocks(signatures[n], writer.SavePressureData, writer.SaveTimeData);

                    ASSERT_TRUE(ExportSigFile(writer, writerKeys, path)) << what;
                    const std::string hex = GetSigString(writer, writerKeys);
                    EXPECT_EQ(hex, HexOf(FileBytes(path))) << what;

                    ResetReader(reader, readerKeys, compression == 0 ? 0 : 1, mode, key);
                    ASSERT_TRUE(ImportSigFile(reader, readerKeys, path))
                        << what << ": " << reader.SigReadErrorText;
                    ASSERT_TRUE(ReadsBackAs(GetStrokes(reader), expected, compression)) << what;
                    ExpectTextsAndSettings(reader, writer.SaveSigInfo, what);

                    ResetReader(reader, readerKeys, compression == 0 ? 0 : 1, mode, key);
                    ASSERT_TRUE(SetSigString(reader, readerKeys, hex))
                        << what << ": " << reader.SigReadErrorText;
                    ASSERT_TRUE(ReadsBackAs(GetStrokes(reader), expected, compression)) << what;
                    ExpectTextsAndSettings(reader, writer.SaveSigInfo, what);
                }
}

TEST(SigFiles, ExportAndImportFailuresAndTheirLogLines) {
    ScratchCwd cwd;
    OpenTabletLog(true);
    Signature sig;
    SetStrokes(sig, SmallStrokes());

    EXPECT_TRUE(ExportSigFile(sig, {}, "good.sig"));
    // Building the record worked, so the line says 1 though the file cannot be made.
    EXPECT_FALSE(ExportSigFile(sig, {}, "no-such-dir/x.sig"));
    // A device that takes no bytes: the lost write is reported.
    EXPECT_FALSE(ExportSigFile(sig, {}, "/dev/full"));

    // A mode without an envelope builds no record: nothing is written.
    sig.SetEncryptionMode(9);
    EXPECT_FALSE(ExportSigFile(sig, {}, "mode9.sig"));
    EXPECT_FALSE(std::filesystem::exists(cwd / "mode9.sig"));
    sig.SetEncryptionMode(EncryptionNone);

    Signature reader;
    EXPECT_TRUE(ImportSigFile(reader, {}, "good.sig"));
    EXPECT_EQ(GetStrokes(reader), WithoutBlocks(SmallStrokes(), false, false));
    for (const char* bad : {"missing.sig", ".", "", "empty.sig", "fifo"}) {
        if (std::string(bad) == "empty.sig")
            WriteBytes(cwd / bad, "");
        if (std::string(bad) == "fifo") {
            ASSERT_EQ(::mkfifo((cwd / bad).c_str(), 0600), 0);
        }
        SetStrokes(reader, SmallStrokes());
        // A FIFO without a writer must not hang the import.
        EXPECT_FALSE(ImportSigFile(reader, {}, bad)) << bad;
        EXPECT_EQ(reader.StrokeCount(), 0) << bad;
    }
    CloseTabletLog();

    EXPECT_EQ(
        LogMessages(cwd / "Tavrin.log"),
        (std::vector<std::string>{"In ExportSigFile, status = 1", "In ExportSigFile, status = 1",
                                  "In ExportSigFile, status = 1", "In ExportSigFile, status = 0",
                                  "In ImportSigFile, status = 1", "In ImportSigFile, status = 0",
                                  "In ImportSigFile, status = 0", "In ImportSigFile, status = 0",
                                  "In ImportSigFile, status = 0", "In ImportSigFile, status = 0"}));
}

TEST(SigFiles, EncipheredFileNeedsItsModeAndKey) {
    TestSupport::ScratchDir dir;
    const std::string path = (dir / "des.sig").string();
    Signature writer, reader;
    SigKeys writerKeys, readerKeys;
    SetStrokes(writer, SmallStrokes());
    writerKeys.SetKeyString(writer, KeyA);
    writer.SetEncryptionMode(EncryptionDes);
    ASSERT_TRUE(ExportSigFile(writer, writerKeys, path));
    EXPECT_EQ(FileBytes(path).substr(0, 4), "\xFF\xFF\xFF\xFF");

    struct Case {
        std::int32_t Mode;
        const char* Key;
        bool Imports;
    };
    for (Case c : {Case{EncryptionNone, KeyA, false}, Case{EncryptionDes, KeyB, false},
                   Case{EncryptionSaferK64, KeyA, false}, Case{EncryptionDes, KeyA, true}}) {
        ResetReader(reader, readerKeys, 0, c.Mode, c.Key);
        SetStrokes(reader, SmallStrokes());
        EXPECT_EQ(ImportSigFile(reader, readerKeys, path), c.Imports) << c.Mode << " " << c.Key;
        EXPECT_EQ(reader.StrokeCount(), c.Imports ? 2 : 0) << c.Mode << " " << c.Key;
    }
}

// Damaged signature files read like damaged records: a clean refusal with an
// empty signature, or a signature that writes and reads back.
TEST(SigFiles, DamagedFilesImportSafely) {
    TestSupport::ScratchDir dir;
    const std::string path = (dir / "damaged.sig").string();
    Signature writer, reader;
    SigKeys writerKeys, readerKeys;
    writer.SaveSigInfo = writer.SavePressureData = writer.SaveTimeData = 1;
    writer.TimeStamp = "stamp";
    std::mt19937 rng(77);
    int refused = 0;
    for (std::int32_t mode : {0, 1, 3}) {
        ResetReader(writer, writerKeys, 0, mode, KeyA);
        SetStrokes(writer, SmallStrokes());
        ASSERT_TRUE(ExportSigFile(writer, writerKeys, path));
        const std::string good = FileBytes(path);
        for (int i = 0; i < 20; ++i) {
            WriteBytes(path, Damage(good, rng));
            ResetReader(reader, readerKeys, 0, mode, KeyA);
            if (!ImportSigFile(reader, readerKeys, path)) {
                ++refused;
                EXPECT_EQ(reader.StrokeCount(), 0);
                continue;
            }
            EXPECT_LE(static_cast<std::size_t>(reader.TotalPoints()), good.size() * 2);
        }
    }
    EXPECT_GT(refused, 20);
}
