#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Orvane::Cli {

// Exit codes shared by every verb.
constexpr int ExitOk = 0;
constexpr int ExitFailed = 1; // the operation ran and did not succeed (bad record, pad said no)
constexpr int ExitUsage = 2;  // the command line or the input could not be understood

// The arguments after the verb, split into flags and positional words.
// "--name value" and "--name=value" both set a flag; a flag named in
// `switches` takes no value. Repeated flags keep every value in order.
// A flag given last without its value, or a switch given one, is still
// there for Has(); whether that is an error or an unknown option only the
// verb can say, so it is reported by CheckOptions.
class Args {
public:
    Args(const std::vector<std::string>& words, const std::vector<std::string>& switches);

    bool Has(const std::string& name) const { return Flags.count(name) != 0; }
    std::optional<std::string> Get(const std::string& name) const;
    std::vector<std::string> GetAll(const std::string& name) const;
    const std::vector<std::string>& Positional() const { return Words; }
    // Flags given that the verb does not know (CheckOptions reports them).
    std::vector<std::string> Unknown(const std::vector<std::string>& known) const;
    // Parses a flag as an integer; prints an error and returns nullopt when it is not one.
    std::optional<long long> GetInt(const std::string& name, long long fallback) const;
    // The same, for a flag that goes into a field of fixed width: a value
    // outside least..most is refused with "option --NAME takes LEAST to
    // MOST, got 'VALUE'" rather than narrowed.
    std::optional<long long> GetInt(const std::string& name, long long fallback, long long least,
                                    long long most) const;
    // False when a flag misses its value or a switch has one; the first
    // such fault in words.
    bool Ok() const { return Error.empty(); }
    const std::string& GetError() const { return Error; }

private:
    void NoteError(std::string message);

    std::map<std::string, std::vector<std::string>> Flags;
    std::vector<std::string> Words;
    std::string Error;
};

// A decimal integer that is the whole of `text` (an optional '-' and digits)
// and lies in least..most; nullopt otherwise. Numbers bound for fields of a
// fixed width go through it, so that no value wraps round into another.
std::optional<long long> ParseInteger(std::string_view text, long long least, long long most);
// "LEAST to MOST", for messages about such a range.
std::string RangeText(long long least, long long most);

struct Verb {
    std::string Name;
    std::string Summary;
    std::string Usage; // full help text for "scrivel VERB --help"
    std::function<int(const Args&)> Run;
    std::vector<std::string> Switches; // flags without a value
};

// Verbs register themselves from their own source file:
//   static const bool registered = Cli::Register({...});
bool Register(Verb verb);
const std::map<std::string, Verb>& Verbs();

// One-line error on standard error, prefixed with the program name.
void PrintError(const std::string& message);

// The check every verb makes before it reads its options: prints "unknown
// option --X (see 'scrivel VERB --help')" for the first flag not in `known`,
// else the fault of a flag without its value or a switch with one, and
// returns false (the verb exits with ExitUsage).
bool CheckOptions(const Args& args, const std::string& verb, const std::vector<std::string>& known);

} // namespace Orvane::Cli
