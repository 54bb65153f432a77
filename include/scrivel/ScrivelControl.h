#pragma once

#include "scrivel/Export.h"

#include "scrivel/CaptureEvents.h"
#include "scrivel/CaptureStats.h"
#include "scrivel/Files.h"
#include "scrivel/PadSettings.h"
#include "scrivel/Seal.h"
#include "scrivel/SignatureOutput.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Orvane {

class EventQueue;
class LCDInterface;
class SigKeys;
class Signature;
class TabletInterface;
struct TabletParameters;

// The signature control without a window toolkit: its lifetime, the tablet
// state that opens and closes the pad, the property surface and the LCD
// commands. The Qt widget Orvane::Scrivel builds on it; the command-line tool
// and hosts without Qt use it as it stands.
//
// Threads: every operation is meant for the host's thread. While the tablet
// state is 1 the signature's capture thread and the pad's reader and decoder
// threads run behind it; SetTabletState(0) and the destructor end them all.
//
// Text crosses this interface as UTF-8.
//
// Two hooks connect the control to a toolkit. RequestRepaint is called
// whenever the on-screen signature should be drawn again; the display timer
// is asked to run (every GetDisplayInterval() ms) exactly while the tablet
// state is 1, and each tick is to call OnTimedEvent. A headless control has
// nothing to draw: by default the timer request is only recorded
// (IsDisplayTimerEnabled) and a repaint request does nothing.
class SCRIVEL_EXPORT ScrivelControl {
public:
    // Creates the signature, the pad interface (which reads the configuration
    // file), the LCD interface and the scratch parameter block, in that
    // order; reads "EnableColor". Nothing talks to a pad yet.
    ScrivelControl();
    // Turns the display timer off, stops capture, closes the pad and then
    // releases parameters, LCD interface, pad interface and signature, in that
    // order. No thread of the control is left running.
    virtual ~ScrivelControl();
    ScrivelControl(const ScrivelControl&) = delete;
    ScrivelControl& operator=(const ScrivelControl&) = delete;

    // --- Tablet state ---

    // From state 0, State 1 starts capture, opens the pad and starts the
    // display timer; when the pad's TabletComTest is 1 a pad must answer the
    // presence check first, else nothing happens. From state 1, State 0 stops
    // capture, closes the pad and stops the timer. Every other combination
    // does nothing. A pad that fails to open still gives state 1:
    // LastOpenError says why (and IsPadOpen is false). With
    // "TabletWaitForPad" 1 a pad that is not there is then awaited (see
    // IsWaitingForPad).
    void SetTabletState(std::int32_t state);
    std::int32_t GetTabletState() const { return TabletState; }
    // Whether a pad answers (on a serial pad: the DSR line). The check opens
    // and closes the connection; while the tablet state is 1 the pad is
    // opened again afterwards, so capture goes on. A connection that opens
    // but cannot ask the pad (a serial line without modem lines, such as a
    // pseudo-terminal; a USB pipe) answers true: TabletPresenceQuery tells
    // that case apart. A connection that does not open answers false, and
    // LastOpenError says why.
    bool TabletConnectQuery();
    // TabletConnectQuery with its three answers.
    enum class PadPresence : std::int32_t {
        Absent = 0,     // the pad did not open, or it does not answer
        Present = 1,    // the pad answered
        CannotTell = 2, // the connection opened, but it has no way to ask the pad
    };
    PadPresence TabletPresenceQuery();

    // --- Why the pad did not open, and what the configuration got wrong
    // (added beside the operations above, none of which they change). ---

    // Why the last open of the pad failed (SetTabletState(1),
    // TabletConnectQuery, an LCD command that opens a closed pad): a kind a
    // program can act on and a text a person can act on, naming what was
    // tried and the fix. Empty (PadErrorKind::None) after an open that
    // succeeded, and before any. Host thread.
    PadError LastOpenError() const;
    // What the configuration file had that is not used as written, one
    // text each, found when the control was made: SCRIVEL_INI naming a file
    // that cannot be read, an unknown key (with the nearest known one), a
    // value out of its range. The defaults apply in its place; each is also
    // a line of the diagnostic log when a pad opens. Any thread.
    std::vector<std::string> ConfigurationWarnings() const;
    // Removes every stroke and outside point, then requests a repaint.
    void ClearTablet();
    // Points in strokes; points captured outside a signature window do not count.
    std::int32_t NumberOfTabletPoints();
    // Suspends the calling thread; capture and the pad's threads go on.
    void Sleep(std::uint32_t timeInMs);

    // The display timer's tick: requests a repaint and nothing else.
    void OnTimedEvent() { RequestRepaint(); }
    bool IsDisplayTimerEnabled() const { return DisplayTimerOn.load(); }
    std::int32_t GetDisplayInterval() const { return DisplayInterval; }
    // The colour switch of the on-screen display, read once at construction.
    std::int32_t GetEnableColor() const { return EnableColor; }

    // --- Pad parameters. Each call reads the pad interface's current block
    // first, so getters report what it holds now (configuration file values
    // included). 16-bit fields keep the low 16 bits and read back
    // sign-extended. ---

    void SetTabletLogicalXSize(std::int32_t xSize);
    std::int32_t GetTabletLogicalXSize();
    void SetTabletLogicalYSize(std::int32_t ySize);
    std::int32_t GetTabletLogicalYSize();
    void SetTabletXStart(std::int32_t xStart);
    std::int32_t GetTabletXStart();
    void SetTabletYStart(std::int32_t yStart);
    std::int32_t GetTabletYStart();
    void SetTabletXStop(std::int32_t xStop);
    std::int32_t GetTabletXStop();
    void SetTabletYStop(std::int32_t yStop);
    std::int32_t GetTabletYStop();
    void SetTabletComPort(std::int32_t port);
    std::int32_t GetTabletComPort();
    void SetTabletBaudRate(std::int32_t baudRate);
    std::int32_t GetTabletBaudRate();
    void SetTabletRotation(std::int32_t rotation);
    std::int32_t GetTabletRotation();
    void SetTabletResolution(std::int32_t resolution);
    std::int32_t GetTabletResolution();
    // The transport kind is the low 4 bits of a 16-bit type word. The setter
    // keeps the word's upper bits and ORs in the whole argument (truncated to
    // 16 bits, not masked); the getter returns the low 4 bits only.
    void SetTabletType(std::int32_t tabletType);
    std::int32_t GetTabletType();
    // 1 for any non-zero argument.
    void SetTabletComTest(std::int32_t comTest);
    std::int32_t GetTabletComTest();

    // --- Signature settings ---

    // Used clamped to 1..16 by the capture; stored as given.
    void SetTabletFilterPoints(std::int32_t points);
    std::int32_t GetTabletFilterPoints();
    // 16 bits; used clamped to 0..14 by the capture.
    void SetTabletTimingAdvance(std::int32_t advance);
    std::int32_t GetTabletTimingAdvance();
    void SetSigCompressionMode(std::int32_t compressionMode);
    std::int32_t GetSigCompressionMode();
    // Ignored under modes 2 and 3 while the signature holds points.
    void SetEncryptionMode(std::int32_t encryptionMode);
    std::int32_t GetEncryptionMode();
    void SetSaveSigInfo(bool save);
    bool GetSaveSigInfo();
    void SetSavePressureData(bool savePressure);
    bool GetSavePressureData();
    void SetSaveTimeData(bool saveTime);
    bool GetSaveTimeData();
    void SetAntiAliasSpotSize(float spotSize);
    float GetAntiAliasSpotSize();
    void SetAntiAliasLineScale(float lineScale);
    float GetAntiAliasLineScale();
    // Every drawing sets these to the size it drew at.
    void SetImageXSize(std::int32_t xSize);
    std::int32_t GetImageXSize();
    void SetImageYSize(std::int32_t ySize);
    std::int32_t GetImageYSize();

    // Time-stamp and annotation settings of images and of the display are
    // stored values that travel in the signature record; no drawing reads
    // them. Sizes are 16-bit.
    void SetImageTimeStamp(bool on);
    bool GetImageTimeStamp();
    void SetImageTimeStampPosX(std::int32_t x);
    std::int32_t GetImageTimeStampPosX();
    void SetImageTimeStampPosY(std::int32_t y);
    std::int32_t GetImageTimeStampPosY();
    void SetImageTimeStampSize(std::int32_t size);
    std::int32_t GetImageTimeStampSize();
    void SetImageTimeStampData(std::int32_t x, std::int32_t y, std::int32_t size);
    void SetImageAnnotate(bool on);
    bool GetImageAnnotate();
    void SetImageAnnotatePosX(std::int32_t x);
    std::int32_t GetImageAnnotatePosX();
    void SetImageAnnotatePosY(std::int32_t y);
    std::int32_t GetImageAnnotatePosY();
    void SetImageAnnotateSize(std::int32_t size);
    std::int32_t GetImageAnnotateSize();
    void SetImageAnnotateData(std::int32_t x, std::int32_t y, std::int32_t size);
    void SetDisplayTimeStamp(bool on);
    bool GetDisplayTimeStamp();
    void SetDisplayTimeStampPosX(std::int32_t xPos);
    std::int32_t GetDisplayTimeStampPosX();
    void SetDisplayTimeStampPosY(std::int32_t yPos);
    std::int32_t GetDisplayTimeStampPosY();
    void SetDisplayTimeStampSize(std::int32_t size);
    std::int32_t GetDisplayTimeStampSize();
    void SetDisplayTimeStampData(std::int32_t xPos, std::int32_t yPos, std::int32_t size);
    void SetDisplayAnnotate(bool on);
    bool GetDisplayAnnotate();
    void SetDisplayAnnotatePosX(std::int32_t xPos);
    std::int32_t GetDisplayAnnotatePosX();
    void SetDisplayAnnotatePosY(std::int32_t yPos);
    std::int32_t GetDisplayAnnotatePosY();
    void SetDisplayAnnotateSize(std::int32_t size);
    std::int32_t GetDisplayAnnotateSize();
    void SetDisplayAnnotateData(std::int32_t xPos, std::int32_t yPos, std::int32_t size);

    // Justification of the drawing. These three are the only settings that
    // request a repaint. Modes outside 0..10 store 0.
    void SetJustifyX(std::int32_t x);
    std::int32_t GetJustifyX();
    void SetJustifyY(std::int32_t y);
    std::int32_t GetJustifyY();
    void SetJustifyMode(std::int32_t justifyMode);
    std::int32_t GetJustifyMode();
    // Formats outside 0..10 store 0.
    void SetImageFileFormat(std::int32_t fileFormat);
    std::int32_t GetImageFileFormat();

    // --- Images ---

    // Writes the signature as a BMP file in ImageFileFormat: draws it at
    // ImageXSize x ImageYSize (the logical size when either is 0) with the
    // stored justification and ImagePenWidth, with the resolution that
    // "ImageScreenResolution" (section "Tablet", read at every call) chooses:
    // the pad's (0), or the drawing surface's dpiX x dpiY dots per inch
    // (anything else, and the default). The name is a UTF-8 path; the file is
    // replaced whole or not at all. False, with no file touched, for a format other than
    // 0..2, a size below 0, a drawing too large to make, or a name that is
    // empty or holds a zero byte; false when the file cannot be written.
    bool WriteImageFile(const std::string& fileName, double dpiX, double dpiY);

    // --- Control settings ---

    void SetImagePenWidth(std::int32_t penWidth) { ImagePenWidth = penWidth; }
    std::int32_t GetImagePenWidth() const { return ImagePenWidth; }
    void SetDisplayPenWidth(std::int32_t penWidth) { DisplayPenWidth = penWidth; }
    std::int32_t GetDisplayPenWidth() const { return DisplayPenWidth; }

    // Accepted and ignored: the getters always give 0 or false.
    void SetDisplayMode(std::int32_t) {}
    std::int32_t GetDisplayMode() const { return 0; }
    void SetDisplayWindowRes(bool) {}
    bool GetDisplayWindowRes() const { return false; }
    void SetDisplayRotate(bool) {}
    bool GetDisplayRotate() const { return false; }
    void SetDisplayRotateSave(bool) {}
    bool GetDisplayRotateSave() const { return false; }

    // --- LCD pads. Coordinates and sizes are narrowed to 16 bits. ---

    std::int32_t GetLCDCaptureMode();
    // Stored always; sent at once only while the pad is open. True when the
    // open pad echoed the mode (false while it is closed).
    bool SetLCDCaptureMode(std::int32_t captureMode);
    // Both open a closed pad for the one command; true when the pad confirmed.
    bool LCDSetWindow(std::int32_t xPos, std::int32_t yPos, std::int32_t xSize, std::int32_t ySize);
    bool LCDRefresh(std::int32_t mode, std::int32_t xPos, std::int32_t yPos, std::int32_t xSize,
                    std::int32_t ySize);
    // Refreshes the whole LCD (LCDXSize x LCDYSize); true when the pad
    // confirmed it.
    bool LCDClear();
    // Sends the text's bytes to the open pad and waits up to timeOut ms for
    // returnCount (16 bits, at most 256 used) reply bytes. Returns how many
    // were received, all or 0; `result` gets them as text ending before the
    // first zero byte.
    std::int32_t LCDSendCmdString(const std::string& cmdStr, std::int32_t returnCount,
                                  std::string& result, std::int32_t timeOut);

    // --- The signature as text and files. ---

    // The signature record (under the current compression, encryption and
    // save settings) as upper-case hexadecimal text, two digits per byte; ""
    // when the record cannot be written.
    std::string GetSigString();
    // Replaces the signature by the record the text encodes, then repaints.
    // Throws std::out_of_range, before anything is read and with the
    // signature unchanged, when the text has an odd number of characters. A
    // record that does not read leaves the signature empty.
    void SetSigString(const std::string& sigString);
    // The record as a signature file, replaced whole or not at all; false
    // when the record cannot be written or the file cannot take it (a file
    // that was there stays as it was).
    bool ExportSigFile(const std::string& fileName);
    // Repaints after the import; false (and an empty signature) when the file
    // is missing, not a regular file, or does not hold a record that reads.
    bool ImportSigFile(const std::string& fileName);
    // At most 511 bytes are kept, cut at a character boundary; ignored while
    // a mode-3 signature holding points is frozen.
    void SetTimeStamp(const std::string& timeStamp);
    std::string GetTimeStamp();
    void SetAnnotate(const std::string& annotate);
    std::string GetAnnotate();

    // --- Key-pad hot spots and the capture window. Arguments are narrowed to
    // 16 bits; a non-zero coordToUse / coords means LCD pixels, mapped to pad
    // coordinates through the pad's LCD geometry (nothing happens when that
    // geometry has a size of 0). ---

    void KeyPadAddHotSpot(std::int32_t keyCode, std::int32_t coordToUse, std::int32_t xPos,
                          std::int32_t yPos, std::int32_t xSize, std::int32_t ySize);
    // Captured points (in strokes and outside the window) inside the first
    // hot spot with that key code; 0 when there is none.
    std::int32_t KeyPadQueryHotSpot(std::int32_t keyCode);
    void KeyPadClearHotSpotList();
    // A width of 0 removes the window.
    void SetSigWindow(std::int32_t coords, std::int32_t newXPos, std::int32_t newYPos,
                      std::int32_t newXSize, std::int32_t newYSize);
    // inside != 0 discards the points captured outside the window, 0 the
    // strokes; then repaints.
    void ClearSigWindow(std::int32_t inside);

    // --- Keys and receipts. Keys are never logged. ---

    void SetKeyString(const std::string& keyString);
    std::string GetKeyString();
    void AutoKeyStart();
    void SetAutoKeyData(const std::string& keyData);
    void AutoKeyFinish();
    std::int32_t GetKeyReceipt();
    std::string GetKeyReceiptAscii();
    std::int32_t GetSigReceipt();
    std::string GetSigReceiptAscii();

    // --- LCD graphics, without a toolkit. The widget's LCDSendGraphic and
    // LCDWriteString turn their Qt images into such a buffer. ---

    // Which pixels of a picture darken the LCD; the rest stay light.
    enum class LCDInk {
        Black,  // red, green and blue all 0; the fourth byte (alpha) is ignored
        NoBlue, // blue 0: text drawn black on white, its grey edges stay light
    };
    // Sends a picture to the open pad as one 1-bit graphic command with its
    // top-left pixel at (xPos, yPos). The picture is `height` rows of `width`
    // 32-bit pixels, top row first, rows `bytesPerLine` bytes apart; each
    // pixel lies in memory as blue, green, red and a fourth byte (Qt's
    // Format_RGB32 and Format_ARGB32 on a little-endian host). The bits go
    // out compressed when the pad's LCDCompressMode is 1. True when the pad
    // confirmed the command.
    //
    // False, with nothing sent: a null picture, a width or height of 0 or
    // less or above 32767 (the command's fields are 16 bits), rows shorter
    // than 4 * width bytes, an X that is negative once narrowed to 16 bits,
    // or a picture whose byte-aligned width passes 32767. A negative Y goes
    // out as it stands.
    bool LCDSendGraphicBits(std::int32_t dest, std::int32_t mode, std::int32_t xPos,
                            std::int32_t yPos, const std::uint8_t* bgrx, std::int32_t width,
                            std::int32_t height, std::int32_t bytesPerLine,
                            LCDInk ink = LCDInk::Black);

    // --- ISO/IEC 19794-7 signature records: an exchange form for other
    // signature software, beside the signature record (which they do not
    // change). The strokes are written with the pad's current geometry
    // (logical range, and a density taken from TabletResolution and the pad
    // window); edition is 2007 or 2014 (capture time not reported); perMetre
    // counts the X/Y scaling per metre instead of per millimetre; withS adds
    // the S channel, which many readers misread. storage/IsoSignature.h has
    // the exact layout and what the import accepts. ---

    // False, with no file touched, when the record cannot be built (another
    // edition, a pad geometry a record cannot describe, a point outside the
    // pad's logical range); false when the file cannot be written.
    bool ExportIsoSignature(const std::string& fileName, std::int32_t edition = 2007,
                            bool perMetre = false, bool withS = false);
    // The record into `record` (emptied when it cannot be built).
    bool ExportIsoSignature(std::vector<std::uint8_t>& record, std::int32_t edition = 2007,
                            bool perMetre = false, bool withS = false);
    // Replace the strokes by the record's (coordinates in the record's units),
    // then repaint. False, and an empty signature, when the file or bytes do
    // not hold a record that reads; false with nothing changed while a mode-3
    // signature holding points is frozen.
    bool ImportIsoSignature(const std::string& fileName);
    bool ImportIsoSignature(const std::vector<std::uint8_t>& record);

    // --- end of ISO/IEC 19794-7 records ---

    // --- Vector and PNG output, undo and the bounding box: added beside the
    // operations above, none of which they change. ---

    // The signature as an SVG document (see SvgOptions): pad coordinates,
    // one path per stroke with round caps and joins; StrokeWidth 0 takes the
    // line width of an image file drawn with the image pen width at
    // ImageXSize. "" when the options are out of range or the pad's logical
    // size is 0 or less (and the view box is not trimmed to ink).
    std::string GetSigSvg(const SvgOptions& options = {});
    // The same document written to a file, replaced whole or not at all;
    // false when it cannot be made (no file is touched) or written (a file
    // that was there stays as it was).
    bool WriteSigSvg(const std::string& fileName, const SvgOptions& options = {});
    // How image files of ImageFileFormat 3 (PNG) are made: scale, trimming
    // and ink. Options out of range (see PngImageOptions) are refused: false,
    // and the options stay as they were.
    bool SetPngImageOptions(const PngImageOptions& options);
    PngImageOptions GetPngImageOptions();
    // Removes the last stroke (see Signature::UndoLastStroke) and requests a
    // repaint; false, with nothing changed, when there is no stroke with
    // points or while a mode-3 signature holding points is frozen.
    bool UndoLastStroke();
    // The box around the captured points in pad coordinates (points outside
    // the window not counted); empty without points.
    SigBounds GetSigBounds();

    // --- end of vector and PNG output, undo and bounding box ---

    // --- Signing without a pad: the mouse, a finger or a graphics tablet's
    // pen on the widget itself, as a capture source beside the pad. The Qt
    // widget turns its events into the three calls below; a host with
    // another toolkit may make them itself (all on the host's thread). ---
    //
    // Each call maps the client position back to the pad's logical
    // coordinates: through the display's own mapping in justification mode 0
    // and in mode 10 with a physical scale, to the logical position drawn on
    // the pixel under the pointer; through the mode-0 stretch in the modes
    // that place the signature by its bounding box, which moves as the pen
    // writes. Positions outside the client count as its nearest edge. Then it
    // runs pad samples through the signature's pen state machine under the
    // signature lock, so the lead-in, the filter, the capture window and the
    // hot spots treat them as a pad's. A press gives an in-range sample and a
    // touching one at the same place, a move a touching sample, a release an
    // in-range sample and then one out of range; their time is TickCount()
    // and the touching samples carry the given pressure (0..1023; a pointer
    // without pressure passes LocalDefaultPressure). A contact starts from
    // pen state away with an empty lead-in: the pointer reports its contact
    // itself, and hover samples left by a pad's pen do not belong to it.
    // Every call that feeds a sample requests a repaint; the result says
    // whether it fed one.
    //
    // One contact at a time: while one pointer is down, calls for the others
    // are refused; a second press of the same pointer first releases the
    // contact whose release was lost, at its last position. A press is
    // refused while local input is off, for a client area without pixels,
    // while a mode-3 signature is frozen (ChangeDataAllowed) unless local
    // input itself drew all of it and nothing changed it since (so a mode-3
    // signature can be signed in several strokes), and while an open pad's
    // pen is down.
    //
    // With a pad open, local input works only while it is switched on, and
    // both sources feed the one signature: each sample is processed whole
    // under the signature lock, in the order the two threads get the lock,
    // through the one pen state machine. Pad samples that arrive during a
    // local contact therefore join its stroke (and a pad sample without
    // contact ends it); sign with one of them at a time.

    enum class LocalPointer { Mouse, Touch, Tablet };
    static constexpr std::int32_t LocalDefaultPressure = 512;

    // Off unless "LocalInput" in section "Tablet" of "Scrivel.ini" was
    // non-zero when the control was made. Switching it off lifts a pointer
    // that is still down (as a release at its last position).
    void SetLocalInput(bool on);
    bool GetLocalInput() const { return LocalInput; }
    // (x, y) in pixels of a clientWidth x clientHeight display of the
    // signature, drawn with the signature's current justification.
    bool LocalPenPress(LocalPointer pointer, double x, double y, std::int32_t clientWidth,
                       std::int32_t clientHeight, std::int32_t pressure);
    bool LocalPenMove(LocalPointer pointer, double x, double y, std::int32_t clientWidth,
                      std::int32_t clientHeight, std::int32_t pressure);
    bool LocalPenRelease(LocalPointer pointer, double x, double y, std::int32_t clientWidth,
                         std::int32_t clientHeight);
    // A contact the system took away (a cancelled touch): released where the
    // pointer was last.
    bool LocalPenCancel(LocalPointer pointer);

    // --- end of signing without a pad ---

    // --- Capture counters (added beside the operations above, none of which
    // they change): what reached the point queue, what was dropped and why,
    // what the capture made of it, and the pad-to-signature latency. See
    // CaptureStats; any time, any state. ---

    CaptureStats GetCaptureStats();

    // --- end of capture counters ---

    // --- A pad that goes away (added beside the operations above, none of
    // which it changes). ---
    //
    // True once the open pad went away: the serial line hung up, the TCP
    // peer closed or reset the connection, the USB pipe's writer went away or
    // its device failed, the HID device was removed. The pad's reader thread
    // notices it as it happens; the tablet state stays 1 and the signature
    // keeps every point that arrived before. With reconnection on
    // ("TabletReconnect", section "Tablet", default 1) a stroke in progress
    // ends there, as if the pen had lifted, and the control tries to reopen
    // the same pad: 100 ms after the loss, then after waits that double up to 2 s,
    // for as long as the tablet state is 1. The same pad is the one at the
    // same device path or /dev/serial/by-id link, the same TCP address, the
    // same USB pipe path, the HID device of the same vendor and product with
    // the same serial number or, for a pad without one, in the same port,
    // at whatever hidraw path (the same path where sysfs tells neither); a
    // device that comes back otherwise is not opened, and the tries go on.
    // Once the same pad is back PadLost() turns false, the LCD capture mode
    // last set is sent again, and the capture goes on into the same
    // signature. Stays true after SetTabletState(0), which ends the tries at
    // once; cleared when the pad is back, or is opened again (by
    // SetTabletState(1), or by TabletConnectQuery, which reopens it). Any
    // thread; does not block.
    bool PadLost() const;
    // What happened, for a person, with the device or address: "the serial
    // line hung up (/dev/ttyUSB0)", "the TCP peer closed the connection
    // (127.0.2.1:47289)". "" while PadLost() is false. Any thread; takes a
    // short lock.
    std::string PadLostReason() const;
    // True from a loss until the pad is back, while reconnection is on and
    // the tablet state is 1. Any thread.
    bool IsReconnecting() const;
    // How often the pad came back since it was last opened (by
    // SetTabletState(1) or TabletConnectQuery). Any thread.
    std::uint64_t ReconnectionCount() const;

    // True while the control waits for a pad that was not there when the
    // tablet state went to 1 ("TabletWaitForPad", section "Tablet", default
    // 0): nothing at the configured path or /dev/serial/by-id link, no HID
    // device of the vendor, no pen of the name, no USB pipe the glob
    // matches, a TCP address that refuses or does not answer. The open
    // fails as without the key (openFailed, LastOpenError, IsPadOpen false);
    // then the control tries to open the pad with the back-off of a lost
    // pad, and sooner when the system tells of a device of its kind
    // arriving. When it opens, the host hears opened, the LCD capture mode
    // last set is sent, and the capture goes on into the signature as from
    // any pad; a try that fails otherwise (the pad appeared but this user
    // may not open it) is heard as another openFailed with that reason. A
    // pad there but not usable (permission, in use, a bad setting) is not
    // awaited. Ends with SetTabletState(0). Any thread.
    bool IsWaitingForPad() const;

    // --- end of a pad that goes away ---

    // --- The signature, its record and the pad as values, the waits of a
    // host that captures without a toolkit, and the outputs with their
    // reasons for failing (added beside the operations above, none of which
    // they change). The host's thread unless a member says otherwise; none
    // blocks unless it says so. ---

    // Limits the control keeps to. A signature holds at most MaxPoints points
    // in its strokes, at most as many strokes, and at most as many points
    // outside its window; the capture drops what comes beyond them
    // (CaptureStats::PointsDroppedFull).
    static constexpr std::int32_t MaxPoints = 1 << 20;
    // The largest record a signature within MaxPoints makes, rounded up to
    // whole MiB: record files larger than this are refused unread.
    static constexpr std::size_t MaxRecordBytes = std::size_t{43} << 20;
    // The largest key file SetAutoKeyFile hashes.
    static constexpr std::size_t MaxKeyFileBytes = std::size_t{64} << 20;
    // The largest ISO record file ImportIsoSignature reads.
    static constexpr std::size_t MaxIsoRecordBytes = std::size_t{64} << 20;
    // The most reply bytes one LCD command string reads.
    static constexpr std::int32_t LCDMaxReplyBytes = 256;
    // The most pixels a drawing may have (image width times height, for a
    // PNG file at its scale); a larger one is not made.
    static constexpr std::int64_t MaxImagePixels = std::int64_t{1} << 26;
    // The ImageFileFormat values an image file is written in: BMP files of
    // 8-bit grey, run-length encoded (the default) or not, or of 1 bit, and
    // PNG files made as the PNG image options say. 4 to 10 are stored but
    // write nothing.
    enum ImageFileFormats : std::int32_t {
        ImageBmpRunLength8 = 0,
        ImageBmpGrey8 = 1,
        ImageBmpMono1 = 2,
        ImagePng = 3,
    };

    // The signature's strokes, texts and their placements (a copy, made
    // under the signature lock). Any thread.
    SigContent GetSigContent();
    // Replaces the strokes, the texts and their placements, as reading a
    // record does: the points outside the window go, and a frozen mode-3
    // signature is replaced too; the window, the hot spots and every option
    // stay. Strokes past MaxPoints and points past MaxPoints in all are
    // dropped, and each text keeps its first 511 bytes, cut at a character
    // boundary. Requests a repaint.
    void SetSigContent(const SigContent& content);
    // The strokes alone, and the points captured outside the window. Any
    // thread: both copy under the signature lock, which the capture thread
    // holds only for a sample at a time.
    std::vector<SigStroke> GetStrokes();
    std::vector<SigPoint> GetOutsidePoints();
    // The window SetSigWindow set, in pad coordinates; all 0 while none is
    // set (a width of 0 means none).
    SigBounds GetSigWindow();

    // Where the capture stands: the strokes (empty ones included), the
    // points in them and the pen state machine's state. Any thread; takes the
    // signature lock for the count.
    enum class PenState : std::int32_t {
        Away = 0,   // out of range
        Near = 1,   // in range, not touching: hover samples wait for a stroke
        Down = 2,   // touching: a stroke is being drawn
        Lifted = 3, // the tip left the surface, the pen is still in range
    };
    struct CaptureProgress {
        std::int32_t Strokes = 0;
        std::int32_t Points = 0;
        PenState Pen = PenState::Away;
        friend bool operator==(const CaptureProgress&, const CaptureProgress&) = default;
    };
    CaptureProgress GetCaptureProgress();

    // --- The signature record as bytes (GetSigString and SetSigString are
    // its hexadecimal text) ---

    // The record under the current compression, encryption and save
    // settings into `record`; false, with `record` empty, when it cannot be
    // written (the form cannot hold the strokes, or the mode has no
    // envelope). The signature never changes.
    bool GetSigRecord(std::vector<std::uint8_t>& record);
    // Replaces the signature by the record (read under the current
    // compression and encryption modes and key), then requests a repaint.
    // False when it does not read: the strokes are then cleared, texts and
    // settings stay, and `why` (when given) gets the reason, "<failure>
    // reading sig file.  Check SigCompressionMode, and EncryptionMode
    // properties" (the failures are listed in the README). A record too large
    // for any signature reads as an empty one.
    bool SetSigRecord(const std::vector<std::uint8_t>& record, std::string* why = nullptr);
    // The plain record inside `record` under the current encryption mode and
    // key (the record itself under mode 0) into `plain`; false, with `plain`
    // empty, when the record's form does not match the mode, its envelope is
    // damaged or the check value does not match (a wrong key). The signature
    // never changes.
    bool OpenSigEnvelope(const std::vector<std::uint8_t>& record, std::vector<std::uint8_t>& plain);
    // The check value of a plain record: what an envelope keeps to check the
    // key, and the signature receipt of the signature that wrote it.
    static std::uint32_t SigCheckValue(const std::vector<std::uint8_t>& plain);
    // How many bytes the key has (0 to 64; a key is never handed out as
    // bytes). A key of fewer than 8 bytes is quickly guessed, and its key
    // receipt gives all or most of it away.
    std::int32_t GetKeyLength();
    // False while a mode-3 (SAFER SK-64) signature holds points: such a
    // signature, its texts and its key are frozen until it is cleared.
    bool ChangeDataAllowed();
    // The MD5 of the whole file becomes the 16-byte key (as SetAutoKeyData
    // does outside AutoKeyStart and AutoKeyFinish). False, the key as it was,
    // when the path is not a regular file that reads to its end within
    // MaxKeyFileBytes (`why` says which fault; a FIFO or a device is refused
    // unread) or while the key cannot change (modes 2 and 3 holding points;
    // `why` None). Blocks while it reads.
    bool SetAutoKeyFile(const std::string& path, Files::ReadResult* why = nullptr);

    // --- The pad ---

    // The pad interface's live settings, and a whole new set of them (the
    // text fields cut as PadSettings says), as the single-field setters
    // change one field: the transport takes its settings at the pad's next
    // open, the decoder its mapping at once.
    PadSettings GetPadSettings();
    void SetPadSettings(const PadSettings& settings);
    // Whether the pad's connection is open now: SetTabletState(1) leaves the
    // state 1 also when the pad does not open, and this says whether it did.
    // Any thread.
    bool IsPadOpen() const;

    // --- Waiting for the capture, for hosts without an event loop ---
    //
    // The capture thread wakes a waiting host each time the pen state
    // machine sees a pad's pen leave range (the end of a signature, as a
    // rule), and the pad's reader wakes it when the pad goes away. A host
    // thread that waits for the end of a signature looks at what it waits
    // for (PenLeftRangeCount, PadLost, its own flags), then waits, and looks
    // again after every return: one wake may stand for several events, and
    // one given while the host was looking is kept for its next wait.

    // How often the pen state machine saw the pen leave range, since the
    // control was made, whoever fed the sample. Any thread.
    std::uint64_t PenLeftRangeCount() const;
    // Blocks the calling thread until a wake comes (the pen left range, the
    // pad went away, WakeCaptureWait was called, now or since the last wait)
    // or timeoutMs milliseconds have passed (a negative timeout waits
    // without limit). True when a wake came; it is taken, so the next wait
    // waits for a new one. One waiting thread at a time.
    bool WaitForCaptureEvent(std::int32_t timeoutMs);
    // Wakes WaitForCaptureEvent, or the next call of it. Any thread, and a
    // signal handler too (one write() to an eventfd), while the control
    // lives.
    void WakeCaptureWait() const noexcept;

    // --- Outputs, with the reason when they are not made ---

    // Where the resolution written into an image file comes from: the
    // configuration ("ImageScreenResolution" of section "Tablet", read at
    // every call: 0 the pad's, anything else the screen's), the pad's
    // resolution over its logical range, or the drawing surface's dpi.
    enum class ImageScale { Configured, Pad, Screen };
    // Why an output was not made. None while it was.
    enum class OutputFault : std::uint8_t {
        None,
        BadRequest,    // an empty name or one holding a zero byte, a format or an option out of
                       // range, an ISO edition other than 2007 and 2014
        NothingToDraw, // the pad's logical size is 0 or less on an axis
        TooLarge,      // the drawing would have more than MaxImagePixels pixels
        PadGeometry,   // ISO: the pad's geometry cannot be described in a record
        OutsidePad,    // ISO: a point lies outside the pad's logical range
        WriteFailed,   // the file could not be written (a file that was there stays)
    };
    // WriteImageFile with the resolution chosen by `scale`; `why` (when
    // given) says why no file was written.
    bool WriteImageFile(const std::string& fileName, double dpiX, double dpiY, ImageScale scale,
                        OutputFault* why = nullptr);
    // WriteSigSvg, saying why no document was written.
    bool WriteSigSvg(const std::string& fileName, const SvgOptions& options, OutputFault* why);
    // The ISO record as bytes (see ExportIsoSignature), saying why none
    // could be built.
    bool ExportIsoSignature(std::vector<std::uint8_t>& record, std::int32_t edition, bool perMetre,
                            bool withS, OutputFault* why);
    // LCDSendCmdString with the reply as the bytes that came, zero bytes
    // included: returns how many were received (all of min(returnCount,
    // LCDMaxReplyBytes), or 0 with `reply` empty). Blocks up to timeOut ms.
    std::int32_t LCDSendCmdBytes(const std::string& cmdStr, std::int32_t returnCount,
                                 std::vector<std::uint8_t>& reply, std::int32_t timeOut);

    // --- Seals (added beside the operations above, none of which they
    // change): the signature bound to a document, in the open forms of
    // scrivel/Seal.h. The host's thread; none blocks but to hash a file. ---

    // Seals the signature as it stands for the document: its plain record
    // (text form with the information, pressure and time blocks, whatever
    // the record settings say; they stay as they are) and its ISO/IEC
    // 19794-7:2014 record with the pad's geometry, per metre, with S when a
    // point has pressure. `signingJwk` is the station's private Ed25519 JWK;
    // options.Recipients encipher it. False, with `why`, when a key or an
    // option is not of its form or a record cannot be built.
    bool SealSignature(const Seal::Document& document, const std::string& signingJwk,
                       const Seal::Options& options, std::string& seal, std::string* why = nullptr);
    // The same for a document file, hashed as it is read.
    bool SealSignatureForFile(const std::string& documentPath, const std::string& signingJwk,
                              const Seal::Options& options, std::string& seal,
                              std::string* why = nullptr);
    // Replaces the signature by the one a seal carries (strokes with
    // pressure and time, texts and placements), as SetSigContent does, so it
    // can be drawn. `facts` come from Seal::Verify or Seal::ReadFacts.
    void LoadSeal(const Seal::Facts& facts);

    // --- end of seals ---

    // --- end of values, records, waits and outputs ---

    // --- Capture events: what happens, told to the host as it happens ---
    //
    // The control posts each event where it happens and delivers it, in the
    // order posted, on a delivery thread of its own (started with the first
    // event that has someone to go to; never the host's thread, the capture thread or a pad's
    // reader, none of which ever waits for the host). Where each is posted:
    // - PenDown, Points, StrokeEnded, PenUp: by the pen state machine, on
    //   the capture thread for a pad's samples and on the host's thread for
    //   signing without a pad. PenDown and PenUp follow the pen's contact
    //   (touching or not, sample by sample). Points carries the points
    //   added to the signature's strokes since the event before, each with
    //   its stroke's index (from 0): the points of all Points events of a
    //   capture, in order, are exactly the points of the strokes, as long
    //   as the host does not edit the signature meanwhile (points outside
    //   the window, points the filter holds back and points beyond
    //   MaxPoints are in no stroke and in no event). StrokeEnded comes when
    //   a stroke is complete (the pen lifted or left the window), with the
    //   stroke's index and its number of points; a stroke still being
    //   drawn when the capture stops gets none.
    // - Opened, OpenFailed, Closed: by the pad interface, on the host's
    //   thread that changed the tablet state.
    // - Lost, Back: by the pad interface, on the thread that noticed (a
    //   transport's reader, the reconnection).
    // A slow callback holds up only later deliveries: consecutive Points
    // events waiting are merged into one, in order; past 65536 waiting
    // events a PenDown and its PenUp are left out together; Points,
    // StrokeEnded and the pad's events are never left out. Events that
    // happen while no callback is set are not kept.
    //
    // The callback may call the control (it runs on another thread than the
    // host's, so the host serialises as it would for any second thread). An
    // exception it throws is caught and logged, and delivery goes on.
    // Destroying the control inside the callback is allowed: no further
    // event is delivered, and the delivery thread ends by itself once the
    // callback returns. The destructor drops the events not yet delivered
    // and, called on another thread, waits for a delivery under way.

    // Sets the one callback (an empty one clears it); any thread, at any
    // time. Called outside the callback it returns once a delivery to the
    // old callback that is under way has returned, so what the old callback
    // uses may be released; called inside it, it swaps at once.
    void SetEventCallback(CaptureEventCallback callback);
    // Blocks until every event posted before the call has reached the
    // callback (true), or timeoutMs milliseconds have passed (negative: no
    // limit). For a host that ends a capture and wants its last events
    // before it goes on. False at once inside the callback.
    bool WaitForEventsDelivered(std::int32_t timeoutMs);

    // --- end of capture events ---

    // The objects the control owns, for the toolkit layer, the simulator and
    // the library's tests (their classes are not part of the public API).
    // They live as long as the control.
    Signature& GetSignature() { return *Sig; }
    TabletInterface& GetTabletInterface() { return *Tablet; }
    LCDInterface& GetLCDInterface() { return *LCD; }

protected:
    // The key kept beside the signature (not in it), for the toolkit layer's
    // own forms of the record calls; hosts set it with the key calls above.
    SigKeys& GetSigKeys() { return *Keys; }
    // Asks the toolkit to draw the signature again. May be called from any
    // thread. Not called while the control is being destroyed.
    virtual void RequestRepaint() {}
    // Starts (true) or stops the periodic display timer; the toolkit's tick
    // calls OnTimedEvent. Called on the host's thread. A derived class stops
    // its timer in its own destructor: by the time this class's destructor
    // runs, the override can no longer be reached.
    virtual void SetDisplayTimerEnabled(bool) {}
    // The toolkit layer's own view of the capture events: called on the
    // delivery thread before the host's callback, as SetEventCallback says.
    // A derived class clears it in its own destructor.
    void SetEventObserver(CaptureEventCallback observer);
    // Called on the host's thread after SetTabletState changed the state.
    virtual void TabletStateChanged(std::int32_t) {}

private:
    // Reads the pad's current parameters into the scratch block.
    TabletParameters& FreshParams();
    void StoreParams();
    void EnableDisplayTimer(bool on);

    std::unique_ptr<EventQueue> Events;
    std::unique_ptr<TabletInterface> Tablet;
    std::unique_ptr<Signature> Sig;
    std::unique_ptr<SigKeys> Keys;
    std::unique_ptr<TabletParameters> Params;
    std::unique_ptr<LCDInterface> LCD;
    std::int32_t TabletState = 0;
    std::atomic<bool> DisplayTimerOn{false};
    std::int32_t DisplayInterval = 50;
    std::int32_t EnableColor = 0;
    std::int32_t ImagePenWidth = 1;
    std::int32_t DisplayPenWidth = 1;

    // --- Signing without a pad (host's thread only) ---
    // What the signature held when local input last let go of it.
    struct LocalMark {
        std::int64_t Strokes = 0;
        std::int64_t Points = 0;
        std::int64_t Outside = 0;
        std::int64_t LastX = 0;
        std::int64_t LastY = 0;
        std::int64_t LastTime = -1;
        friend bool operator==(const LocalMark&, const LocalMark&) = default;
    };
    LocalMark LocalSignatureMark() const;
    bool LocalPressAllowed() const;
    void LocalLift(std::int32_t x, std::int32_t y);
    bool LocalInput = false;
    bool LocalInContact = false;
    LocalPointer LocalContactPointer = LocalPointer::Mouse;
    std::int32_t LocalLastX = 0;
    std::int32_t LocalLastY = 0;
    bool LocalMarkValid = false;
    LocalMark LocalLeft;
    // --- end of signing without a pad ---
};

} // namespace Orvane
