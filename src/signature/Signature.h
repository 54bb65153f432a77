#pragma once

#include "scrivel/CaptureStats.h"
#include "scrivel/SignatureOutput.h"
#include "signature/CaptureThread.h"
#include "signature/SigWindowType.h"
#include "signature/Stroke.h"
#include "signature/TabletSample.h"
#include "storage/Md5State.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Orvane {

class SigFile;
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

    std::int32_t TotalPoints();
    std::int32_t StrokeCount();
    // 0 when the index is not a stroke's.
    std::int32_t StrokePointCount(std::int32_t stroke);
    // The coordinate as a 16-bit signed value; 0 when either index is out of range.
    std::int32_t PointX(std::int16_t stroke, std::int16_t point);
    std::int32_t PointY(std::int16_t stroke, std::int16_t point);

    void NewStroke();
    // Appends to the last stroke; dropped when there is no stroke yet.
    void AddPoint(std::int32_t x, std::int32_t y, std::uint32_t time, std::int32_t pressure);

    // False while an SK-64 (mode 3) signature holds points: such a signature is
    // frozen until it is cleared.
    bool ChangeDataAllowed();

    void Lock() { Worker->Lock(); }
    void Unlock() { Worker->Unlock(); }

    // --- Signature record ---------------------------------------------------
    //
    // The record is a body (the text form while SigCompressionMode is 0, the
    // compressed form otherwise), then the optional information, pressure and
    // time blocks, wrapped in the envelope that EncryptionMode selects. It has
    // no magic number: writer and reader must agree on SigCompressionMode
    // (zero or not) and EncryptionMode. Every operation here holds the
    // signature lock while it walks or rebuilds the strokes.

    // The failures of the two bodies, and the text every failed body read
    // leaves in SigReadErrorText (with the failure for %s).
    static constexpr const char* ErrorTotalStrokes = "Error reading TotalStrokes";
    static constexpr const char* ErrorPoints = "Error reading Points";
    static constexpr const char* ErrorStrokes = "Error reading Strokes";
    // The compressed body's own failure: a stroke count of 12288 or more.
    static constexpr const char* ErrorCompressed = "Error reading compressed signature";
    // Why an envelope gave no plain record. None of them says anything about
    // the key.
    static constexpr const char* ErrorUnsupportedMode = "Unsupported EncryptionMode";
    static constexpr const char* ErrorEncryptedRecord = "Encrypted record";
    static constexpr const char* ErrorPlainRecord = "Unencrypted record";
    static constexpr const char* ErrorEnvelope = "Damaged envelope";
    static constexpr const char* ErrorCheckValue = "Wrong key or damaged data";
    static constexpr const char* ErrorOversized = "Oversized record";
    static constexpr const char* SigReadErrorFormat =
        "%s reading sig file.  Check SigCompressionMode, and EncryptionMode properties";

    // Appends the whole record to `out`. False (nothing appended) when the
    // envelope or body of the current modes cannot be written; the signature is
    // never changed.
    bool WriteSigFile(SigFile& out);
    // Replaces the signature by the record in `in`, read from its start. On any
    // failure the strokes are cleared, SigReadErrorText says why, and the
    // result is false; texts and settings are then left as they were.
    bool ReadSigFile(SigFile& in);

    // The text body: counts, one "X Y" line per point, one first-point index
    // per stroke (CR LF line ends), then the three optional blocks. False only
    // when the buffer cannot hold the record.
    bool WriteSigText(SigFile& out);
    // Reads a text body at the read cursor, then the optional blocks. Indices
    // that ask for more points than the body holds are refused with
    // ErrorStrokes.
    bool ReadSigText(SigFile& in);

    // The compressed body (SigCompressionMode m, taken as |m|): per stroke its
    // first point as two int16 and every further kept point (each m-th, and
    // the last) as two int8 steps, then the optional blocks with one value per
    // kept point. Where a step would not fit in -128..127, the stroke also
    // keeps the points in between that make every step fit: its own, or
    // where two neighbouring points are too far apart, the fewest evenly
    // spaced points on the segment between them, rounded half away from zero,
    // with Time and Pressure interpolated linearly. Strokes without points are
    // left out. False, with nothing written, when the strokes do not fit the
    // form (12288 strokes or more, or more than 32767 kept points in a stroke,
    // those added included).
    bool WriteSigCompressed(SigFile& out);
    // Reads a compressed body at the read cursor (any non-zero mode reads any
    // decimation), then the optional blocks.
    bool ReadSigCompressed(SigFile& in);

    // The information block (both texts cut to 127 bytes at a character
    // boundary, and their sixteen settings); nothing unless SaveSigInfo.
    // False only when the buffer cannot take the block (also for the two below).
    bool WriteSigInfo(SigFile& out);
    // Empties both texts, then reads an information block when one starts at
    // the cursor. A section cut short by the end of the data is not applied.
    void ReadSigInfo(SigFile& in);
    // The pressure and time blocks for `count` values; nothing unless
    // SavePressureData or SaveTimeData.
    bool WritePressureData(SigFile& out, const std::int32_t* values, std::int32_t count);
    bool WriteTimeData(SigFile& out, const std::uint32_t* values, std::int32_t count);
    // Read their block when it starts at the cursor and leave the cursor where
    // it was otherwise. A block shorter than the points stops at the first
    // missing value: the remaining points keep what they hold (0 after a body
    // was read). They never fail.
    void ReadPressureData(SigFile& in);
    void ReadTimeData(SigFile& in);
    // One decimal number of the text form: skips to a digit or '-', takes the
    // token and the one byte that ends it. 0 at the end of the data (error flag
    // set) and for tokens of more than 16 characters; values beyond the 32-bit
    // range saturate.
    std::int32_t ReadSigNumber(SigFile& in);

    // --- Encryption, keys, receipts and signature files ----------------------
    //
    // Under EncryptionMode 1 (DES), 2 (SAFER K-64) and 3 (SAFER SK-64) the
    // plain record leaves inside an envelope: the int32 marker -1, the check
    // value (SigFileDigest of the plain record, little-endian), then the cipher
    // pass of BlockCryptSigFile (block count, pad count, the zero-padded plain
    // record enciphered block by block). The cipher key is the first 8 key
    // bytes ANDed with 0x1F, whatever KeyLength says. Under mode 0 the record
    // is the plain record. No other mode has an envelope.
    //
    // Under modes 2 and 3 the key, the auto key and the mode cannot change
    // while the signature holds points (KeyChangeAllowed); under mode 3 the
    // texts and the capture cannot either (ChangeDataAllowed). Clearing the
    // signature, or reading a record without points, lifts both. A setter
    // refused by its check changes nothing and reports nothing.
    //
    // Key bytes are secrets: nothing here logs them or puts them in an error
    // text. Every operation runs on the host's thread; those that check the
    // freeze hold the signature lock, so that the capture cannot add the first
    // point between the check and the change.

    // False while EncryptionMode is above 1 and the signature holds points.
    bool KeyChangeAllowed();
    void SetEncryptionMode(std::int32_t mode);
    std::int32_t GetEncryptionMode();

    // Sets the key from hexadecimal text (either case), one byte per pair of
    // characters, at most 64 bytes; text after a NUL is not looked at. Empty
    // text sets KeyLength 0 and leaves the bytes, which still give the cipher
    // key. Other characters convert as they always have (see KeyFromHexText).
    void SetKeyString(std::string_view text);
    // The KeyLength key bytes as upper-case hex digits, cut to size - 1
    // characters, then a NUL (nothing when size is 0).
    void GetKeyString(char* buffer, std::size_t size);
    // The same text as a string, for a buffer of `size` bytes; the control's
    // buffer of 128 bytes holds 127 digits.
    std::string GetKeyString(std::size_t size = KeyTextBuffer);
    static constexpr std::size_t KeyTextBuffer = 128;

    // The auto key: the MD5 of every text passed to SetAutoKeyData between
    // AutoKeyStart and AutoKeyFinish becomes the 16-byte key. SetAutoKeyData
    // outside such a hash takes its text as the path of a key file instead.
    // AutoKeyStart discards an unfinished hash; AutoKeyFinish without an open
    // hash finishes whatever AutoKeyHash holds.
    void AutoKeyStart();
    void SetAutoKeyData(std::string_view text);
    void AutoKeyFinish();
    // The MD5 of the whole file becomes the 16-byte key. False, with the key
    // as it was, when refused by the freeze or when the path is not a regular
    // file that can be read to its end. Uses AutoKeyHash as its scratch state.
    bool HashKeyFile(const std::string& path);

    // Appends the record of EncryptionMode around `plain` (read from its
    // start) to `out`. False, with `out` as it was, for a mode outside 0..3
    // (there is no envelope to write) or when `out` cannot take the record.
    bool EncryptSigFile(SigFile& plain, SigFile& out);
    // Takes the record of EncryptionMode from the start of `in` and appends
    // its plain record to `plain`. False, with `plain` as it was, when the
    // record's form does not match the mode (the marker under mode 0, none
    // under 1..3), for a mode outside 0..3, for an envelope no writer makes
    // (shorter than its two headers, a pad count outside 0..7, a block count
    // that disagrees with the data), and when the check value does not match
    // (a wrong key, a wrong cipher mode, damaged data). Only the bytes of `in`
    // are read.
    bool DecryptSigFile(SigFile& in, SigFile& plain);

    // Receipts: 32-bit values to keep beside a signature. The key receipt
    // folds the first min(KeyLength, 16) key bytes, zero-padded, without
    // hashing; the signature receipt is the check value of the plain record
    // as WriteSigFile writes it under mode 0 (0 for a signature without
    // points, or one the current form cannot write). Neither changes
    // anything. The text forms are "%08lx" of the 32-bit value, written into
    // a buffer of `size` bytes (the control passes 128).
    std::int32_t GetKeyReceipt();
    void GetKeyReceiptAscii(char* buffer, std::size_t size);
    std::string GetKeyReceiptAscii();
    std::int32_t GetSigReceipt();
    void GetSigReceiptAscii(char* buffer, std::size_t size);
    std::string GetSigReceiptAscii();

    // Signature files hold one record and nothing else. ExportSigFile logs
    // "In ExportSigFile, status = %d" with whether the record could be built,
    // then replaces the file whole or not at all (a file that was there stays
    // as it was when the new one cannot be written); false when either step
    // fails.
    // ImportSigFile replaces the signature by the record in the file and logs
    // "In ImportSigFile, status = %d" with the result; a path that is not a
    // readable regular file reads as an empty record, so the signature is
    // then empty and the result false.
    bool ExportSigFile(const std::string& path);
    bool ImportSigFile(const std::string& path);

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
    // The capture thread's body: reads points with a 10 ms time-out until
    // StopRequest is set, skips words that are not pen positions, unpacks the
    // 12-bit position and processes it; clears Capturing when it ends.
    void CaptureLoop();
    // Runs one sample through the pen state machine under the signature lock
    // (taken here; the lock is re-entrant, so callers may hold it already).
    void ProcessSample(std::int32_t x, std::int32_t y, std::int32_t flags, std::uint32_t time,
                       std::int32_t pressure);

private:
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

    // Key state.
    std::array<std::uint8_t, 64> Key{};
    std::int16_t KeyLength = 0;
    std::array<std::uint8_t, 16> AutoKeyDigest{};
    Md5State AutoKeyHash;
    std::uint8_t AutoKeyActive = 0;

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
    // The envelope step of the record: EncryptSigFile and DecryptSigFile, the
    // reader composing SigReadErrorText for the reason a record was refused.
    bool WriteEnvelope(SigFile& plain, SigFile& out);
    bool ReadEnvelope(SigFile& in, SigFile& plain);
    // The reason the record in `in` gives no plain record under
    // EncryptionMode, or nullptr when it gave one (appended to `plain`).
    const char* UnwrapEnvelope(SigFile& in, SigFile& plain);
    // The body of the current form and the optional blocks.
    bool WritePlainRecord(SigFile& out);
    // Composes SigReadErrorText, clears the signature and returns false.
    bool FailSigRead(const char* error);
    // The most bytes the optional blocks take for `values` points, so that a
    // body writer can make room for the whole record at once.
    std::size_t TrailingBlocksSize(std::size_t values) const;
};

// Holds the signature lock for a scope.
class SignatureLock {
public:
    explicit SignatureLock(Signature& sig) : Sig(sig) { Sig.Lock(); }
    ~SignatureLock() { Sig.Unlock(); }
    SignatureLock(const SignatureLock&) = delete;
    SignatureLock& operator=(const SignatureLock&) = delete;

private:
    Signature& Sig;
};

} // namespace Orvane
