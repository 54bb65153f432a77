// The control's values, records, waits and pad settings: what a host that
// keeps no toolkit (the command-line tool, the Python module) needs beside
// the documented operations, built on the signature and the pad interface.
#include "facade/FileFaults.h"
#include "lcd/LCDInterface.h"
#include "pad/TabletInterface.h"
#include "pad/TabletParameters.h"
#include "platform/BoundedRead.h"
#include "platform/Utf8Cut.h"
#include "render/SignatureDrawing.h"
#include "scrivel/ScrivelControl.h"
#include "signature/SigFile.h"
#include "signature/Signature.h"
#include "storage/Digest.h"
#include "storage/IsoSignature.h"
#include "storage/KeyDerivation.h"
#include "storage/SigKeys.h"
#include "storage/SigRecord.h"
#include "storage/SigString.h"

#include <algorithm>
#include <cstring>

namespace Orvane {

// The public limits are the library's own.
static_assert(ScrivelControl::MaxPoints == Signature::MaxPoints);
static_assert(ScrivelControl::MaxRecordBytes == MaxRecordBytes);
static_assert(ScrivelControl::MaxKeyFileBytes == MaxKeyFileHashed);
static_assert(ScrivelControl::MaxIsoRecordBytes == IsoFileLimit);
static_assert(ScrivelControl::LCDMaxReplyBytes == LCDInterface::MaxResponseBytes);
static_assert(ScrivelControl::MaxImagePixels == MaxRasterPixels);
// The public limit leaves one byte of the block's field for the terminating zero, which
// SetFieldText relies on.
static_assert(PadSettings::MaxTextBytes + 1 == TabletParameters::TextSize);
// GetCaptureProgress casts the library's pen state straight to the public enum, so the numbers
// have to agree.
static_assert(static_cast<std::int32_t>(ScrivelControl::PenState::Lifted) == Signature::PenLifted);

namespace {

SigPoint PublicPoint(const StrokePoint& p) {
    return {p.X, p.Y, p.Time, p.Pressure};
}

std::vector<SigPoint> PublicPoints(const std::vector<StrokePoint>& points) {
    std::vector<SigPoint> out;
    out.reserve(points.size());
    for (const StrokePoint& p : points)
        out.push_back(PublicPoint(p));
    return out;
}

std::vector<SigStroke> PublicStrokes(const std::vector<Stroke>& strokes) {
    std::vector<SigStroke> out;
    out.reserve(strokes.size());
    for (const Stroke& s : strokes)
        out.push_back({PublicPoints(s.Points)});
    return out;
}

SigTextPlacement Placement(const StrokePoint& pos, std::int16_t size, std::uint8_t shown) {
    return {pos.X, pos.Y, size, shown != 0};
}

// The way back from Placement. Only X and Y of the position are written, so the time and pressure
// the point already holds stay as they were.
void Place(const SigTextPlacement& from, StrokePoint& pos, std::int16_t& size,
           std::uint8_t& shown) {
    pos.X = from.X;
    pos.Y = from.Y;
    size = from.Size;
    shown = from.Shown ? 1 : 0;
}

// Text beyond the limit is dropped without an error; Utf8Cut picks the length that is kept.
std::string CutText(const std::string& text) {
    return text.substr(0, Utf8Cut(text, SigTextLimit));
}

// A text field of the block: its bytes up to the first zero byte, at most
// TextSize - 1 of them.
std::string FieldText(const char* field) {
    return std::string(field, ::strnlen(field, TabletParameters::TextSize));
}

void SetFieldText(char* field, const std::string& text) {
    // The text ends at its first zero byte, or at MaxTextBytes if that comes sooner: the five
    // bytes a, b, zero, c, d give n = 2.
    const std::size_t n = std::min(::strnlen(text.c_str(), text.size()), PadSettings::MaxTextBytes);
    // Zeroing the whole field removes the tail of a longer old value and supplies the terminating
    // zero, since n is at most TextSize - 1.
    std::memset(field, 0, TabletParameters::TextSize);
    std::memcpy(field, text.data(), n);
}

// The record's bytes in the buffer the signature reads from; false when
// they do not fit one.
bool ToSigFile(const std::vector<std::uint8_t>& bytes, SigFile& file) {
    // Empty input counts as success and leaves the file untouched; the callers here pass a fresh
    // one, so it stays empty.
    if (bytes.empty())
        return true;
    // The length is handed on as a signed 32-bit number, so a larger size is refused before the
    // cast below could change it.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX))
        return false;
    const auto n = static_cast<std::int32_t>(bytes.size());
    return file.Write(bytes.data(), n) == n;
}

void FromSigFile(const SigFile& file, std::vector<std::uint8_t>& bytes) {
    bytes.assign(file.GetData(), file.GetData() + file.GetLength());
}

} // namespace

// --- The signature as values ---

SigContent ScrivelControl::GetSigContent() {
    // Held for the whole copy, so the strokes, texts and placements belong to the same moment.
    SignatureLock lock(*Sig);
    SigContent c;
    c.Strokes = PublicStrokes(Sig->Strokes);
    c.TimeStamp = Sig->TimeStamp;
    c.Annotate = Sig->Annotate;
    c.DisplayTimeStamp =
        Placement(Sig->DisplayTimeStampPos, Sig->DisplayTimeStampSize, Sig->DisplayTimeStamp);
    c.ImageTimeStamp =
        Placement(Sig->ImageTimeStampPos, Sig->ImageTimeStampSize, Sig->ImageTimeStamp);
    c.DisplayAnnotate =
        Placement(Sig->DisplayAnnotatePos, Sig->DisplayAnnotateSize, Sig->DisplayAnnotate);
    c.ImageAnnotate = Placement(Sig->ImageAnnotatePos, Sig->ImageAnnotateSize, Sig->ImageAnnotate);
    return c;
}

void ScrivelControl::SetSigContent(const SigContent& content) {
    {
        SignatureLock lock(*Sig);
        // Clearing and refilling happen under one lock, so other code that takes the lock finds
        // either the old signature or the finished new one.
        Sig->ClearSignature();
        std::size_t room = static_cast<std::size_t>(MaxPoints);
        for (const SigStroke& stroke : content.Strokes) {
            // A refused stroke is recognised by the count not growing. Without this check the
            // points that follow would be added to the stroke before it.
            const std::size_t before = Sig->Strokes.size();
            Sig->NewStroke();
            if (Sig->Strokes.size() == before)
                break; // as many strokes as a signature holds
            // The room left bounds only the memory reserved, not the points offered to AddPoint.
            // It starts at MaxPoints and cannot fall below zero: with 100 left, a stroke of 250
            // points reserves 100 and leaves 0 for the strokes after it.
            Sig->Strokes.back().Points.reserve(std::min(stroke.Points.size(), room));
            room -= std::min(stroke.Points.size(), room);
            for (const SigPoint& p : stroke.Points)
                Sig->AddPoint(p.X, p.Y, p.Time, p.Pressure);
        }
        Sig->TimeStamp = CutText(content.TimeStamp);
        Sig->Annotate = CutText(content.Annotate);
        Place(content.DisplayTimeStamp, Sig->DisplayTimeStampPos, Sig->DisplayTimeStampSize,
              Sig->DisplayTimeStamp);
        Place(content.ImageTimeStamp, Sig->ImageTimeStampPos, Sig->ImageTimeStampSize,
              Sig->ImageTimeStamp);
        Place(content.DisplayAnnotate, Sig->DisplayAnnotatePos, Sig->DisplayAnnotateSize,
              Sig->DisplayAnnotate);
        Place(content.ImageAnnotate, Sig->ImageAnnotatePos, Sig->ImageAnnotateSize,
              Sig->ImageAnnotate);
    }
    // Asked for outside the block, when the signature lock has been released.
    RequestRepaint();
}

std::vector<SigStroke> ScrivelControl::GetStrokes() {
    SignatureLock lock(*Sig);
    return PublicStrokes(Sig->Strokes);
}

std::vector<SigPoint> ScrivelControl::GetOutsidePoints() {
    SignatureLock lock(*Sig);
    return PublicPoints(Sig->OutsidePoints.Points);
}

SigBounds ScrivelControl::GetSigWindow() {
    SignatureLock lock(*Sig);
    const SigWindowType& w = Sig->SigWindow;
    // A width of zero means there is no window, so a default SigBounds is returned whatever the
    // other three values hold.
    if (w.Width == 0)
        return {};
    return {w.X, w.Y, w.Width, w.Height};
}

ScrivelControl::CaptureProgress ScrivelControl::GetCaptureProgress() {
    SignatureLock lock(*Sig);
    CaptureProgress progress;
    // Only points inside strokes are counted; those in OutsidePoints are left out, and
    // GetOutsidePoints returns them.
    std::int64_t points = 0;
    for (const Stroke& s : Sig->Strokes)
        points += static_cast<std::int64_t>(s.Points.size());
    progress.Strokes = static_cast<std::int32_t>(Sig->Strokes.size());
    progress.Points = static_cast<std::int32_t>(points);
    progress.Pen = static_cast<PenState>(Sig->PenState);
    return progress;
}

// --- The signature record as bytes ---

bool ScrivelControl::GetSigRecord(std::vector<std::uint8_t>& record) {
    SigFile file;
    const bool written = WriteSigFile(*Sig, *Keys, file);
    FromSigFile(file, record);
    // The buffer was copied out before the result was looked at, so a failed write has to drop
    // whatever it left there.
    if (!written)
        record.clear();
    return written;
}

bool ScrivelControl::SetSigRecord(const std::vector<std::uint8_t>& record, std::string* why) {
    SigFile file;
    SigFile empty;
    // A record no buffer holds reads as the empty record.
    const bool read = ReadSigFile(*Sig, *Keys, ToSigFile(record, file) ? file : empty);
    // The text is set on failure only; after a successful read the caller's string keeps its old
    // value.
    if (!read && why != nullptr)
        *why = Sig->SigReadErrorText;
    // Repaints after a failed read too, so the display follows whatever state the read left the
    // signature in.
    RequestRepaint();
    return read;
}

bool ScrivelControl::OpenSigEnvelope(const std::vector<std::uint8_t>& record,
                                     std::vector<std::uint8_t>& plain) {
    // Emptied first, so a record that does not fit or cannot be decrypted leaves no earlier result
    // behind.
    plain.clear();
    SigFile in;
    SigFile out;
    if (!ToSigFile(record, in) || !DecryptSigFile(*Sig, *Keys, in, out))
        return false;
    FromSigFile(out, plain);
    return true;
}

std::uint32_t ScrivelControl::SigCheckValue(const std::vector<std::uint8_t>& plain) {
    SigFile file;
    // Bytes that fit no buffer give 0 instead of an error. Empty input does not take this path: it
    // goes on to the digest as an empty file.
    if (!ToSigFile(plain, file))
        return 0;
    return SigFileDigest(file);
}

std::int32_t ScrivelControl::GetKeyLength() {
    return Keys->KeyLength;
}

bool ScrivelControl::ChangeDataAllowed() {
    return Sig->ChangeDataAllowed();
}

bool ScrivelControl::SetAutoKeyFile(const std::string& path, Files::ReadResult* why) {
    ReadResult read;
    const bool hashed = Keys->HashKeyFile(*Sig, path, &read);
    // Written on success as well as on failure, unlike the text of SetSigRecord.
    if (why != nullptr)
        *why = PublicReadResult(read);
    return hashed;
}

// --- The pad ---

PadSettings ScrivelControl::GetPadSettings() {
    const TabletParameters& p = FreshParams();
    PadSettings s;
    s.TabletComPort = p.TabletComPort;
    s.TabletBaudRate = p.TabletBaudRate;
    s.TabletType = p.TabletType;
    s.TabletXStart = p.TabletXStart;
    s.TabletYStart = p.TabletYStart;
    s.TabletXStop = p.TabletXStop;
    s.TabletYStop = p.TabletYStop;
    s.TabletLogicalXSize = p.TabletLogicalXSize;
    s.TabletLogicalYSize = p.TabletLogicalYSize;
    s.TabletResolution = p.TabletResolution;
    s.TabletRotation = p.TabletRotation;
    s.Win95Usb = p.Win95Usb;
    s.UseMultiUsb = p.UseMultiUsb;
    s.EnableLogging = p.EnableLogging;
    s.TabletComTest = p.TabletComTest;
    s.TabletIpAddress = p.TabletIpAddress;
    s.LCDType = p.LCDType;
    s.LCDXSize = p.LCDXSize;
    s.LCDYSize = p.LCDYSize;
    s.LCDXStart = p.LCDXStart;
    s.LCDYStart = p.LCDYStart;
    s.LCDXStop = p.LCDXStop;
    s.LCDYStop = p.LCDYStop;
    s.LCDWriteDelay = p.LCDWriteDelay;
    s.LCDRetryCount = p.LCDRetryCount;
    s.LCDCompressMode = p.LCDCompressMode;
    s.LCDFastCompressionFactor = p.LCDFastCompressionFactor;
    s.LCDSlowCompressionFactor = p.LCDSlowCompressionFactor;
    // The text fields are fixed arrays in the block, so they are copied out as strings of their
    // own; the numbers are taken as they stand.
    s.TabletPortPath = FieldText(p.TabletPortPath);
    s.HidVendorId = p.HidVendorId;
    s.UsbPipeDevices = FieldText(p.UsbPipeDevices);
    s.TabletReconnect = p.TabletReconnect;
    s.TabletWaitForPad = p.TabletWaitForPad;
    s.EvdevDevice = FieldText(p.EvdevDevice);
    s.EvdevName = FieldText(p.EvdevName);
    s.EvdevGrab = p.EvdevGrab;
    return s;
}

void ScrivelControl::SetPadSettings(const PadSettings& s) {
    // This is a reference to the parameter block, so each assignment below changes it directly.
    // StoreParams comes last so that it finds all the new values in place.
    TabletParameters& p = FreshParams();
    p.TabletComPort = s.TabletComPort;
    p.TabletBaudRate = s.TabletBaudRate;
    p.TabletType = s.TabletType;
    p.TabletXStart = s.TabletXStart;
    p.TabletYStart = s.TabletYStart;
    p.TabletXStop = s.TabletXStop;
    p.TabletYStop = s.TabletYStop;
    p.TabletLogicalXSize = s.TabletLogicalXSize;
    p.TabletLogicalYSize = s.TabletLogicalYSize;
    p.TabletResolution = s.TabletResolution;
    p.TabletRotation = s.TabletRotation;
    p.Win95Usb = s.Win95Usb;
    p.UseMultiUsb = s.UseMultiUsb;
    p.EnableLogging = s.EnableLogging;
    // Any nonzero value is stored as 1, so both 5 and -1 become 1. The same holds for the next
    // setting.
    p.TabletReconnect = s.TabletReconnect != 0 ? 1 : 0;
    p.TabletWaitForPad = s.TabletWaitForPad != 0 ? 1 : 0;
    p.TabletComTest = s.TabletComTest;
    p.TabletIpAddress = s.TabletIpAddress;
    p.LCDType = s.LCDType;
    p.LCDXSize = s.LCDXSize;
    p.LCDYSize = s.LCDYSize;
    p.LCDXStart = s.LCDXStart;
    p.LCDYStart = s.LCDYStart;
    p.LCDXStop = s.LCDXStop;
    p.LCDYStop = s.LCDYStop;
    p.LCDWriteDelay = s.LCDWriteDelay;
    p.LCDRetryCount = s.LCDRetryCount;
    p.LCDCompressMode = s.LCDCompressMode;
    p.LCDFastCompressionFactor = s.LCDFastCompressionFactor;
    p.LCDSlowCompressionFactor = s.LCDSlowCompressionFactor;
    // Text longer than PadSettings::MaxTextBytes is cut without an error, so GetPadSettings may
    // return less than was set here.
    SetFieldText(p.TabletPortPath, s.TabletPortPath);
    p.HidVendorId = s.HidVendorId;
    SetFieldText(p.UsbPipeDevices, s.UsbPipeDevices);
    SetFieldText(p.EvdevDevice, s.EvdevDevice);
    SetFieldText(p.EvdevName, s.EvdevName);
    // Only exactly 1 turns this on: a 2 is stored as 0, where TabletReconnect and TabletWaitForPad
    // would store 1.
    p.EvdevGrab = s.EvdevGrab == 1 ? 1 : 0;
    StoreParams();
}

bool ScrivelControl::IsPadOpen() const {
    return Tablet->IsOpen();
}

// --- Waiting for the capture ---

std::uint64_t ScrivelControl::PenLeftRangeCount() const {
    // An atomic load without the signature lock, so reading the count does not wait for code that
    // holds that lock.
    return Sig->PenLeftRange.load();
}

bool ScrivelControl::WaitForCaptureEvent(std::int32_t timeoutMs) {
    const WakeEvent& wake = Tablet->HostWake;
    // Every negative timeout reaches the wait as -1, so -500 and -1 act alike; 0 and above are
    // passed unchanged. When the wait fails, the event is not cleared.
    if (!wake.Wait(timeoutMs < 0 ? -1 : timeoutMs))
        return false;
    // Cleared before returning, so a signal raised while the caller looks at the signature is
    // still there for the next wait. Clearing later could lose it.
    wake.Clear();
    return true;
}

// Signals the same event that WaitForCaptureEvent waits on. That wait then returns true, so its
// result alone does not tell the caller whether this call or the capture woke it.
void ScrivelControl::WakeCaptureWait() const noexcept {
    Tablet->HostWake.Signal();
}

// --- Outputs ---

std::int32_t ScrivelControl::LCDSendCmdBytes(const std::string& cmdStr, std::int32_t returnCount,
                                             std::vector<std::uint8_t>& reply,
                                             std::int32_t timeOut) {
    std::vector<std::uint8_t> response;
    // Only the low 16 bits of the count are kept and read as a signed number: 65537 becomes 1, and
    // 40000 becomes -25536.
    const auto wanted = static_cast<std::int16_t>(static_cast<std::uint16_t>(returnCount));
    const std::int32_t received = LCD->LCDSendCmdString(cmdStr, wanted, response, timeOut);
    // Replaced whatever the received count says, so bytes from an earlier call do not survive a
    // failed one.
    reply = std::move(response);
    return received;
}

} // namespace Orvane
