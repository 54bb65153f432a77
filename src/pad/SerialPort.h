#pragma once

#include "pad/ReaderThread.h"
#include "scrivel/CaptureEvents.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace Orvane {

class ByteQueue;

// A serial port on a termios character device, the platform half of the serial
// transport. Open takes the device for this process alone, applies the pad's
// line settings and starts the event thread, which blocks in poll() on the
// device and an eventfd and moves every received byte into the given queue.
//
// Threads: Open, Close, Write and IsDsrOn run on the host's thread; Write may
// run while the event thread reads. Close wakes the event thread through the
// eventfd (closing the descriptor would not wake a blocked read) and returns
// only once it has ended. A line that hangs up stays hung up: the event
// thread reports it once and then only waits for Close.
//
// Line settings: the configured speed, 8 data bits, odd parity checked on
// input (bytes with parity or framing errors are dropped, as the driver
// clears such errors), 1 stop bit, raw bytes in both directions, no hardware
// or XON/XOFF flow control, modem status lines ignored for carrier. DTR and
// RTS are raised; a device without modem lines (a pseudo-terminal answers
// ENOTTY) still opens. A pseudo-terminal keeps everything but parity, which
// its driver always clears.
class SerialPort {
public:
    SerialPort() = default;
    virtual ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens DeviceName() and starts the event thread feeding `sink`. False,
    // with nothing left open or running, when the device is missing, is held
    // by another open (exclusive lock), is not a terminal, refuses the line
    // settings, or the thread cannot start; `why` (when given) then says
    // which, with the device. Another open of this library is kept out by an
    // advisory lock (flock), other users by TIOCEXCL: either shows as
    // PadErrorKind::InUse. An open port stays as it is.
    bool Open(ByteQueue& sink, PadError* why = nullptr);
    // Stops the event thread, lowers DTR and closes the device. Always true;
    // nothing happens when the port is not open.
    bool Close();
    // Writes the bytes, waiting while the line is full, until all are written,
    // the line failed or hung up, or 50 ms per byte have passed. False when not
    // everything went out (callers drop the result).
    bool Write(const std::uint8_t* bytes, std::int32_t n);
    // True when the modem status shows DSR on; false when the port is closed
    // or has no modem lines. Virtual so that tests can give a pseudo-terminal
    // the DSR line it lacks.
    virtual bool IsDsrOn();
    // Whether the open line has modem status lines to ask (TIOCMGET works);
    // false on a pseudo-terminal (ENOTTY) or an adapter without them
    // (EINVAL), and while closed. Virtual for the same tests.
    virtual bool HasModemLines();

    void SetPortNumber(std::int32_t n) { PortNumber = n; }
    std::int32_t GetPortNumber() const { return PortNumber; }
    void SetBaudRate(std::int32_t speed) { LineSpeed = speed; }
    // An empty prefix leaves the current one in place.
    void SetPortPrefix(const std::string& prefix);
    const std::string& GetPortPrefix() const { return Prefix; }

    // The device path Open uses. The prefix "COM" (any case) with port n names
    // /dev/ttyS(n-1) (empty for n below 1: no such port); a prefix that names
    // an existing character device is used as it stands (a pseudo-terminal's
    // slave path, a udev symlink); any other prefix gets the port number
    // appended (/dev/ttyUSB + 0). A name under /dev/serial/ is always used
    // as it stands.
    std::string DeviceName() const;
    // The device the last successful Open opened, as DeviceName() named it
    // then: a link looked at again later may be gone already (the pad
    // pulled just after it opened), and DeviceName() would then name the
    // prefix with the port number. Host thread.
    const std::string& OpenedDevice() const { return OpenName; }

    bool IsOpen() const { return OpenFlag.load() == 1; }
    // True once the event thread saw the line hang up during this open.
    bool HungUp() const { return LineHungUp.load(); }
    // Called on the event thread, once per open, when the line hangs up or
    // fails, with what happened and the device ("the serial line hung up
    // (/dev/ttyUSB0)"). Set it while the port is closed.
    void SetHangUpHandler(std::function<void(const std::string&)> handler) {
        HangUpHandler = std::move(handler);
    }

private:
    void SerialEventLoop();
    // Moves everything the driver holds into the sink; false on hang-up,
    // with the errno of the failed read in `error` (0 for an end of file).
    bool DrainInput(int& error);
    void CloseDevice();

    int Device = -1;
    std::int32_t PortNumber = 2;
    std::int32_t LineSpeed = 19200;
    std::string Prefix = "COM";
    std::atomic<std::int32_t> OpenFlag{0};
    ReaderThread EventThread;
    ByteQueue* Sink = nullptr;
    std::atomic<bool> LineHungUp{false};
    std::string OpenName; // the device of this open
    std::function<void(const std::string&)> HangUpHandler;
};

} // namespace Orvane
