/*
 * Exercises a wake event by itself and as the means of stopping a thread that reads a descriptor.
 * Pipes take the device's place: the thread runs ReadUntilWoken with one callback that takes bytes
 * and one that reports the device gone. To end it, a test sets the stop flag, signals the event
 * and joins the thread before closing the read end.
 */
#include "platform/WakeEvent.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace Orvane {
namespace {

TEST(WakeEventTest, ASignalStaysPendingUntilCleared) {
    WakeEvent wake;
    ASSERT_TRUE(wake.Open());
    EXPECT_FALSE(wake.Wait(0));
    wake.Signal(); // before anyone waits: must not be lost
    wake.Signal();
    EXPECT_TRUE(wake.Wait(0));
    // Waiting does not use the signal up: this wait still finds it, and one Clear then drops both
    // signals.
    EXPECT_TRUE(wake.Wait(-1));
    wake.Clear();
    EXPECT_FALSE(wake.Wait(0));
    wake.Close();
    EXPECT_FALSE(wake.IsOpen());
}

// A pipe stands for the device: bytes arrive, then the writer goes, which
// is what a pulled pad looks like to its reader.
TEST(WakeEventTest, TheReaderTakesUntilTheDeviceGoesThenOnlyWaitsForTheWake) {
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC), 0);
    WakeEvent wake;
    ASSERT_TRUE(wake.Open());
    std::atomic<std::uint8_t> stop{0};
    std::atomic<int> bytes{0}, takes{0}, gone{0};
    std::thread reader([&] {
        ReadUntilWoken(
            pipeFds[0], wake, stop,
            [&] {
                ++takes;
                char buffer[64];
                ssize_t n;
                while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
                    bytes += static_cast<int>(n);
                // EAGAIN means drained but still open, so the result is true; at end of file read
                // returns 0 and the result is false, which leads to the gone report.
                return n < 0 && errno == EAGAIN;
            },
            [&] { ++gone; });
    });
    ASSERT_EQ(::write(pipeFds[1], "abc", 3), 3);
    ::close(pipeFds[1]);
    while (gone.load() == 0)
        std::this_thread::yield();
    const int takesWhenGone = takes.load();
    // Gone for a while: no more takes, no second report.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(takes.load(), takesWhenGone);
    EXPECT_EQ(gone.load(), 1);
    EXPECT_EQ(bytes.load(), 3);
    // Stop is set before the signal so that the woken reader finds it already 1.
    stop.store(1);
    wake.Signal();
    reader.join();
    ::close(pipeFds[0]);
}

TEST(WakeEventTest, ASignalEndsTheReaderOfASilentDevice) {
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC), 0);
    WakeEvent wake;
    ASSERT_TRUE(wake.Open());
    std::atomic<std::uint8_t> stop{0};
    bool called = false;
    std::thread reader([&] {
        ReadUntilWoken(
            pipeFds[0], wake, stop, [&] { return called = true; }, [&] { called = true; });
    });
    stop.store(1);
    wake.Signal();
    reader.join();
    // The join orders the thread's writes before this read, so a plain bool is enough.
    EXPECT_FALSE(called);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

} // namespace
} // namespace Orvane
