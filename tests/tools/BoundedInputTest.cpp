// Every input of the tool is read up to a limit and never waited on for
// ever: key files, auto-key files, recordings and record files that are a
// FIFO or a device are refused at once, standard input that never ends is
// refused one byte past its limit, and a file just over a limit is refused
// where one at the limit is read. A pad that sends without end fills the
// signature to its limit and no further.
#include "ToolTestSupport.h"
#include "signature/Signature.h"
#include "storage/SigRecord.h"

#include <cstdio>
#include <gtest/gtest.h>

using namespace Orvane;
using namespace Orvane::ToolTest;

namespace {

// Bounded, so that an input waited on for ever fails the case (exit 124)
// instead of hanging the suite.
std::string Bounded(const std::string& args) {
    return "timeout 120 " + Tool(args);
}

// What stands behind a path: a device, or a FIFO whose writer keeps it open
// and never writes, or never stops writing.
enum class Source { Zero, SilentFifo, EndlessFifo };

// `command` with PATH replaced by the source's path, the FIFO's writer
// started before and ended after it; the command's exit status is kept.
std::string With(Source source, std::string command) {
    const std::string path = source == Source::Zero ? "/dev/zero" : "fifo";
    for (std::size_t at; (at = command.find("PATH")) != std::string::npos;)
        command.replace(at, 4, path);
    if (source == Source::Zero)
        return command;
    const std::string writer = source == Source::SilentFifo ? "sleep 600" : "yes 0A";
    return "mkfifo fifo || exit 99; " + writer + " > fifo & w=$!; " + command +
           "; r=$?; kill $w 2>/dev/null; wait $w 2>/dev/null; rm -f fifo; exit $r";
}

const char* SourceName(Source s) {
    return s == Source::Zero         ? "/dev/zero"
           : s == Source::SilentFifo ? "silent FIFO"
                                     : "endless FIFO";
}

bool IsOneLine(const std::string& s) {
    return !s.empty() && s.find('\n') == s.size() - 1;
}

// A file of `size` bytes: `head` and then blanks.
std::string MakeFile(const std::string& name, std::size_t size, const std::string& head = "") {
    return "{ printf '%s' '" + head + "'; head -c " + std::to_string(size - head.size()) +
           " /dev/zero | tr '\\0' ' '; } > " + name;
}

// A file of `size` zero bytes that takes no room on disk.
std::string SparseFile(const std::string& name, std::size_t size) {
    return "truncate -s " + std::to_string(size) + " " + name;
}

} // namespace

TEST(BoundedInput, FifosAndDevicesEndPromptlyWithTheirReason) {
    struct Case {
        const char* Input;
        std::string Command;
        std::string Message; // PATH stands for the source's path
        bool Stream;         // read as standard input
    };
    const Case cases[] = {
        {"key file", Bounded("info --encryption des --key-file PATH"),
         "cannot read the key file 'PATH': not a regular file", false},
        {"auto-key file", Bounded("info --encryption des --auto-key-file PATH"),
         "cannot read the key file 'PATH': not a regular file", false},
        {"recording", Bounded("simulate --once --speed 0 --script PATH"),
         "cannot read the recording 'PATH': not a regular file", false},
        {"record file", Bounded("info --from-file PATH"), "cannot read 'PATH': not a regular file",
         false},
        {"rendered record file", Bounded("render --out x.bmp --from-file PATH"),
         "cannot read 'PATH': not a regular file", false},
        {"ISO record file", Bounded("convert --from iso PATH"),
         "cannot read 'PATH': not a regular file", false},
        {"signature string", Bounded("info < PATH"),
         "standard input is larger than 87 MiB, the most a signature string can be", true},
        {"signature string to render", Bounded("render --out x.bmp < PATH"),
         "standard input is larger than 87 MiB, the most a signature string can be", true},
        {"signature JSON", Bounded("encode < PATH"),
         "standard input is larger than 64 MiB, the most the JSON of a signature can be", true},
        {"ISO record", Bounded("convert --from iso < PATH"),
         "standard input is larger than 64 MiB, the most an ISO record read here can be", true},
    };
    for (const auto& c : cases)
        for (const Source source : {Source::Zero, Source::SilentFifo, Source::EndlessFifo}) {
            // Standard input from a writer that stays silent is a pipeline
            // whose first program has not written yet: it is waited for.
            if (c.Stream && source == Source::SilentFifo)
                continue;
            TestSupport::ScratchDir dir;
            const Result r = RunIn(dir, With(source, c.Command));
            std::string message = c.Message;
            if (const auto at = message.find("PATH"); at != std::string::npos)
                message.replace(at, 4, source == Source::Zero ? "/dev/zero" : "fifo");
            const std::string what = std::string(c.Input) + " from " + SourceName(source);
            EXPECT_EQ(r.Exit, 2) << what << ": " << r.Err;
            EXPECT_TRUE(IsOneLine(r.Err)) << what << ": " << r.Err;
            EXPECT_NE(r.Err.find(message), std::string::npos) << what << ": " << r.Err;
            EXPECT_EQ(r.Out, "") << what;
        }
}

TEST(BoundedInput, AFileAtItsLimitIsReadAndOneByteMoreIsRefused) {
    const std::string key = "0123456789ABCDEF";
    const std::string json = "{\"strokes\": [[[1, 2]]]}";
    const std::size_t record = MaxRecordBytes;
    const std::size_t hex = 2 * MaxRecordBytes + (1u << 20);
    struct Case {
        const char* Name;
        std::string Make;    // makes "at" at the limit and "over" one byte over
        std::string Command; // FILE stands for the file
        std::string Input;
        int AtExit;
        std::string AtMessage; // "" when the file reads
        std::string OverMessage;
    };
    const Case cases[] = {
        {"key file", MakeFile("at", 4096, key) + " && " + MakeFile("over", 4097, key),
         Tool("encode --encryption des --key-file FILE"), json, 0, "",
         "the key file 'over' is larger than 4 KiB, the most a key file can be"},
        {"auto-key file",
         SparseFile("at", std::size_t{64} << 20) + " && " +
             SparseFile("over", (std::size_t{64} << 20) + 1),
         Tool("encode --encryption des --auto-key-file FILE"), json, 0, "",
         "the key file 'over' is larger than 64 MiB, the most an auto-key file can be"},
        // Zeros are no record and no recording: the file was read, and its
        // content is what is refused.
        {"record file", SparseFile("at", record) + " && " + SparseFile("over", record + 1),
         Tool("info --from-file FILE"), "", 1, "Error reading TotalStrokes",
         "'over' is larger than 43 MiB, the most a record can be"},
        {"recording",
         SparseFile("at", std::size_t{16} << 20) + " && " +
             SparseFile("over", (std::size_t{16} << 20) + 1),
         Tool("simulate --once --speed 0 --script FILE"), "", 2, "line 1: expected",
         "larger than 16 MiB, the most a recording can be"},
        // The empty signature's string, and blanks after it up to the limit.
        {"signature string",
         MakeFile("at", hex, "300D0A300D0A") + " && " + MakeFile("over", hex + 1, "300D0A300D0A"),
         Tool("info < FILE"), "", 0, "",
         "standard input is larger than 87 MiB, the most a signature string can be"},
    };
    for (const auto& c : cases) {
        TestSupport::ScratchDir dir;
        ASSERT_EQ(RunIn(dir, c.Make).Exit, 0) << c.Name;
        for (const std::string file : {"at", "over"}) {
            std::string command = c.Command;
            command.replace(command.find("FILE"), 4, file);
            const Result r = RunIn(dir, command, c.Input);
            const bool at = file == "at";
            const std::string what = std::string(c.Name) + ", " + file + " the limit";
            EXPECT_EQ(r.Exit, at ? c.AtExit : 2) << what << ": " << r.Err;
            const std::string& message = at ? c.AtMessage : c.OverMessage;
            if (message.empty())
                EXPECT_EQ(r.Err, "") << what;
            else
                EXPECT_NE(r.Err.find(message), std::string::npos) << what << ": " << r.Err;
        }
    }
}

// A device that never stops sending, as the USB pipe pad: the capture ends
// at its time with at most the points a signature holds, and says how many
// more it dropped.
TEST(BoundedInput, AnEndlessPadFillsTheSignatureToItsLimitAndNoFurther) {
    TestSupport::ScratchDir dir;
    std::ofstream(dir / "Scrivel.ini") << "[Tablet]\nTabletType=2\nUsbPipeDevices=/dev/urandom\n";
    const Result r = RunIn(dir, "SCRIVEL_INI=Scrivel.ini " +
                                    Bounded("capture --seconds 2 --stats") + " >/dev/null");
    ASSERT_EQ(r.Exit, 0) << r.Err.substr(0, 2000);
    int strokes = -1, points = -1;
    const std::size_t captured = r.Err.find("Captured ");
    ASSERT_NE(captured, std::string::npos) << r.Err.substr(0, 2000);
    ASSERT_EQ(
        std::sscanf(r.Err.c_str() + captured, "Captured %d strokes, %d points", &strokes, &points),
        2);
    EXPECT_GE(points, 0);
    EXPECT_LE(points, Signature::MaxPoints);
    unsigned long long dropped = 0;
    const std::size_t line = r.Err.find("\nSignature: ");
    ASSERT_NE(line, std::string::npos) << r.Err.substr(0, 2000);
    ASSERT_EQ(std::sscanf(r.Err.c_str() + line + 1,
                          "Signature: %llu points dropped (signature full at 1048576 points).",
                          &dropped),
              1);
    // The summary names the loss whenever there was one.
    EXPECT_EQ(r.Err.find("The signature is full: ") != std::string::npos, dropped > 0);
}
