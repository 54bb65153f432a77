#include "sim/SimulatedPad.h"

#include "pad/TabletInterface.h"
#include "sim/FifoPad.h"
#include "sim/HidPad.h"
#include "sim/PtyPad.h"
#include "sim/TcpPad.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace Orvane::Sim {

namespace {

void Update(TabletInterface& tablet, const std::function<void(TabletParameters&)>& change) {
    TabletParameters p;
    tablet.GetTabletParameters(p);
    change(p);
    tablet.SetTabletParameters(p);
}

class SerialEndpoint : public SimulatedPad {
public:
    SerialEndpoint() : SimulatedPad(PadTransport::Serial) {}
    bool Start() override { return Endpoint.Start(); }
    void Stop() override { Endpoint.Stop(); }
    void Attach(TabletInterface& tablet) override {
        Update(tablet, [&](TabletParameters& p) {
            p.TabletType = static_cast<std::uint16_t>((p.TabletType & ~0x0Fu) | 0);
            std::snprintf(p.TabletPortPath, sizeof p.TabletPortPath, "%s",
                          Endpoint.SlavePath().c_str());
        });
    }
    bool WaitForHost(std::chrono::milliseconds timeout) override {
        return Endpoint.WaitForHost(timeout);
    }
    void SetSpeed(double factor) override { Endpoint.SetSpeed(factor); }
    void Play(const std::vector<PenSample>& script) override { Endpoint.Play(script); }
    bool WaitUntilPlayed(std::chrono::milliseconds timeout) override {
        return Endpoint.WaitUntilPlayed(timeout);
    }
    PadSimulator& Pad() override { return Endpoint.Pad(); }
    void Vanish() override { Endpoint.HangUp(); }
    std::string Where() const override { return "a pseudo-terminal at " + Endpoint.SlavePath(); }

private:
    PtyPad Endpoint;
};

class HidEndpoint : public SimulatedPad {
public:
    HidEndpoint() : SimulatedPad(PadTransport::Hid) {}
    bool Start() override { return Endpoint.Start(); }
    void Stop() override { Endpoint.Stop(); }
    void Attach(TabletInterface& tablet) override {
        tablet.HidLink->SetBackend(Endpoint.Backend());
        Update(tablet, [&](TabletParameters& p) {
            p.TabletType = static_cast<std::uint16_t>((p.TabletType & ~0x0Fu) | 6);
            p.HidVendorId = Endpoint.Options().VendorId;
            p.UseMultiUsb = 0;
        });
    }
    bool WaitForHost(std::chrono::milliseconds timeout) override {
        return Endpoint.WaitForHost(timeout);
    }
    void SetSpeed(double factor) override { Endpoint.SetSpeed(factor); }
    void Play(const std::vector<PenSample>& script) override { Endpoint.Play(script); }
    bool WaitUntilPlayed(std::chrono::milliseconds timeout) override {
        return Endpoint.WaitUntilPlayed(timeout);
    }
    PadSimulator& Pad() override { return Endpoint.Pad(); }
    void Vanish() override { Endpoint.Unplug(); }
    std::string Where() const override {
        return "an in-process HID device (" +
               (Endpoint.Device() ? Endpoint.Device()->Path() : std::string("not plugged in")) +
               ")";
    }

private:
    HidPad Endpoint;
};

class TcpEndpoint : public SimulatedPad {
public:
    explicit TcpEndpoint(std::string address)
        : SimulatedPad(PadTransport::Tcp), Wanted(std::move(address)) {}
    bool Start() override {
        if (!Wanted.empty()) {
            Endpoint = std::make_unique<TcpPad>(Wanted);
            return Endpoint->Start();
        }
        for (int host = 1; host < 255; ++host) {
            Endpoint = std::make_unique<TcpPad>("127.0.2." + std::to_string(host));
            if (Endpoint->Start())
                return true;
        }
        Endpoint.reset();
        return false;
    }
    void Stop() override {
        if (Endpoint)
            Endpoint->Stop();
    }
    void Attach(TabletInterface& tablet) override {
        Update(tablet, [&](TabletParameters& p) {
            p.TabletType = static_cast<std::uint16_t>((p.TabletType & ~0x0Fu) | 5);
            p.TabletIpAddress = Endpoint ? Endpoint->AddressWord() : 0xFFFFFFFFu;
        });
    }
    bool WaitForHost(std::chrono::milliseconds timeout) override {
        return Endpoint && Endpoint->WaitForHost(timeout);
    }
    void SetSpeed(double factor) override { Endpoint->SetSpeed(factor); }
    void Play(const std::vector<PenSample>& script) override { Endpoint->Play(script); }
    bool WaitUntilPlayed(std::chrono::milliseconds timeout) override {
        return Endpoint->WaitUntilPlayed(timeout);
    }
    PadSimulator& Pad() override { return Endpoint ? Endpoint->Pad() : Idle; }
    void Vanish() override {
        if (Endpoint)
            Endpoint->Disconnect();
    }
    std::string Where() const override {
        return Endpoint ? "a TCP listener at " + Endpoint->Address() + " port 47289"
                        : std::string("no TCP listener");
    }

private:
    std::string Wanted;
    std::unique_ptr<TcpPad> Endpoint;
    PadSimulator Idle;
};

class PipeEndpoint : public SimulatedPad {
public:
    explicit PipeEndpoint(std::filesystem::path folder)
        : SimulatedPad(PadTransport::UsbPipe), Folder(std::move(folder)) {}
    ~PipeEndpoint() override { Stop(); }
    bool Start() override {
        if (Endpoint)
            return Endpoint->Start();
        if (Folder.empty()) {
            std::error_code error;
            std::string pattern =
                (std::filesystem::temp_directory_path(error) / "scrivel-pad-XXXXXX").string();
            if (error || ::mkdtemp(pattern.data()) == nullptr)
                return false;
            Folder = pattern;
            Made = true;
        }
        Endpoint = std::make_unique<FifoPad>(Folder / "scrivel-pipe0");
        return Endpoint->Start();
    }
    void Stop() override {
        if (Endpoint)
            Endpoint->Stop();
        if (Made) {
            std::error_code error;
            std::filesystem::remove_all(Folder, error);
            Made = false;
        }
    }
    void Attach(TabletInterface& tablet) override {
        Update(tablet, [&](TabletParameters& p) {
            p.TabletType = static_cast<std::uint16_t>((p.TabletType & ~0x0Fu) | 2);
            p.UseMultiUsb = 0;
            std::snprintf(p.UsbPipeDevices, sizeof p.UsbPipeDevices, "%s",
                          Endpoint ? Endpoint->Path().c_str() : "");
        });
    }
    bool WaitForHost(std::chrono::milliseconds timeout) override {
        return Endpoint && Endpoint->WaitForHost(timeout);
    }
    void SetSpeed(double factor) override { Endpoint->SetSpeed(factor); }
    void Play(const std::vector<PenSample>& script) override { Endpoint->Play(script); }
    bool WaitUntilPlayed(std::chrono::milliseconds timeout) override {
        return Endpoint->WaitUntilPlayed(timeout);
    }
    PadSimulator& Pad() override { return Endpoint ? Endpoint->Pad() : Idle; }
    void Vanish() override {
        if (Endpoint)
            Endpoint->Stop();
    }
    std::string Where() const override {
        return Endpoint ? "a FIFO at " + Endpoint->Path().string() : std::string("no FIFO");
    }

private:
    std::filesystem::path Folder;
    bool Made = false;
    std::unique_ptr<FifoPad> Endpoint;
    PadSimulator Idle;
};

} // namespace

const char* PadTransportName(PadTransport transport) {
    switch (transport) {
    case PadTransport::Serial:
        return "serial";
    case PadTransport::Hid:
        return "hid";
    case PadTransport::Tcp:
        return "tcp";
    case PadTransport::UsbPipe:
        return "usb";
    }
    return "serial";
}

std::optional<PadTransport> ParsePadTransport(std::string_view name) {
    for (PadTransport t : AllPadTransports)
        if (name == PadTransportName(t))
            return t;
    return std::nullopt;
}

std::unique_ptr<SimulatedPad> SimulatedPad::Create(PadTransport transport,
                                                   SimulatedPadOptions options) {
    switch (transport) {
    case PadTransport::Serial:
        return std::make_unique<SerialEndpoint>();
    case PadTransport::Hid:
        return std::make_unique<HidEndpoint>();
    case PadTransport::Tcp:
        return std::make_unique<TcpEndpoint>(std::move(options.TcpAddress));
    case PadTransport::UsbPipe:
        return std::make_unique<PipeEndpoint>(std::move(options.PipeFolder));
    }
    return nullptr;
}

} // namespace Orvane::Sim
