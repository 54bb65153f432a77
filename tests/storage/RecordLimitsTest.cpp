// The records against the signature's limit of Signature::MaxPoints: the
// largest record a signature makes fits MaxRecordBytes, and every
// reader refuses a record of more points than a signature holds before it
// allocates for them. Record and key files that are no regular file, or
// larger than their limit, are refused unread.
#include "RecordTestUtil.h"
#include "platform/BoundedRead.h"
#include "storage/IsoSignature.h"
#include "storage/KeyDerivation.h"
#include "support/TestData.h"

#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace Orvane;
using namespace Orvane::RecordTest;

namespace {

constexpr std::int32_t Max = Signature::MaxPoints;

// A file of `size` zero bytes that takes no room on disk.
void SparseFile(const std::filesystem::path& path, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
}

void ExpectTooManyPoints(Signature& sig, const std::string& record, const char* what) {
    EXPECT_FALSE(ReadBytes(sig, record)) << what;
    EXPECT_EQ(sig.SigReadErrorText, ReadError(SigRecordError::TooManyPoints)) << what;
    EXPECT_EQ(sig.StrokeCount(), 0) << what;
}

} // namespace

// The longest text a signature can make: one point to a stroke, every
// coordinate at its longest, both texts full and both value blocks.
TEST(RecordLimits, TheLargestTextRecordFitsTheLimitAndReadsBack) {
    Signature sig;
    constexpr std::int32_t Low = std::numeric_limits<std::int32_t>::min();
    for (std::int32_t i = 0; i < Max; ++i) {
        sig.NewStroke();
        sig.AddPoint(Low, Low, 0xFFFFFFFFu, Low);
    }
    ASSERT_EQ(sig.TotalPoints(), Max);
    sig.TimeStamp = std::string(511, 'T');
    sig.Annotate = std::string(511, 'A');
    sig.SaveSigInfo = sig.SavePressureData = sig.SaveTimeData = 1;
    SigFile record;
    ASSERT_TRUE(WriteSigFile(sig, {}, record));
    // An envelope adds its headers and at most 7 bytes of padding.
    EXPECT_LE(static_cast<std::size_t>(record.GetLength()) + 64, MaxRecordBytes);
    Signature small;
    small.NewStroke();
    small.AddPoint(1, 2, 3, 4);
    const std::size_t plain = Written(small).size();
    SigKeys keys;
    keys.SetKeyString(small, "0123456789ABCDEF");
    small.SetEncryptionMode(EncryptionDes);
    EXPECT_LE(Written(small, keys).size(), plain + 64);

    Signature back;
    record.Rewind();
    ASSERT_TRUE(ReadSigFile(back, {}, record)) << back.SigReadErrorText;
    EXPECT_EQ(back.TotalPoints(), Max);
    EXPECT_EQ(back.StrokeCount(), Max);

    // One point more than a signature holds (only a caller that writes the
    // strokes itself can make it) is not read back.
    sig.Strokes.back().Points.push_back(sig.Strokes.back().Points.back());
    ExpectTooManyPoints(back, Written(sig), "text body");
}

TEST(RecordLimits, CompressedBodiesOfMorePointsThanASignatureHoldsAreRefused) {
    // 32 strokes of 32767 points and 32 of one: the limit exactly.
    std::vector<Points> strokes(32, Points{});
    for (auto& s : strokes)
        for (int i = 0; i < 32767; ++i)
            s.emplace_back(i % 100, i % 50, 0u, 0);
    strokes.resize(64, Points{{5, 5, 0, 0}});
    Signature sig;
    sig.SigCompressionMode = 1;
    sig.Strokes.clear();
    for (const auto& s : strokes)
        sig.Strokes.push_back(Stroke{s});
    ASSERT_EQ(sig.TotalPoints(), Max);
    const std::string record = Written(sig);
    ASSERT_FALSE(record.empty());
    Signature back;
    back.SigCompressionMode = 1;
    ASSERT_TRUE(ReadBytes(back, record)) << back.SigReadErrorText;
    EXPECT_EQ(back.TotalPoints(), Max);

    // One point more: the writer makes no record its reader refuses, and a
    // body that claims it anyway is refused at the stroke that crosses the
    // limit, before its points are read.
    sig.Strokes.back().Points.emplace_back(6, 6, 0u, 0);
    EXPECT_EQ(Written(sig), "");
    const std::string over = I16(65) + record.substr(2) + I16(2) + I16(0) + I16(0) + "\x01\x01";
    ExpectTooManyPoints(back, over, "compressed body");
}

TEST(RecordLimits, IsoRecordsOfMorePointsThanASignatureHoldsAreRefused) {
    IsoGeometry g;
    g.LogicalXSize = 4095;
    g.LogicalYSize = 4095;
    g.XUnitsPerInch = g.YUnitsPerInch = 1000.0;
    std::vector<IsoSample> samples(static_cast<std::size_t>(Max), IsoSample{1, 2, 0, 100, true});
    std::vector<std::uint8_t> record;
    ASSERT_TRUE(WriteIsoRecord(samples, g, {}, record));
    Signature sig;
    ASSERT_TRUE(ImportIsoSignature(sig, record.data(), record.size()));
    EXPECT_EQ(sig.TotalPoints(), Max);

    samples.push_back(samples.back());
    ASSERT_TRUE(WriteIsoRecord(samples, g, {}, record));
    EXPECT_FALSE(ImportIsoSignature(sig, record.data(), record.size()));
    EXPECT_EQ(sig.TotalPoints(), 0);

    // Pen-up samples count too, two for each point a signature can hold.
    samples.assign(2 * static_cast<std::size_t>(Max) + 1, IsoSample{1, 2, 0, 0, false});
    ASSERT_TRUE(WriteIsoRecord(samples, g, {}, record));
    std::vector<IsoSample> read;
    EXPECT_FALSE(ReadIsoRecord(record.data(), record.size(), read));
    samples.pop_back();
    ASSERT_TRUE(WriteIsoRecord(samples, g, {}, record));
    EXPECT_TRUE(ReadIsoRecord(record.data(), record.size(), read));
}

// Record files, ISO record files and key files: a FIFO or a device is no
// file to read, and a file beyond its limit is refused unread.
TEST(RecordLimits, FilesThatAreNoRegularFileOrTooLargeAreRefusedUnread) {
    TestSupport::ScratchDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    SparseFile(dir / "record-over", MaxRecordBytes + 1);
    SparseFile(dir / "iso-over", IsoFileLimit + 1);
    SparseFile(dir / "key-at", MaxKeyFileHashed);
    SparseFile(dir / "key-over", MaxKeyFileHashed + 1);
    for (const std::string& path :
         {std::string("/dev/zero"), (dir / "fifo").string(), (dir / "record-over").string()}) {
        Signature sig;
        EXPECT_FALSE(ImportSigFile(sig, {}, path)) << path;
    }
    for (const std::string& path : {std::string("/dev/zero"), (dir / "fifo").string()}) {
        SigFile f;
        EXPECT_FALSE(f.ReadFromFile(path)) << path;
        EXPECT_EQ(f.GetLength(), 0) << path;
    }
    for (const std::string& path :
         {std::string("/dev/zero"), (dir / "fifo").string(), (dir / "iso-over").string()}) {
        Signature sig;
        EXPECT_FALSE(ImportIsoSignatureFile(sig, path)) << path;
    }

    Signature sig;
    SigKeys keys;
    ReadResult why;
    EXPECT_FALSE(keys.HashKeyFile(sig, (dir / "fifo").string(), &why));
    EXPECT_EQ(why.Fault, ReadFault::NotRegular);
    EXPECT_FALSE(keys.HashKeyFile(sig, (dir / "key-over").string(), &why));
    EXPECT_EQ(why.Fault, ReadFault::TooLarge);
    EXPECT_EQ(keys.KeyLength, 0);
    EXPECT_TRUE(keys.HashKeyFile(sig, (dir / "key-at").string(), &why));
    EXPECT_EQ(keys.KeyLength, 16);
}
