#include "signature/Signature.h"

#include "platform/Clock.h"

namespace Orvane {

Signature::Signature() : Worker(std::make_unique<CaptureThread>(this)) {}

Signature::~Signature() {
    // Gives a pad thread that is just finishing a sample time to let go of the lock.
    SigSleep(10);
    if (Capturing.load(std::memory_order_acquire) != 0)
        StopCapture();
}

void Signature::ClearSignature() {
    SignatureLock lock(*this);
    Strokes.clear();
    OutsidePoints = Stroke{};
    PenState = 0;
}

std::int32_t Signature::TotalPoints() const {
    SignatureLock lock(*this);
    std::int64_t total = 0;
    for (const auto& s : Strokes)
        total += static_cast<std::int64_t>(s.Points.size());
    return static_cast<std::int32_t>(total);
}

std::int32_t Signature::StrokeCount() const {
    SignatureLock lock(*this);
    return static_cast<std::int32_t>(Strokes.size());
}

std::int32_t Signature::StrokePointCount(std::int32_t stroke) const {
    SignatureLock lock(*this);
    if (stroke < 0 || static_cast<std::size_t>(stroke) >= Strokes.size())
        return 0;
    return static_cast<std::int32_t>(Strokes[stroke].Points.size());
}

namespace {

const StrokePoint* FindPoint(const std::vector<Stroke>& strokes, std::int16_t stroke,
                             std::int16_t point) {
    if (stroke < 0 || static_cast<std::size_t>(stroke) >= strokes.size())
        return nullptr;
    const auto& pts = strokes[stroke].Points;
    if (point < 0 || static_cast<std::size_t>(point) >= pts.size())
        return nullptr;
    return &pts[point];
}

} // namespace

std::int32_t Signature::PointX(std::int16_t stroke, std::int16_t point) const {
    SignatureLock lock(*this);
    const StrokePoint* p = FindPoint(Strokes, stroke, point);
    return p ? static_cast<std::int16_t>(p->X) : 0;
}

std::int32_t Signature::PointY(std::int16_t stroke, std::int16_t point) const {
    SignatureLock lock(*this);
    const StrokePoint* p = FindPoint(Strokes, stroke, point);
    return p ? static_cast<std::int16_t>(p->Y) : 0;
}

void Signature::NewStroke() {
    SignatureLock lock(*this);
    Strokes.emplace_back();
}

void Signature::AddPoint(std::int32_t x, std::int32_t y, std::uint32_t time,
                         std::int32_t pressure) {
    SignatureLock lock(*this);
    if (Strokes.empty())
        return;
    Strokes.back().Points.emplace_back(x, y, time, pressure);
}

bool Signature::ChangeDataAllowed() const {
    SignatureLock lock(*this);
    return !(EncryptionMode > EncryptionSaferK64 && TotalPoints() > 0);
}

bool Signature::KeyChangeAllowed() const {
    SignatureLock lock(*this);
    return !(EncryptionMode > EncryptionDes && TotalPoints() > 0);
}

void Signature::SetEncryptionMode(std::int32_t mode) {
    SignatureLock lock(*this);
    if (KeyChangeAllowed())
        EncryptionMode = mode;
    ShowEnvelopeToTablet();
}

std::int32_t Signature::GetEncryptionMode() const {
    SignatureLock lock(*this);
    return EncryptionMode;
}

} // namespace Orvane
