#include "platform/Log.h"

#include "platform/Clock.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Orvane {

namespace {

constexpr std::size_t LineSize = 512;
constexpr const char* LogName = "Tavrin.log";

// The handle is shared by every thread that logs; the host's thread opens and
// closes it. The mutex keeps a close from pulling the stream away under a
// writer; the flag lets a closed log cost one atomic load.
std::mutex LogMutex;
std::FILE* LogFile = nullptr;
std::atomic<bool> LogOpen{false};

void CloseLocked() {
    if (LogFile != nullptr) {
        std::fclose(LogFile);
        LogFile = nullptr;
    }
    LogOpen.store(false, std::memory_order_release);
}

// The log file for appending, made 0600 when it is new. A symbolic link in
// its place is not followed: whoever placed it would get the pad's traffic
// appended to a file of their choosing. An existing log loses group and
// other access, since it holds what the pad sent. Opening does not block
// (a FIFO without a reader is not waited for); writes then block as usual.
std::FILE* OpenLogFile() {
    const int fd =
        ::open(LogName, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
               S_IRUSR | S_IWUSR);
    if (fd < 0) {
        // The host asked for a log and gets none: say why where a person
        // running it sees it. Other failures stay silent, as they always were.
        if (errno == ELOOP)
            std::fprintf(stderr,
                         "scrivel: \"%s\" is a symbolic link; the diagnostic log is not written\n",
                         LogName);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        ::fchmod(fd, st.st_mode & S_IRWXU);
    std::FILE* file = ::fdopen(fd, "a");
    if (file == nullptr)
        ::close(fd);
    return file;
}

} // namespace

void LogMessage(const char* text) {
    if (!LogOpen.load(std::memory_order_acquire))
        return;
    const std::int32_t clock = static_cast<std::int32_t>(TickCount());
    char line[LineSize];
    int length = std::snprintf(line, sizeof line, "%012ld: %s\n", static_cast<long>(clock),
                               text ? text : "");
    if (length < 0)
        return;
    if (static_cast<std::size_t>(length) >= sizeof line) {
        // Cut to the buffer, but still one whole line.
        length = static_cast<int>(sizeof line) - 1;
        line[length - 1] = '\n';
    }
    std::lock_guard<std::mutex> lock(LogMutex);
    if (LogFile == nullptr)
        return;
    std::fwrite(line, 1, static_cast<std::size_t>(length), LogFile);
    std::fflush(LogFile);
}

void LogFormat(const char* format, ...) {
    if (!LogOpen.load(std::memory_order_acquire))
        return;
    char text[LineSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    LogMessage(text);
}

void OpenTabletLog(bool enableLogging) {
    std::lock_guard<std::mutex> lock(LogMutex);
    CloseLocked();
    if (!enableLogging)
        return;
    LogFile = OpenLogFile();
    LogOpen.store(LogFile != nullptr, std::memory_order_release);
}

void CloseTabletLog() {
    std::lock_guard<std::mutex> lock(LogMutex);
    CloseLocked();
}

bool TabletLogIsOpen() {
    return LogOpen.load(std::memory_order_acquire);
}

} // namespace Orvane
