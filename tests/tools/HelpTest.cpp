// The tool's help as a whole: every verb describes itself the same way, the
// same things have the same option names across verbs, errors go to
// standard error, and the manual page says what the help texts say.
#include "ToolTestSupport.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>

using namespace Orvane;

namespace {

// The verbs "scrivel --help" lists, two spaces in, one per line.
std::vector<std::string> ListedVerbs(const std::string& overview) {
    std::vector<std::string> verbs;
    // The third character must be a letter, so lines indented further do not count as verbs. A
    // match takes the newline before its line but not the one after it, which leaves that one for
    // the next verb.
    const std::regex line("\n  ([a-z]+) +[a-z]");
    for (auto it = std::sregex_iterator(overview.begin(), overview.end(), line);
         it != std::sregex_iterator(); ++it)
        verbs.push_back((*it)[1]);
    return verbs;
}

std::set<std::string> Options(const std::string& text) {
    std::set<std::string> options;
    // An option must end in a letter, so punctuation or a hyphen after it in the text is left out.
    // Matches are as long as possible: "--key-file" is collected whole and does not also count as
    // "--key".
    const std::regex option("--[a-z][a-z-]*[a-z]");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it)
        options.insert(it->str());
    return options;
}

// Takes the list of verbs from the tool's own overview, so tests that loop over Verbs cover a
// newly listed verb without being changed.
class ToolHelp : public ::testing::Test {
protected:
    void SetUp() override {
        const auto r = ToolTest::RunIn(Dir, ToolTest::Tool("--help"));
        // A fatal failure in SetUp keeps the test body from running with an empty list.
        ASSERT_EQ(r.Exit, 0);
        Verbs = ListedVerbs(r.Out);
        // Without a lower bound, a change in the overview's layout could leave Verbs empty, and
        // every loop over it would pass without checking anything.
        ASSERT_GE(Verbs.size(), 10u) << r.Out;
    }
    // Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a string.
    std::string Help(const std::string& verb) {
        const auto r = ToolTest::RunIn(Dir, ToolTest::Tool(verb + " --help"));
        EXPECT_EQ(r.Exit, 0) << verb;
        EXPECT_EQ(r.Err, "") << verb;
        return r.Out;
    }

    // GoogleTest builds a new fixture for each test, so files are shared between the runs of one
    // test but not between tests.
    TestSupport::ScratchDir Dir;
    std::vector<std::string> Verbs;
};

} // namespace

TEST_F(ToolHelp, EveryVerbDescribesItsUsageOptionsAndExitStatus) {
    for (const std::string& verb : Verbs) {
        const std::string help = Help(verb);
        // Anchored at position 0, so the help must open with its usage line.
        EXPECT_EQ(help.rfind("usage: scrivel " + verb, 0), 0u) << help;
        EXPECT_NE(help.find("\nOptions"), std::string::npos) << verb;
        EXPECT_NE(help.find("\nExit status: 0"), std::string::npos) << verb;
        const auto again = ToolTest::RunIn(Dir, ToolTest::Tool("help " + verb));
        EXPECT_EQ(again.Exit, 0);
        // Both ways of asking must give the same text, byte for byte.
        EXPECT_EQ(again.Out, help) << verb;
    }
}

TEST_F(ToolHelp, TheSameThingsHaveTheSameOptionsInEveryVerb) {
    // Every verb that writes or reads a record takes the record options.
    for (const char* verb : {"capture", "encode", "decode", "info", "hotspot", "render"}) {
        const auto options = Options(Help(verb));
        // "--key" needs a mention of its own here, as "--key-file" in the text does not stand in
        // for it.
        for (const char* option :
             {"--compression", "--encryption", "--key-file", "--auto-key-file", "--key"})
            EXPECT_TRUE(options.count(option)) << verb << " lacks " << option;
    }
    // Every verb that can use the pad or the simulator chooses it the same way.
    for (const char* verb : {"capture", "lcd"})
        EXPECT_TRUE(Options(Help(verb)).count("--simulate")) << verb;
    for (const char* verb : {"capture", "demo", "simulate"})
        EXPECT_TRUE(Options(Help(verb)).count("--speed")) << verb;
    // Signature files go out through --to-file and come in through --from-file.
    for (const char* verb : {"capture", "encode", "convert"})
        EXPECT_TRUE(Options(Help(verb)).count("--to-file")) << verb;
    for (const char* verb : {"decode", "info", "convert", "hotspot", "edit", "render"})
        EXPECT_TRUE(Options(Help(verb)).count("--from-file")) << verb;
    for (const char* verb : {"capture", "encode", "edit"})
        EXPECT_TRUE(Options(Help(verb)).count("--to-file")) << verb;
}

TEST_F(ToolHelp, RenderReadsSignatureFilesWithFromFileAsWithIn) {
    // The steps are joined with &&, so status 0 means that the encode and both renders succeeded.
    // A failing step would stop the ones after it.
    auto r =
        ToolTest::RunIn(Dir, "echo '{\"strokes\": [[[100, 100], [900, 700], [1500, 200]]]}' | " +
                                 ToolTest::Tool("encode --to-file sig.sig") + " && " +
                                 ToolTest::Tool("render --from-file sig.sig --out a.bmp") + " && " +
                                 ToolTest::Tool("render --in sig.sig --out b.bmp"));
    ASSERT_EQ(r.Exit, 0) << r.Err;
    const std::string a = ToolTest::Slurp(Dir / "a.bmp");
    // The headers and 256-colour palette of an 8-bit BMP take 14 + 40 + 1024 = 1078 bytes, so a
    // larger file also holds pixel data.
    EXPECT_GT(a.size(), 1078u);
    EXPECT_EQ(a, ToolTest::Slurp(Dir / "b.bmp"));
    // Even the same file given both ways is refused: the conflict lies in the options, not in
    // their values.
    r = ToolTest::RunIn(Dir, ToolTest::Tool("render --from-file sig.sig --in sig.sig --out c.bmp"));
    EXPECT_EQ(r.Exit, 2);
    EXPECT_NE(r.Err.find("not both"), std::string::npos) << r.Err;
}

TEST_F(ToolHelp, ErrorsGoToStandardErrorWithStatusTwo) {
    // Message is searched for anywhere in standard error, so an entry may give just the part that
    // matters. Args goes to the shell as written, and an empty one runs the tool with no verb.
    struct Case {
        const char* Args;
        const char* Message;
    };
    // The type is spelled out in the entries because a range-for cannot deduce one from bare
    // nested braces.
    for (const Case& c :
         {Case{"", "usage: scrivel VERB"}, Case{"frobnicate", "unknown verb 'frobnicate'"},
          Case{"help frobnicate", "unknown verb 'frobnicate'"},
          Case{"help capture info", "usage: scrivel help"},
          Case{"info --no-such-option 3", "unknown option --no-such-option"},
          // Unknown, not short of a value: the verb knows no such option.
          Case{"info --no-such-option",
               "unknown option --no-such-option (see 'scrivel info --help')"},
          Case{"info --json --no-such-option",
               "unknown option --no-such-option (see 'scrivel info --help')"},
          Case{"convert --to iso --no-such-option",
               "unknown option --no-such-option (see 'scrivel convert --help')"},
          Case{"lcd text Hi --no-such-option",
               "unknown option --no-such-option (see 'scrivel lcd --help')"},
          Case{"render --svg o.svg --no-such-option",
               "unknown option --no-such-option (see 'scrivel render --help')"},
          // A known option given last, without its value.
          Case{"capture --seconds", "option --seconds needs a value"},
          Case{"info --from-file", "option --from-file needs a value"},
          Case{"render --out o.bmp --svg", "option --svg needs a value"},
          Case{"convert --to", "option --to needs a value"},
          Case{"lcd text Hi --at", "option --at needs a value"},
          // An unknown option wins over a missing value, wherever it stands.
          Case{"capture --no-such-option 1 --seconds", "unknown option --no-such-option"},
          // A switch given a value.
          Case{"capture --stats=yes", "option --stats takes no value"},
          Case{"capture --simulate= --seconds 1", "option --simulate takes no value"},
          Case{"info --json=1", "option --json takes no value"},
          Case{"encode --save-time=0", "option --save-time takes no value"},
          Case{"convert --to iso --with-s=yes", "option --with-s takes no value"}}) {
        const auto r = ToolTest::RunIn(Dir, ToolTest::Tool(c.Args));
        EXPECT_EQ(r.Exit, 2) << c.Args;
        // Even the usage text shown for a missing verb must stay off standard output, where a
        // script would take it for a result.
        EXPECT_EQ(r.Out, "") << c.Args;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << c.Args << ": " << r.Err;
    }
}

TEST_F(ToolHelp, EveryVerbReportsAnUnknownOptionTheSameWay) {
    // Given last it has no value: still unknown, not short of one.
    for (const std::string& verb : Verbs)
        for (const char* args : {" --no-such-option 1", " --no-such-option"}) {
            // The verbs run without the other arguments they may need, so an unknown option has to
            // be reported ahead of anything missing.
            const auto r = ToolTest::RunIn(Dir, ToolTest::Tool(verb + args));
            EXPECT_EQ(r.Exit, 2) << verb << args;
            EXPECT_EQ(r.Out, "") << verb << args;
            // Compares the whole of standard error, so a second message or a differently worded
            // one fails the test.
            EXPECT_EQ(r.Err, "scrivel: unknown option --no-such-option (see 'scrivel " + verb +
                                 " --help')\n")
                << verb << args;
        }
}

TEST_F(ToolHelp, HelpWinsOverAnyFaultInTheOptions) {
    // The faults are a missing value, a value given to a switch and an unknown option, placed
    // before or after --help. The last entry shows that --help=yes still asks for help, although
    // other switches refuse a value.
    for (const char* args :
         {"capture --help --seconds", "capture --stats=yes --help", "info --help --no-such-option",
          "info --no-such-option 1 --help", "info --help=yes"}) {
        // The verb is the text before the first space: "info --help=yes" gives "info".
        const std::string verb = std::string(args).substr(0, std::string(args).find(' '));
        const auto r = ToolTest::RunIn(Dir, ToolTest::Tool(args));
        EXPECT_EQ(r.Exit, 0) << args << ": " << r.Err;
        EXPECT_EQ(r.Out.rfind("usage: scrivel " + verb, 0), 0u) << args;
    }
}

TEST_F(ToolHelp, ManualPageHoldsEveryVerbAndOptionAndIsTheInstalledOne) {
    const auto r = ToolTest::RunIn(Dir, ToolTest::Tool("help --man"));
    ASSERT_EQ(r.Exit, 0);
    const std::string& man = r.Out;
    EXPECT_EQ(man.rfind(".TH SCRIVEL 1 ", 0), 0u);
    for (const char* section : {".SH NAME\n", ".SH SYNOPSIS\n", ".SH DESCRIPTION\n", ".SH VERBS\n",
                                ".SH ENVIRONMENT\n", ".SH EXIT STATUS\n"})
        EXPECT_NE(man.find(section), std::string::npos) << section;
    for (const std::string& verb : Verbs) {
        EXPECT_NE(man.find(".SS " + verb + "\n"), std::string::npos) << verb;
        // The options come from each verb's live help, so one added there but absent from the
        // manual page fails here.
        for (const std::string& option : Options(Help(verb))) {
            // The manual page writes each hyphen of an option as a backslash and a hyphen, so
            // "--to-file" is looked up as "\-\-to\-file". The backslash has no special meaning in
            // the replacement text.
            const std::string escaped = std::regex_replace(option, std::regex("-"), "\\-");
            EXPECT_NE(man.find(escaped), std::string::npos) << verb << ' ' << option;
        }
    }
    // No text line starts with a character roff would take as a request.
    std::istringstream lines(man);
    std::string line;
    // Lists the requests the page may use. A line ".TP" passes, while text beginning ".scrivel"
    // fails, and so does any line that begins with an apostrophe, because the pattern requires a
    // period.
    const std::regex request("^\\.(TH|SH|SS|PP|TP|nf|fi|B|I|BR|IR|RI|br)( .*)?$");
    while (std::getline(lines, line)) {
        if (!line.empty() && (line[0] == '.' || line[0] == '\'')) {
            EXPECT_TRUE(std::regex_match(line, request)) << line;
        }
    }

    // The page made at build time for installation is this one.
    const std::string built = ToolTest::Slurp(SCRIVEL_BINARY_DIR "/man/scrivel.1");
    // The comparison is byte for byte, so after a change to the help texts the built page has to
    // be made again.
    EXPECT_EQ(built, man);
}

TEST_F(ToolHelp, VersionIsTheProjects) {
    const auto r = ToolTest::RunIn(Dir, ToolTest::Tool("--version"));
    EXPECT_EQ(r.Exit, 0);
    // regex_match must cover the whole output, final newline included: "scrivel 1.2.3" and a
    // newline pass, while "scrivel 1.2" or extra text after the number fails.
    EXPECT_TRUE(std::regex_match(r.Out, std::regex("scrivel [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << r.Out;
}
