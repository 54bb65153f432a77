// The one reader of whole inputs: files that are no regular file are refused
// unread and at once (a FIFO nobody writes, one that never ends, a device
// that never ends), and no input is read further than one byte past its
// limit.
#include "platform/BoundedRead.h"

#include "support/TestData.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Orvane {
namespace {

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A FIFO with a writer that holds it open and either never writes or never
// stops writing, as a program on the other end of a named pipe would.
class FifoWithWriter {
public:
    FifoWithWriter(const std::filesystem::path& path, bool endless) : Path(path) {
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        // Opened read-write so that the open does not wait for a reader.
        Fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(Fd, 0);
        if (endless)
            Writer = std::thread([this] {
                const std::string piece(4096, 'A');
                while (!Stop.load()) {
                    if (::write(Fd, piece.data(), piece.size()) >= 0)
                        continue;
                    if (errno != EAGAIN)
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1)); // full: wait
                }
            });
    }
    ~FifoWithWriter() {
        Stop.store(true);
        if (Writer.joinable())
            Writer.join();
        ::close(Fd);
    }

private:
    std::filesystem::path Path;
    int Fd = -1;
    std::atomic<bool> Stop{false};
    std::thread Writer;
};

TEST(BoundedRead, WhatIsNoRegularFileIsRefusedUnread) {
    TestSupport::ScratchDir dir;
    FifoWithWriter silent(dir / "silent", false);
    FifoWithWriter endless(dir / "endless", true);
    std::filesystem::create_directory(dir / "folder");
    struct Case {
        std::string Path;
        ReadFault Fault;
        int Errno;
        const char* Text;
    };
    const Case cases[] = {
        {"/dev/zero", ReadFault::NotRegular, 0, "not a regular file"},
        {(dir / "silent").string(), ReadFault::NotRegular, 0, "not a regular file"},
        {(dir / "endless").string(), ReadFault::NotRegular, 0, "not a regular file"},
        {(dir / "folder").string(), ReadFault::NotRegular, 0, "not a regular file"},
        {(dir / "missing").string(), ReadFault::Open, ENOENT, "No such file or directory"},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes{1, 2, 3};
        const ReadResult r = ReadRegularFile(c.Path, 1 << 20, bytes);
        EXPECT_EQ(r.Fault, c.Fault) << c.Path;
        EXPECT_EQ(r.Errno, c.Errno) << c.Path;
        EXPECT_EQ(ReadFaultText(r, 1 << 20), c.Text) << c.Path;
        EXPECT_TRUE(bytes.empty()) << c.Path;
    }
}

TEST(BoundedRead, AFileUpToItsLimitReadsAndOneByteMoreDoesNot) {
    TestSupport::ScratchDir dir;
    const std::string at(1000, 'x');
    WriteFile(dir / "at", at);
    WriteFile(dir / "over", at + "y");
    WriteFile(dir / "empty", "");
    std::string bytes;
    EXPECT_TRUE(ReadRegularFile((dir / "at").string(), 1000, bytes));
    EXPECT_EQ(bytes, at);
    EXPECT_TRUE(ReadRegularFile((dir / "empty").string(), 1000, bytes));
    EXPECT_EQ(bytes, "");
    const ReadResult r = ReadRegularFile((dir / "over").string(), 1000, bytes);
    EXPECT_EQ(r.Fault, ReadFault::TooLarge);
    EXPECT_EQ(ReadFaultText(r, 1000), "larger than 1000 bytes");
    EXPECT_EQ(bytes, "");
}

// Standard input may be a pipe, a terminal or a device: it is read, but never
// beyond one byte past the limit, so the rest stays unread however much
// there is.
TEST(BoundedRead, AStreamIsReadToOneBytePastItsLimitAndNoFurther) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const std::string input(5000, 'h');
    ASSERT_EQ(::write(fds[1], input.data(), input.size()), 5000);
    std::string bytes;
    EXPECT_EQ(ReadAll(fds[0], 4000, bytes).Fault, ReadFault::TooLarge);
    EXPECT_EQ(bytes, "");
    ::close(fds[1]);
    char rest[5000];
    EXPECT_EQ(::read(fds[0], rest, sizeof rest), 999);
    ::close(fds[0]);

    // A device that never ends.
    const int zero = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(zero, 0);
    EXPECT_EQ(ReadAll(zero, 3 << 20, bytes).Fault, ReadFault::TooLarge);
    ::close(zero);
}

TEST(BoundedRead, AStreamAtItsLimitReadsWholeEvenWhenLeftNonBlocking) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    const std::string input(70000, 'p'); // more than a pipe holds at once
    std::thread writer([&] {
        const int flags = ::fcntl(fds[1], F_GETFL);
        ::fcntl(fds[1], F_SETFL, flags & ~O_NONBLOCK);
        EXPECT_EQ(::write(fds[1], input.data(), input.size()), 70000);
        ::close(fds[1]);
    });
    std::string bytes;
    const ReadResult r = ReadAll(fds[0], 70000, bytes);
    writer.join();
    ::close(fds[0]);
    EXPECT_TRUE(r) << ReadFaultText(r, 70000);
    EXPECT_EQ(bytes, input);
}

TEST(BoundedRead, AReadErrorSaysWhy) {
    std::string bytes;
    TestSupport::ScratchDir dir;
    // A descriptor open for writing only cannot be read.
    const int fd = ::open((dir / "w").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const ReadResult r = ReadAll(fd, 100, bytes);
    ::close(fd);
    EXPECT_EQ(r.Fault, ReadFault::Read);
    EXPECT_EQ(r.Errno, EBADF);
    EXPECT_EQ(ReadFaultText(r, 100), "Bad file descriptor");
}

TEST(BoundedRead, ASinkThatRefusesStopsTheRead) {
    TestSupport::ScratchDir dir;
    WriteFile(dir / "f", std::string(100, 'z'));
    ReadResult opened;
    const int fd = OpenRegularFile((dir / "f").string(), opened);
    ASSERT_GE(fd, 0);
    const ReadResult r =
        ReadBounded(fd, 1000, [](const std::uint8_t*, std::size_t) { return false; });
    ::close(fd);
    EXPECT_EQ(r.Fault, ReadFault::Refused);
    EXPECT_EQ(ReadFaultText(r, 1000), "out of memory");
}

TEST(BoundedRead, SizesReadAsPeopleWriteThem) {
    EXPECT_EQ(SizeText(4096), "4 KiB");
    EXPECT_EQ(SizeText(std::size_t{43} << 20), "43 MiB");
    EXPECT_EQ(SizeText((std::size_t{1} << 20) + 1024), "1025 KiB");
    EXPECT_EQ(SizeText(1000), "1000 bytes");
    EXPECT_EQ(SizeText(1), "1 byte");
}

} // namespace
} // namespace Orvane
