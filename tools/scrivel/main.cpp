// scrivel: capture, convert and inspect signatures from the command line.
#include "Cli.h"

#include <iostream>

using namespace Orvane;

namespace {

void PrintOverview(std::ostream& out) {
    out << "usage: scrivel VERB [OPTIONS]\n\nverbs:\n";
    for (const auto& [name, verb] : Cli::Verbs())
        out << "  " << name << std::string(name.size() < 10 ? 10 - name.size() : 1, ' ')
            << verb.Summary << '\n';
    out << "\n'scrivel VERB --help' describes one verb.\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        PrintOverview(std::cerr);
        return Cli::ExitUsage;
    }
    std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintOverview(std::cout);
        return Cli::ExitOk;
    }
    auto it = Cli::Verbs().find(name);
    if (it == Cli::Verbs().end()) {
        Cli::PrintError("unknown verb '" + name + "' (see 'scrivel --help')");
        return Cli::ExitUsage;
    }
    const Cli::Verb& verb = it->second;
    std::vector<std::string> words(argv + 2, argv + argc);
    std::vector<std::string> switches = verb.Switches;
    switches.push_back("help");
    Cli::Args args(words, switches);
    if (args.Has("help")) {
        std::cout << verb.Usage;
        return Cli::ExitOk;
    }
    if (!args.Ok()) {
        Cli::PrintError(args.GetError());
        return Cli::ExitUsage;
    }
    return verb.Run(args);
}
