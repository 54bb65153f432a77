#pragma once

#include "lcd/LCDGraphicDecode.h"
#include "sim/LcdScreen.h"
#include "sim/PadWire.h"
#include "sim/RecordedSignature.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace Orvane::Sim {

// Ways a pad can misbehave, for tests of the host's recovery. Every fault is
// deterministic: the same script gives the same bytes.
struct PadFaults {
    // Drop every n-th byte of the pen stream (0: none).
    std::uint32_t DropEveryNthByte = 0;
    // XOR every n-th byte of the pen stream with CorruptMask (0: none). The
    // default mask flips bit 7, turning a data byte into a false status byte
    // and a status byte into a stray data byte.
    std::uint32_t CorruptEveryNthByte = 0;
    std::uint8_t CorruptMask = 0x80;
    // Insert Garbage before every n-th report (0: never).
    std::uint32_t GarbageEveryNthPacket = 0;
    std::vector<std::uint8_t> Garbage;
    // Keep reporting a hovering pen whenever no script is playing.
    bool StreamContinuously = false;
    // Answer nothing at all to LCD traffic.
    bool Silent = false;
    // Answer this many milliseconds late.
    std::uint32_t ReplyDelayMs = 0;
    // Add this to every answer byte (1 turns the echo of 0x14 into 0x15).
    std::uint8_t ReplyOffset = 0;
    // Close the line after this many pen-stream bytes have gone out, possibly
    // in the middle of a report (negative: never).
    std::int64_t HangUpAfterBytes = -1;
};

// One byte the pad received, with the pad's millisecond clock at arrival.
struct ReceivedByte {
    std::uint8_t Value = 0;
    std::uint32_t Time = 0;
};

// One piece of the pen stream: bytes that go out in one write, Time
// milliseconds after the script started playing.
struct WireChunk {
    std::uint32_t Time = 0;
    std::vector<std::uint8_t> Bytes;
};

// The pad itself, without a line: it encodes scripts of pen samples into the
// serial wire format, answers the host's LCD traffic, and records every byte
// it receives. Endpoints (PtyPad) carry its bytes. All operations may be called
// from any thread.
//
// What the pad answers:
//  - 0x11 (quiet check): nothing.
//  - a capture-mode byte (0x04, 0x14, 0x09): its echo; the mode is kept.
//  - a command record (0x0B set window, 0x12 refresh; 10 bytes) and a graphic
//    record (0x07, 0x17 plain, 0x08, 0x18 compressed; the record and its bitmap
//    payload): the 8-bit sum of all its bytes, once the last byte arrived.
//  - any other byte (command strings): whatever OtherByteHandler returns,
//    nothing by default.
// A record left incomplete for RecordTimeoutMs is abandoned.
//
// The pad also shows what graphic records draw: each one that decodes
// (ParseGraphicCommand, plain or compressed) is drawn on its LCD screen,
// 240 x 64 pixels unless SetLcdSize says otherwise, before the answer goes
// out; so once the host has its checksum, Screen() shows the picture. A
// graphic record that does not decode is still answered but draws nothing.
// Window, refresh and clear records leave the screen as it is: what they do
// to a pad's display is its firmware's business.
class PadSimulator {
public:
    static constexpr std::uint32_t RecordTimeoutMs = 500;

    PadSimulator();

    void SetFaults(const PadFaults& faults);
    PadFaults Faults() const;
    void SetOtherByteHandler(std::function<std::vector<std::uint8_t>(std::uint8_t)> handler);

    // The pen stream of a script: for each sample one chunk holding a pressure
    // report when the pressure differs from the last one sent (and before the
    // first point the pad ever sends), then the point report. The stream faults
    // (drop, corrupt, garbage) are applied, counting bytes and reports across
    // every script this pad encodes.
    std::vector<WireChunk> EncodeScript(const std::vector<PenSample>& script);
    // One report of a pen hovering over the middle of the pad, for streaming.
    std::vector<std::uint8_t> StreamChunk();

    // Takes bytes from the host, `now` being the pad's clock; returns the
    // answer, empty when none is due. Faults Silent and ReplyOffset apply here;
    // the endpoint applies ReplyDelayMs.
    std::vector<std::uint8_t> Receive(const std::uint8_t* bytes, std::size_t n, std::uint32_t now);

    // Everything received so far, in order.
    std::vector<std::uint8_t> Received() const;
    std::vector<ReceivedByte> ReceivedLog() const;
    void ClearReceived();
    // Waits until at least `count` bytes were received in all; false on time-out.
    bool WaitForReceived(std::size_t count, std::chrono::milliseconds timeout) const;

    // The capture mode byte last echoed, 0 before any.
    std::uint8_t CaptureMode() const;
    // Command records answered so far.
    std::uint32_t RecordsAnswered() const;
    // True while no command record is partly received: the next byte starts
    // a command of its own.
    bool Idle() const;
    // Abandons a command record partly received, for a new host: its first
    // byte starts a command of its own.
    void ForgetPartialCommand();

    // The LCD: a new size clears it (sides clamped to 0..LcdScreen::MaxSide).
    void SetLcdSize(std::int32_t width, std::int32_t height);
    LcdScreen Screen() const;
    void ClearScreen();
    // Graphic records drawn on the screen so far, and the last one of them
    // (Command 0 before any).
    std::uint32_t GraphicsShown() const;
    LCDGraphicCommand LastGraphic() const;

private:
    enum class Parse { Idle, Record, Payload, CompressedControl, CompressedRun, CompressedLiteral };

    void ResetParser();
    // Feeds one byte to the command parser; appends an answer when one is due.
    void ParseByte(std::uint8_t b, std::vector<std::uint8_t>& answer);
    void Answer(std::uint8_t value, std::vector<std::uint8_t>& answer);
    void StreamByte(std::uint8_t b, std::vector<std::uint8_t>& out);
    // Keeps a byte of the graphic record being received, for decoding it
    // whole once it is complete, and decodes it then.
    void KeepGraphicByte(std::uint8_t b);
    void ShowGraphic();

    mutable std::mutex Mutex;
    mutable std::condition_variable ReceivedChanged;
    PadFaults Fault;
    std::function<std::vector<std::uint8_t>(std::uint8_t)> OtherByteHandler;

    // Pen stream state.
    std::int32_t LastPressureSent = -1;
    std::uint64_t StreamBytes = 0;
    std::uint64_t StreamPackets = 0;

    // Command parser state.
    Parse State = Parse::Idle;
    std::vector<std::uint8_t> Record;
    std::uint8_t Sum = 0;
    std::uint32_t PayloadLeft = 0;  // plain payload bytes still to come
    std::uint32_t ExpandedLeft = 0; // decompressed payload bytes still to come
    std::uint32_t GroupLeft = 0;    // bytes left in the current literal group
    std::uint32_t RunLength = 0;
    std::uint32_t LastByteTime = 0;

    // The graphic record being received, bounded: a record that would need
    // more is answered but not drawn.
    static constexpr std::size_t MaxGraphicBytes = 2 * MaxGraphicDataSize + 16;
    std::vector<std::uint8_t> Graphic;
    bool GraphicTooLong = false;
    LcdScreen Lcd;
    LCDGraphicCommand Shown;
    std::uint32_t ShownCount = 0;

    std::vector<ReceivedByte> Log;
    std::uint8_t Mode = 0;
    std::uint32_t Answered = 0;
};

} // namespace Orvane::Sim
