/*
 * Puts one control object in front of a pad interface, an LCD interface, a signature, its keys and
 * an event queue, and forwards host calls to them. SetTabletState(1) starts the signature's
 * capture and opens the pad; events raised by the pad and by the signature go through one queue to
 * the host's callback. Pad parameters travel through a shared scratch block that is read, changed
 * in one field and written back, while signature fields touched directly here are read and written
 * under the signature lock. Output methods take their geometry from the pad or signature, and some
 * can tell the caller why they failed.
 */
#include "scrivel/ScrivelControl.h"

#include "facade/EventQueue.h"
#include "facade/PadGeometry.h"
#include "lcd/LCDGraphicBitmap.h"
#include "lcd/LCDInkPixels.h"
#include "lcd/LCDInterface.h"
#include "pad/TabletInterface.h"
#include "pad/TabletParameters.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Profile.h"
#include "platform/Utf8Cut.h"
#include "render/ImageFile.h"
#include "render/PngImage.h"
#include "render/SignatureSvg.h"
#include "signature/Signature.h"
#include "storage/IsoSignature.h"
#include "storage/SigKeys.h"
#include "storage/SigRecord.h"
#include "storage/SigString.h"

#include <cstring>
#include <type_traits>
#include <vector>

namespace Orvane {

namespace {

// Both ends of the range are accepted by SetJustifyMode: 10 is stored, while 11 and -1 fall back
// to JustifyNormal.
constexpr std::int32_t HighestJustifyMode = 10;
constexpr std::int32_t HighestImageFileFormat = 10;

// Keeps the low 16 bits and reads them as a signed number, so values that do not fit wrap instead
// of being clamped: 70000 becomes 4464 and 40000 becomes -25536. Going through the unsigned type
// first makes the reduction modulo 65536 explicit.
std::int16_t Low16(std::int32_t v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
}

std::uint8_t Flag(bool on) {
    return on ? 1 : 0;
}

} // namespace

// The order matters because the parts hold raw pointers to one another: the pad interface has to
// exist before the LCD interface and the signature are given its address. The destructor undoes
// these links before it releases the objects.
ScrivelControl::ScrivelControl() {
    Events = std::make_unique<EventQueue>();
    Sig = std::make_unique<Signature>();
    Keys = std::make_unique<SigKeys>();
    Tablet = std::make_unique<TabletInterface>();
    // Keeps a plain pointer without owning it, so the pad interface must outlive this object. The
    // hook set next likewise captures a plain LCD pointer and has to be removed before the LCD
    // goes away.
    LCD = std::make_unique<LCDInterface>(Tablet.get());
    // A pad that comes back gets the capture mode it had (the pad layer
    // knows no LCD). The pad is closed here, as the hook asks.
    Tablet->SetReopenHook([lcd = LCD.get()] { lcd->RestoreCaptureMode(); });
    // The scratch block starts all zero; it is refreshed from the pad
    // interface before every use.
    static_assert(std::is_trivially_copyable_v<TabletParameters>);
    Params = std::make_unique<TabletParameters>();
    // Clears the bytes of the whole block, padding included, whatever initialisers the type may
    // have. Writing raw bytes over it is allowed because the type is trivially copyable, which the
    // assertion above enforces; adding a string or vector member would stop the build there.
    std::memset(static_cast<void*>(Params.get()), 0, sizeof(TabletParameters));
    Sig->UseTablet(Tablet.get());
    // The pad and the signature get their sinks from the same queue, so the host needs a single
    // callback for both. No callback has to be set yet; SetEventCallback can supply it later.
    Tablet->SetEventSink(Events->Sink());
    Sig->SetEventSink(Events->Sink());
    EnableColor = SigGetPrivateProfileInt("Tablet", "EnableColor", 0, ConfigurationFileName);
    // Signing without a pad is off unless the configuration asks for it.
    LocalInput = SigGetPrivateProfileInt("Tablet", "LocalInput", 0, ConfigurationFileName) != 0;
    // Zero stands for a closed pad. SetTabletState decides by this value whether a request is a
    // start or a stop, so it has to match the pad that was just built and not opened.
    TabletState = 0;
    ImagePenWidth = 1;
    DisplayPenWidth = 1;
    DisplayInterval = 50;
    DisplayTimerOn.store(false);
}

// The steps run from the outside in: first what reaches the host, then the threads, then the
// objects they use. The timer flag is stored directly instead of through EnableDisplayTimer,
// because a call made from this destructor could not reach an override in a derived class, whose
// part is already gone.
ScrivelControl::~ScrivelControl() {
    // 0. No further event reaches the host: what waits is dropped, and a
    //    delivery under way on another thread returns first. Run on the
    //    delivery thread (a callback destroying the control), this leaves
    //    the thread to end on its own once the callback returns.
    Events->Stop();
    // 1. No tick may ask to repaint a control that is going away. A derived
    //    toolkit layer has already stopped its own timer; this records it.
    DisplayTimerOn.store(false);
    // 2. The capture thread ends before anything it reads goes away.
    Sig->StopCapture();
    // 3. The pad's reader and decoder threads end before any object is
    //    released (the pad interface's destructor would close it too, but
    //    only after the parameters and the LCD interface were gone).
    Tablet->CloseTablet();
    // The hook holds a plain pointer to the LCD interface, so it is dropped while that object
    // still exists.
    Tablet->SetReopenHook(nullptr);
    {
        // The signature's pointer to the pad is cleared under the lock, so code that reads it
        // under the same lock finds either a live pad or null, not a released one. The inner block
        // ends the lock before the signature itself is destroyed.
        SignatureLock lock(*Sig);
        Sig->Tablet = nullptr;
    }
    // 4. Release in the documented order.
    Params.reset();
    // The LCD interface was built on a pointer to the pad interface, so it goes first.
    LCD.reset();
    Tablet.reset();
    Sig.reset();
    Keys.reset();
    // Released last, since the sinks given to the pad and the signature came from this queue.
    Events.reset();
}

void ScrivelControl::SetEventCallback(CaptureEventCallback callback) {
    Events->SetCallback(std::move(callback));
}

bool ScrivelControl::WaitForEventsDelivered(std::int32_t timeoutMs) {
    return Events->WaitDelivered(timeoutMs);
}

void ScrivelControl::SetEventObserver(CaptureEventCallback observer) {
    Events->SetObserver(std::move(observer));
}

// The flag changes before the toolkit is told, so a tick that fires as soon as the timer starts
// already finds it set, and one that fires during the stop already finds it cleared.
void ScrivelControl::EnableDisplayTimer(bool on) {
    DisplayTimerOn.store(on);
    SetDisplayTimerEnabled(on);
}

// --- Tablet state ---

namespace {

// The tablet state's open waits for an absent pad when the settings say so.
TabletInterface::WhenAbsent WhenAbsentOf(const TabletParameters& p) {
    return p.TabletWaitForPad != 0 ? TabletInterface::WhenAbsent::Wait
                                   : TabletInterface::WhenAbsent::Fail;
}

} // namespace

// Acts on changes of state only: from 0 it accepts 1, and from any other state it accepts 0.
// Asking for 1 twice or passing 2 does nothing, so the capture is not started again and
// TabletStateChanged is not called.
void ScrivelControl::SetTabletState(std::int32_t state) {
    if (TabletState == 0) {
        if (state != 1)
            return;
        // The connection test runs only when it is switched on. If it finds no pad, the state
        // stays 0 and nobody is notified, so a host that needs to know has to read the state back.
        // Because the test leaves the pad closed, it has to come before the open below.
        if (FreshParams().TabletComTest == 1 && !Tablet->CheckTabletConnected())
            return;
        // Capture first, so its thread already waits when the first point
        // is queued. Neither result is consulted: the host asks
        // TabletConnectQuery about the pad.
        Sig->StartCapture(Tablet.get());
        Tablet->OpenTablet(WhenAbsentOf(FreshParams()));
        // The state becomes 1 even when the open failed, so 1 means that capture was requested and
        // not that a pad is there. It is set before the calls below so that they already see the
        // new value.
        TabletState = 1;
        EnableDisplayTimer(true);
        TabletStateChanged(TabletState);
        return;
    }
    if (state != 0)
        return;
    // The capture stops before its source is closed, the same order as in the destructor.
    Sig->StopCapture();
    Tablet->CloseTablet();
    TabletState = 0;
    EnableDisplayTimer(false);
    TabletStateChanged(TabletState);
}

// A pad whose presence cannot be told counts as connected here. Callers that must tell the two
// cases apart use TabletPresenceQuery.
bool ScrivelControl::TabletConnectQuery() {
    return TabletPresenceQuery() != PadPresence::Absent;
}

ScrivelControl::PadPresence ScrivelControl::TabletPresenceQuery() {
    // This answer and the next are taken before the pad may be opened again below, so that the
    // reopening has no influence on what is reported.
    const bool connected = Tablet->CheckTabletConnected();
    const bool assumed = Tablet->PresenceAssumed();
    // The check always leaves the pad closed. While the control holds it
    // open for capture that would silently end the capture with the state
    // still 1, so the pad is opened again.
    if (TabletState == 1)
        Tablet->OpenTablet(WhenAbsentOf(FreshParams()));
    // A failed check outranks an assumed presence: the result is Absent whatever the second answer
    // was.
    if (!connected)
        return PadPresence::Absent;
    return assumed ? PadPresence::CannotTell : PadPresence::Present;
}

bool ScrivelControl::IsWaitingForPad() const {
    return Tablet->IsAwaitingPad();
}

PadError ScrivelControl::LastOpenError() const {
    return Tablet->LastOpenError();
}

std::vector<std::string> ScrivelControl::ConfigurationWarnings() const {
    return Tablet->ConfigurationWarnings();
}

void ScrivelControl::ClearTablet() {
    Sig->ClearSignature();
    RequestRepaint();
}

std::int32_t ScrivelControl::NumberOfTabletPoints() {
    return Sig->TotalPoints();
}

void ScrivelControl::Sleep(std::uint32_t timeInMs) {
    SigSleep(timeInMs);
}

// --- Pad parameters ---

TabletParameters& ScrivelControl::FreshParams() {
    // Overwrites the whole scratch block with the pad interface's current values. The reference
    // returned is to that shared block, so the next call changes what an earlier caller still
    // holds; copy a value out if it must last. Nothing here locks the block, so calls that use it
    // must not overlap.
    Tablet->GetTabletParameters(*Params);
    return *Params;
}

// Hands back the whole block, not just the changed field. It therefore has to follow a FreshParams
// call closely: with an old block, the other parameters would be set back to outdated values.
void ScrivelControl::StoreParams() {
    Tablet->SetTabletParameters(*Params);
}

// Defines a setter and getter pair for a 16-bit pad field. The setter wraps values that do not
// fit, so 65537 is stored as 1. The getter asks the pad interface again, so it shows what that
// layer now holds, which need not be the number last passed in.
#define SCRIVEL_PAD_INT16(Name)                                                                    \
    void ScrivelControl::Set##Name(std::int32_t value) {                                           \
        FreshParams().Name = Low16(value);                                                         \
        StoreParams();                                                                             \
    }                                                                                              \
    std::int32_t ScrivelControl::Get##Name() {                                                     \
        return FreshParams().Name;                                                                 \
    }

// The same pair for fields that need the full 32 bits. A baud rate of 115200 is the reason not to
// use the 16-bit form: its low 16 bits would be 49664.
#define SCRIVEL_PAD_INT32(Name)                                                                    \
    void ScrivelControl::Set##Name(std::int32_t value) {                                           \
        FreshParams().Name = value;                                                                \
        StoreParams();                                                                             \
    }                                                                                              \
    std::int32_t ScrivelControl::Get##Name() {                                                     \
        return FreshParams().Name;                                                                 \
    }

// Each name has to be both a field of TabletParameters and the suffix of a Set and Get method
// declared in the class, as the macros build all three from it.
SCRIVEL_PAD_INT16(TabletLogicalXSize)
SCRIVEL_PAD_INT16(TabletLogicalYSize)
SCRIVEL_PAD_INT16(TabletXStart)
SCRIVEL_PAD_INT16(TabletYStart)
SCRIVEL_PAD_INT16(TabletXStop)
SCRIVEL_PAD_INT16(TabletYStop)
SCRIVEL_PAD_INT16(TabletComPort)
SCRIVEL_PAD_INT32(TabletBaudRate)
SCRIVEL_PAD_INT32(TabletRotation)
SCRIVEL_PAD_INT32(TabletResolution)

#undef SCRIVEL_PAD_INT16
#undef SCRIVEL_PAD_INT32

void ScrivelControl::SetTabletType(std::int32_t tabletType) {
    TabletParameters& p = FreshParams();
    // The type lives in the low four bits of a field whose upper bits carry something else, so
    // those four bits are cleared and then filled. For a type from 0 to 15 the rest is kept:
    // 0x0123 with type 5 becomes 0x0125, and GetTabletType then returns 5.
    p.TabletType = static_cast<std::uint16_t>((p.TabletType & ~0x000Fu) |
                                              static_cast<std::uint16_t>(tabletType));
    StoreParams();
}

std::int32_t ScrivelControl::GetTabletType() {
    return FreshParams().TabletType & 0x000F;
}

void ScrivelControl::SetTabletComTest(std::int32_t comTest) {
    // Any non-zero argument is stored as 1, because SetTabletState compares the field with exactly
    // 1 and would take a stored 5 as switched off.
    FreshParams().TabletComTest = Flag(comTest != 0);
    StoreParams();
}

std::int32_t ScrivelControl::GetTabletComTest() {
    // Uses the same comparison with 1 as SetTabletState, so a value such as 2 that reached the
    // field another way reads as 0 here and does not trigger the test there.
    return FreshParams().TabletComTest == 1 ? 1 : 0;
}

// --- Signature settings. The capture thread reads some of these fields
// under the signature lock, so every access here takes it too. ---

#define SCRIVEL_SIG_INT32(Name, Field)                                                             \
    void ScrivelControl::Set##Name(std::int32_t value) {                                           \
        SignatureLock lock(*Sig);                                                                  \
        Sig->Field = value;                                                                        \
    }                                                                                              \
    std::int32_t ScrivelControl::Get##Name() {                                                     \
        SignatureLock lock(*Sig);                                                                  \
        return Sig->Field;                                                                         \
    }

// Like the 32-bit form but narrowed through Low16: setting 65546 stores 10, and the getter then
// returns 10.
#define SCRIVEL_SIG_INT16(Name, Field)                                                             \
    void ScrivelControl::Set##Name(std::int32_t value) {                                           \
        SignatureLock lock(*Sig);                                                                  \
        Sig->Field = Low16(value);                                                                 \
    }                                                                                              \
    std::int32_t ScrivelControl::Get##Name() {                                                     \
        SignatureLock lock(*Sig);                                                                  \
        return Sig->Field;                                                                         \
    }

// The setter writes 0 or 1, while the getter takes any non-zero value as true, so a field filled
// elsewhere with another number still reads as on.
#define SCRIVEL_SIG_FLAG(Name, Field)                                                              \
    void ScrivelControl::Set##Name(bool on) {                                                      \
        SignatureLock lock(*Sig);                                                                  \
        Sig->Field = Flag(on);                                                                     \
    }                                                                                              \
    bool ScrivelControl::Get##Name() {                                                             \
        SignatureLock lock(*Sig);                                                                  \
        return Sig->Field != 0;                                                                    \
    }

#define SCRIVEL_SIG_FLOAT(Name, Field)                                                             \
    void ScrivelControl::Set##Name(float value) {                                                  \
        SignatureLock lock(*Sig);                                                                  \
        Sig->Field = value;                                                                        \
    }                                                                                              \
    float ScrivelControl::Get##Name() {                                                            \
        SignatureLock lock(*Sig);                                                                  \
        return Sig->Field;                                                                         \
    }

// The second argument is the path to the member inside the signature, which lets a flat method
// name reach a nested field such as ImageTimeStampPos.X. None of these setters asks for a repaint,
// so the host has to cause one if a change should show at once.
SCRIVEL_SIG_INT32(TabletFilterPoints, TabletFilterPoints)
SCRIVEL_SIG_INT16(TabletTimingAdvance, TabletTimingAdvance)
SCRIVEL_SIG_INT32(SigCompressionMode, SigCompressionMode)
SCRIVEL_SIG_FLAG(SaveSigInfo, SaveSigInfo)
SCRIVEL_SIG_FLAG(SavePressureData, SavePressureData)
SCRIVEL_SIG_FLAG(SaveTimeData, SaveTimeData)
SCRIVEL_SIG_FLOAT(AntiAliasSpotSize, AntiAliasSpotSize)
SCRIVEL_SIG_FLOAT(AntiAliasLineScale, AntiAliasLineScale)
SCRIVEL_SIG_INT32(ImageXSize, ImageXSize)
SCRIVEL_SIG_INT32(ImageYSize, ImageYSize)

SCRIVEL_SIG_FLAG(ImageTimeStamp, ImageTimeStamp)
SCRIVEL_SIG_INT32(ImageTimeStampPosX, ImageTimeStampPos.X)
SCRIVEL_SIG_INT32(ImageTimeStampPosY, ImageTimeStampPos.Y)
SCRIVEL_SIG_INT16(ImageTimeStampSize, ImageTimeStampSize)
SCRIVEL_SIG_FLAG(ImageAnnotate, ImageAnnotate)
SCRIVEL_SIG_INT32(ImageAnnotatePosX, ImageAnnotatePos.X)
SCRIVEL_SIG_INT32(ImageAnnotatePosY, ImageAnnotatePos.Y)
SCRIVEL_SIG_INT16(ImageAnnotateSize, ImageAnnotateSize)
SCRIVEL_SIG_FLAG(DisplayTimeStamp, DisplayTimeStamp)
SCRIVEL_SIG_INT32(DisplayTimeStampPosX, DisplayTimeStampPos.X)
SCRIVEL_SIG_INT32(DisplayTimeStampPosY, DisplayTimeStampPos.Y)
SCRIVEL_SIG_INT16(DisplayTimeStampSize, DisplayTimeStampSize)
SCRIVEL_SIG_FLAG(DisplayAnnotate, DisplayAnnotate)
SCRIVEL_SIG_INT32(DisplayAnnotatePosX, DisplayAnnotatePos.X)
SCRIVEL_SIG_INT32(DisplayAnnotatePosY, DisplayAnnotatePos.Y)
SCRIVEL_SIG_INT16(DisplayAnnotateSize, DisplayAnnotateSize)

#undef SCRIVEL_SIG_INT32
#undef SCRIVEL_SIG_INT16
#undef SCRIVEL_SIG_FLAG
#undef SCRIVEL_SIG_FLOAT

void ScrivelControl::SetImageTimeStampData(std::int32_t x, std::int32_t y, std::int32_t size) {
    // Each of the three setters takes and releases the lock by itself, so the values are not
    // changed as one unit: another thread may see the new x together with the old y.
    SetImageTimeStampPosX(x);
    SetImageTimeStampPosY(y);
    SetImageTimeStampSize(size);
}

void ScrivelControl::SetImageAnnotateData(std::int32_t x, std::int32_t y, std::int32_t size) {
    SetImageAnnotatePosX(x);
    SetImageAnnotatePosY(y);
    SetImageAnnotateSize(size);
}

void ScrivelControl::SetDisplayTimeStampData(std::int32_t xPos, std::int32_t yPos,
                                             std::int32_t size) {
    SetDisplayTimeStampPosX(xPos);
    SetDisplayTimeStampPosY(yPos);
    SetDisplayTimeStampSize(size);
}

void ScrivelControl::SetDisplayAnnotateData(std::int32_t xPos, std::int32_t yPos,
                                            std::int32_t size) {
    SetDisplayAnnotatePosX(xPos);
    SetDisplayAnnotatePosY(yPos);
    SetDisplayAnnotateSize(size);
}

void ScrivelControl::SetEncryptionMode(std::int32_t encryptionMode) {
    Sig->SetEncryptionMode(encryptionMode);
}

std::int32_t ScrivelControl::GetEncryptionMode() {
    return Sig->GetEncryptionMode();
}

std::string ScrivelControl::GetSigString() {
    // The qualifier is needed: inside the class the bare name would find this method itself, which
    // hides the free function. The same holds for the other qualified calls in this class.
    return Orvane::GetSigString(*Sig, *Keys);
}

void ScrivelControl::SetSigString(const std::string& sigString) {
    // No result comes back from this call, and the repaint follows whatever the string held. A
    // host that must know whether it was taken can look at the signature afterwards, for example
    // with NumberOfTabletPoints.
    Orvane::SetSigString(*Sig, *Keys, sigString);
    RequestRepaint();
}

bool ScrivelControl::ExportSigFile(const std::string& fileName) {
    return Orvane::ExportSigFile(*Sig, *Keys, fileName);
}

bool ScrivelControl::ImportSigFile(const std::string& fileName) {
    // The result is kept until after the repaint, which is requested on failure too, so the
    // display follows the signature in whatever state the import left it.
    bool ok = Orvane::ImportSigFile(*Sig, *Keys, fileName);
    RequestRepaint();
    return ok;
}

void ScrivelControl::SetTimeStamp(const std::string& timeStamp) {
    Orvane::SetTimeStamp(*Sig, timeStamp);
}

std::string ScrivelControl::GetTimeStamp() {
    return Orvane::GetTimeStamp(*Sig);
}

void ScrivelControl::SetAnnotate(const std::string& annotate) {
    Orvane::SetAnnotate(*Sig, annotate);
}

std::string ScrivelControl::GetAnnotate() {
    return Orvane::GetAnnotate(*Sig);
}

void ScrivelControl::KeyPadAddHotSpot(std::int32_t keyCode, std::int32_t coordToUse,
                                      std::int32_t xPos, std::int32_t yPos, std::int32_t xSize,
                                      std::int32_t ySize) {
    // These casts wrap just as Low16 does, so callers must pass codes and positions that fit 16
    // bits; 65537 would arrive as 1.
    Sig->KeyPadAddHotSpot(static_cast<std::int16_t>(keyCode), static_cast<std::int16_t>(coordToUse),
                          static_cast<std::int16_t>(xPos), static_cast<std::int16_t>(yPos),
                          static_cast<std::int16_t>(xSize), static_cast<std::int16_t>(ySize));
}

std::int32_t ScrivelControl::KeyPadQueryHotSpot(std::int32_t keyCode) {
    return Sig->KeyPadQueryHotSpot(static_cast<std::int16_t>(keyCode));
}

void ScrivelControl::KeyPadClearHotSpotList() {
    Sig->KeyPadClearHotSpotList();
}

void ScrivelControl::SetSigWindow(std::int32_t coords, std::int32_t newXPos, std::int32_t newYPos,
                                  std::int32_t newXSize, std::int32_t newYSize) {
    Sig->SetSigWindow(static_cast<std::int16_t>(coords), static_cast<std::int16_t>(newXPos),
                      static_cast<std::int16_t>(newYPos), static_cast<std::int16_t>(newXSize),
                      static_cast<std::int16_t>(newYSize));
}

void ScrivelControl::ClearSigWindow(std::int32_t inside) {
    Sig->ClearSigWindow(static_cast<std::int16_t>(inside));
    RequestRepaint();
}

void ScrivelControl::SetKeyString(const std::string& keyString) {
    Keys->SetKeyString(*Sig, keyString);
}

std::string ScrivelControl::GetKeyString() {
    return Keys->GetKeyString(SigKeys::KeyTextBuffer);
}

void ScrivelControl::AutoKeyStart() {
    Keys->AutoKeyStart(*Sig);
}

void ScrivelControl::SetAutoKeyData(const std::string& keyData) {
    Keys->SetAutoKeyData(*Sig, keyData);
}

void ScrivelControl::AutoKeyFinish() {
    Keys->AutoKeyFinish(*Sig);
}

std::int32_t ScrivelControl::GetKeyReceipt() {
    return Keys->GetKeyReceipt();
}

std::string ScrivelControl::GetKeyReceiptAscii() {
    return Keys->GetKeyReceiptAscii();
}

std::int32_t ScrivelControl::GetSigReceipt() {
    return Orvane::GetSigReceipt(*Sig);
}

std::string ScrivelControl::GetSigReceiptAscii() {
    return Orvane::GetSigReceiptAscii(*Sig);
}

void ScrivelControl::SetJustifyX(std::int32_t x) {
    {
        // The inner block releases the lock before RequestRepaint runs. Code reached from there
        // may want the signature lock itself, or may wait for another thread that does.
        SignatureLock lock(*Sig);
        Sig->JustifyX = Low16(x);
    }
    RequestRepaint();
}

std::int32_t ScrivelControl::GetJustifyX() {
    SignatureLock lock(*Sig);
    return Sig->JustifyX;
}

void ScrivelControl::SetJustifyY(std::int32_t y) {
    {
        SignatureLock lock(*Sig);
        Sig->JustifyY = Low16(y);
    }
    RequestRepaint();
}

std::int32_t ScrivelControl::GetJustifyY() {
    SignatureLock lock(*Sig);
    return Sig->JustifyY;
}

void ScrivelControl::SetJustifyMode(std::int32_t justifyMode) {
    {
        SignatureLock lock(*Sig);
        // An unknown mode is replaced instead of refused, and the caller is not told; reading the
        // mode back shows what was stored.
        Sig->JustifyMode =
            justifyMode >= 0 && justifyMode <= HighestJustifyMode ? justifyMode : JustifyNormal;
    }
    RequestRepaint();
}

std::int32_t ScrivelControl::GetJustifyMode() {
    SignatureLock lock(*Sig);
    return Sig->JustifyMode;
}

void ScrivelControl::SetImageFileFormat(std::int32_t fileFormat) {
    SignatureLock lock(*Sig);
    // Values outside 0 to 10 are stored as 0. The choice is not checked further here;
    // WriteImageFile tests it against its own enumerators when a file is written.
    Sig->ImageFileFormat = fileFormat >= 0 && fileFormat <= HighestImageFileFormat ? fileFormat : 0;
}

std::int32_t ScrivelControl::GetImageFileFormat() {
    SignatureLock lock(*Sig);
    return Sig->ImageFileFormat;
}

// --- ISO/IEC 19794-7 records ---

namespace {

IsoOptions MakeIsoOptions(std::int32_t edition, bool perMetre, bool withS) {
    IsoOptions options;
    options.Edition = edition;
    options.PerMetre = perMetre;
    options.WithS = withS;
    return options;
}

} // namespace

bool ScrivelControl::ExportIsoSignature(const std::string& fileName, std::int32_t edition,
                                        bool perMetre, bool withS) {
    // The geometry comes from the pad parameters in force now, not from the moment of signing, so
    // the parameters must still describe the pad on which the signature was made.
    return ExportIsoSignatureFile(*Sig, IsoGeometryFromParameters(FreshParams()),
                                  MakeIsoOptions(edition, perMetre, withS), fileName);
}

bool ScrivelControl::ExportIsoSignature(std::vector<std::uint8_t>& record, std::int32_t edition,
                                        bool perMetre, bool withS) {
    return ExportIsoSignature(record, edition, perMetre, withS, nullptr);
}

bool ScrivelControl::ExportIsoSignature(std::vector<std::uint8_t>& record, std::int32_t edition,
                                        bool perMetre, bool withS, OutputFault* why) {
    // Kept in a local so that the export and the search for a reason below use the same values;
    // the scratch block could be refreshed in between.
    const IsoGeometry geometry = IsoGeometryFromParameters(FreshParams());
    const IsoOptions options = MakeIsoOptions(edition, perMetre, withS);
    const bool built = Orvane::ExportIsoSignature(*Sig, geometry, options, record);
    // The causes are tested in order and the first that fits wins. The trial record without points
    // is built only once the edition is known to be valid, and it goes into a vector of its own so
    // that the caller's record is left alone.
    if (why != nullptr) {
        // Without points only the edition or the pad's geometry can be at
        // fault; with them, a point outside the logical range.
        std::vector<std::uint8_t> empty;
        *why = built                                                    ? OutputFault::None
               : edition != IsoEdition2007 && edition != IsoEdition2014 ? OutputFault::BadRequest
               : !WriteIsoRecord({}, geometry, options, empty)          ? OutputFault::PadGeometry
                                                                        : OutputFault::OutsidePad;
    }
    return built;
}

bool ScrivelControl::ImportIsoSignature(const std::string& fileName) {
    const bool ok = ImportIsoSignatureFile(*Sig, fileName);
    RequestRepaint();
    return ok;
}

bool ScrivelControl::ImportIsoSignature(const std::vector<std::uint8_t>& record) {
    // For an empty vector data() may be null, but the size passed along is then 0.
    const bool ok = Orvane::ImportIsoSignature(*Sig, record.data(), record.size());
    RequestRepaint();
    return ok;
}

// --- end of ISO/IEC 19794-7 records ---

// --- Images ---

bool ScrivelControl::WriteImageFile(const std::string& fileName, double dpiX, double dpiY) {
    return WriteImageFile(fileName, dpiX, dpiY, ImageScale::Configured, nullptr);
}

bool ScrivelControl::WriteImageFile(const std::string& fileName, double dpiX, double dpiY,
                                    ImageScale scale, OutputFault* why) {
    if (why != nullptr)
        *why = OutputFault::None;
    // Records the reason if the caller asked for one and returns false, so each early exit is a
    // single return. The pointer is captured by value and may be null.
    const auto fail = [why](OutputFault fault) {
        if (why != nullptr)
            *why = fault;
        return false;
    };
    // The file system would stop reading the name at a zero byte and write a
    // file of another name than the one asked for.
    if (fileName.empty() || fileName.find('\0') != std::string::npos)
        return fail(OutputFault::BadRequest);
    RenderGeometry geometry;
    if (!TabletGeometry(*Sig, geometry))
        return fail(OutputFault::NothingToDraw);
    std::int32_t format = 0;
    // 64 bits wide so that the product taken further down cannot overflow: 70000 by 70000 is
    // 4,900,000,000, which is more than 32 bits can hold.
    std::int64_t width = 0, height = 0;
    {
        // Copies the three settings in one go, so they belong together, and lets go of the lock
        // before the drawing starts.
        SignatureLock lock(*Sig);
        format = Sig->ImageFileFormat;
        width = Sig->ImageXSize;
        height = Sig->ImageYSize;
    }
    // Relies on the enumerators between these two being consecutive. A format added after ImagePng
    // would be refused until this bound moves too.
    if (format < ImageBmpRunLength8 || format > ImagePng)
        return fail(OutputFault::BadRequest);
    // The size the drawing is made at.
    if (width == 0 || height == 0) {
        // One zero is enough to replace both sides: a setting of 0 by 200 on a logical area of
        // 1000 by 350 gives 1000 by 350, not 1000 by 200. These numbers serve only to explain a
        // failure; the writer is not given them.
        width = geometry.LogicalXSize;
        height = geometry.LogicalYSize;
    }
    // Two enums share a name: the unqualified one belongs to the control and has the extra value
    // Configured, the qualified one is what the renderer takes. Configured is resolved here, and
    // any value other than Configured or Pad ends up as Screen.
    const Orvane::ImageScale chosen = scale == ImageScale::Configured ? ConfiguredImageScale()
                                      : scale == ImageScale::Pad      ? Orvane::ImageScale::Pad
                                                                      : Orvane::ImageScale::Screen;
    // Reports just success or failure, so the reason is worked out afterwards, and the extra work
    // is spent only when writing failed.
    if (Orvane::WriteImageFile(*Sig, geometry, fileName, ImagePenWidth, chosen, dpiX, dpiY))
        return true;
    // Catches negative settings, which the zero test above lets through, and a logical area
    // without extent.
    if (width <= 0 || height <= 0)
        return fail(OutputFault::NothingToDraw);
    // A PNG drawing is made at its scale: drawn again to see whether it can be.
    const bool drawable = format == ImagePng ? [&] {
        // The raster is thrown away; only whether it could be made counts. If it could, the
        // drawing was not the obstacle and the failure is put down to the file.
        CoverageRaster probe;
        return DrawPngRaster(*Sig, geometry, ImagePenWidth, GetPngImageOptions(), probe);
    }()
                                             : width * height <= MaxImagePixels;
    return fail(drawable ? OutputFault::WriteFailed : OutputFault::TooLarge);
}

// --- LCD pads ---

std::int32_t ScrivelControl::GetLCDCaptureMode() {
    return LCD->GetLCDCaptureMode();
}

bool ScrivelControl::SetLCDCaptureMode(std::int32_t captureMode) {
    return LCD->SetLCDCaptureMode(captureMode);
}

bool ScrivelControl::LCDSetWindow(std::int32_t xPos, std::int32_t yPos, std::int32_t xSize,
                                  std::int32_t ySize) {
    // Positions and sizes wrap here instead of being refused, so a width of 65776 would be sent as
    // 240. LCDSendGraphicBits is stricter about its sizes.
    return LCD->LCDSetWindow(Low16(xPos), Low16(yPos), Low16(xSize), Low16(ySize));
}

bool ScrivelControl::LCDRefresh(std::int32_t mode, std::int32_t xPos, std::int32_t yPos,
                                std::int32_t xSize, std::int32_t ySize) {
    return LCD->LCDRefresh(Low16(mode), Low16(xPos), Low16(yPos), Low16(xSize), Low16(ySize));
}

bool ScrivelControl::LCDClear() {
    return LCD->LCDClear();
}

std::int32_t ScrivelControl::LCDSendCmdString(const std::string& cmdStr, std::int32_t returnCount,
                                              std::string& result, std::int32_t timeOut) {
    std::vector<std::uint8_t> response;
    const std::int16_t wanted = Low16(returnCount);
    const std::int32_t received = LCD->LCDSendCmdString(cmdStr, wanted, response, timeOut);
    std::string text(response.begin(), response.end());
    // Ends the text at the first zero byte: a reply of 'O', 'K', 0, '7' becomes "OK", and an empty
    // reply stays empty. If nothing was cut, the text is still as long as the reply, which the
    // next test uses as the sign that it runs up to the last byte read.
    text.resize(std::strlen(text.c_str()));
    // Replies past the 256-byte limit were not read; a character they would
    // have completed is not handed on in part.
    if (wanted > LCDInterface::MaxResponseBytes && text.size() == response.size())
        text.resize(Utf8Cut(text, text.size()));
    result = std::move(text);
    // The count is the LCD interface's own and is not adjusted to the trimming above, so the text
    // can be shorter than the number returned.
    return received;
}

// --- LCD graphics ---

bool ScrivelControl::LCDSendGraphicBits(std::int32_t dest, std::int32_t mode, std::int32_t xPos,
                                        std::int32_t yPos, const std::uint8_t* bgrx,
                                        std::int32_t width, std::int32_t height,
                                        std::int32_t bytesPerLine, LCDInk ink) {
    // Sizes are not narrowed: a picture 70000 pixels wide would otherwise go
    // out as a different, 4464-pixel picture.
    constexpr std::int32_t largest = 32767;
    // The tests run from left to right, so width is at most 32767 when it is multiplied by 4 and
    // the product cannot overflow. A row takes four bytes a pixel: 240 pixels need at least 960
    // bytes a line, and more is accepted as padding. A negative line length is refused as well.
    if (bgrx == nullptr || width <= 0 || height <= 0 || width > largest || height > largest ||
        bytesPerLine < 4 * width)
        return false;
    LCDGraphicBitmap bitmap(Low16(xPos), Low16(yPos), static_cast<std::int16_t>(width),
                            static_cast<std::int16_t>(height));
    // Asks first, so the text is not built while no log is open.
    if (TabletLogIsOpen())
        LogMessage(bitmap.NewLogLine().c_str());
    // Turns the four-byte pixels into the marks of the pad's bitmap. Any ink choice other than
    // NoBlue is treated as black.
    MarkInkPixels(bitmap, bgrx, width, height, bytesPerLine,
                  ink == LCDInk::NoBlue ? LCDInkNoBlue : LCDInkBlack);
    return LCD->LCDSendGraphic(Low16(dest), Low16(mode), bitmap);
}

// --- Vector and PNG output, undo and the bounding box ---

std::string ScrivelControl::GetSigSvg(const SvgOptions& options) {
    // Stays empty when there is no geometry to draw with, so callers can take an empty string as
    // nothing drawn.
    std::string svg;
    RenderGeometry geometry;
    if (TabletGeometry(*Sig, geometry))
        WriteSignatureSvg(*Sig, geometry, ImagePenWidth, options, svg);
    return svg;
}

bool ScrivelControl::WriteSigSvg(const std::string& fileName, const SvgOptions& options) {
    return WriteSigSvg(fileName, options, nullptr);
}

bool ScrivelControl::WriteSigSvg(const std::string& fileName, const SvgOptions& options,
                                 OutputFault* why) {
    if (why != nullptr)
        *why = OutputFault::None;
    const auto fail = [why](OutputFault fault) {
        if (why != nullptr)
            *why = fault;
        return false;
    };
    // A zero byte would end the name early and write another file.
    if (fileName.empty() || fileName.find('\0') != std::string::npos)
        return fail(OutputFault::BadRequest);
    RenderGeometry geometry;
    if (!TabletGeometry(*Sig, geometry))
        return fail(OutputFault::NothingToDraw);
    if (WriteSvgFile(*Sig, geometry, ImagePenWidth, options, fileName))
        return true;
    // Builds the same drawing again in memory to tell the causes apart: if that works, the options
    // and geometry were fine and the file was the problem.
    std::string document;
    if (WriteSignatureSvg(*Sig, geometry, ImagePenWidth, options, document))
        return fail(OutputFault::WriteFailed);
    // The drawing itself was refused. A logical area without extent explains that by itself; with
    // a usable area the fault is put down to the options.
    return fail(geometry.LogicalXSize <= 0 || geometry.LogicalYSize <= 0
                    ? OutputFault::NothingToDraw
                    : OutputFault::BadRequest);
}

bool ScrivelControl::SetPngImageOptions(const PngImageOptions& options) {
    // Checked before the lock is taken and before anything is stored, so refused options leave the
    // previous ones in force.
    if (!PngOptionsFit(options))
        return false;
    SignatureLock lock(*Sig);
    Sig->PngOptions = options;
    return true;
}

PngImageOptions ScrivelControl::GetPngImageOptions() {
    SignatureLock lock(*Sig);
    // Returned by value: the copy is made while the lock is still held, and later changes do not
    // reach it.
    return Sig->PngOptions;
}

bool ScrivelControl::UndoLastStroke() {
    const bool undone = Sig->UndoLastStroke();
    // Unlike the imports, this repaints only when a stroke was really removed, as otherwise the
    // display is already right.
    if (undone)
        RequestRepaint();
    return undone;
}

SigBounds ScrivelControl::GetSigBounds() {
    return Sig->GetSigBounds();
}

// --- end of vector and PNG output, undo and bounding box ---

// --- Capture counters ---

CaptureStats ScrivelControl::GetCaptureStats() {
    CaptureStats stats;
    // The pad and the signature each add their own counters to one structure. The two reads follow
    // each other and are not a joint snapshot, so during capture the two groups may differ by
    // points that arrived in between.
    Tablet->ReadCaptureStats(stats);
    Sig->ReadCaptureStats(stats);
    return stats;
}

// --- end of capture counters ---

bool ScrivelControl::PadLost() const {
    // This query and the three after it ask the pad interface directly. They do not run the
    // connection check that TabletPresenceQuery uses, which closes the pad.
    return Tablet->PadLost();
}

bool ScrivelControl::IsReconnecting() const {
    return Tablet->IsReconnecting();
}

std::uint64_t ScrivelControl::ReconnectionCount() const {
    return Tablet->Reconnections();
}

std::string ScrivelControl::PadLostReason() const {
    return Tablet->PadLostReason();
}

} // namespace Orvane
