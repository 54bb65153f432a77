#pragma once

#include "lcd/LCDWindowedCmdType.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace Orvane {

class LCDGraphicBitmap;
class TabletInterface;

// Capture modes an LCD pad can be put in, and the single byte that
// establishes each; what a mode means is the pad firmware's business.
enum LCDCaptureModes : std::int32_t {
    LCDCaptureMode1 = 1, // byte 0x04
    LCDCaptureMode2 = 2, // byte 0x14
    LCDCaptureMode3 = 3, // byte 0x09
};

// The commands of a pad with a monochrome LCD, sent through the control's
// TabletInterface: capture modes, windows, refresh and clear, and raw command
// strings. The graphic commands reuse LCDSendCommand with a payload.
//
// The pad acknowledges a command record with one byte, the 8-bit sum of
// everything sent in it, and a capture-mode byte with its echo. The decoder
// thread queues those bytes in the tablet's reply queue; every operation here
// runs on the host's thread, resets that queue before it sends and then polls
// it, so only answers to its own bytes are read.
//
// Waits: the quiet check before a record takes at least 30 ms plus
// LCDWriteDelay per round, and a reply is waited for at most 2000 ms.
class LCDInterface {
public:
    static constexpr std::uint32_t ReplyTimeoutMs = 2000;
    // The most reply bytes LCDSendCmdString reads for one command string.
    static constexpr std::int32_t MaxResponseBytes = 256;
    static constexpr std::uint8_t QuietCheckByte = 0x11;

    explicit LCDInterface(TabletInterface* tablet) : Tablet(tablet) {}
    LCDInterface(const LCDInterface&) = delete;
    LCDInterface& operator=(const LCDInterface&) = delete;

    std::int32_t GetLCDCaptureMode() const { return CaptureMode; }
    // Stores the mode (any value, kept and reported back as given) and, while
    // the pad is open, establishes it at once. With the pad closed the mode is
    // only stored: opening does not send it, a refresh made while the pad is
    // open does. True only when the pad echoed the mode byte.
    bool SetLCDCaptureMode(std::int32_t mode);
    // Sends 0x11, waits, then the byte of CaptureMode, and waits for its echo.
    // Failures are logged; true only when the right echo came. A mode outside
    // 1..3 sends nothing.
    bool LCDSetupTablet();
    // Establishes again, on a pad that came back after it was lost, the
    // mode last given to SetLCDCaptureMode (nothing when none was given, or
    // it is outside 1..3): 0x11, then the mode byte. Runs on the pad
    // interface's reconnection thread while the host's thread may send
    // commands of its own, so it only sends: it neither resets nor reads the
    // reply queue, whose one reader is the host's thread (the echo is
    // thrown away by the next command that waits for a reply). False when
    // nothing was sent.
    bool RestoreCaptureMode();

    // Sends one command record followed by its payload, after a quiet check:
    // up to LCDRetryCount rounds (taken as an unsigned count, 0 for none) of
    // sending 0x11 and waiting LCDWriteDelay ms, stopping at the first round
    // in which no pad bytes arrived. True when the pad answered the checksum
    // within 2000 ms; false on a wrong answer or none. A payload too large to
    // send in one write is refused with false, nothing sent.
    bool LCDSendCommand(const LCDWindowedCmdType& record,
                        std::span<const std::uint8_t> payload = {});

    // Sends the bitmap as one graphic command: 0x07, or 0x17 when dest is
    // not 0, with AlignedX, Y, PaddedWidth and YSize in the record and the
    // bitmap bytes behind it. With LCDCompressMode 1 the bytes are
    // run-length compressed (factor LCDFastCompressionFactor for mode 2,
    // LCDSlowCompressionFactor for every other mode) and the command is one
    // higher (0x08, 0x18). The mode goes out as its low 8 bits. The pad is
    // expected open. True when the pad answered the checksum; a bitmap the
    // command cannot carry (see LCDGraphicBitmap::IsValid) sends nothing and
    // gives false.
    bool LCDSendGraphic(std::int16_t dest, std::int16_t mode, const LCDGraphicBitmap& bitmap);

    // Set window (command 0x0B, mode 0) and refresh (command 0x12, width
    // rounded up to a multiple of 8). Both open a closed pad for the one
    // command and close it again; a refresh on an open pad establishes the
    // capture mode again afterwards. The result is LCDSendCommand's.
    bool LCDSetWindow(std::int16_t x, std::int16_t y, std::int16_t xSize, std::int16_t ySize);
    bool LCDRefresh(std::int16_t mode, std::int16_t x, std::int16_t y, std::int16_t xSize,
                    std::int16_t ySize);
    // Refreshes the whole LCD (LCDXSize x LCDYSize) in mode 0. The control's
    // LCDClear drops the result; the command-line tool reports it.
    bool LCDClear();

    // Sends the bytes as they stand (no 0x11, no resync, the pad neither
    // opened nor closed) and, when returnCount is above 0, waits up to
    // timeOut ms for that many reply bytes. Returns the number of bytes put
    // into `response`: returnCount (at most 256; a larger count reads the
    // first 256 replies), or 0 with `response` empty when they did not all
    // arrive in time. A negative timeOut waits as 0 does: one poll.
    std::int32_t LCDSendCmdString(std::string_view command, std::int16_t returnCount,
                                  std::vector<std::uint8_t>& response, std::int32_t timeOut);

    // --- Fields ---

    TabletInterface* Tablet;
    std::int32_t CaptureMode = LCDCaptureMode1;
    // The mode last given to SetLCDCaptureMode, 0 before any; read by
    // RestoreCaptureMode on another thread.
    std::atomic<std::int32_t> ModeToRestore{0};
};

} // namespace Orvane
