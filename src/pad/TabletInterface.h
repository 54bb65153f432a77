#pragma once

#include "pad/ByteQueue.h"
#include "pad/HidTablet.h"
#include "pad/InputProcessor.h"
#include "pad/PointBuffer.h"
#include "pad/SerialLink.h"
#include "pad/TabletParameters.h"
#include "pad/TabletPoint.h"
#include "pad/TcpTablet.h"
#include "pad/UsbTablet.h"
#include "platform/WakeEvent.h"
#include "scrivel/CaptureStats.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Orvane {

// The connection to one signature pad: the live configuration, the transport
// chosen by the low 4 bits of TabletType, the decoder and the queues between
// them. The control opens, closes and tests the pad through it on the host's
// thread; the capture thread takes points with ReadTabletPoint; the LCD code
// sends command bytes and waits for the pad's replies.
//
// Transport kinds: 0 and 3 serial, 2 USB pipe, 5 TCP, 6 USB HID; 1 and 4 have
// no transport and fail to open. Serial and HID pads send a byte stream that
// the decoder thread frames; the USB pipe and TCP readers queue ready points
// themselves.
class TabletInterface {
public:
    // Creates the transports, decoder and queues, then loads the parameters
    // from the defaults and the configuration file.
    TabletInterface();
    // Closes the pad if it is open.
    ~TabletInterface();
    TabletInterface(const TabletInterface&) = delete;
    TabletInterface& operator=(const TabletInterface&) = delete;

    // Opens the log (when EnableLogging is 1), empties the point queues,
    // forgets a pad lost before and starts the transport. False, with nothing
    // running, when the device is missing or busy, DSR is off under
    // TabletComTest, the kind has no transport, or the system had no
    // descriptor for HostWake. An already open pad stays as it is and gives
    // true.
    bool OpenTablet();
    // Stops the transport that was opened (even if TabletType changed since),
    // then the decoder, then closes the log. False when the pad was not open.
    bool CloseTablet();
    // Opens the pad if needed, asks the transport whether the pad is there,
    // logs the answer and closes the pad again in every case.
    bool CheckTabletConnected();

    void GetTabletParameters(TabletParameters& out) const;
    // Replaces the live block, then pushes port number, line speed and
    // device-name prefix (unless empty) into the serial link; they take
    // effect at its next open.
    void SetTabletParameters(const TabletParameters& in);

    // Sends bytes to the pad: serial and HID pads take them as they are, a
    // TCP pad in messages of at most 8192 bytes each, a USB pipe pad takes
    // nothing. On a serial pad a single byte is followed by a 30 ms pause and
    // a decoder resync, so the pad's one-byte answer is taken as a reply.
    // Always true: write errors are not reported.
    bool SendTabletData(const std::uint8_t* bytes, std::int32_t n);
    // Takes the next pen point, polling every 10 ms; false once more than
    // timeout milliseconds have passed with the queue empty.
    bool ReadTabletPoint(TabletPoint& point, std::uint32_t timeout);
    // True as soon as count reply words are queued (nothing is taken out);
    // false once timeout milliseconds have passed without them.
    bool WaitForTabletReply(std::uint32_t timeout, std::int32_t count);

    // Fills the point-queue and decoder counts of `stats` (the capture's own
    // counts come from the signature). Any thread; the counts are read one
    // by one, so they agree exactly only while the pad is quiet.
    void ReadCaptureStats(CaptureStats& stats) const;

    // --- The pad lost while open ---
    //
    // A pad that goes away while it is open (the serial line hangs up, the
    // TCP peer closes or resets the connection, the USB pipe's writer goes
    // or its device fails, the HID device is removed) is noticed by the
    // transport's reader thread, which calls NotePadLost once with a reason
    // a person can act on ("the serial line hung up (/dev/ttyUSB0)"). The pad
    // stays open, as far as the host is concerned, until CloseTablet; the
    // points that arrived before stay queued. The mark lasts until the next
    // OpenTablet.

    // Reader threads. The first reason of an open is kept; HostWake is
    // signalled.
    void NotePadLost(const std::string& reason);
    // Any thread.
    bool PadLost() const { return Lost.load(std::memory_order_acquire); }
    // "" while the pad is not lost. Any thread; takes a short lock.
    std::string PadLostReason() const;

    // What a host thread that waits for the capture waits on (an eventfd
    // made with the interface): signalled when the pad is lost and when the
    // capture thread of a signature taking this pad's points sees the pen
    // leave range. Signal is one write(), so a signal handler may call it
    // too. A waiter clears it, then looks at what it waits for, then waits,
    // so a signal given in between is not missed.
    WakeEvent HostWake;

    // The transport kind of a TabletType word: its low 4 bits when 1..6, else 0.
    static std::int32_t TransportKind(std::uint16_t tabletType);

    // Replaces the serial transport (tests put a fake with modem lines behind
    // it). Only while the pad is closed.
    void SetSerialLinkForTesting(std::unique_ptr<Orvane::SerialLink> link);

    // The mapping fields the decoder reads, copied under the parameters lock
    // so a SetTabletParameters while the pad is open is seen whole.
    struct MappingSnapshot {
        std::int32_t XStart, YStart, XStop, YStop, LogicalXSize, LogicalYSize, Rotation;
    };
    MappingSnapshot Mapping() const;

    // --- Fields. Written only on the host's thread unless noted. ---

    TabletParameters Parameters;
    // 1 from a successful OpenTablet until CloseTablet; read by transports.
    std::atomic<std::uint8_t> TabletOpen{0};
    std::unique_ptr<ByteQueue> InputBytes;
    std::unique_ptr<PointBuffer> PointQueue;
    std::unique_ptr<PointBuffer> ReplyQueue;
    std::unique_ptr<Orvane::SerialLink> SerialLink;
    std::unique_ptr<HidTablet> HidLink;
    std::unique_ptr<Orvane::UsbLink> UsbLink;
    std::unique_ptr<TcpTablet> TcpLink;
    std::unique_ptr<InputProcessor> Processor;
    // Decoder state; the decoder thread writes them, a resync resets the
    // framing from the host's thread.
    std::atomic<std::int32_t> LastPressure{0};
    std::atomic<std::int32_t> DecoderState{0};
    std::atomic<std::uint8_t> RawNextByte{0};
    std::atomic<std::uint8_t> InputStop{0};
    std::atomic<std::uint8_t> InputRunning{0};
    // Set while the signature that captures from this pad is enciphered
    // (Signature::UseTablet and SetEncryptionMode keep it): the decoder then
    // writes no point or pressure line to the diagnostic log, which would
    // hold in the clear what the record holds enciphered. Any thread.
    std::atomic<bool> PenLinesWithheld{false};

private:
    mutable std::mutex ParametersLock;
    mutable std::mutex LostLock;
    std::atomic<bool> Lost{false};
    std::string LostReason; // under LostLock
    // The kind that OpenTablet started, so CloseTablet stops that one.
    std::int32_t OpenKind = 0;
};

} // namespace Orvane
