#include "pad/SerialPort.h"

#include "pad/ByteQueue.h"
#include "pad/OpenErrors.h"
#include "platform/Log.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace Orvane {

namespace {

// The write time-out of the line: 50 ms per byte.
constexpr std::int64_t WriteMsPerByte = 50;
constexpr std::size_t ReadChunk = 512;

bool SpeedCode(std::int32_t speed, speed_t& code) {
    static constexpr struct {
        std::int32_t Speed;
        speed_t Code;
    } table[] = {
        {50, B50},         {75, B75},         {110, B110},         {134, B134},
        {150, B150},       {200, B200},       {300, B300},         {600, B600},
        {1200, B1200},     {1800, B1800},     {2400, B2400},       {4800, B4800},
        {9600, B9600},     {19200, B19200},   {38400, B38400},     {57600, B57600},
        {115200, B115200}, {230400, B230400}, {460800, B460800},   {500000, B500000},
        {576000, B576000}, {921600, B921600}, {1000000, B1000000},
    };
    for (const auto& entry : table)
        if (entry.Speed == speed) {
            code = entry.Code;
            return true;
        }
    return false;
}

bool IsComPrefix(const std::string& prefix) {
    return prefix.size() == 3 && std::toupper(static_cast<unsigned char>(prefix[0])) == 'C' &&
           std::toupper(static_cast<unsigned char>(prefix[1])) == 'O' &&
           std::toupper(static_cast<unsigned char>(prefix[2])) == 'M';
}

// Whether the driver holds the settings asked for, parity enable aside (a
// pseudo-terminal has no parity and always clears it).
bool SettingsTook(const termios& wanted, const termios& held) {
    constexpr tcflag_t cflags = CSIZE | CSTOPB | CRTSCTS | CREAD | CLOCAL;
    constexpr tcflag_t iflags = BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                IXANY | INPCK | IGNPAR | IGNBRK;
    constexpr tcflag_t lflags = ECHO | ECHONL | ICANON | ISIG | IEXTEN;
    return (wanted.c_cflag & cflags) == (held.c_cflag & cflags) &&
           (wanted.c_iflag & iflags) == (held.c_iflag & iflags) &&
           (wanted.c_lflag & lflags) == (held.c_lflag & lflags) &&
           (wanted.c_oflag & OPOST) == (held.c_oflag & OPOST) &&
           cfgetispeed(&wanted) == cfgetispeed(&held) &&
           cfgetospeed(&wanted) == cfgetospeed(&held) && wanted.c_cc[VMIN] == held.c_cc[VMIN] &&
           wanted.c_cc[VTIME] == held.c_cc[VTIME];
}

// Modem-line calls fail with ENOTTY (pseudo-terminals) or EINVAL (some
// adapters) on devices without modem lines; the pad works without them.
void SetModemLines(int fd, int request, int lines) {
    ::ioctl(fd, request, &lines);
}

} // namespace

SerialPort::~SerialPort() {
    Close();
}

void SerialPort::SetPortPrefix(const std::string& prefix) {
    if (!prefix.empty())
        Prefix = prefix;
}

std::string SerialPort::DeviceName() const {
    if (IsComPrefix(Prefix))
        return PortNumber >= 1 ? "/dev/ttyS" + std::to_string(PortNumber - 1) : std::string();
    // A /dev/serial/by-id or by-path name is one device's, never a prefix:
    // used as it stands also while the pad is unplugged, so the reason and
    // the wait for the pad name the link itself.
    if (Prefix.rfind("/dev/serial/", 0) == 0)
        return Prefix;
    struct stat st {};
    if (::stat(Prefix.c_str(), &st) == 0 && S_ISCHR(st.st_mode))
        return Prefix;
    return Prefix + std::to_string(PortNumber);
}

void SerialPort::CloseDevice() {
    if (Device >= 0) {
        ::ioctl(Device, TIOCNXCL);
        ::close(Device); // also releases the advisory lock
        Device = -1;
    }
    Sink = nullptr;
}

bool SerialPort::Open(ByteQueue& sink, PadError* why) {
    if (OpenFlag.load() == 1)
        return true;
    PadError ignored;
    PadError& reason = why ? *why : ignored;
    const std::string name = DeviceName();
    if (name.empty()) {
        LogFormat("SerialPort: no device for port %d", PortNumber);
        reason = BadSetting("TabletComPort " + std::to_string(PortNumber) +
                                " names no serial port (1 is /dev/ttyS0)",
                            "TabletComPort");
        return false;
    }
    Device = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (Device < 0) {
        const int error = errno;
        LogFormat("SerialPort: cannot open %.400s: %s", name.c_str(), std::strerror(error));
        reason = DeviceOpenError(error, name, "serial port");
        if (reason.Kind == PadErrorKind::InUse)
            reason.Text += " (it keeps other users out with TIOCEXCL)";
        return false;
    }
    // Not shared: TIOCEXCL keeps other users out, but not root, so an advisory
    // lock that every open of this library takes stands in as well.
    if (::flock(Device, LOCK_EX | LOCK_NB) != 0) {
        LogFormat("SerialPort: %.400s is in use", name.c_str());
        reason = {PadErrorKind::InUse,
                  "in use: the serial port " + name +
                      " is held by another program (another capture holds its lock); close it "
                      "first"};
        CloseDevice();
        return false;
    }
    ::ioctl(Device, TIOCEXCL);

    termios t{};
    speed_t speed{};
    if (!SpeedCode(LineSpeed, speed)) {
        LogFormat("SerialPort: %.400s does not take %d bit/s line settings", name.c_str(),
                  LineSpeed);
        reason =
            BadSetting(std::to_string(LineSpeed) + " bit/s is not a line speed " + name + " takes",
                       "TabletBaudRate");
        CloseDevice();
        return false;
    }
    if (::tcgetattr(Device, &t) != 0) {
        const int error = errno;
        LogFormat("SerialPort: %.400s does not take %d bit/s line settings", name.c_str(),
                  LineSpeed);
        reason = BadSetting(name + " is not a serial line (" + std::strerror(error) + ")",
                            "TabletPortPath");
        CloseDevice();
        return false;
    }
    t.c_iflag &= ~(BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    t.c_iflag |= INPCK | IGNPAR | IGNBRK;
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(CSIZE | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | PARENB | PARODD | CREAD | CLOCAL;
    // One byte satisfies a read and an empty line gives EAGAIN, so that a
    // read of 0 bytes means the line hung up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    ::tcflush(Device, TCIOFLUSH);
    // tcsetattr's result alone does not tell: a pseudo-terminal drops parity
    // and newer kernels then answer EINVAL when nothing else changed (a port
    // reopened with the settings it kept). What counts is what the driver holds.
    ::tcsetattr(Device, TCSANOW, &t);
    termios held{};
    if (::tcgetattr(Device, &held) != 0 || !SettingsTook(t, held)) {
        LogFormat("SerialPort: %.400s refused the line settings", name.c_str());
        reason = {PadErrorKind::Failed, "the serial port " + name + " refused the line settings (" +
                                            std::to_string(LineSpeed) +
                                            " bit/s, 8 data bits, odd "
                                            "parity, 1 stop bit)"};
        CloseDevice();
        return false;
    }
    ::tcflush(Device, TCIOFLUSH);

    Sink = &sink;
    OpenName = name;
    LineHungUp.store(false);
    OpenFlag.store(1);
    // Pen data should not wait behind the host's user interface.
    if (!EventThread.Start([this] { SerialEventLoop(); }, true)) {
        OpenFlag.store(0);
        reason = {PadErrorKind::Failed, "no thread could be started to read " + name};
        CloseDevice();
        return false;
    }
    SetModemLines(Device, TIOCMBIS, TIOCM_DTR | TIOCM_RTS);
    return true;
}

bool SerialPort::Close() {
    if (OpenFlag.load() != 1)
        return true;
    OpenFlag.store(0);
    EventThread.Stop();
    // Purging the output would throw away a command the host wrote just
    // before closing (on a pseudo-terminal it even discards what the other
    // end has not read yet). Give the line the time its bytes need (the write
    // time-out's 50 ms a byte, at most a second); only output still stuck
    // after that is purged, so a line that does not drain cannot hold up the
    // close. Unread input is always dropped.
    int pending = 0;
    for (int waited = 0; waited < 1000 && ::ioctl(Device, TIOCOUTQ, &pending) == 0 && pending > 0 &&
                         waited < 50 * pending;
         waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool stuck = ::ioctl(Device, TIOCOUTQ, &pending) == 0 && pending > 0;
    SetModemLines(Device, TIOCMBIC, TIOCM_DTR);
    ::tcflush(Device, stuck ? TCIOFLUSH : TCIFLUSH);
    CloseDevice();
    return true;
}

bool SerialPort::DrainInput(int& error) {
    std::uint8_t buffer[ReadChunk];
    while (!EventThread.StopRequested()) {
        ssize_t n = ::read(Device, buffer, sizeof buffer);
        if (n > 0) {
            Sink->PutBlock(buffer, static_cast<std::int32_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return true;
        error = n < 0 ? errno : 0;
        return false; // end of file or EIO: the line is gone
    }
    return true;
}

void SerialPort::SerialEventLoop() {
    int error = 0;
    EventThread.ReadUntilWoken(
        Device, [&] { return DrainInput(error); },
        [&] {
            // A pulled adapter or a closed pseudo-terminal master stays gone;
            // the loop now only waits for Close.
            LineHungUp.store(true);
            LogMessage("SerialPort: the line hung up");
            // EIO is how a terminal reads once its line has hung up.
            const std::string what =
                error == 0 || error == EIO
                    ? std::string("the serial line hung up")
                    : std::string("the serial line failed: ") + std::strerror(error);
            if (HangUpHandler)
                HangUpHandler(what + " (" + OpenName + ")");
        });
}

bool SerialPort::Write(const std::uint8_t* bytes, std::int32_t n) {
    if (n <= 0)
        return true;
    if (bytes == nullptr || OpenFlag.load() != 1)
        return false;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(WriteMsPerByte * n);
    std::int32_t done = 0;
    while (done < n) {
        ssize_t w = ::write(Device, bytes + done, static_cast<std::size_t>(n - done));
        if (w > 0) {
            done += static_cast<std::int32_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno == EAGAIN) {
            auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                break;
            pollfd p{Device, POLLOUT, 0};
            int r = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, 60000)));
            if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
                break;
            continue;
        }
        break; // EIO after a hang-up, or another failure: the bytes are dropped
    }
    if (done < n) {
        ::tcflush(Device, TCOFLUSH);
        LogFormat("SerialPort: wrote %d of %d bytes", done, n);
    }
    return done == n;
}

bool SerialPort::HasModemLines() {
    if (OpenFlag.load() != 1 || Device < 0)
        return false;
    int lines = 0;
    return ::ioctl(Device, TIOCMGET, &lines) == 0;
}

bool SerialPort::IsDsrOn() {
    if (OpenFlag.load() != 1 || Device < 0)
        return false;
    int lines = 0;
    if (::ioctl(Device, TIOCMGET, &lines) != 0)
        return false;
    return (lines & TIOCM_DSR) != 0;
}

} // namespace Orvane
