/*
 * Keeps the strokes of one signature and answers for their counts and coordinates, taking the
 * re-entrant signature lock in each public method so the host and the capture thread can share
 * them. AddPoint asks RoomForPoint before it appends and TallyPoint after; that order keeps the
 * running count valid without walking the strokes for each point. The freeze checks combine the
 * encryption mode with TotalPoints, so clearing the signature lifts them.
 */
#include "signature/Signature.h"

namespace Orvane {

Signature::Signature() : Worker(std::make_unique<CaptureThread>(this)) {}

Signature::~Signature() {
    // The capture thread, the one thread besides the host's that takes the
    // signature lock, is told to stop and joined before any member goes.
    Worker->Stop();
}

void Signature::ClearSignature() {
    SignatureLock lock(*this);
    Strokes.clear();
    OutsidePoints = Stroke{};
    PenState = 0;
    // Readers fill the strokes after clearing them; the next point counts again.
    Tally = {};
}

std::int32_t Signature::TotalPoints() const {
    SignatureLock lock(*this);
    // Summed in 64 bits; the narrowing on return fits because MaxPoints keeps the total near a
    // million.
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

// The pointer leads into the stroke's own vector, so it holds only while the caller keeps the lock
// and no point is added.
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
    // The cast keeps the low 16 bits: a stored 40000 is returned as -25536.
    return p ? static_cast<std::int16_t>(p->X) : 0;
}

std::int32_t Signature::PointY(std::int16_t stroke, std::int16_t point) const {
    SignatureLock lock(*this);
    const StrokePoint* p = FindPoint(Strokes, stroke, point);
    return p ? static_cast<std::int16_t>(p->Y) : 0;
}

void Signature::NewStroke() {
    SignatureLock lock(*this);
    if (Strokes.size() >= static_cast<std::size_t>(MaxPoints))
        return;
    // Keeps a current tally current, so that a host adding stroke after
    // stroke is not counted from the start each time.
    const bool counted = TallyCurrent();
    Strokes.emplace_back();
    if (counted)
        TallyStroke();
}

void Signature::AddPoint(std::int32_t x, std::int32_t y, std::uint32_t time,
                         std::int32_t pressure) {
    SignatureLock lock(*this);
    if (!RoomForPoint())
        return;
    // RoomForPoint returned true, so a last stroke exists and the tally is current, which is what
    // lets TallyPoint merely increment.
    Strokes.back().Points.emplace_back(x, y, time, pressure);
    TallyPoint();
}

// A fresh or cleared tally has a stroke count no vector can reach, so it never matches and forces
// a recount.
bool Signature::TallyCurrent() const {
    return Tally.Strokes == Strokes.size() &&
           (Strokes.empty() ? Tally.LastSize == 0 : Tally.LastSize == Strokes.back().Points.size());
}

bool Signature::RoomForPoint(bool newStroke) {
    if (Strokes.empty()) {
        Tally = {0, 0, 0};
        return newStroke;
    }
    // With strokes of 10, 20 and 5 points, the recount gives Points 35, Strokes 3 and LastSize 5;
    // the next append makes them 36, 3 and 6.
    if (!TallyCurrent()) {
        Tally.Points = 0;
        for (const auto& s : Strokes)
            Tally.Points += s.Points.size();
        Tally.Strokes = Strokes.size();
        Tally.LastSize = Strokes.back().Points.size();
    }
    constexpr auto max = static_cast<std::size_t>(MaxPoints);
    return Tally.Points < max && (!newStroke || Tally.Strokes < max);
}

void Signature::TallyPoint() {
    ++Tally.Points;
    ++Tally.LastSize;
}

void Signature::TallyStroke() {
    Tally.Strokes = Strokes.size();
    Tally.LastSize = 0;
}

bool Signature::ChangeDataAllowed() const {
    SignatureLock lock(*this);
    // True only above mode 2, whereas KeyChangeAllowed already refuses from mode 2 on.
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
    // Runs after a refused change too, and then passes on the mode still in force.
    ShowEnvelopeToTablet();
}

std::int32_t Signature::GetEncryptionMode() const {
    SignatureLock lock(*this);
    return EncryptionMode;
}

} // namespace Orvane
