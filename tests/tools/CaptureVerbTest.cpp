// scrivel capture beyond the areas: its progress on a terminal (and silence
// when piped), and the record options it shares with encode.
#include "ToolProcess.h"

#include <gtest/gtest.h>

using namespace Orvane;
using ToolTest::Terminal;

TEST(CaptureVerb, ShowsItsProgressOnATerminalAndNothingWhenPiped) {
    Terminal terminal;
    ASSERT_TRUE(terminal.Ok());
    TestSupport::ScratchDir dir;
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
    EXPECT_EQ(r.Err.find('\r'), std::string::npos);
    EXPECT_EQ(r.Err.rfind("Captured ", 0), 0u) << r.Err;
}

TEST(CaptureVerb, WritesTheRecordWithTheOptionsEncodeTakes) {
    TestSupport::ScratchDir dir;
    std::ofstream(dir / "key") << "00112233445566778899AABBCCDDEEFF\n";
    auto r = ToolTest::RunIn(
        dir, ToolTest::Tool("capture --simulate --speed 0 --save-time --save-pressure "
                            "--compression 1 --encryption des --key-file key --to-file sig.sig"));
    ASSERT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Out, ""); // the record went into the file
    r = ToolTest::RunIn(dir, ToolTest::Tool("info --json --compression 1 --encryption des "
                                            "--key-file key --from-file sig.sig"));
    ASSERT_EQ(r.Exit, 0) << r.Err;
    const auto points = r.Out.find("\"points\": ");
    ASSERT_NE(points, std::string::npos) << r.Out;
    EXPECT_GT(std::stoi(r.Out.substr(points + 10)), 0) << r.Out;
    EXPECT_NE(r.Out.find("\"cipher\": \"DES\""), std::string::npos) << r.Out;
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
    r = ToolTest::RunIn(dir,
                        ToolTest::Tool("capture --simulate --speed 0 --to-file no/such/dir/x.sig"));
    EXPECT_EQ(r.Exit, 1);
    EXPECT_NE(r.Err.find("cannot write the signature file"), std::string::npos) << r.Err;
}
