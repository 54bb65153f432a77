// scrivel capture beyond the areas: its progress on a terminal (and silence
// when piped), and the record options it shares with encode.
#include "ToolProcess.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Orvane;
using ToolTest::Terminal;

// Both halves run the same one-second simulated capture, and only the target of standard error
// differs. A terminal must show the progress line, and a captured stream must not.
TEST(CaptureVerb, ShowsItsProgressOnATerminalAndNothingWhenPiped) {
    Terminal terminal;
    ASSERT_TRUE(terminal.Ok());
    TestSupport::ScratchDir dir;
    // The redirection is added to the command itself, so standard error goes to the
    // pseudo-terminal while standard output is still captured in r.Out. That lets the last check
    // of this half see the record.
    auto r = ToolTest::RunIn(dir, ToolTest::Tool("capture --simulate --seconds 1") + " 2>'" +
                                      terminal.SlavePath() + "'");
    ASSERT_EQ(r.Exit, 0);
    const std::string shown = terminal.ReadAll();
    EXPECT_NE(shown.find("\rCapturing: "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" points, pen "), std::string::npos) << shown;
    // The summary follows on a cleared line.
    EXPECT_NE(shown.find("\rCaptured "), std::string::npos) << shown;
    EXPECT_FALSE(r.Out.empty());

    r = ToolTest::RunIn(dir, ToolTest::Tool("capture --simulate --seconds 1"));
    ASSERT_EQ(r.Exit, 0);
    EXPECT_EQ(r.Err.find("Capturing"), std::string::npos) << r.Err;
    // Progress and the cleared line before the summary both rely on a carriage return, so finding
    // none shows that no redrawing reached the piped stream.
    EXPECT_EQ(r.Err.find('\r'), std::string::npos);
    // rfind with position 0 matches only at the very start, so the summary has to be the first
    // text on standard error.
    EXPECT_EQ(r.Err.rfind("Captured ", 0), 0u) << r.Err;
}

// Exit status 0 is a capture or read that worked, 1 one that failed while running, and 2 an option
// combination refused as wrong usage.
TEST(CaptureVerb, WritesTheRecordWithTheOptionsEncodeTakes) {
    TestSupport::ScratchDir dir;
    std::ofstream(dir / "key") << "00112233445566778899AABBCCDDEEFF\n";
    auto r = ToolTest::RunIn(
        dir, ToolTest::Tool("capture --simulate --speed 0 --save-time --save-pressure "
                            "--compression 1 --encryption des --key-file key --to-file sig.sig"));
    ASSERT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Out, ""); // the record went into the file
    // The record is read back with the same compression, cipher and key file it was written with,
    // since info is told all three on its command line.
    r = ToolTest::RunIn(dir, ToolTest::Tool("info --json --compression 1 --encryption des "
                                            "--key-file key --from-file sig.sig"));
    ASSERT_EQ(r.Exit, 0) << r.Err;
    const auto points = r.Out.find("\"points\": ");
    ASSERT_NE(points, std::string::npos) << r.Out;
    // The label is 10 characters long, so the substring begins at the number, and stoi stops at
    // the first character after the digits.
    EXPECT_GT(std::stoi(r.Out.substr(points + 10)), 0) << r.Out;
    EXPECT_NE(r.Out.find("\"cipher\": \"DES\""), std::string::npos) << r.Out;
    // The match spans the line break and indentation of the JSON, so it checks that pressure comes
    // directly before time, not just that both are present.
    EXPECT_NE(r.Out.find("\"pressure\",\n    \"time\""), std::string::npos) << r.Out;

    // Without the key the record does not read.
    r = ToolTest::RunIn(dir, ToolTest::Tool("info --compression 1 --from-file sig.sig"));
    EXPECT_EQ(r.Exit, 1);

    r = ToolTest::RunIn(dir, ToolTest::Tool("capture --simulate --encryption des"));
    EXPECT_EQ(r.Exit, 2);
    EXPECT_NE(r.Err.find("needs a key"), std::string::npos) << r.Err;
    r = ToolTest::RunIn(dir, ToolTest::Tool("capture --speed 0"));
    EXPECT_EQ(r.Exit, 2);
    EXPECT_NE(r.Err.find("add --simulate"), std::string::npos) << r.Err;
    // The missing folder shows up as a failure to write, status 1, unlike the two usage errors
    // above.
    r = ToolTest::RunIn(dir,
                        ToolTest::Tool("capture --simulate --speed 0 --to-file no/such/dir/x.sig"));
    EXPECT_EQ(r.Exit, 1);
    EXPECT_NE(r.Err.find("cannot write the signature file"), std::string::npos) << r.Err;
}

namespace {

// The lines of "Tavrin.log" that carry a position or a pressure.
std::size_t PenLines(const std::string& log) {
    // Each line adds the truth value of the whole condition, so a line such as "X = 5, Y = 7"
    // counts once, not twice.
    std::size_t lines = 0;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        lines += line.find("X =") != std::string::npos || line.find("Y =") != std::string::npos ||
                 line.find("P =") != std::string::npos;
    return lines;
}

} // namespace

// The diagnostic log beside an enciphered record holds none of its points;
// a plain capture still logs every one. Both transports whose byte stream
// the decoder frames are tried.
TEST(CaptureVerb, LogHoldsNoPointsOfAnEncipheredCapture) {
    for (const char* transport : {"serial", "hid"}) {
        SCOPED_TRACE(transport);
        TestSupport::ScratchDir dir;
        // The log appears in the scratch folder as Tavrin.log, and the relative SCRIVEL_INI below
        // names this file.
        std::ofstream(dir / "Scrivel.ini") << "[Tablet]\nEnableLogging=1\n";
        std::ofstream(dir / "key") << "00112233445566778899AABBCCDDEEFF\n";
        // The command ends in the transport name, so the loop below can append the cipher options
        // to the same string.
        const std::string capture = "SCRIVEL_INI=Scrivel.ini " +
                                    ToolTest::Tool("capture --simulate --speed 0 --transport ") +
                                    transport;
        auto r = ToolTest::RunIn(dir, capture);
        ASSERT_EQ(r.Exit, 0) << r.Err;
        const std::string plain = ToolTest::Slurp(dir / "Tavrin.log");
        EXPECT_NE(plain.find("Queuing normal packet, X ="), std::string::npos) << plain;
        // This also proves that PenLines recognises the log's wording. Without it, the zero
        // expected further down could just mean that the filter matches nothing.
        EXPECT_GT(PenLines(plain), 100u);
        struct stat st {};
        ASSERT_EQ(::stat((dir / "Tavrin.log").c_str(), &st), 0);
        // The mask drops the file type bits of st_mode. 0600 leaves reading and writing to the
        // owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        for (const char* mode : {"des", "safer-k64", "safer-sk64"}) {
            SCOPED_TRACE(mode);
            // Lines left from the plain capture or from the previous cipher could otherwise be
            // counted against this run.
            std::filesystem::remove(dir / "Tavrin.log");
            r = ToolTest::RunIn(dir, capture + " --key-file key --encryption " + std::string(mode));
            ASSERT_EQ(r.Exit, 0) << r.Err;
            EXPECT_GT(r.Out.size(), 100u); // the record
            const std::string log = ToolTest::Slurp(dir / "Tavrin.log");
            // An empty or absent log would also hold zero pen lines, so the closing entry is
            // required first to show that logging was on to the end of the capture.
            EXPECT_NE(log.find("CloseProcessInputData exit"), std::string::npos) << log;
            EXPECT_EQ(PenLines(log), 0u) << log;
        }
    }
}

// The link already exists when the capture starts and points to a file with known text, so writing
// through it would show as a change in that text.
TEST(CaptureVerb, LogIsNotWrittenThroughASymbolicLink) {
    TestSupport::ScratchDir dir;
    std::ofstream(dir / "Scrivel.ini") << "[Tablet]\nEnableLogging=1\n";
    std::ofstream(dir / "target") << "someone else's file\n";
    std::filesystem::create_symlink(dir / "target", dir / "Tavrin.log");
    auto r = ToolTest::RunIn(dir, "SCRIVEL_INI=Scrivel.ini " +
                                      ToolTest::Tool("capture --simulate --speed 0"));
    EXPECT_EQ(r.Exit, 0) << r.Err; // the capture goes on without its log
    EXPECT_FALSE(r.Out.empty());
    EXPECT_EQ(ToolTest::Slurp(dir / "target"), "someone else's file\n");
    // The link must also still be a link, which rules out the tool replacing it with a regular log
    // file.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "Tavrin.log"));
    EXPECT_NE(r.Err.find("\"Tavrin.log\" is a symbolic link; the diagnostic log is not written\n"),
              std::string::npos)
        << r.Err;
}
