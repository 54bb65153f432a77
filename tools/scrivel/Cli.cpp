/*
 * Splits the words after a verb into flags and positional words, converts integers and keeps the
 * table of verbs. The Args constructor does the whole split and stores the first fault instead of
 * printing it; CheckOptions reports that fault later, after looking for unknown options. A verb
 * therefore calls CheckOptions before it trusts Get or GetInt. The verbs share one map, which
 * Register fills and Verbs hands out read-only.
 */
#include "Cli.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <limits>

namespace Orvane::Cli {

Args::Args(const std::vector<std::string>& words, const std::vector<std::string>& switches) {
    bool onlyPositional = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // A lone "-" or a word such as "-5" counts as positional, since a flag needs "--" and at
        // least one more character.
        if (onlyPositional || w.size() < 3 || w.compare(0, 2, "--") != 0) {
            if (w == "--") {
                onlyPositional = true;
                continue;
            }
            Words.push_back(w);
            continue;
        }
        std::string name = w.substr(2);
        std::string value;
        const auto eq = name.find('=');
        if (eq != std::string::npos)
            name.resize(eq);
        const bool isSwitch = std::find(switches.begin(), switches.end(), name) != switches.end();
        if (eq != std::string::npos) {
            if (isSwitch)
                NoteError("option --" + name + " takes no value");
            else
                value = w.substr(2 + eq + 1);
        } else if (!isSwitch) {
            if (i + 1 >= words.size()) {
                NoteError("option --" + name + " needs a value");
                // The empty list makes Has() true while Get() returns nullopt, so Unknown() can
                // still find the name.
                Flags[name]; // given, but Get() has no value for it
                continue;
            }
            // The next word is taken whatever it looks like, so "--margins -5,3" works, but
            // "--edition --with-s" makes "--with-s" the edition.
            value = words[++i];
        }
        Flags[name].push_back(value);
    }
}

void Args::NoteError(std::string message) {
    if (Error.empty())
        Error = std::move(message);
}

std::optional<std::string> Args::Get(const std::string& name) const {
    auto it = Flags.find(name);
    // An empty list means the flag came without its value; otherwise the last of repeated values
    // wins.
    if (it == Flags.end() || it->second.empty())
        return std::nullopt;
    return it->second.back();
}

std::vector<std::string> Args::GetAll(const std::string& name) const {
    auto it = Flags.find(name);
    return it == Flags.end() ? std::vector<std::string>{} : it->second;
}

std::vector<std::string> Args::Unknown(const std::vector<std::string>& known) const {
    std::vector<std::string> out;
    // The map is sorted by name, so the first unknown flag is the first alphabetically, not the
    // first typed.
    for (const auto& [name, values] : Flags)
        if (name != "help" && std::find(known.begin(), known.end(), name) == known.end())
            out.push_back(name);
    return out;
}

std::optional<long long> ParseInteger(std::string_view text, long long least, long long most) {
    long long out = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    // from_chars stops at the first character that doesn't fit, so "12a" is refused by ptr != end;
    // a number too large for long long is refused through ec.
    if (text.empty() || ec != std::errc() || ptr != end || out < least || out > most)
        return std::nullopt;
    return out;
}

std::string RangeText(long long least, long long most) {
    return std::to_string(least) + " to " + std::to_string(most);
}

std::optional<long long> Args::GetInt(const std::string& name, long long fallback) const {
    auto v = Get(name);
    // The fallback is returned without a range check; nullopt means an error has already been
    // printed.
    if (!v)
        return fallback;
    auto out = ParseInteger(*v, std::numeric_limits<long long>::min(),
                            std::numeric_limits<long long>::max());
    if (!out)
        PrintError("option --" + name + " expects an integer, got '" + *v + "'");
    return out;
}

std::optional<long long> Args::GetInt(const std::string& name, long long fallback, long long least,
                                      long long most) const {
    auto v = Get(name);
    if (!v)
        return fallback;
    auto out = ParseInteger(*v, least, most);
    if (!out)
        PrintError("option --" + name + " takes " + RangeText(least, most) + ", got '" + *v + "'");
    return out;
}

namespace {
std::map<std::string, Verb>& Registry() {
    // Built on first use, because verbs register from static initialisers in other source files,
    // whose order is not fixed.
    static std::map<std::string, Verb> verbs;
    return verbs;
}
} // namespace

bool Register(Verb verb) {
    // The name is read as key before the assignment moves the verb; a second verb of the same name
    // replaces the first.
    Registry()[verb.Name] = std::move(verb);
    return true;
}

const std::map<std::string, Verb>& Verbs() {
    return Registry();
}

void PrintError(const std::string& message) {
    std::cerr << "scrivel: " << message << '\n';
}

bool CheckOptions(const Args& args, const std::string& verb,
                  const std::vector<std::string>& known) {
    const auto unknown = args.Unknown(known);
    if (!unknown.empty()) {
        PrintError("unknown option --" + unknown.front() + " (see 'scrivel " + verb + " --help')");
        return false;
    }
    if (!args.Ok()) {
        PrintError(args.GetError());
        return false;
    }
    return true;
}

} // namespace Orvane::Cli
