/*
 * Turns LCD operations into bytes for the pad and judges them by what lands in the reply queue.
 * Windows, refreshes and graphics are packed as an LCDWindowedCmdType and pass through
 * LCDSendCommand, which quiets the pad, sends record and payload in one call and compares the
 * reply with its own sum; clearing is a full-screen refresh. Mode changes go through
 * LCDSetupTablet, which a refresh on an open pad also runs. CaptureMode serves the host's thread,
 * and the atomic ModeToRestore carries the same value to the reconnection thread.
 */
#include "lcd/LCDInterface.h"

#include "lcd/CompressGraphic.h"
#include "lcd/LCDGraphicBitmap.h"
#include "pad/TabletInterface.h"
#include "pad/TabletPoint.h"
#include "platform/Clock.h"
#include "platform/Log.h"

#include <algorithm>
#include <limits>

namespace Orvane {

namespace {

// The pause after the quiet byte before the capture-mode byte goes out.
constexpr std::uint32_t SetupPauseMs = 30;

// The result for an unlisted mode is 0, which is no mode byte, so callers must test `known` before
// they send anything.
std::uint8_t ModeByte(std::int32_t mode, bool& known) {
    known = true;
    switch (mode) {
    case LCDCaptureMode1:
        return 0x04;
    case LCDCaptureMode2:
        return 0x14;
    case LCDCaptureMode3:
        return 0x09;
    default:
        known = false;
        return 0;
    }
}

// Pad bytes that arrived and are not yet consumed, wherever they are held:
// still raw, decoded into points, or taken as replies. The decoder empties
// the raw queue within microseconds of each arrival, so the raw count alone
// almost never differs across a pause even while the pad streams; the decoded
// queues keep the evidence. Nothing consumes replies during the quiet check,
// and points only while a capture runs, so a streaming pad shows as a change.
std::int64_t HeldPadBytes(TabletInterface& t) {
    // Widening the first count to 64 bits makes the whole sum 64-bit, so adding the three counts
    // cannot overflow.
    return static_cast<std::int64_t>(t.QueuedBytes()) + t.QueuedPoints() + t.QueuedReplies();
}

} // namespace

bool LCDInterface::SetLCDCaptureMode(std::int32_t mode) {
    // Both copies are stored before the open check, so a mode set on a closed pad is kept for a
    // later refresh or restoration even though the result is false.
    CaptureMode = mode;
    ModeToRestore.store(mode);
    if (Tablet == nullptr || !Tablet->IsOpen())
        return false;
    return LCDSetupTablet();
}

bool LCDInterface::RestoreCaptureMode() {
    if (Tablet == nullptr)
        return false;
    bool known = false;
    // Reads the atomic copy because CaptureMode is a plain field that the host's thread may be
    // writing. The copies also differ at the start: ModeToRestore is 0, which ModeByte rejects,
    // while CaptureMode already names mode 1.
    const std::uint8_t mode = ModeByte(ModeToRestore.load(), known);
    if (!known)
        return false;
    LogFormat("LCDInterface: restoring capture mode %02x on the pad that came back", mode);
    // A serial pad's single bytes are each followed by the pause the pad needs.
    Tablet->SendTabletData(&QuietCheckByte, 1);
    Tablet->SendTabletData(&mode, 1);
    return true;
}

bool LCDInterface::LCDSetupTablet() {
    if (Tablet == nullptr)
        return false;
    TabletInterface& t = *Tablet;
    LogMessage("LCDSetupTablet Entry");
    bool known = false;
    // The mode is checked before the first byte goes out, so an unknown one leaves the pad and the
    // reply queue as they were.
    const std::uint8_t mode = ModeByte(CaptureMode, known);
    if (!known) {
        LogMessage("LCDSetupTablet Exit, bad command");
        return false;
    }
    t.SendTabletData(&QuietCheckByte, 1);
    SigSleep(SetupPauseMs);
    // Clearing comes after the pause and before the mode byte: whatever arrived during the pause
    // is dropped, and the first reply read below can be taken as the echo. Clearing after the send
    // could throw the echo away.
    t.ResyncDecoder();
    t.ResetReplies();
    t.SendTabletData(&mode, 1);

    bool ok = false;
    if (t.WaitForTabletReply(ReplyTimeoutMs, 1)) {
        const std::uint8_t reply = t.TakeReply();
        ok = reply == mode;
        if (!ok)
            LogFormat("LCDTabletSetup1 received the wrong response from command %02x, is %02x",
                      mode, reply);
    } else {
        LogFormat("LCDTabletSetup1 timed out from command %02x", mode);
    }
    LogMessage("LCDSetupTablet Exit, OK");
    return ok;
}

bool LCDInterface::LCDSendCommand(const LCDWindowedCmdType& record,
                                  std::span<const std::uint8_t> payload) {
    if (Tablet == nullptr)
        return false;
    TabletInterface& t = *Tablet;
    // SendTabletData takes its length as a 32-bit signed count, so record and payload together
    // must fit in one. Taking the record's size off the limit avoids adding to a payload size that
    // might already be huge.
    constexpr std::size_t limit =
        static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) -
        LCDWindowedCmdType::WireSize;
    if (payload.size() > limit)
        return false;

    LogFormat("LCDSendCommand Entry, BytesInBuffer = %d", t.QueuedBytes());

    const auto head = record.Serialise();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(head.size() + payload.size());
    bytes.insert(bytes.end(), head.begin(), head.end());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    // The sum wraps at 256, as the pad's one-byte answer does. A mode 0 refresh at 0, 0 of 320 x
    // 240 adds 0x12 + 0x01 + 0x40 + 0xF0 = 0x143, so the expected reply is 0x43.
    std::uint8_t checksum = 0;
    for (std::uint8_t b : bytes)
        checksum = static_cast<std::uint8_t>(checksum + b);

    TabletParameters params;
    t.GetTabletParameters(params);
    const auto rounds = static_cast<std::uint32_t>(params.LCDRetryCount);
    // A negative delay would read as a sleep of weeks.
    const auto delay = static_cast<std::uint32_t>(std::max<std::int32_t>(params.LCDWriteDelay, 0));
    // Running out of rounds is not a failure: the record is sent even if the pad never fell quiet,
    // and with 0 rounds it goes out without any check.
    for (std::uint32_t round = 0; round < rounds; ++round) {
        // Counted before the quiet byte is sent, so bytes that arrive during the send as well as
        // during the sleep show up as a difference.
        const std::int64_t before = HeldPadBytes(t);
        t.SendTabletData(&QuietCheckByte, 1);
        SigSleep(delay);
        if (HeldPadBytes(t) == before)
            break;
    }

    // This must wait until the quiet check is over, since the check compares the very queues being
    // cleared. Afterwards a leftover reply can no longer be mistaken for the checksum.
    t.ResyncDecoder();
    t.ResetReplies();
    t.SendTabletData(bytes.data(), static_cast<std::int32_t>(bytes.size()));

    if (!t.WaitForTabletReply(ReplyTimeoutMs, 1)) {
        LogMessage("LCDSendCommand Exit timedout");
        return false;
    }
    if (t.TakeReply() == checksum) {
        LogMessage("LCDSendCommand Exit OK");
        return true;
    }
    LogMessage("LCDSendCommand Exit received the wrong response");
    return false;
}

bool LCDInterface::LCDSendGraphic(std::int16_t dest, std::int16_t mode,
                                  const LCDGraphicBitmap& bitmap) {
    if (Tablet == nullptr)
        return false;
    TabletInterface& t = *Tablet;
    LogFormat("LCDSendGraphic Entry, BytesInBuffer = %d", t.QueuedBytes());
    if (!bitmap.IsValid()) {
        LogMessage("LCDSendGraphic Exit, bad bitmap");
        return false;
    }

    TabletParameters params;
    t.GetTabletParameters(params);
    const bool compress = params.LCDCompressMode == 1;
    std::uint8_t command = dest != 0 ? 0x17 : 0x07;
    const std::uint8_t* data = bitmap.Data.get();
    const auto size = static_cast<std::size_t>(bitmap.DataSize);
    // Declared outside the branch because `payload` is only a view: the compressed bytes have to
    // outlive the LCDSendCommand call.
    std::vector<std::uint8_t> compressed;
    std::span<const std::uint8_t> payload(data, size);
    if (compress) {
        const std::int32_t factor =
            mode == 2 ? params.LCDFastCompressionFactor : params.LCDSlowCompressionFactor;
        compressed = CompressGraphic(factor, data, size);
        payload = compressed;
        // Raises the command to its compressed form, 0x07 to 0x08 or 0x17 to 0x18. It has to
        // happen before the record is built, because the checksum covers the command byte too.
        ++command;
    }
    // The record describes the byte-aligned box rather than X and XSize, because the payload
    // consists of whole-byte rows that start at AlignedX.
    const LCDWindowedCmdType record{command,
                                    static_cast<std::uint8_t>(mode & 0xFF),
                                    bitmap.AlignedX,
                                    bitmap.Y,
                                    bitmap.PaddedWidth,
                                    bitmap.YSize};
    const bool ok = LCDSendCommand(record, payload);
    LogMessage("LCDSendGraphic Exit");
    return ok;
}

bool LCDInterface::LCDSetWindow(std::int16_t x, std::int16_t y, std::int16_t xSize,
                                std::int16_t ySize) {
    if (Tablet == nullptr)
        return false;
    // Remembered before the pad is opened, so the close at the end undoes only an opening made
    // here and leaves a host's open pad alone.
    const bool wasOpen = Tablet->IsOpen();
    LogMessage("LCDSetWindow Entry");
    const LCDWindowedCmdType record{LCDCommandSetWindow, 0, x, y, xSize, ySize};
    if (!wasOpen)
        Tablet->OpenTablet();
    const bool ok = LCDSendCommand(record);
    if (!wasOpen)
        Tablet->CloseTablet();
    LogMessage("LCDSetWindow Exit");
    return ok;
}

bool LCDInterface::LCDRefresh(std::int16_t mode, std::int16_t x, std::int16_t y, std::int16_t xSize,
                              std::int16_t ySize) {
    if (Tablet == nullptr)
        return false;
    const bool wasOpen = Tablet->IsOpen();
    LogMessage("LCDRefresh Entry");
    // The pad refreshes whole bytes of eight pixels; the sum is formed in
    // 32 bits and the rounded width keeps its low 16 bits on the wire.
    const std::int32_t rounded = (static_cast<std::int32_t>(xSize) + 7) / 8 * 8;
    // The width sent is the rounded one: 321 gives (321 + 7) / 8 * 8 = 328, while 320 stays 320.
    const LCDWindowedCmdType record{LCDCommandRefresh,
                                    static_cast<std::uint8_t>(mode),
                                    x,
                                    y,
                                    static_cast<std::int16_t>(rounded),
                                    ySize};
    if (!wasOpen)
        Tablet->OpenTablet();
    const bool ok = LCDSendCommand(record);
    // Runs after the refresh has been answered, since it resets the reply queue. Its own result is
    // dropped: `ok` reports the refresh alone, even if the mode echo fails to come.
    if (wasOpen)
        LCDSetupTablet();
    else
        Tablet->CloseTablet();
    LogMessage("LCDRefresh Exit");
    return ok;
}

bool LCDInterface::LCDClear() {
    if (Tablet == nullptr)
        return false;
    // The screen size is read from the tablet's parameters on each call, so a changed setting
    // takes effect at the next clear.
    TabletParameters params;
    Tablet->GetTabletParameters(params);
    return LCDRefresh(0, 0, 0, params.LCDXSize, params.LCDYSize);
}

std::int32_t LCDInterface::LCDSendCmdString(std::string_view command, std::int16_t returnCount,
                                            std::vector<std::uint8_t>& response,
                                            std::int32_t timeOut) {
    response.clear();
    if (Tablet == nullptr ||
        command.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return 0;
    TabletInterface& t = *Tablet;
    t.ResetReplies();
    t.SendTabletData(reinterpret_cast<const std::uint8_t*>(command.data()),
                     static_cast<std::int32_t>(command.size()));
    // A count of 300 becomes 256. Zero or a negative count returns 0 below, but only after the
    // command has been sent, so 0 does not mean that nothing went out.
    const std::int32_t wanted = std::min<std::int32_t>(returnCount, MaxResponseBytes);
    if (wanted <= 0)
        return 0;
    const auto wait = static_cast<std::uint32_t>(std::max<std::int32_t>(timeOut, 0));
    // The replies are taken all or none: on a timeout those that did arrive stay queued, and the
    // next operation that resets the queue discards them.
    if (!t.WaitForTabletReply(wait, wanted))
        return 0;
    response.reserve(static_cast<std::size_t>(wanted));
    for (std::int32_t i = 0; i < wanted; ++i)
        response.push_back(t.TakeReply());
    return wanted;
}

} // namespace Orvane
