/*
 * Puts a pseudo-terminal, an in-process HID or input event device, a TCP listener and a FIFO
 * behind the one SimulatedPad interface. Create picks an endpoint class, whose calls go on to the
 * pad it owns in Served. What differs per transport sits in the endpoints: how an address or path
 * is found in Start, which parameters Attach writes, and what TakeAway leaves in place so that
 * BringBack can restore it. The serial, TCP and pipe endpoints know their final location only
 * after Start, so Attach, Location and Settings belong after it.
 */
#include "sim/SimulatedPad.h"

#include "pad/TabletInterface.h"
#include "sim/EvdevPad.h"
#include "sim/FifoPad.h"
#include "sim/HidPad.h"
#include "sim/PtyPad.h"
#include "sim/TcpPad.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace Orvane::Sim {

namespace {

// Reads the whole parameter block, lets the callback edit it and writes it back, so fields the
// callback leaves alone keep the values the tablet had. The callback runs before this returns,
// which is why the callers may capture by reference.
void Update(TabletInterface& tablet, const std::function<void(TabletParameters&)>& change) {
    TabletParameters p;
    tablet.GetTabletParameters(p);
    change(p);
    tablet.SetTabletParameters(p);
}

// What every transport's endpoint does alike, given its pad: Served, made
// by the constructor or, for the TCP and USB pipe pads, by Start (null
// until then, and while it is, a script plays nowhere).
template <typename P>
class EndpointOf : public SimulatedPad {
public:
    bool Start() override { return Served && Served->Start(); }
    void Stop() override {
        if (Served)
            Served->Stop();
    }
    bool WaitForHost(std::chrono::milliseconds timeout) override {
        return Served && Served->WaitForHost(timeout);
    }
    bool HostConnected() const override { return Served && Served->HostConnected(); }
    std::uint64_t Openings() const override { return Served ? Served->Openings() : 0; }
    void SetSpeed(double factor) override {
        if (Served)
            Served->SetSpeed(factor);
    }
    void Play(const std::vector<PenSample>& script) override {
        if (Served)
            Served->Play(script);
    }
    bool PlayFor(std::uint64_t opening, const std::vector<PenSample>& script) override {
        return Served && Served->PlayFor(opening, script);
    }
    bool WaitUntilPlayed(std::chrono::milliseconds timeout) override {
        return Served && Served->WaitUntilPlayed(timeout);
    }
    // Before a pad exists the caller still gets a valid simulator, though one that no transport
    // feeds. Ask again after Start rather than keep the reference: the served pad has a simulator
    // of its own.
    PadSimulator& Pad() override { return Served ? Served->Pad() : Idle; }

protected:
    explicit EndpointOf(PadTransport kind, std::unique_ptr<P> served = nullptr)
        : SimulatedPad(kind), Served(std::move(served)) {}

    std::unique_ptr<P> Served;

private:
    PadSimulator Idle;
};

// The pseudo-terminal's path may change whenever it is made again, so hosts are given a symbolic
// link in a private temporary folder. An empty Folder means "not started" throughout this class:
// it decides what Location returns and whether TakeAway and BringBack may act.
class SerialEndpoint : public EndpointOf<PtyPad> {
public:
    SerialEndpoint() : EndpointOf(PadTransport::Serial, std::make_unique<PtyPad>()) {}
    // Stop has to be called here, while Folder still exists; the base classes know nothing of the
    // folder to be removed.
    ~SerialEndpoint() override { Stop(); }
    bool Start() override {
        // The pseudo-terminal comes first because the link needs its path; each later failure
        // stops it again before returning false.
        if (!Served->Start())
            return false;
        // A second Start keeps the folder it has, so the link's path, which a host may already
        // have in its settings, does not change.
        if (Folder.empty()) {
            std::error_code error;
            std::string pattern =
                (std::filesystem::temp_directory_path(error) / "scrivel-serial-XXXXXX").string();
            // mkdtemp writes the name it chose over the six X characters in place, so the string
            // holds the real folder path afterwards.
            if (error || ::mkdtemp(pattern.data()) == nullptr) {
                Served->Stop();
                return false;
            }
            Folder = pattern;
        }
        if (!PointLink()) {
            Served->Stop();
            return false;
        }
        return true;
    }
    void Stop() override {
        Served->Stop();
        if (!Folder.empty()) {
            // With an error code, remove_all reports failure instead of throwing, which matters
            // because the destructor comes through here.
            std::error_code error;
            std::filesystem::remove_all(Folder, error);
            Folder.clear();
        }
    }
    void Attach(TabletInterface& tablet) override {
        Update(tablet, [&](TabletParameters& p) {
            // Only the low four bits select the transport; the others are kept. A TabletType of
            // 0x23 becomes 0x20 here, and 0x25 in the TCP endpoint.
            p.TabletType = static_cast<std::uint16_t>((p.TabletType & ~0x0Fu) | 0);
            std::snprintf(p.TabletPortPath, sizeof p.TabletPortPath, "%s", Location().c_str());
        });
    }
    // The link stays and still names the hung-up pseudo-terminal; TakeAway is the one that removes
    // it as well.
    void Vanish() override { Served->HangUp(); }
    bool TakeAway() override {
        if (Folder.empty())
            return false;
        // Folder is kept although the link goes, so BringBack can put a new link at exactly the
        // same path.
        Served->HangUp();
        std::error_code error;
        std::filesystem::remove(Link(), error);
        return true;
    }
    bool BringBack() override { return !Folder.empty() && Served->Start() && PointLink(); }
    std::string Where() const override { return "a pseudo-terminal at " + Location(); }
    // The link; the pseudo-terminal itself before Start.
    std::string Location() const override {
        // The answer depends on Folder alone, so between TakeAway and BringBack this still gives
        // the path where the link will return.
        return Folder.empty() ? Served->SlavePath() : Link().string();
    }
    std::string Settings() const override { return "TabletType=0, TabletPortPath=" + Location(); }
    bool Gone() const override { return Served->IsHungUp(); }

private:
    std::filesystem::path Link() const { return Folder / "pad"; }
    // Points the link at the pseudo-terminal of now, replacing it whole.
    bool PointLink() {
        const std::filesystem::path next = Folder / "pad.next";
        std::error_code error;
        // create_symlink fails on a name that exists, so a leftover from an interrupted attempt
        // has to go first. Its absence is no error worth keeping: the next call overwrites the
        // code.
        std::filesystem::remove(next, error);
        std::filesystem::create_symlink(Served->SlavePath(), next, error);
        if (error)
            return false;
        // Renaming within one folder replaces the old link in a single step, so a host opening the
        // path finds either the old target or the new one and no gap between them.
        std::filesystem::rename(next, Link(), error);
        return !error;
    }

    std::filesystem::path Folder;
};

// A pad that lives in this process (an in-process HID device or input event
// device): it goes away as a device is unplugged and comes back as it is
// plugged in again, at a new node.
template <typename P>
class InProcessEndpoint : public EndpointOf<P> {
public:
    // Served is reached through "this" because the base class depends on P; the bare name would
    // not be looked up there.
    void Vanish() override { this->Served->Unplug(); }
    bool TakeAway() override {
        if (!this->Served->Device())
            return false;
        this->Served->Unplug();
        return true;
    }
    bool BringBack() override {
        // Stopped first, so that Start sets up a fresh device instead of meeting the state the
        // unplugged one left.
        this->Served->Stop();
        return this->Served->Start();
    }

protected:
    explicit InProcessEndpoint(PadTransport kind) : EndpointOf<P>(kind, std::make_unique<P>()) {}
};

class HidEndpoint : public InProcessEndpoint<HidPad> {
public:
    HidEndpoint() : InProcessEndpoint(PadTransport::Hid) {}
    void Attach(TabletInterface& tablet) override {
        // The tablet is given this pad's own backend, so it finds the device inside the process
        // and no real hardware is needed.
        tablet.SetTransportFactory(TransportsOver({Served->Backend()}));
        Update(tablet, [&](TabletParameters& p) {
            p.TabletType = static_cast<std::uint16_t>((p.TabletType & ~0x0Fu) | 6);
            p.HidVendorId = Served->Options().VendorId;
            p.UseMultiUsb = 0;
        });
    }
    std::string Where() const override {
        return "an in-process HID device (" +
               (Served->Device() ? Served->Device()->Path() : std::string("not plugged in")) + ")";
    }
    std::string Location() const override { return ""; }
    std::string Settings() const override { return "TabletType=6 (in this process only)"; }
};

class EvdevEndpoint : public InProcessEndpoint<EvdevPad> {
public:
    EvdevEndpoint() : InProcessEndpoint(PadTransport::Evdev) {}
    void Attach(TabletInterface& tablet) override {
        TransportDevices devices;
        devices.Evdev = Served->Backend();
        tablet.SetTransportFactory(TransportsOver(devices));
        Update(tablet, [&](TabletParameters& p) {
            p.TabletType = static_cast<std::uint16_t>((p.TabletType & ~0x0Fu) | 7);
            // By name, so the pen is found again after it was plugged anew.
            p.EvdevDevice[0] = '\0';
            std::snprintf(p.EvdevName, sizeof p.EvdevName, "%s", EvdevPad::DeviceName);
            // The pad takes the same window the tablet is configured with, read from the block
            // just fetched. If the window is changed on the tablet later, Attach must run again
            // for the two to agree.
            Served->SetWindow({p.TabletXStart, p.TabletYStart, p.TabletXStop, p.TabletYStop});
        });
    }
    std::string Where() const override {
        // The device is fetched once and kept, so the null test and the Path call concern the same
        // one.
        const auto device = Served->Device();
        return "an in-process input event device (" +
               (device ? device->Path() : std::string("not plugged in")) + ")";
    }
    std::string Location() const override { return ""; }
    std::string Settings() const override { return "TabletType=7 (in this process only)"; }
};

// A pad that goes, as a whole, when it stops and comes back where it was
// when it starts again: the TCP listener on its address, the FIFO at its
// path.
template <typename P>
class RestartingEndpoint : public EndpointOf<P> {
public:
    void Vanish() override {
        if (this->Served)
            this->Served->Stop();
    }
    bool TakeAway() override {
        if (!this->Served)
            return false;
        // This stops the inner pad and not the endpoint: the object stays in Served with its
        // address or path, and the pipe endpoint's own Stop, which deletes its folder, is not run.
        this->Served->Stop();
        return true;
    }
    // Restarts the same pad object, so the TCP endpoint does not search for an address again.
    // False before the first Start, when there is no pad yet.
    bool BringBack() override { return this->Served && this->Served->Start(); }

protected:
    explicit RestartingEndpoint(PadTransport kind) : EndpointOf<P>(kind) {}
};

class TcpEndpoint : public RestartingEndpoint<TcpPad> {
public:
    explicit TcpEndpoint(std::string address)
        : RestartingEndpoint(PadTransport::Tcp), Wanted(std::move(address)) {}
    bool Start() override {
        if (!Wanted.empty()) {
            // If this Start fails the pad stays in Served, so Where and Location still name the
            // address that was asked for.
            Served = std::make_unique<TcpPad>(Wanted);
            return Served->Start();
        }
        for (int host = 1; host < 255; ++host) {
            Served = std::make_unique<TcpPad>("127.0.2." + std::to_string(host));
            if (Served->Start())
                return true;
        }
        Served.reset();
        return false;
    }
    void Attach(TabletInterface& tablet) override {
        Update(tablet, [&](TabletParameters& p) {
            p.TabletType = static_cast<std::uint16_t>((p.TabletType & ~0x0Fu) | 5);
            // Without a pad the word is 0xFFFFFFFF, the same value AddressWord gives for text that
            // is no IPv4 address.
            p.TabletIpAddress = Served ? Served->AddressWord() : 0xFFFFFFFFu;
        });
    }
    std::string Where() const override {
        return Served ? "a TCP listener at " + Served->Address() + " port 47289"
                      : std::string("no TCP listener");
    }
    std::string Location() const override { return Served ? Served->Address() : std::string(); }
    std::string Settings() const override {
        return "TabletType=5, TabletIpAddress=" + Location() + " (port 47289)";
    }

private:
    std::string Wanted;
};

class PipeEndpoint : public RestartingEndpoint<FifoPad> {
public:
    PipeEndpoint(std::filesystem::path folder, std::filesystem::path fifo)
        : RestartingEndpoint(PadTransport::UsbPipe), Folder(std::move(folder)),
          Fifo(std::move(fifo)) {}
    ~PipeEndpoint() override { Stop(); }
    bool Start() override {
        // The path is chosen once, when the pad is made: an explicit FIFO wins over a given
        // folder, and a given folder over a temporary one.
        if (Served)
            return Served->Start();
        if (!Fifo.empty()) {
            Served = std::make_unique<FifoPad>(Fifo);
            return Served->Start();
        }
        if (Folder.empty()) {
            std::error_code error;
            std::string pattern =
                (std::filesystem::temp_directory_path(error) / "scrivel-pad-XXXXXX").string();
            if (error || ::mkdtemp(pattern.data()) == nullptr)
                return false;
            Folder = pattern;
            // Marks the folder as this object's own. Stop deletes a folder only under this flag,
            // so one passed in by the caller is left alone.
            Made = true;
        }
        Served = std::make_unique<FifoPad>(Folder / "scrivel-pipe0");
        return Served->Start();
    }
    void Stop() override {
        // The pad is stopped before its folder is deleted, so it no longer works on a FIFO whose
        // directory is disappearing.
        EndpointOf::Stop();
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
                          Served ? Served->Path().c_str() : "");
        });
    }
    std::string Where() const override {
        return Served ? "a FIFO at " + Served->Path().string() : std::string("no FIFO");
    }
    std::string Location() const override {
        return Served ? Served->Path().string() : std::string();
    }
    std::string Settings() const override { return "TabletType=2, UsbPipeDevices=" + Location(); }

private:
    std::filesystem::path Folder;
    std::filesystem::path Fifo;
    bool Made = false;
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
    case PadTransport::Evdev:
        return "evdev";
    }
    // Reached only by a value outside the enumeration, since each named transport returns above.
    return "serial";
}

// Compares with the names PadTransportName gives, so the two cannot drift apart. The match is
// exact: "tcp" is found, "TCP" gives nullopt. A new transport must also be added to
// AllPadTransports to be found here.
std::optional<PadTransport> ParsePadTransport(std::string_view name) {
    for (PadTransport t : AllPadTransports)
        if (name == PadTransportName(t))
            return t;
    return std::nullopt;
}

// Builds the endpoint without starting it. Only the TCP and USB pipe pads look at the options; a
// value outside the enumeration gives null.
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
        return std::make_unique<PipeEndpoint>(std::move(options.PipeFolder),
                                              std::move(options.PipePath));
    case PadTransport::Evdev:
        return std::make_unique<EvdevEndpoint>();
    }
    return nullptr;
}

} // namespace Orvane::Sim
