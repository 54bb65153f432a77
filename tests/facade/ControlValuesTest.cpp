// The control's values, records, pad settings, waits and output faults, as a
// host sees them: through the public headers only.
#include "CountingControl.h"
#include "scrivel/Files.h"
#include "scrivel/ScrivelControl.h"
#include "scrivel/ScrivelSimulator.h"
#include "support/TestData.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Orvane;
using namespace std::chrono_literals;
using FacadeTest::CountingControl;
using OutputFault = ScrivelControl::OutputFault;

namespace {

// Builds the signature most tests here start from: a stroke of three points and one of a single
// point. The four text placements all differ, so a field stored in its neighbour's place breaks
// the comparison with GetSigContent.
SigContent TwoStrokes() {
    SigContent c;
    c.Strokes = {{{{10, 20, 5, 300}, {11, 22, 15, 310}, {14, 25, 25, 320}}}, {{{100, 200, 40, 0}}}};
    c.TimeStamp = "2024-05-01 12:00";
    c.Annotate = "Ré: contract";
    c.DisplayTimeStamp = {1, 2, 3, true};
    c.ImageTimeStamp = {-4, 5, -6, false};
    // 70000 and -70000 do not fit in 16 bits, and 32767 and -32768 are the ends of that range, so
    // a step that narrowed a position or size would change a value read back.
    c.DisplayAnnotate = {70000, -70000, 32767, true};
    c.ImageAnnotate = {0, 0, -32768, true};
    return c;
}

// Copies by range, not through a C string, so zero bytes stay in the result and count in a
// comparison.
std::string Text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST(ControlValues, ContentReadsBackAndSurvivesTheRecord) {
    CountingControl c;
    const SigContent content = TwoStrokes();
    c.SetSigContent(content);
    // The whole content is set with one repaint request, not one for each text, placement or
    // stroke.
    EXPECT_EQ(c.Repaints.load(), 1);
    EXPECT_EQ(c.GetSigContent(), content);
    EXPECT_EQ(c.GetStrokes(), content.Strokes);
    EXPECT_EQ(c.NumberOfTabletPoints(), 4);
    EXPECT_EQ(c.GetCaptureProgress(),
              (ScrivelControl::CaptureProgress{2, 4, ScrivelControl::PenState::Away}));
    EXPECT_EQ(c.GetDisplayAnnotatePosX(), 70000);
    EXPECT_EQ(c.GetImageAnnotateSize(), -32768);

    // Through a record with every block and back into another control.
    c.SetSaveSigInfo(true);
    c.SetSavePressureData(true);
    c.SetSaveTimeData(true);
    std::vector<std::uint8_t> record;
    ASSERT_TRUE(c.GetSigRecord(record));
    std::string hex;
    // Writes each byte as two upper-case digits, high half first: 0xA5 gives 10 and 5, so "A5".
    // GetSigString has to be this same record in that form.
    for (std::uint8_t b : record) {
        static const char* const Digits = "0123456789ABCDEF";
        hex += Digits[b >> 4];
        hex += Digits[b & 15];
    }
    EXPECT_EQ(hex, c.GetSigString());
    ScrivelControl other;
    // Seeded with a marker because a successful read must leave the text alone. A host therefore
    // goes by the return value, not by whether the text is empty.
    std::string why = "unchanged";
    ASSERT_TRUE(other.SetSigRecord(record, &why));
    EXPECT_EQ(why, "unchanged");
    EXPECT_EQ(other.GetStrokes(), content.Strokes);
    EXPECT_EQ(other.GetTimeStamp(), content.TimeStamp);
}

TEST(ControlValues, ContentReplacesWhatTheSignatureHeld) {
    ScrivelControl c;
    // A frozen SK-64 signature is replaced as a record read replaces it.
    c.SetKeyString("0102030405060708");
    // Key and mode are in place before the content is set, so ChangeDataAllowed is already false
    // when the time stamp is tried.
    c.SetEncryptionMode(3);
    c.SetSigContent(TwoStrokes());
    ASSERT_FALSE(c.ChangeDataAllowed());
    // A refused setter reports nothing; only reading the value back shows that the old time stamp
    // stayed.
    c.SetTimeStamp("refused");
    EXPECT_EQ(c.GetTimeStamp(), TwoStrokes().TimeStamp);
    SigContent next;
    next.Strokes = {{{{1, 1, 0, 0}}}};
    next.TimeStamp = std::string(600, 'a') + "é";
    next.Annotate = std::string(510, 'b') + "é"; // the two-byte character would pass byte 511
    c.SetSigContent(next);
    EXPECT_EQ(c.GetStrokes(), next.Strokes);
    // Texts are kept to 511 bytes of whole characters. The time stamp has 602 bytes and is cut to
    // 511; the annotation has 512, and since a cut at 511 would halve the last character, it ends
    // at 510.
    EXPECT_EQ(c.GetTimeStamp(), std::string(511, 'a'));
    EXPECT_EQ(c.GetAnnotate(), std::string(510, 'b'));
    // The new content names no placements, so they return to their defaults. Keeping the earlier
    // 70000 would mean that the content was merged instead of replaced.
    EXPECT_EQ(c.GetSigContent().DisplayAnnotate, SigTextPlacement{});
}

TEST(ControlValues, RecordsThatDoNotReadSayWhy) {
    ScrivelControl c;
    c.SetSigContent(TwoStrokes());
    std::string why;
    EXPECT_FALSE(c.SetSigRecord({'x', 'y'}, &why));
    EXPECT_EQ(why, "Error reading TotalStrokes reading sig file.  Check SigCompressionMode, and "
                   "EncryptionMode properties");
    // A failed read is not without effect: the four points held before it are gone. A host that
    // wants to keep them has to save them first.
    EXPECT_EQ(c.NumberOfTabletPoints(), 0);

    // An enciphered record: its plain record and check value, and a wrong key.
    c.SetSigContent(TwoStrokes());
    c.SetKeyString("00112233445566778899");
    c.SetEncryptionMode(1);
    std::vector<std::uint8_t> record, plain;
    ASSERT_TRUE(c.GetSigRecord(record));
    ASSERT_TRUE(c.OpenSigEnvelope(record, plain));
    EXPECT_LT(plain.size(), record.size());
    // The receipt matches the check value of the plain record, not of the enciphered bytes, so a
    // record has to be opened before it is compared with a receipt.
    EXPECT_EQ(ScrivelControl::SigCheckValue(plain), static_cast<std::uint32_t>(c.GetSigReceipt()));
    // The length counts bytes, not digits: twenty hex digits make ten.
    EXPECT_EQ(c.GetKeyLength(), 10);
    c.SetKeyString("FFFF");
    EXPECT_FALSE(c.OpenSigEnvelope(record, plain));
    // The vector still held the record opened with the right key; a failure has to empty it, so
    // that no earlier result passes for this one.
    EXPECT_TRUE(plain.empty());
    EXPECT_FALSE(c.SetSigRecord(record, &why));
    // A search limited to position 0 is a prefix test: the message may go on after this sentence,
    // and the test leaves that part open.
    EXPECT_EQ(why.rfind("Wrong key or damaged data reading sig file.", 0), 0u) << why;
}

TEST(ControlValues, AutoKeyFilesAreReadWithinTheirLimit) {
    TestSupport::ScratchDir dir;
    ScrivelControl c;
    Files::ReadResult why;
    EXPECT_FALSE(c.SetAutoKeyFile((dir / "missing").string(), &why));
    EXPECT_EQ(why.Fault, Files::ReadFault::Open);
    EXPECT_EQ(why.Errno, ENOENT);
    // A plain open of a FIFO for reading blocks until a writer comes, and there is none here. Code
    // that opened it that way would hang the test, not fail it.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(c.SetAutoKeyFile((dir / "fifo").string(), &why)) << "a FIFO is refused unread";
    EXPECT_EQ(why.Fault, Files::ReadFault::NotRegular);
    const std::string key = "the key's bytes";
    ASSERT_TRUE(Files::ReplaceFile((dir / "key").string(), key.data(), key.size()));
    EXPECT_TRUE(c.SetAutoKeyFile((dir / "key").string(), &why));
    EXPECT_EQ(why.Fault, Files::ReadFault::None);
    // The file holds 15 bytes but the key length is 16, so the length reported is not the file's
    // size.
    EXPECT_EQ(c.GetKeyLength(), 16);
}

TEST(ControlValues, PadSettingsAreTheWholeBlock) {
    ScrivelControl c;
    EXPECT_EQ(c.GetPadSettings(), PadSettings{}) << "the defaults of a missing configuration";
    PadSettings s;
    s.TabletComPort = 7;
    s.TabletBaudRate = 9600;
    s.TabletType = 0x1235;
    // Negative values such as this and LCDYStop are not clamped: the block has to come back
    // exactly as it was given.
    s.TabletXStart = -1;
    s.TabletYStop = 4000;
    s.TabletLogicalXSize = 1000;
    s.TabletResolution = 500;
    s.TabletRotation = 90;
    s.TabletComTest = 1;
    s.TabletIpAddress = 0x0302A8C0;
    s.LCDXSize = 320;
    s.LCDYStop = -5;
    s.LCDCompressMode = 1;
    s.HidVendorId = 0x1234;
    s.TabletPortPath = "/dev/ttyUSB3";
    s.UsbPipeDevices = "/tmp/pipe*";
    s.EvdevDevice = "/dev/input/by-id/usb-Example-event-mouse";
    s.EvdevName = "*Pen*";
    s.EvdevGrab = 1;
    c.SetPadSettings(s);
    EXPECT_EQ(c.GetPadSettings(), s);
    // The getter gives only 5, the last hex digit of the stored 0x1235, while GetPadSettings
    // returns the full value. Copying settings through the getter would lose the rest.
    EXPECT_EQ(c.GetTabletType(), 5);
    EXPECT_EQ(c.GetTabletComPort(), 7);

    s.TabletPortPath = std::string(200, 'p');
    // The explicit length of 8 carries the zero byte into the string. The setter then ends the
    // text there, which leaves the six bytes of "/dev/a".
    s.UsbPipeDevices = std::string("/dev/a\0b", 8);
    c.SetPadSettings(s);
    EXPECT_EQ(c.GetPadSettings().TabletPortPath, std::string(PadSettings::MaxTextBytes, 'p'));
    EXPECT_EQ(c.GetPadSettings().UsbPipeDevices, "/dev/a");
}

TEST(ControlValues, TheCaptureWakesItsHost) {
    ScrivelControl c;
    EXPECT_FALSE(c.WaitForCaptureEvent(0));
    EXPECT_FALSE(c.WaitForCaptureEvent(20));
    // The delay makes it likely that the main thread is already waiting when the wake comes. The
    // wait of -1 has no time limit, so a lost wake would hang the test.
    std::thread waker([&] {
        std::this_thread::sleep_for(20ms);
        c.WakeCaptureWait();
    });
    EXPECT_TRUE(c.WaitForCaptureEvent(-1));
    waker.join();
    EXPECT_FALSE(c.WaitForCaptureEvent(0)) << "the wake was taken";

    ScrivelSimulator pad;
    ASSERT_TRUE(pad.Start());
    pad.Attach(c);
    c.SetTabletState(1);
    ASSERT_TRUE(c.IsPadOpen());
    ASSERT_TRUE(pad.WaitForHost(2s));
    pad.SetSpeed(0);
    const auto script = ScrivelSimulator::BuiltInScript(pad.ScriptWindow());
    // The count runs on from earlier captures, so the goal is its present value plus the exits in
    // the script. It is read before Play, because afterwards the pad may already have moved it.
    const std::uint64_t wanted = c.PenLeftRangeCount() + ScrivelSimulator::ScriptRangeExits(script);
    pad.Play(script);
    const auto end = std::chrono::steady_clock::now() + 30s;
    // One wake does not mean that the script is done, so the count is checked again after every
    // wait. The deadline ends the loop if exits go missing, and the comparison below then fails.
    while (c.PenLeftRangeCount() < wanted && std::chrono::steady_clock::now() < end)
        c.WaitForCaptureEvent(1000);
    EXPECT_EQ(c.PenLeftRangeCount(), wanted);
    const auto progress = c.GetCaptureProgress();
    EXPECT_EQ(progress.Strokes, 4);
    EXPECT_EQ(progress.Pen, ScrivelControl::PenState::Away);
    EXPECT_EQ(progress.Points, c.NumberOfTabletPoints());
    c.SetTabletState(0);
    EXPECT_FALSE(c.IsPadOpen());

    // A pad that does not open leaves the state 1, and says so here.
    PadSettings s = c.GetPadSettings();
    s.TabletPortPath = "/nonexistent/tty";
    c.SetPadSettings(s);
    c.SetTabletState(1);
    EXPECT_EQ(c.GetTabletState(), 1);
    EXPECT_FALSE(c.IsPadOpen());
    c.SetTabletState(0);
}

TEST(ControlValues, WindowAndOutsidePointsAsValues) {
    ScrivelControl c;
    EXPECT_EQ(c.GetSigWindow(), SigBounds{});
    c.SetSigWindow(0, 100, 100, 200, 50);
    EXPECT_EQ(c.GetSigWindow(), (SigBounds{100, 100, 200, 50}));
    c.SetLocalInput(true);
    // The mode-0 stretch puts the client's middle at the pad's middle.
    ASSERT_TRUE(c.LocalPenPress(ScrivelControl::LocalPointer::Mouse, 10, 10, 2150, 1400, 512));
    ASSERT_TRUE(c.LocalPenRelease(ScrivelControl::LocalPointer::Mouse, 10, 10, 2150, 1400));
    // The client is as large as the pad's logical range, so the press lands at (10, 10), left of
    // and above the window that starts at (100, 100). It is kept as an outside point, not as ink.
    EXPECT_FALSE(c.GetOutsidePoints().empty());
    // Two outcomes are accepted: no stroke at all, or a first stroke without points.
    EXPECT_TRUE(c.GetStrokes().empty() || c.GetStrokes().front().Points.empty());
    // Four zeros take the window away: the bounds read back equal those of a control that never
    // had one.
    c.SetSigWindow(0, 0, 0, 0, 0);
    EXPECT_EQ(c.GetSigWindow(), SigBounds{});
}

TEST(ControlValues, OutputsSayWhyTheyWereNotMade) {
    TestSupport::ScratchDir dir;
    ScrivelControl c;
    c.SetSigContent(TwoStrokes());
    // Starts as a fault because, unlike the text of SetSigRecord, this value has to be set to None
    // on success.
    OutputFault why = OutputFault::WriteFailed;
    const std::string bmp = (dir / "sig.bmp").string();
    EXPECT_TRUE(c.WriteImageFile(bmp, 96, 96, ScrivelControl::ImageScale::Pad, &why));
    EXPECT_EQ(why, OutputFault::None);
    EXPECT_FALSE(c.WriteImageFile("", 96, 96, ScrivelControl::ImageScale::Screen, &why));
    EXPECT_EQ(why, OutputFault::BadRequest);
    // This device opens normally and then fails each write for lack of space, so the fault comes
    // from writing and not from the path.
    EXPECT_FALSE(c.WriteImageFile("/dev/full", 96, 96, ScrivelControl::ImageScale::Screen, &why));
    EXPECT_EQ(why, OutputFault::WriteFailed);
    c.SetImageFileFormat(ScrivelControl::ImagePng);
    EXPECT_FALSE(c.WriteImageFile("/dev/full", 96, 96, ScrivelControl::ImageScale::Screen, &why));
    EXPECT_EQ(why, OutputFault::WriteFailed);
    c.SetImageFileFormat(4);
    EXPECT_FALSE(c.WriteImageFile(bmp, 96, 96, ScrivelControl::ImageScale::Screen, &why));
    EXPECT_EQ(why, OutputFault::BadRequest);
    for (std::int32_t format : {0, 3}) {
        c.SetImageFileFormat(format);
        // 1 << 14 is 16384 a side, about 268 million pixels, which both formats have to refuse.
        c.SetImageXSize(1 << 14);
        c.SetImageYSize(1 << 14);
        EXPECT_FALSE(c.WriteImageFile(bmp, 96, 96, ScrivelControl::ImageScale::Screen, &why));
        EXPECT_EQ(why, OutputFault::TooLarge) << format;
    }
    // The sizes go back to 0 so that the last image request below meets the pad without a size,
    // not the size limit.
    c.SetImageXSize(0);
    c.SetImageYSize(0);

    const std::string svg = (dir / "sig.svg").string();
    EXPECT_TRUE(c.WriteSigSvg(svg, {}, &why));
    EXPECT_EQ(why, OutputFault::None);
    EXPECT_FALSE(c.WriteSigSvg("/dev/full", {}, &why));
    EXPECT_EQ(why, OutputFault::WriteFailed);
    SvgOptions badInk;
    // One above 0xFFFFFF, the largest 24-bit colour.
    badInk.InkColour = 0x1000000;
    EXPECT_FALSE(c.WriteSigSvg(svg, badInk, &why));
    EXPECT_EQ(why, OutputFault::BadRequest);

    std::vector<std::uint8_t> iso;
    EXPECT_TRUE(c.ExportIsoSignature(iso, 2014, false, false, &why));
    EXPECT_EQ(why, OutputFault::None);
    EXPECT_FALSE(c.ExportIsoSignature(iso, 2010, false, false, &why));
    EXPECT_EQ(why, OutputFault::BadRequest);
    SigContent outside = TwoStrokes();
    // One point beyond the pad's width is enough: the export refuses the whole signature and does
    // not clip or drop the point.
    outside.Strokes[1].Points[0].X = 5000;
    c.SetSigContent(outside);
    EXPECT_FALSE(c.ExportIsoSignature(iso, 2007, false, false, &why));
    EXPECT_EQ(why, OutputFault::OutsidePad);

    // A pad of no logical size: nothing to draw, nothing to describe.
    c.SetSigContent(TwoStrokes());
    // The content inside the pad is restored first, so the zero width is the only thing wrong. The
    // ISO export names the geometry, while both drawings report that there is nothing to draw.
    c.SetTabletLogicalXSize(0);
    EXPECT_FALSE(c.ExportIsoSignature(iso, 2007, false, false, &why));
    EXPECT_EQ(why, OutputFault::PadGeometry);
    EXPECT_FALSE(c.WriteSigSvg(svg, {}, &why));
    EXPECT_EQ(why, OutputFault::NothingToDraw);
    c.SetImageFileFormat(0);
    EXPECT_FALSE(c.WriteImageFile(bmp, 96, 96, ScrivelControl::ImageScale::Pad, &why));
    EXPECT_EQ(why, OutputFault::NothingToDraw);
}

TEST(ControlValues, CommandStringRepliesKeepTheirZeroBytes) {
    ScrivelSimulator pad;
    ASSERT_TRUE(pad.Start());
    // With the echo on, the bytes sent come back as the reply, which lets the test choose a reply
    // with a zero byte in it.
    pad.EchoUnknownBytes(true);
    ScrivelControl c;
    pad.Attach(c);
    c.SetTabletState(1);
    ASSERT_TRUE(pad.WaitForHost(2s));
    // The old byte must be gone afterwards: the reply replaces the vector's content and is not
    // appended.
    std::vector<std::uint8_t> reply = {9};
    EXPECT_EQ(c.LCDSendCmdBytes(std::string("a\0b", 3), 3, reply, 2000), 3);
    EXPECT_EQ(Text(reply), std::string("a\0b", 3));
    std::string text;
    // The return value still counts all three bytes, so a host can tell from it that the text is
    // shorter than the reply.
    EXPECT_EQ(c.LCDSendCmdString(std::string("a\0b", 3), 3, text, 2000), 3);
    EXPECT_EQ(text, "a") << "the text form ends at the zero byte";
    pad.EchoUnknownBytes(false);
    EXPECT_TRUE(c.SetLCDCaptureMode(2)) << "the open pad echoes the mode";
    c.SetTabletState(0);
    EXPECT_FALSE(c.SetLCDCaptureMode(3)) << "a closed pad only stores it";
    // The pad is closed by now, so true from this call does not show that a pad was cleared.
    EXPECT_TRUE(c.LCDClear());
}

TEST(Files, ReadsStopAtTheirLimitAndRefuseWhatIsNoFile) {
    TestSupport::ScratchDir dir;
    const std::string path = (dir / "data").string();
    ASSERT_TRUE(Files::ReplaceFile(path, "12345", 5));
    std::string text;
    // The limit is inclusive: five bytes pass a limit of 5, while a limit of 4 fails and hands
    // over no partial content.
    EXPECT_TRUE(Files::ReadFile(path, 5, text));
    EXPECT_EQ(text, "12345");
    std::vector<std::uint8_t> bytes;
    const Files::ReadResult large = Files::ReadFile(path, 4, bytes);
    EXPECT_EQ(large.Fault, Files::ReadFault::TooLarge);
    EXPECT_TRUE(bytes.empty());
    // The size in the text comes from the second argument, not from the result: the read had a
    // limit of 4 bytes, yet the text says 4 KiB. Callers have to pass the limit they read with.
    EXPECT_EQ(Files::FaultText(large, 4096), "larger than 4 KiB");
    EXPECT_EQ(Files::SizeText(std::size_t{43} << 20), "43 MiB");
    EXPECT_EQ(Files::ReadFile("/dev/zero", 10, text).Fault, Files::ReadFault::NotRegular);
    const Files::ReadResult missing = Files::ReadFile((dir / "none").string(), 10, text);
    EXPECT_EQ(Files::FaultText(missing, 10), "No such file or directory");

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Three bytes fit in the pipe's buffer, so one thread can write and then read. The write end
    // is closed before the read, or a reader looking for the end would wait forever.
    ASSERT_EQ(::write(fds[1], "abc", 3), 3);
    ::close(fds[1]);
    EXPECT_TRUE(Files::ReadDescriptor(fds[0], 3, text));
    EXPECT_EQ(text, "abc");
    ::close(fds[0]);

    // Cleared first so that ENOSPC can only come from this call, which must also keep it intact
    // through any clean-up before it returns.
    errno = 0;
    EXPECT_FALSE(Files::ReplaceFile("/dev/full", "x", 1));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_FALSE(Files::ReplaceFile((dir / "no" / "folder").string(), "x", 1));
    EXPECT_TRUE(Files::ReadFile(path, 5, text)) << "the old file stays";
}
