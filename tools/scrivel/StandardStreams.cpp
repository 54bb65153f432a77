/*
 * Lets "-" stand for a standard stream wherever a path is taken. Both read overloads share one
 * template, which picks the named file or descriptor 0. Output for "-" is built in a scratch
 * folder, read back whole and only then copied to std::cout, so a failing writer prints nothing.
 */
#include "StandardStreams.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <unistd.h>

namespace Orvane::Cli {

namespace {

template <typename Bytes>
Files::ReadResult ReadAny(const std::string& path, std::size_t limit, Bytes& bytes) {
    if (!IsStandardStream(path))
        return Files::ReadFile(path, limit, bytes);
    std::string text;
    const Files::ReadResult result = Files::ReadDescriptor(STDIN_FILENO, limit, text);
    // Runs whatever the result, so the caller's old bytes are replaced even when the read failed.
    bytes.assign(text.begin(), text.end());
    return result;
}

// A folder of its own under TMPDIR (or /tmp), removed with what is in it
// when the scope ends.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* base = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset; otherwise the folder would land in the root, as
        // "/scrivel.XXXXXX".
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/scrivel.XXXXXX";
        // mkdtemp fills in the X's in place. On failure Path stays empty, which Made() and the
        // destructor test.
        if (::mkdtemp(pattern.data()))
            Path = pattern;
    }
    // The file goes first, since rmdir only removes an empty folder.
    ~ScratchFolder() {
        if (Path.empty())
            return;
        ::unlink(File().c_str());
        ::rmdir(Path.c_str());
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool Made() const { return !Path.empty(); }
    std::string File() const { return Path + "/output"; }

private:
    std::string Path;
};

} // namespace

Files::ReadResult ReadFileOrInput(const std::string& path, std::size_t limit,
                                  std::vector<std::uint8_t>& bytes) {
    return ReadAny(path, limit, bytes);
}

Files::ReadResult ReadFileOrInput(const std::string& path, std::size_t limit, std::string& bytes) {
    return ReadAny(path, limit, bytes);
}

std::string InputName(const std::string& path) {
    return IsStandardStream(path) ? "standard input" : "'" + path + "'";
}

std::string OutputName(const std::string& path) {
    return IsStandardStream(path) ? "standard output" : "'" + path + "'";
}

bool WriteFileOrOutput(const std::string& path,
                       const std::function<bool(const std::string&)>& write) {
    if (!IsStandardStream(path))
        return write(path);
    ScratchFolder scratch;
    // Made() is tested first: with an empty Path, File() would be "/output".
    if (!scratch.Made() || !write(scratch.File()))
        return false;
    std::string bytes;
    // The writers of the library make nothing larger than this.
    constexpr std::size_t Limit = std::size_t(1) << 31;
    if (!Files::ReadFile(scratch.File(), Limit, bytes))
        return false;
    std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Without the flush, a write error could surface only after true was returned.
    std::cout.flush();
    return static_cast<bool>(std::cout);
}

void AnnounceTerminalInput(const std::string& what) {
    if (::isatty(STDIN_FILENO) != 1)
        return;
    std::cerr << "scrivel: reading " << what << " from the terminal (end it with Ctrl-D)\n";
}

} // namespace Orvane::Cli
