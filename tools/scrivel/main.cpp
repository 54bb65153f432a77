// scrivel: capture, convert and inspect signatures from the command line.
#include "Cli.h"
#include "ManPage.h"
#include "StandardOutput.h"

#include <iostream>

using namespace Orvane;

#ifndef SCRIVEL_VERSION
// Must be a string literal, since --version joins it to its neighbours at compile time.
#define SCRIVEL_VERSION "unknown"
#endif

namespace {

// The caller picks the stream: stdout when help was asked for, stderr when the verb is missing.
void PrintOverview(std::ostream& out) {
    out << "usage: scrivel VERB [OPTIONS]\n\nverbs:\n";
    // Pads names to ten columns: a 4-letter name gets 6 spaces. Names of ten or more get one,
    // because the unsigned subtraction would wrap above ten.
    for (const auto& [name, verb] : Cli::Verbs())
        out << "  " << name << std::string(name.size() < 10 ? 10 - name.size() : 1, ' ')
            << verb.Summary << '\n';
    out << "\n'scrivel VERB --help' or 'scrivel help VERB' describes one verb;\n"
           "'scrivel help --man' prints the whole manual page (roff).\n";
}

// "scrivel help [VERB | --man]".
int RunHelp(const std::vector<std::string>& words) {
    if (words.empty()) {
        PrintOverview(std::cout);
        return Cli::ExitOk;
    }
    if (words.size() == 1 && words[0] == "--man") {
        std::cout << Cli::ManPage(SCRIVEL_VERSION);
        return Cli::ExitOk;
    }
    if (words.size() == 1) {
        auto it = Cli::Verbs().find(words[0]);
        if (it != Cli::Verbs().end()) {
            std::cout << it->second.Usage;
            return Cli::ExitOk;
        }
        Cli::PrintError("help: unknown verb '" + words[0] + "' (see 'scrivel --help')");
        return Cli::ExitUsage;
    }
    Cli::PrintError("usage: scrivel help [VERB | --man]");
    return Cli::ExitUsage;
}

// What a verb wrote must have reached standard output for it to succeed:
// checked here once for every verb, help and --version, after the verb
// (which may have checked sooner, as capture does before its summary). A
// verb that failed on its own keeps its status.
int Finish(const std::string& verb, int status) {
    if (!Cli::FlushStandardOutput(verb) && status == Cli::ExitOk)
        return Cli::ExitFailed;
    return status;
}

int Dispatch(int argc, char** argv) {
    if (argc < 2) {
        PrintOverview(std::cerr);
        return Cli::ExitUsage;
    }
    std::string name = argv[1];
    if (name == "--help" || name == "-h")
        return Finish("help", RunHelp({}));
    if (name == "help")
        return Finish("help", RunHelp(std::vector<std::string>(argv + 2, argv + argc)));
    if (name == "--version") {
        std::cout << "scrivel " SCRIVEL_VERSION "\n";
        return Finish("version", Cli::ExitOk);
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
        return Finish(name, Cli::ExitOk);
    }
    // A flag without its value is reported by the verb, once it has said
    // which flags it knows: an unknown one is reported as unknown.
    return Finish(name, verb.Run(args));
}

} // namespace

int main(int argc, char** argv) {
    Cli::InstallStandardOutput();
    return Dispatch(argc, argv);
}
