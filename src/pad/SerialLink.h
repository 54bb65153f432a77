#pragma once

#include <cstdint>
#include <string>

namespace Orvane {

class TabletInterface;

// What the tablet interface needs of a serial pad connection. The real one is
// SerialTablet (termios on a character device); tests that need modem lines a
// pseudo-terminal does not have put a fake behind the same interface.
//
// Open, Close, Write and IsDsrOn are called on the host's thread. Open starts
// the link's reader thread, which feeds every received byte into the owner's
// InputBytes queue; Close stops it and returns only once it has ended.
class SerialLink {
public:
    virtual ~SerialLink() = default;

    // Opens the configured device; false (nothing left running) when it is
    // missing, in use, or cannot take the line settings.
    virtual bool Open() = 0;
    // Stops the reader and closes the device; does nothing when not open.
    virtual bool Close() = 0;
    // Writes n bytes, waiting until they are sent or failed; errors are dropped.
    virtual bool Write(const std::uint8_t* bytes, std::int32_t n) = 0;
    virtual void SetPortNumber(std::int32_t n) = 0;
    virtual std::int32_t GetPortNumber() const = 0;
    virtual void SetBaudRate(std::int32_t speed) = 0;
    // False when the line is low or cannot be read (a pseudo-terminal has none).
    virtual bool IsDsrOn() = 0;
    // An empty prefix leaves the current one in place.
    virtual void SetPortPrefix(const std::string& prefix) = 0;
};

} // namespace Orvane
