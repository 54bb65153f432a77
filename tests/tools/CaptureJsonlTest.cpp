// scrivel capture --jsonl, --until-strokes, --idle-seconds and the early
// check of --to-file, run for real: the simulated pad writes the built-in
// signature over a transport and the lines are read back as JSON; a silent
// pseudo-terminal stands in for a pad nobody writes on.
#include "ToolProcess.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

using namespace Orvane;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

std::vector<json> Lines(const std::string& out) {
    std::vector<json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        json j = json::parse(line, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << "not JSON: " << line;
        lines.push_back(std::move(j));
    }
    return lines;
}

std::size_t Count(const std::vector<json>& lines, const std::string& event) {
    std::size_t n = 0;
    for (const json& j : lines)
        n += j.value("event", "") == event ? 1 : 0;
    return n;
}

// The summary's record as `scrivel decode` reads it: its points as
// [x, y, time, pressure, stroke].
json RecordPoints(const std::string& hex) {
    TestSupport::ScratchDir dir;
    const auto r = ToolTest::RunIn(dir, ToolTest::Tool("decode"), hex);
    EXPECT_EQ(r.Exit, 0) << r.Err;
    const json decoded = json::parse(r.Out);
    json points = json::array();
    int k = 0;
    for (const json& stroke : decoded.at("strokes")) {
        for (json p : stroke) {
            p.push_back(k);
            points.push_back(p);
        }
        ++k;
    }
    return points;
}

class CaptureJsonl : public ::testing::TestWithParam<const char*> {};

TEST_P(CaptureJsonl, TellsTheEventsInOrderWithThePointsTheRecordHolds) {
    TestSupport::ScratchDir dir;
    const auto r = ToolTest::RunIn(
        dir, "timeout -s KILL 60 " +
                 ToolTest::Tool(std::string("capture --simulate --speed 0 --jsonl --save-time "
                                            "--save-pressure --transport ") +
                                GetParam()));
    ASSERT_EQ(r.Exit, 0) << r.Err;
    const std::vector<json> lines = Lines(r.Out);
    ASSERT_GE(lines.size(), 2u) << r.Out;
    const json& summary = lines.back();
    ASSERT_EQ(summary.value("event", ""), "summary") << summary;
    EXPECT_EQ(Count(lines, "summary"), 1u);

    // Pen down and up alternate; each stroke ends once, in order, after its
    // points and with their count.
    json points = json::array();
    int ended = -1;
    bool down = false;
    std::vector<int> perStroke;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const json& j = lines[i];
        const std::string event = j.at("event");
        if (event == "penDown") {
            EXPECT_FALSE(down);
            down = true;
        } else if (event == "penUp") {
            EXPECT_TRUE(down);
            down = false;
        } else if (event == "points") {
            ASSERT_FALSE(j.at("points").empty());
            for (const json& p : j.at("points")) {
                ASSERT_EQ(p.size(), 5u);
                const int k = p[4];
                EXPECT_GT(k, ended);
                if (perStroke.size() <= static_cast<std::size_t>(k))
                    perStroke.resize(static_cast<std::size_t>(k) + 1);
                ++perStroke[static_cast<std::size_t>(k)];
                points.push_back(p);
            }
        } else if (event == "strokeEnded") {
            EXPECT_EQ(j.at("stroke"), ended + 1);
            ended = j.at("stroke");
            ASSERT_LT(static_cast<std::size_t>(ended), perStroke.size());
            EXPECT_EQ(j.at("points"), perStroke[static_cast<std::size_t>(ended)]);
        }
    }
    EXPECT_FALSE(down);
    EXPECT_EQ(points, RecordPoints(summary.at("record")));
    EXPECT_EQ(summary.at("strokes"), ended + 1);
    EXPECT_EQ(summary.at("points"), points.size());
}

INSTANTIATE_TEST_SUITE_P(Transports, CaptureJsonl, ::testing::Values("serial", "tcp", "usb"));

TEST(CaptureEnds, ByStrokesOrByAPenAtRest) {
    // Slow enough that the signature's last strokes are far off when the
    // second one ends.
    TestSupport::ScratchDir dir;
    auto r = ToolTest::RunIn(dir, "timeout -s KILL 60 " +
                                      ToolTest::Tool("capture --simulate --speed 0.5 --jsonl "
                                                     "--until-strokes 2"));
    ASSERT_EQ(r.Exit, 0) << r.Err;
    std::vector<json> lines = Lines(r.Out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(Count(lines, "strokeEnded"), 2u) << r.Out;
    EXPECT_LT(lines.back().at("strokes").get<int>(), 4) << "the whole signature was taken";

    // A pad that is open and silent: the capture ends once the pen rested
    // for the time given, with an empty signature.
    ToolTest::Terminal pad;
    ASSERT_TRUE(pad.Ok());
    std::ofstream(dir / "Scrivel.ini") << "[Tablet]\nTabletType=0\nTabletPortPath="
                                       << pad.SlavePath() << "\n";
    r = ToolTest::RunIn(dir, "SCRIVEL_INI=Scrivel.ini timeout -s KILL 60 " +
                                 ToolTest::Tool("capture --jsonl --idle-seconds 1"));
    ASSERT_EQ(r.Exit, 0) << r.Err;
    lines = Lines(r.Out);
    ASSERT_FALSE(lines.empty()) << r.Err;
    EXPECT_EQ(lines.back().at("event"), "summary");
    EXPECT_EQ(lines.back().at("points"), 0);
}

TEST(CaptureToFile, APathThatCannotBeWrittenFailsBeforeThePadOpens) {
    TestSupport::ScratchDir dir;
    struct Case {
        std::string Path;
        std::string Why;
    };
    for (const Case& c : {Case{(dir / "no-such-folder" / "out.sig").string(),
                               "No such file or directory"},
                          Case{dir.path().string(), "it is a folder"}}) {
        const auto r = ToolTest::RunIn(
            dir, "timeout -s KILL 60 " + ToolTest::Tool("capture --simulate --to-file '" +
                                                         c.Path + "'"));
        EXPECT_EQ(r.Exit, 1) << c.Path;
        EXPECT_EQ(r.Err, "scrivel: capture: cannot write the signature file '" + c.Path +
                             "': " + c.Why + "\n");
        EXPECT_EQ(r.Out, "");
    }
}

} // namespace

// --wait-for-pad: a serial pad whose link appears only after the capture
// started (as /dev/serial/by-id gains a pad plugged in) is opened then; when
// it goes during the capture and comes back (the link leads to a new line)
// the capture waits and goes on; SIGINT ends it with exit status 0. A user
// who gives up with SIGINT before the pad appears gets exit status 1 and the
// reason.
TEST(CaptureWaitsForThePad, OpensItWhenItAppearsFollowsItAndGivesUpOnSigint) {
    TestSupport::ScratchDir dir;
    const std::filesystem::path link = dir / "pad";
    std::ofstream(dir / "Scrivel.ini") << "[Tablet]\nTabletType=0\nTabletPortPath=" << link.string()
                                       << "\n";
    const std::vector<std::string> env = {"SCRIVEL_INI=" + (dir / "Scrivel.ini").string()};
    const auto next = [](ToolTest::ToolProcess& p) {
        return json::parse(p.ReadLine(30s), nullptr, false).value("event", "");
    };
    const auto pointLink = [&](const std::string& to) {
        std::filesystem::remove(dir / "pad.next");
        std::filesystem::create_symlink(to, dir / "pad.next");
        std::filesystem::rename(dir / "pad.next", link);
    };
    {
        ToolTest::ToolProcess capture({"capture", "--jsonl", "--wait-for-pad"}, dir / "err1.txt",
                                      env);
        ASSERT_EQ(next(capture), "openFailed");
        auto pad = std::make_unique<ToolTest::Terminal>();
        ASSERT_TRUE(pad->Ok());
        pointLink(pad->SlavePath());
        ASSERT_EQ(next(capture), "opened");
        pad.reset(); // unplugged: the line hangs up
        ASSERT_EQ(next(capture), "lost");
        pad = std::make_unique<ToolTest::Terminal>();
        pointLink(pad->SlavePath());
        ASSERT_EQ(next(capture), "back");
        capture.Signal(SIGINT);
        const std::string err = ToolTest::Slurp(dir / "err1.txt");
        ASSERT_EQ(capture.Wait(60s), 0) << err;
        const std::vector<json> rest = Lines(capture.ReadRest());
        ASSERT_FALSE(rest.empty());
        EXPECT_EQ(rest.back().value("event", ""), "summary");
        const std::string said = ToolTest::Slurp(dir / "err1.txt");
        for (const char* line : {"Waiting for the pad (not found", "waiting for it to come back",
                                 "The pad is back"})
            EXPECT_NE(said.find(line), std::string::npos) << line << " in " << said;
        std::filesystem::remove(link);
    }
    ToolTest::ToolProcess capture({"capture", "--wait-for-pad"}, dir / "err2.txt", env);
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (ToolTest::Slurp(dir / "err2.txt").find("Waiting") == std::string::npos &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    capture.Signal(SIGINT);
    EXPECT_EQ(capture.Wait(30s), 1);
    const std::string err = ToolTest::Slurp(dir / "err2.txt");
    EXPECT_NE(err.find("capture: not found"), std::string::npos) << err;
}
