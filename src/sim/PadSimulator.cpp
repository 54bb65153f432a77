#include "sim/PadSimulator.h"

#include "sim/PadScript.h"

#include <algorithm>

namespace Orvane::Sim {

namespace {

bool IsCaptureModeByte(std::uint8_t b) {
    return std::find(std::begin(CaptureModeBytes), std::end(CaptureModeBytes), b) !=
           std::end(CaptureModeBytes);
}

bool IsRecordCommand(std::uint8_t b) {
    switch (b) {
    case 0x0B: // set window
    case 0x12: // refresh
    case 0x07: // graphic, plain
    case 0x17:
    case 0x08: // graphic, compressed
    case 0x18:
        return true;
    default:
        return false;
    }
}

bool IsGraphicCommand(std::uint8_t b) {
    return b == 0x07 || b == 0x17 || b == 0x08 || b == 0x18;
}

// The command byte plus nine more; bytes 6-7 hold the width and bytes 8-9 the height, high byte
// first.
constexpr std::size_t RecordSize = 10;

} // namespace

PadSimulator::PadSimulator() {
    Record.reserve(RecordSize);
}

void PadSimulator::SetFaults(const PadFaults& faults) {
    std::lock_guard<std::mutex> lock(Mutex);
    Fault = faults;
}

PadFaults PadSimulator::Faults() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Fault;
}

void PadSimulator::SetOtherByteHandler(
    std::function<std::vector<std::uint8_t>(std::uint8_t)> handler) {
    std::lock_guard<std::mutex> lock(Mutex);
    OtherByteHandler = std::move(handler);
}

void PadSimulator::StreamByte(std::uint8_t b, std::vector<std::uint8_t>& out) {
    ++StreamBytes;
    // Dropped bytes are counted too: with n = 3, bytes 3, 6 and 9 vanish. Where a drop and a
    // corruption fall on the same byte, the drop wins.
    if (Fault.DropEveryNthByte && StreamBytes % Fault.DropEveryNthByte == 0)
        return;
    if (Fault.CorruptEveryNthByte && StreamBytes % Fault.CorruptEveryNthByte == 0)
        b ^= Fault.CorruptMask;
    out.push_back(b);
}

std::vector<WireChunk> PadSimulator::EncodeScript(const std::vector<PenSample>& script) {
    std::lock_guard<std::mutex> lock(Mutex);
    std::vector<WireChunk> chunks;
    chunks.reserve(script.size());
    auto emit = [this](const Packet& packet, std::vector<std::uint8_t>& out) {
        ++StreamPackets;
        // Garbage passes through StreamByte as well, so it advances the byte count and can itself
        // be dropped or corrupted.
        if (Fault.GarbageEveryNthPacket && StreamPackets % Fault.GarbageEveryNthPacket == 0)
            for (std::uint8_t g : Fault.Garbage)
                StreamByte(g, out);
        for (std::uint8_t b : packet)
            StreamByte(b, out);
    };
    for (const PenSample& s : script) {
        WireChunk chunk;
        chunk.Time = s.Time;
        std::int32_t pressure = std::clamp(s.Pressure, 0, MaxWirePressure);
        // Comparing after the clamp means 1500 followed by 2000 sends a single report of 1023. The
        // initial -1 equals no clamped value, so the first sample sends its pressure even when
        // that is 0.
        if (pressure != LastPressureSent) {
            emit(PressurePacket(pressure, s.InRange, s.Touching), chunk.Bytes);
            LastPressureSent = pressure;
        }
        emit(PointPacket(s), chunk.Bytes);
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

// Going through EncodeScript applies the faults and advances the same counters as a script. One
// sample yields exactly one chunk, so front() is valid. Taking Mutex here would deadlock, since
// EncodeScript locks it.
std::vector<std::uint8_t> PadSimulator::StreamChunk() {
    PadWindow window;
    PenSample hover;
    hover.X = (window.X0 + window.X1) / 2;
    hover.Y = (window.Y0 + window.Y1) / 2;
    hover.InRange = true;
    auto chunks = EncodeScript({hover});
    return std::move(chunks.front().Bytes);
}

void PadSimulator::ResetParser() {
    State = Parse::Idle;
    Record.clear();
    Graphic.clear();
    GraphicTooLong = false;
    Sum = 0;
    PayloadLeft = ExpandedLeft = GroupLeft = RunLength = 0;
}

// The sum wraps at 8 bits: an offset of 1 turns 0xFF into 0x00.
void PadSimulator::Answer(std::uint8_t value, std::vector<std::uint8_t>& answer) {
    answer.push_back(static_cast<std::uint8_t>(value + Fault.ReplyOffset));
}

// At the limit the buffer stops growing and the flag marks it as truncated. Sum is kept
// separately, so the checksum still covers the whole record.
void PadSimulator::KeepGraphicByte(std::uint8_t b) {
    if (Graphic.size() < MaxGraphicBytes)
        Graphic.push_back(b);
    else
        GraphicTooLong = true;
}

void PadSimulator::ShowGraphic() {
    LCDGraphicCommand command;
    if (GraphicTooLong || ParseGraphicCommand(Graphic.data(), Graphic.size(), command) !=
                              GraphicDecodeStatus::Complete)
        return;
    // Draw has to come before the move, which leaves command without its contents. A record that
    // fails to decode returns earlier, so the previous picture and count stay.
    Lcd.Draw(command);
    Shown = std::move(command);
    ++ShownCount;
}

void PadSimulator::ParseByte(std::uint8_t b, std::vector<std::uint8_t>& answer) {
    // Outside Idle, Record holds at least the command byte, so Record[0] exists. The command byte
    // itself arrives in Idle and is kept by that case instead, so it is not stored twice.
    if (State != Parse::Idle && IsGraphicCommand(Record[0]))
        KeepGraphicByte(b);
    // The reset comes last because ShowGraphic needs Graphic and the answer needs Sum, and
    // ResetParser clears both.
    auto finishRecord = [&] {
        if (IsGraphicCommand(Record[0]))
            ShowGraphic();
        Answer(Sum, answer);
        ++Answered;
        ResetParser();
    };
    switch (State) {
    case Parse::Idle:
        if (b == QuietCheckByte)
            return;
        if (IsCaptureModeByte(b)) {
            Mode = b;
            Answer(b, answer);
            return;
        }
        if (IsRecordCommand(b)) {
            if (IsGraphicCommand(b))
                KeepGraphicByte(b);
            Record.push_back(b);
            Sum = b;
            State = Parse::Record;
            return;
        }
        // The handler runs with Mutex held, so it must not call this pad's locking methods.
        if (OtherByteHandler)
            for (std::uint8_t r : OtherByteHandler(b))
                Answer(r, answer);
        return;
    case Parse::Record: {
        Record.push_back(b);
        Sum = static_cast<std::uint8_t>(Sum + b);
        if (Record.size() < RecordSize)
            return;
        std::uint8_t command = Record[0];
        std::uint32_t width = (std::uint32_t(Record[6]) << 8) | Record[7];
        std::uint32_t height = (std::uint32_t(Record[8]) << 8) | Record[9];
        // Each row is padded to whole bytes: width 10 and height 4 give (10 + 7) / 8 = 2 bytes per
        // row, 8 in all. Even 65535 x 65535 fits in 32 bits.
        std::uint32_t payload = (width + 7) / 8 * height;
        // A graphic with an empty payload must finish here: in the payload states, decrementing a
        // zero counter would wrap and the record would swallow the bytes that follow.
        if (command == 0x0B || command == 0x12 || payload == 0) {
            finishRecord();
        } else if (command == 0x07 || command == 0x17) {
            PayloadLeft = payload;
            State = Parse::Payload;
        } else {
            ExpandedLeft = payload;
            State = Parse::CompressedControl;
        }
        return;
    }
    case Parse::Payload:
        Sum = static_cast<std::uint8_t>(Sum + b);
        if (--PayloadLeft == 0)
            finishRecord();
        return;
    case Parse::CompressedControl:
        Sum = static_cast<std::uint8_t>(Sum + b);
        // 0x85 announces a run: the next byte stands for 5 expanded bytes. 0x03 announces 3
        // literal bytes. A zero byte is summed and skipped, and another control byte is awaited.
        if (b & 0x80) {
            RunLength = b & 0x7F;
            State = Parse::CompressedRun;
        } else if (b != 0) {
            GroupLeft = b;
            State = Parse::CompressedLiteral;
        }
        return;
    case Parse::CompressedRun:
        Sum = static_cast<std::uint8_t>(Sum + b);
        // The min stops the unsigned counter from wrapping when a run overshoots: with 3 bytes
        // left, a run of 5 just ends the record.
        ExpandedLeft -= std::min(RunLength, ExpandedLeft);
        if (ExpandedLeft == 0)
            finishRecord();
        else
            State = Parse::CompressedControl;
        return;
    case Parse::CompressedLiteral:
        Sum = static_cast<std::uint8_t>(Sum + b);
        --ExpandedLeft;
        // The payload's end is tested before the group's, so a literal group longer than the
        // payload is cut short and the next byte starts a new command.
        if (ExpandedLeft == 0)
            finishRecord();
        else if (--GroupLeft == 0)
            State = Parse::CompressedControl;
        return;
    }
}

std::vector<std::uint8_t> PadSimulator::Receive(const std::uint8_t* bytes, std::size_t n,
                                                std::uint32_t now) {
    std::vector<std::uint8_t> answer;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        for (std::size_t i = 0; i < n; ++i) {
            Log.push_back({bytes[i], now});
            // Unsigned subtraction keeps the gap right when the clock wraps. A gap of exactly
            // RecordTimeoutMs still continues the record. Bytes of one call share `now`, so only
            // the first can trigger this; it is then parsed as a new command.
            if (State != Parse::Idle && now - LastByteTime > RecordTimeoutMs)
                ResetParser(); // the host gave up on this record
            LastByteTime = now;
            ParseByte(bytes[i], answer);
        }
        // Silent discards only the reply: the log, the parser, the screen and the counters have
        // already moved on.
        if (Fault.Silent)
            answer.clear();
    }
    ReceivedChanged.notify_all();
    return answer;
}

std::vector<std::uint8_t> PadSimulator::Received() const {
    std::lock_guard<std::mutex> lock(Mutex);
    std::vector<std::uint8_t> out;
    out.reserve(Log.size());
    for (const auto& r : Log)
        out.push_back(r.Value);
    return out;
}

std::vector<ReceivedByte> PadSimulator::ReceivedLog() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Log;
}

void PadSimulator::ClearReceived() {
    std::lock_guard<std::mutex> lock(Mutex);
    // The parser is untouched, so a half-received record carries on.
    Log.clear();
}

bool PadSimulator::WaitForReceived(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(Mutex);
    // This counts what Log holds now, so bytes removed by ClearReceived no longer count. It
    // returns at once if enough are already there.
    return ReceivedChanged.wait_for(lock, timeout, [&] { return Log.size() >= count; });
}

std::uint8_t PadSimulator::CaptureMode() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Mode;
}

std::uint32_t PadSimulator::RecordsAnswered() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Answered;
}

void PadSimulator::SetLcdSize(std::int32_t width, std::int32_t height) {
    std::lock_guard<std::mutex> lock(Mutex);
    Lcd.Resize(width, height);
}

LcdScreen PadSimulator::Screen() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Lcd;
}

void PadSimulator::ClearScreen() {
    std::lock_guard<std::mutex> lock(Mutex);
    Lcd.Clear();
}

std::uint32_t PadSimulator::GraphicsShown() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return ShownCount;
}

LCDGraphicCommand PadSimulator::LastGraphic() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Shown;
}

bool PadSimulator::Idle() const {
    std::lock_guard<std::mutex> lock(Mutex);
    // The time-out is applied only when a byte arrives, so a stalled record keeps this false until
    // then.
    return State == Parse::Idle;
}

void PadSimulator::ForgetPartialCommand() {
    std::lock_guard<std::mutex> lock(Mutex);
    ResetParser();
}

} // namespace Orvane::Sim
