#pragma once

#include "support/TestData.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace Orvane::ToolTest {

inline const std::string Scrivel = SCRIVEL_BINARY_DIR "/tools/scrivel";

struct Result {
    int Exit = -1;
    std::string Out, Err;
};

inline std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a shell command line in `dir` with `input` on its standard input; the
// files it makes stay in `dir` for the next command.
inline Result RunIn(const TestSupport::ScratchDir& dir, const std::string& commands,
                    const std::string& input = "") {
    std::ofstream(dir / "stdin", std::ios::binary) << input;
    std::string cmd =
        "cd '" + dir.path().string() + "' && (" + commands + ") <stdin >stdout 2>stderr";
    int status = std::system(cmd.c_str());
    Result r;
    r.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.Out = Slurp(dir / "stdout");
    r.Err = Slurp(dir / "stderr");
    return r;
}

// The tool with its arguments, for a command line.
inline std::string Tool(const std::string& args) {
    return "'" + Scrivel + "' " + args;
}

} // namespace Orvane::ToolTest
