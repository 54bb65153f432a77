#include "StandardOutput.h"

#include "Cli.h"

#include <cerrno>
#include <csignal>
#include <iostream>
#include <streambuf>
#include <system_error>
#include <unistd.h>

namespace Orvane::Cli {

namespace {

// A stream buffer over descriptor 1 that remembers why it failed.
class DescriptorBuffer : public std::streambuf {
public:
    DescriptorBuffer() { setp(Buffer, Buffer + sizeof Buffer); }

    bool Failed() const { return Error != 0; }
    int GetError() const { return Error; }
    bool Reported = false;

protected:
    int_type overflow(int_type c) override {
        if (!Drain())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override { return Drain() ? 0 : -1; }

private:
    // Writes what the buffer holds; once a write failed, nothing more is
    // tried: a record cut in the middle must not be followed by its end.
    bool Drain() {
        const char* p = pbase();
        while (!Failed() && p < pptr()) {
            const ssize_t n = ::write(STDOUT_FILENO, p, static_cast<std::size_t>(pptr() - p));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                Error = n < 0 ? errno : EIO;
            else
                p += n;
        }
        setp(Buffer, Buffer + sizeof Buffer);
        return !Failed();
    }

    char Buffer[16384];
    int Error = 0;
};

// Made once and never destroyed: std::cout is flushed at exit, after the
// objects of main's scope are gone.
DescriptorBuffer* Output = nullptr;

} // namespace

void InstallStandardOutput() {
    if (Output != nullptr)
        return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
    Output = new DescriptorBuffer;
    std::cout.rdbuf(Output);
    // Someone watching a terminal sees each line as it is written (the demo
    // tells what it is doing before it does it).
    if (::isatty(STDOUT_FILENO) == 1)
        std::cout << std::unitbuf;
}

bool FlushStandardOutput(const std::string& verb) {
    if (Output == nullptr)
        return static_cast<bool>(std::cout.flush());
    std::cout.flush();
    if (!Output->Failed())
        return true;
    if (!Output->Reported) {
        Output->Reported = true;
        PrintError(verb + ": cannot write to standard output: " +
                   std::generic_category().message(Output->GetError()));
    }
    return false;
}

} // namespace Orvane::Cli
