#include "platform/Log.h"

#include "platform/Clock.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace Orvane {

namespace {

constexpr std::size_t LineSize = 512;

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
    LogFile = std::fopen("Tavrin.log", "a");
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
