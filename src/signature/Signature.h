#pragma once

#include "scrivel/CaptureEvents.h"
#include "scrivel/CaptureStats.h"
#include "scrivel/SignatureOutput.h"
#include "signature/CaptureThread.h"
#include "signature/SigWindowType.h"
#include "signature/Stroke.h"
#include "signature/TabletSample.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Orvane {

class TabletInterface;

enum EncryptionModes : std::int32_t {
    EncryptionNone = 0,
    EncryptionDes = 1,
    EncryptionSaferK64 = 2,
    EncryptionSaferSK64 = 3,
};

enum JustifyModes : std::int32_t {
    JustifyNormal = 0,
};

// One signature: its strokes, the points captured outside its window, the
// window and hot spots, every per-signature option the storage and drawing
// code reads, and the signature lock that every thread touching the strokes
// takes. Strokes and points are held by value.
class Signature {
public:
    Signature();
    ~Signature();
    Signature(const Signature&) = delete;
    Signature& operator=(const Signature&) = delete;

    // Removes all strokes and outside points; the window, hot spots and all
    // options keep their values.
    void ClearSignature();

    // A signature holds at most MaxPoints points in its strokes, at most as
    // many strokes, and at most as many points outside its window: a pad
    // that never stops sending (a hostile device, a stuck pen) cannot fill
    // memory. At a pad's 200 points a second that is well over an hour of
    // writing. The capture drops the points beyond it and counts them
    // (CaptureStats::PointsDroppedFull); AddPoint and NewStroke do nothing
    // there; the record readers refuse a record that holds more
    // (SigRecordError::TooManyPoints), before they allocate for it.
    static constexpr std::int32_t MaxPoints = 1 << 20;

    std::int32_t TotalPoints() const;
    std::int32_t StrokeCount() const;
    // 0 when the index is not a stroke's.
    std::int32_t StrokePointCount(std::int32_t stroke) const;
    // The coordinate as a 16-bit signed value; 0 when either index is out of range.
    std::int32_t PointX(std::int16_t stroke, std::int16_t point) const;
    std::int32_t PointY(std::int16_t stroke, std::int16_t point) const;

    // Does nothing once the signature holds MaxPoints strokes.
    void NewStroke();
    // Appends to the last stroke; dropped when there is no stroke yet and
    // once the signature holds MaxPoints points.
    void AddPoint(std::int32_t x, std::int32_t y, std::uint32_t time, std::int32_t pressure);

    // False while an SK-64 (mode 3) signature holds points: such a signature is
    // frozen until it is cleared.
    bool ChangeDataAllowed() const;

    // The signature lock (re-entrant). Taking it changes nothing that a
    // reader of the signature sees, so a const signature can be locked too.
    void Lock() const { Worker->Lock(); }
    void Unlock() const { Worker->Unlock(); }

    // --- The record's modes and the freeze ---------------------------------
    //
    // The record itself (bodies, blocks, envelope, receipts and signature
    // files) is storage's: storage/SigRecord.h works on a signature through
    // the fields below, and the key it enciphers with is kept beside the
    // signature (storage/SigKeys.h), never in it.
    //
    // Under EncryptionMode 2 and 3 the key, the auto key and the mode cannot
    // change while the signature holds points (KeyChangeAllowed); under mode
    // 3 the texts and the capture cannot either (ChangeDataAllowed).
    // Clearing the signature, or reading a record without points, lifts
    // both. A setter refused by its check changes nothing and reports
    // nothing. Those that check the freeze hold the signature lock, so that
    // the capture cannot add the first point between the check and the
    // change.

    // False while EncryptionMode is above 1 and the signature holds points.
    bool KeyChangeAllowed() const;
    void SetEncryptionMode(std::int32_t mode);
    std::int32_t GetEncryptionMode() const;

    // --- capture: the capture thread and the pen state machine. ---
    //
    // While the pad is open one capture thread per signature takes pen points
    // out of the tablet's point queue and runs them through ProcessSample:
    // hover samples wait in the lead-in queue, pen-down starts a stroke with
    // the last TabletTimingAdvance of them, later samples pass the
    // moving-average filter of TabletFilterPoints samples, pen-up trails the
    // stroke off through the filter, and positions outside a set SigWindow go
    // to OutsidePoints. TabletFilterPoints is used clamped to 1..16 and
    // TabletTimingAdvance to 0..14, so any value stored in them is harmless.

    enum PenStates : std::int32_t {
        PenAway = 0,
        PenNear = 1,
        PenDown = 2,
        PenLifted = 3,
    };

    // Starts the capture thread on the tablet's point queue and returns true.
    // False with nothing changed while ChangeDataAllowed refuses or for a null
    // tablet; false with Tablet forgotten and Capturing 0 when the thread could
    // not be created. A capture that already runs is stopped first, so at most
    // one thread empties the queue. Never call it holding the signature lock.
    bool StartCapture(TabletInterface* tablet);
    // Makes `tablet` the pad this signature takes its points from (null
    // forgets it) without starting the capture, so that options in LCD
    // pixels can read its geometry before the pad opens. The tablet learns
    // whether the signature is enciphered: while it is (EncryptionMode 1 to
    // 3, also when the mode is set later), the pad's decoder leaves its
    // point and pressure lines out of the diagnostic log. StartCapture does
    // the same.
    void UseTablet(TabletInterface* tablet);
    // Returns once the capture thread has ended (Capturing is then 0); does
    // nothing when capture is idle. Never call it holding the signature lock:
    // the capture thread may be waiting for that lock before it can see the
    // stop request.
    void StopCapture();
    // The capture thread's body: takes points as the tablet's point queue
    // wakes it until StopRequest is set (StopCapture wakes it too, so it
    // sleeps without a timer while the pen is away), skips words that are
    // not pen positions, unpacks the 12-bit position and processes it;
    // clears Capturing when it ends.
    void CaptureLoop();
    // Releases the capture thread's wait for a point; StopRequest is set
    // first.
    void WakeCaptureLoop();
    // Runs one sample through the pen state machine under the signature lock
    // (taken here; the lock is re-entrant, so callers may hold it already).
    void ProcessSample(std::int32_t x, std::int32_t y, std::int32_t flags, std::uint32_t time,
                       std::int32_t pressure);

    // Where the pen state machine posts its capture events (see
    // ScrivelControl::SetEventCallback): PenDown and PenUp as the samples'
    // contact changes, Points for the points appended to strokes, and
    // StrokeEnded when a stroke is complete. Points are gathered and posted
    // as one event before any other event, at the end of ProcessSample, and
    // by the capture thread whenever it has emptied the point queue. The
    // sink is called under the signature lock and must not block. Takes the
    // lock; an empty sink posts nothing.
    void SetEventSink(std::function<void(CaptureEvent&&)> sink);
    // Posts the points gathered since the last event, if any. Lock held.
    void FlushEventPoints();

private:
    void PostEvent(CaptureEvent&& event);
    // Posts StrokeEnded for the stroke the capture is drawing, if any.
    void EndOpenStroke();
    std::function<void(CaptureEvent&&)> EventSink;
    std::vector<CaptureEventPoint> PendingPoints;
    bool PenTouching = false;
    // The stroke the capture draws now; -1 between strokes.
    std::int32_t OpenStroke = -1;
    // EndStroke ran for it: it is told once the sample is through.
    bool OpenStrokeEnds = false;

    // ProcessSample with the lock already held (the capture loop holds it
    // across the sample and its latency note).
    void ProcessSampleLocked(std::int32_t x, std::int32_t y, std::int32_t flags, std::uint32_t time,
                             std::int32_t pressure);
    bool StartStroke(const TabletSample& s);
    void AddSample(TabletSample& s);
    void EndStroke(TabletSample& s);
    void Smooth(TabletSample& s);
    bool Moved(const TabletSample& s);
    void AppendPoint(const TabletSample& s);
    void AppendOutside(const TabletSample& s);
    void DropFull();
    bool OutsideWindow(const TabletSample& s) const;
    std::int32_t FilterPointsInUse() const;
    std::int32_t TimingAdvanceInUse() const;
    void LeadInPush(const TabletSample& s);
    bool LeadInTake(TabletSample& s);
    std::int32_t LeadInCount() const;
    void DrainLeadIn();
    // Tells Tablet, if any, whether EncryptionMode enciphers. Lock held.
    void ShowEnvelopeToTablet();

public:
    // --- end of capture ---

    // --- Capture counters and latency (added beside the capture state; none
    // of them enters the signature record) ---
    //
    // The capture loop counts the samples it processes and the words it
    // skips, and notes for every sample with a time how long it took from
    // being queued to being processed, in a fixed ring of the latest
    // CaptureStats::LatencyWindow; nothing allocates.

    // Fills the capture counts and the latency of `stats` (the queue's counts
    // come from the pad interface). Takes the signature lock.
    void ReadCaptureStats(CaptureStats& stats);

    std::atomic<std::uint64_t> SamplesProcessed{0};
    std::atomic<std::uint64_t> NonPointWords{0};
    // How often the pen state machine saw the pen leave range (the state
    // going to away), since construction, whoever fed the sample. When a
    // pad's sample does it, the capture thread signals the tablet's HostWake
    // once the sample is processed and counted, so a host can wait for the
    // end of a signature instead of watching the pen state.
    std::atomic<std::uint64_t> PenLeftRange{0};
    // Points the capture made but could not keep: the signature held
    // MaxPoints already (in its strokes, or outside its window).
    std::atomic<std::uint64_t> PointsDroppedFull{0};

private:
    // Called by the capture loop under the lock, right after the sample
    // with this queue time was processed.
    void NoteLatency(std::uint32_t queuedAt);

    struct LatencyRing {
        std::array<std::uint32_t, CaptureStats::LatencyWindow> At{}; // clock when processed
        std::array<std::uint32_t, CaptureStats::LatencyWindow> Ms{};
        std::uint32_t Next = 0;
        std::uint32_t Held = 0;
        std::uint32_t Last = 0;
    } Latencies;

public:
    // --- end of capture counters ---

    // --- Key-pad hot spots and the signature window ---
    //
    // Both take rectangles in pad coordinates (the logical coordinates of
    // decoded points) or, with a non-zero coordinate argument, in LCD pixels.
    // An LCD rectangle (x, y, w, h) is mapped per axis through the LCD
    // geometry of the tablet's parameters (LCDXSize, LCDXStart, LCDXStop and
    // the Y fields) as
    //     map(v) = Start + (Stop - Start) * v / Size
    // with v taken as a 16-bit value (so x + w wraps at 16 bits), the
    // division truncating toward zero and the result taken as a 16-bit value;
    // the rectangle becomes (map(x), map(y), map(x + w) - map(x),
    // map(y + h) - map(y)). On an axis whose mapping runs backwards (Stop
    // below Start: an LCD mounted mirrored to the pad's axis) the rectangle is
    // anchored at map(x + w) instead, so that a positive LCD size still gives
    // a positive pad size and the rectangle contains the points over it.
    //
    // Without a Tablet, and for LCD coordinates while either LCD size is 0,
    // KeyPadAddHotSpot and SetSigWindow do nothing. Every operation here
    // holds the signature lock throughout, so it may run on the host's thread
    // while the capture thread adds points.

    // Appends a hot spot with keyCode and the given rectangle (pad
    // coordinates when coordToUse is 0, LCD pixels otherwise), its four
    // values kept as 16-bit values. Several hot spots may share a key code.
    void KeyPadAddHotSpot(std::int16_t keyCode, std::int16_t coordToUse, std::int16_t xPos,
                          std::int16_t yPos, std::int16_t xSize, std::int16_t ySize);
    // The number of points of every stroke and of OutsidePoints inside the
    // first hot spot added with keyCode; 0 when no hot spot has it. Nothing
    // is reset: the count grows with every further point inside the area
    // until the points are removed. A count beyond 32767 gives 32767.
    std::int16_t KeyPadQueryHotSpot(std::int16_t keyCode);
    // Removes every hot spot.
    void KeyPadClearHotSpotList();
    // Sets SigWindow (pad coordinates when coords is 0, LCD pixels
    // otherwise); a width of 0 removes the window. Capture routes samples by
    // it from the next sample on; points already captured stay where they are.
    void SetSigWindow(std::int16_t coords, std::int16_t newXPos, std::int16_t newYPos,
                      std::int16_t newXSize, std::int16_t newYSize);
    // inside non-zero: discards OutsidePoints. inside 0: discards every
    // stroke and returns PenState to away. The window and hot spots stay.
    void ClearSigWindow(std::int16_t inside);

    // --- end of hot spots and window ---

    // --- Undo, bounds and the PNG image options (added beside the record's
    // fields; none of them enters the signature record) ---

    // Removes the last stroke that holds points, with any empty strokes after
    // it. A stroke the pen is still drawing goes too, and the pen starts over
    // from away, so its further samples begin a new stroke instead of running
    // on in the stroke before. False, changing nothing, when no stroke holds a
    // point or while ChangeDataAllowed refuses (a frozen mode-3 signature).
    bool UndoLastStroke();
    // The box around every point of every stroke (points outside the window
    // are not in it); the empty box for a signature without points.
    SigBounds GetSigBounds();
    // How an image file of ImageFileFormat 3 (PNG) is made.
    PngImageOptions PngOptions;

    // --- end of undo, bounds and PNG options ---

    // --- Fields, in the order of the signature record's documentation. ---

    std::unique_ptr<CaptureThread> Worker;
    std::vector<Stroke> Strokes;
    std::atomic<std::uint8_t> StopRequest{0};
    std::atomic<std::uint8_t> Capturing{0};
    TabletInterface* Tablet = nullptr;

    // Capture state: pen state machine, lead-in queue and filter.
    std::int32_t PenState = 0;
    struct LeadInRing {
        std::array<TabletSample, 16> Slots{};
        std::int32_t Read = 0;
        std::int32_t Write = 0;
    } LeadInQueue;
    std::int16_t TabletTimingAdvance = 4;
    TabletSample LastSample;
    SigWindowType SigWindow;
    std::int32_t JumpLimit = 32767;
    std::int32_t JumpCount = 0;
    std::array<TabletSample, 16> FilterRing{};
    std::int32_t TabletFilterPoints = 4;
    std::int32_t FilterIndex = 0;

    // Texts and their stored display and image settings (at most 511 bytes each).
    std::string TimeStamp;
    StrokePoint DisplayTimeStampPos;
    std::int16_t DisplayTimeStampSize = 0;
    std::uint8_t DisplayTimeStamp = 0;
    StrokePoint ImageTimeStampPos;
    std::int16_t ImageTimeStampSize = 0;
    std::uint8_t ImageTimeStamp = 0;
    std::int32_t SigCompressionMode = 0;
    std::int32_t EncryptionMode = EncryptionNone;
    std::string Annotate;
    StrokePoint DisplayAnnotatePos;
    std::int16_t DisplayAnnotateSize = 0;
    std::uint8_t DisplayAnnotate = 0;
    StrokePoint ImageAnnotatePos;
    std::int16_t ImageAnnotateSize = 0;
    std::uint8_t ImageAnnotate = 0;
    std::uint8_t SaveSigInfo = 0;
    std::uint8_t SavePressureData = 0;
    std::uint8_t SaveTimeData = 0;

    std::vector<HotSpot> HotSpots;
    Stroke OutsidePoints;

    // Drawing state.
    std::int16_t JustifyX = 0;
    std::int16_t JustifyY = 0;
    std::int32_t JustifyMode = JustifyNormal;
    std::int32_t DrawScale = 0;
    std::int32_t DrawOriginX = 0;
    std::int32_t DrawOriginY = 0;
    std::int32_t DrawOffsetX = 0;
    std::int32_t DrawOffsetY = 0;
    std::vector<std::uint8_t> Raster;
    std::int32_t ImageXSize = 0;
    std::int32_t ImageYSize = 0;
    std::int32_t ImageFileFormat = 0;
    std::int32_t ImageXResolution = 0;
    std::int32_t ImageYResolution = 0;
    float AntiAliasLineScale = 0.7f;
    float AntiAliasSpotSize = 1.0f;

    // The text of the last failed record read, for callers that report it.
    std::string SigReadErrorText;

private:
    // Whether the last stroke may take another point under MaxPoints (false
    // without a stroke), or with `newStroke` whether a new stroke with its
    // first point fits; the lock is held. Counting the points of every
    // stroke for each sample would make a long capture quadratic, so the
    // count is kept in PointTally with the stroke count and the last
    // stroke's size it was made at; whatever else changes the strokes
    // changes one of those (or clears the signature, which forgets the
    // tally), and the points are counted again.
    bool RoomForPoint(bool newStroke = false);
    // Whether PointTally still describes the strokes.
    bool TallyCurrent() const;
    // After a point was appended to the last stroke / a stroke was started,
    // with RoomForPoint just asked.
    void TallyPoint();
    void TallyStroke();
    struct PointTally {
        std::size_t Points = 0;
        std::size_t Strokes = static_cast<std::size_t>(-1); // nothing counted yet
        std::size_t LastSize = 0;
    } Tally;
};

// Holds the signature lock for a scope.
class SignatureLock {
public:
    explicit SignatureLock(const Signature& sig) : Sig(sig) { Sig.Lock(); }
    ~SignatureLock() { Sig.Unlock(); }
    SignatureLock(const SignatureLock&) = delete;
    SignatureLock& operator=(const SignatureLock&) = delete;

private:
    const Signature& Sig;
};

} // namespace Orvane
