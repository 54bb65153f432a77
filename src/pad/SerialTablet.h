#pragma once

#include "pad/SerialLink.h"
#include "pad/SerialPort.h"

namespace Orvane {

class TabletInterface;

// The serial transport of a TabletInterface (tablet types 0 and 3): every
// operation goes to its SerialPort, whose event thread feeds the owner's
// InputBytes for the decoder. The port number also serves the USB pipe
// transport as a device ordinal.
class SerialTablet : public SerialLink {
public:
    // A line that hangs up marks the owner's pad lost.
    explicit SerialTablet(TabletInterface* owner);
    ~SerialTablet() override = default;

    bool Open() override;
    bool Close() override { return Port.Close(); }
    bool Write(const std::uint8_t* bytes, std::int32_t n) override { return Port.Write(bytes, n); }
    void SetPortNumber(std::int32_t n) override { Port.SetPortNumber(n); }
    std::int32_t GetPortNumber() const override { return Port.GetPortNumber(); }
    void SetBaudRate(std::int32_t speed) override { Port.SetBaudRate(speed); }
    bool IsDsrOn() override { return Port.IsDsrOn(); }
    void SetPortPrefix(const std::string& prefix) override { Port.SetPortPrefix(prefix); }

    const SerialPort& GetPort() const { return Port; }

private:
    TabletInterface* Owner;
    SerialPort Port;
};

} // namespace Orvane
