#include "scrivel/ScrivelSimulator.h"

#include "pad/TabletInterface.h"
#include "pad/TabletParameters.h"
#include "scrivel/ScrivelControl.h"
#include "sim/BuiltInSignature.h"
#include "sim/PadScript.h"
#include "sim/PtyPad.h"

#include <cstdio>

namespace Orvane {

ScrivelSimulator::ScrivelSimulator() : Pad(std::make_unique<Sim::PtyPad>()) {
    TabletParameters p;
    LoadTabletParameters(p);
    WindowX0 = p.TabletXStart;
    WindowY0 = p.TabletYStart;
    WindowX1 = p.TabletXStop;
    WindowY1 = p.TabletYStop;
}

ScrivelSimulator::~ScrivelSimulator() = default;

bool ScrivelSimulator::Start() {
    return Pad->Start();
}

void ScrivelSimulator::Stop() {
    Pad->Stop();
}

std::string ScrivelSimulator::DevicePath() const {
    return Pad->SlavePath();
}

void ScrivelSimulator::Attach(ScrivelControl& control) {
    TabletInterface& tablet = control.GetTabletInterface();
    TabletParameters p;
    tablet.GetTabletParameters(p);
    // Keep the upper bits of the type word: they are the host's to set.
    p.TabletType = static_cast<std::uint16_t>(p.TabletType & ~0x0Fu);
    std::snprintf(p.TabletPortPath, sizeof p.TabletPortPath, "%s", Pad->SlavePath().c_str());
    tablet.SetTabletParameters(p);
    WindowX0 = p.TabletXStart;
    WindowY0 = p.TabletYStart;
    WindowX1 = p.TabletXStop;
    WindowY1 = p.TabletYStop;
}

void ScrivelSimulator::SetSpeed(double factor) {
    Pad->SetSpeed(factor);
}

std::size_t ScrivelSimulator::PlayBuiltInSignature() {
    auto script = Sim::BuiltInScript({WindowX0, WindowY0, WindowX1, WindowY1});
    Pad->Play(script);
    return Sim::ScriptStrokeCount(script);
}

std::size_t ScrivelSimulator::PlayRecording(const std::string& path, std::string* error) {
    auto recording = Sim::LoadRecordedSignature(path, error);
    if (!recording)
        return 0;
    auto script =
        Sim::ScriptFromRecording(std::move(*recording), {WindowX0, WindowY0, WindowX1, WindowY1});
    const std::size_t strokes = Sim::ScriptStrokeCount(script);
    if (strokes == 0) {
        if (error)
            *error = "the recording holds no stroke";
        return 0;
    }
    Pad->Play(script);
    return strokes;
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

std::vector<std::uint8_t> ScrivelSimulator::Received() const {
    return Pad->Pad().Received();
}

} // namespace Orvane
