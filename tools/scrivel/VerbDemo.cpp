#include "Cli.h"

#include <iostream>

namespace Orvane::Cli {
namespace {

int RunDemo(const Args&) {
    std::cout << "Scrivel demo: the pad simulator and live capture are not built yet.\n"
                 "What exists: 'scrivel encode' and 'scrivel decode' (see 'scrivel --help').\n";
    return ExitOk;
}

const bool registered = Register({
    "demo",
    "capture the built-in signature from the simulated pad",
    "usage: scrivel demo\n\nCaptures the built-in signature from the simulated pad and prints it.\n",
    RunDemo,
    {},
});

} // namespace
} // namespace Orvane::Cli
