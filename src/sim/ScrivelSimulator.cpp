#include "scrivel/ScrivelSimulator.h"

#include "pad/TabletInterface.h"
#include "pad/TabletParameters.h"
#include "pad/TabletPoint.h"
#include "scrivel/ScrivelControl.h"
#include "signature/Signature.h"
#include "sim/BuiltInSignature.h"
#include "sim/LcdScreen.h"
#include "sim/PadScript.h"
#include "sim/RecordedSignature.h"
#include "sim/SimulatedPad.h"

namespace Orvane {

namespace {

using Transport = ScrivelSimulator::Transport;

Sim::PadTransport InternalTransport(Transport t) {
    switch (t) {
    case Transport::Serial:
        return Sim::PadTransport::Serial;
    case Transport::Hid:
        return Sim::PadTransport::Hid;
    case Transport::Tcp:
        return Sim::PadTransport::Tcp;
    case Transport::UsbPipe:
        return Sim::PadTransport::UsbPipe;
    case Transport::Evdev:
        return Sim::PadTransport::Evdev;
    }
    return Sim::PadTransport::Serial;
}

Transport PublicTransport(Sim::PadTransport t) {
    switch (t) {
    case Sim::PadTransport::Serial:
        return Transport::Serial;
    case Sim::PadTransport::Hid:
        return Transport::Hid;
    case Sim::PadTransport::Tcp:
        return Transport::Tcp;
    case Sim::PadTransport::UsbPipe:
        return Transport::UsbPipe;
    case Sim::PadTransport::Evdev:
        return Transport::Evdev;
    }
    return Transport::Serial;
}

Sim::PadWindow InternalWindow(const ScrivelSimulator::Window& w) {
    return {w.X0, w.Y0, w.X1, w.Y1};
}

std::vector<Sim::PenSample> InternalScript(const ScrivelSimulator::Script& script) {
    std::vector<Sim::PenSample> out;
    out.reserve(script.size());
    for (const auto& s : script)
        out.push_back({s.X, s.Y, s.Time, s.Pressure, s.InRange, s.Touching, s.StartsStroke});
    return out;
}

ScrivelSimulator::Script PublicScript(const std::vector<Sim::PenSample>& script) {
    ScrivelSimulator::Script out;
    out.reserve(script.size());
    for (const auto& s : script)
        out.push_back({s.X, s.Y, s.Time, s.Pressure, s.InRange, s.Touching, s.StartsStroke});
    return out;
}

ScrivelSimulator::Window ConfiguredWindow() {
    TabletParameters p;
    LoadTabletParameters(p);
    return {p.TabletXStart, p.TabletYStart, p.TabletXStop, p.TabletYStop};
}

} // namespace

// --- Scripts ---

const char* ScrivelSimulator::TransportName(Transport transport) {
    return Sim::PadTransportName(InternalTransport(transport));
}

std::optional<ScrivelSimulator::Transport> ScrivelSimulator::ParseTransport(std::string_view name) {
    const auto t = Sim::ParsePadTransport(name);
    if (!t)
        return std::nullopt;
    return PublicTransport(*t);
}

ScrivelSimulator::Script ScrivelSimulator::BuiltInScript() {
    return BuiltInScript(Window());
}

ScrivelSimulator::Script ScrivelSimulator::BuiltInScript(const Window& window) {
    return PublicScript(Sim::BuiltInScript(InternalWindow(window)));
}

bool ScrivelSimulator::LoadRecording(const std::string& path, const Window& window, Script& script,
                                     std::string* error) {
    auto recording = Sim::LoadRecordedSignature(path, error);
    if (!recording)
        return false;
    script = PublicScript(Sim::ScriptFromRecording(std::move(*recording), InternalWindow(window)));
    return true;
}

ScrivelSimulator::Script ScrivelSimulator::ScriptFromSamples(const Script& samples) {
    return PublicScript(Sim::ScriptFromSamples(InternalScript(samples)));
}

std::size_t ScrivelSimulator::ScriptStrokeCount(const Script& script) {
    return Sim::ScriptStrokeCount(InternalScript(script));
}

std::uint64_t ScrivelSimulator::ScriptRangeExits(const Script& script) {
    // The capture's own pen state machine, fed the pen states alone: whether
    // a sample leaves range does not depend on where it lies.
    Signature probe;
    for (const PenSample& s : script)
        probe.ProcessSample(
            0, 0, (s.InRange ? PointFlagInRange : 0) | (s.Touching ? PointFlagTouching : 0), 0, 0);
    return probe.PenLeftRange.load();
}

bool ScrivelSimulator::LcdScreen::Dark(std::int32_t x, std::int32_t y) const {
    if (x < 0 || y < 0 || x >= Width || y >= Height)
        return false;
    const std::size_t at =
        static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(x);
    return at < Pixels.size() && Pixels[at] != 0;
}

bool ScrivelSimulator::LcdScreen::WritePbm(const std::string& path) const {
    Sim::LcdScreen screen(Width, Height);
    for (std::int32_t y = 0; y < screen.Height(); ++y)
        for (std::int32_t x = 0; x < screen.Width(); ++x)
            screen.SetDark(x, y, Dark(x, y));
    return screen.WritePbm(path);
}

// --- The pad ---

ScrivelSimulator::ScrivelSimulator() : ScrivelSimulator(Transport::Serial) {}

ScrivelSimulator::ScrivelSimulator(Transport transport, const Options& options)
    : Scaled(ConfiguredWindow()) {
    Sim::SimulatedPadOptions o;
    o.TcpAddress = options.TcpAddress;
    o.PipeFolder = options.PipeFolder;
    o.PipePath = options.PipePath;
    Pad = Sim::SimulatedPad::Create(InternalTransport(transport), std::move(o));
}

ScrivelSimulator::~ScrivelSimulator() = default;

ScrivelSimulator::Transport ScrivelSimulator::GetTransport() const {
    return PublicTransport(Pad->Transport());
}

bool ScrivelSimulator::CarriesPressure() const {
    return Pad->CarriesPressure();
}

ScrivelSimulator::Window ScrivelSimulator::ScriptWindow() const {
    return Scaled;
}

bool ScrivelSimulator::Start() {
    return Pad->Start();
}

void ScrivelSimulator::Stop() {
    Pad->Stop();
}

void ScrivelSimulator::Vanish() {
    Pad->Vanish();
}

bool ScrivelSimulator::TakeAway() {
    return Pad->TakeAway();
}

bool ScrivelSimulator::BringBack() {
    return Pad->BringBack();
}

bool ScrivelSimulator::Gone() const {
    return Pad->Gone();
}

std::string ScrivelSimulator::DevicePath() const {
    return Pad->Location();
}

std::string ScrivelSimulator::Settings() const {
    return Pad->Settings();
}

std::string ScrivelSimulator::Description() const {
    return Pad->Where();
}

void ScrivelSimulator::Attach(ScrivelControl& control) {
    TabletInterface& tablet = control.GetTabletInterface();
    Pad->Attach(tablet);
    TabletParameters p;
    tablet.GetTabletParameters(p);
    Scaled = {p.TabletXStart, p.TabletYStart, p.TabletXStop, p.TabletYStop};
}

void ScrivelSimulator::SetSpeed(double factor) {
    Pad->SetSpeed(factor);
}

std::size_t ScrivelSimulator::PlayBuiltInSignature() {
    auto script = Sim::BuiltInScript(InternalWindow(Scaled));
    Pad->Play(script);
    return Sim::ScriptStrokeCount(script);
}

std::size_t ScrivelSimulator::PlayRecording(const std::string& path, std::string* error) {
    auto recording = Sim::LoadRecordedSignature(path, error);
    if (!recording)
        return 0;
    auto script = Sim::ScriptFromRecording(std::move(*recording), InternalWindow(Scaled));
    const std::size_t strokes = Sim::ScriptStrokeCount(script);
    if (strokes == 0) {
        if (error)
            *error = "the recording holds no stroke";
        return 0;
    }
    Pad->Play(script);
    return strokes;
}

void ScrivelSimulator::Play(const Script& script) {
    Pad->Play(InternalScript(script));
}

bool ScrivelSimulator::PlayFor(std::uint64_t opening, const Script& script) {
    return Pad->PlayFor(opening, InternalScript(script));
}

bool ScrivelSimulator::WaitUntilPlayed(std::chrono::milliseconds timeout) {
    return Pad->WaitUntilPlayed(timeout);
}

bool ScrivelSimulator::HostConnected() const {
    return Pad->HostConnected();
}

bool ScrivelSimulator::WaitForHost(std::chrono::milliseconds timeout) {
    return Pad->WaitForHost(timeout);
}

std::uint64_t ScrivelSimulator::Openings() const {
    return Pad->Openings();
}

std::vector<std::uint8_t> ScrivelSimulator::Received() const {
    return Pad->Pad().Received();
}

bool ScrivelSimulator::WaitForReceived(std::size_t count, std::chrono::milliseconds timeout) const {
    return Pad->Pad().WaitForReceived(count, timeout);
}

void ScrivelSimulator::ClearReceived() {
    Pad->Pad().ClearReceived();
}

void ScrivelSimulator::EchoUnknownBytes(bool on) {
    if (on)
        Pad->Pad().SetOtherByteHandler([](std::uint8_t b) { return std::vector<std::uint8_t>{b}; });
    else
        Pad->Pad().SetOtherByteHandler(nullptr);
}

void ScrivelSimulator::SetLcdSize(std::int32_t width, std::int32_t height) {
    Pad->Pad().SetLcdSize(width, height);
}

ScrivelSimulator::LcdScreen ScrivelSimulator::Screen() const {
    const Sim::LcdScreen shown = Pad->Pad().Screen();
    LcdScreen out;
    out.Width = shown.Width();
    out.Height = shown.Height();
    out.Pixels.resize(static_cast<std::size_t>(out.Width) * static_cast<std::size_t>(out.Height));
    for (std::int32_t y = 0; y < out.Height; ++y)
        for (std::int32_t x = 0; x < out.Width; ++x)
            out.Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(out.Width) +
                       static_cast<std::size_t>(x)] = shown.Dark(x, y) ? 1 : 0;
    return out;
}

} // namespace Orvane
