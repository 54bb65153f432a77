#pragma once

#include "pad/DeviceMonitor.h"
#include "pad/TabletParameters.h"
#include "pad/TabletPoint.h"
#include "pad/Transport.h"
#include "platform/WakeEvent.h"
#include "scrivel/CaptureEvents.h"
#include "scrivel/CaptureStats.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Orvane {

class ByteQueue;
class InputProcessor;
class PointBuffer;
class Reconnector;

// The connection to one signature pad: the live configuration, the transport
// chosen by the low 4 bits of TabletType, the decoder and the queues between
// them. The control opens, closes and tests the pad through it on the host's
// thread; the capture thread takes points as the point queue wakes it; the
// LCD code sends command bytes and waits for the pad's replies.
//
// Each OpenTablet makes a transport through the transport factory (the
// system's transports unless replaced) for the kind of TabletType, and opens it
// with the parameters and the sinks: the decoder for byte-stream pads, the
// point queue for framed ones, the decoder's handling of non-point reports,
// and the pad-lost mark. CloseTablet closes it; it is kept, closed, until the
// next open, to describe what was opened.
class TabletInterface {
public:
    // Creates the decoder and queues, then loads the parameters from the
    // defaults and the configuration file.
    TabletInterface();
    // Closes the pad if it is open.
    ~TabletInterface();
    TabletInterface(const TabletInterface&) = delete;
    TabletInterface& operator=(const TabletInterface&) = delete;

    // What OpenTablet does when the pad is not there.
    enum class WhenAbsent {
        Fail, // the open fails, and nothing tries again
        Wait, // the open fails, and the pad is awaited (see below)
    };

    // Opens the log (when EnableLogging is 1), empties the point queues,
    // forgets a pad lost before and opens a transport. False, with nothing
    // running, when the device is missing or busy, DSR is off under
    // TabletComTest, the kind has no transport, or the system had no
    // descriptor for HostWake; LastOpenError then says why. An already open
    // pad stays as it is and gives true. Posts Opened (the transport's kind
    // and device) or OpenFailed (the reason).
    //
    // With WhenAbsent::Wait, a pad that is not there (PadIsAbsent: nothing
    // at the path or link, nothing the glob, vendor or name matches, an
    // address that refuses or does not answer) is awaited: the open fails
    // as above, and then the reconnection thread tries to open it, with the
    // same back-off and device monitor as for a pad that went away, until
    // it opens or CloseTablet. A try that fails for another reason than the
    // last one (the pad appeared, but this user may not open it) posts
    // OpenFailed with it and makes it LastOpenError. The try that opens the
    // pad makes it open (IsOpen), runs the reopen hook and posts Opened;
    // from then on the pad is an open pad like any other, lost and back
    // included. While the pad is awaited, OpenTablet gives false at once
    // (the waiting goes on), IsOpen is false, nothing is sent to the pad,
    // and CloseTablet ends the waiting and gives false.
    bool OpenTablet(WhenAbsent absent = WhenAbsent::Fail);
    // From an OpenTablet that waits for an absent pad until the pad opened
    // or CloseTablet. Any thread. (The try that opens the pad marks it open
    // before it ends the waiting, so no other open can start in between;
    // the pad counts as awaited only while it is not open.)
    bool IsAwaitingPad() const {
        return AwaitingPad.load(std::memory_order_acquire) && TabletOpen.load() == 0;
    }
    // Closes the transport that was opened (even if TabletType changed
    // since), then the log, and posts Closed. False when the pad was not
    // open.
    bool CloseTablet();
    // Opens the pad if needed, asks the transport whether the pad is there
    // (false for a lost pad being reopened), logs the answer and closes the
    // pad again in every case. A transport that could not ask (a line
    // without modem lines) answers true, and PresenceAssumed is then true
    // until the next check.
    bool CheckTabletConnected();
    bool PresenceAssumed() const { return Assumed; }
    // Why the last OpenTablet failed, or while the pad is awaited, why the
    // last try did; empty (PadErrorKind::None) after one that succeeded, and
    // before any. Any thread.
    PadError LastOpenError() const;
    // The configuration's warnings, one text each, found when the
    // parameters were loaded (see LoadTabletParameters); each is also
    // written to the diagnostic log at every open.
    const std::vector<std::string>& ConfigurationWarnings() const { return Warnings; }
    // True from a successful OpenTablet until CloseTablet. Any thread.
    bool IsOpen() const { return TabletOpen.load() == 1; }

    void GetTabletParameters(TabletParameters& out) const;
    // Replaces the live block. The transport reads it at its next open (an
    // empty TabletPortPath leaves the serial device-name prefix as it was);
    // the mapping applies from the next decoded point.
    void SetTabletParameters(const TabletParameters& in);

    // Sends bytes to the open pad through its transport: serial and HID pads
    // take them as they are, a TCP pad in messages of at most 8192 bytes
    // each, a USB pipe pad takes nothing. On a serial pad a single byte is
    // followed by a 30 ms pause and a decoder resync, so the pad's one-byte
    // answer is taken as a reply. With the pad closed nothing is sent, nor
    // while a lost pad is being reopened (see below).
    // Always true: write errors are not reported.
    bool SendTabletData(const std::uint8_t* bytes, std::int32_t n);
    // Takes the next pen point, waiting for one to be queued (woken by the
    // queue, in waits of at most 10 ms); false once more than timeout
    // milliseconds have passed with the queue empty.
    bool ReadTabletPoint(TabletPoint& point, std::uint32_t timeout);
    // True as soon as count reply words are queued (nothing is taken out),
    // woken by the queue as ReadTabletPoint is; false once timeout
    // milliseconds have passed without them (after one wait at least).
    bool WaitForTabletReply(std::uint32_t timeout, std::int32_t count);

    // --- The capture thread's point wait, which has no timer ---

    // Blocks until a point is queued (true) or `stop` is set and
    // WakePointReader called (false with the queue empty). The one
    // consumer of the point queue calls it.
    bool WaitForTabletPoint(const std::atomic<std::uint8_t>& stop);
    // Takes the next point without waiting; false when none is queued.
    bool TakeTabletPoint(TabletPoint& point);
    // Releases WaitForTabletPoint; its caller set `stop` first. Any thread.
    void WakePointReader();

    // --- The reply queue and the decoder, for the LCD code ---

    // Abandons a partly framed packet; the pad's next byte is a reply byte.
    void ResyncDecoder();
    // Throws away the replies queued so far.
    void ResetReplies();
    // Takes the oldest reply byte; 0 when none is queued.
    std::uint8_t TakeReply();
    // Pad bytes not yet framed, points not yet taken, replies not yet taken.
    // Any thread.
    std::int32_t QueuedBytes() const;
    std::int32_t QueuedPoints() const;
    std::int32_t QueuedReplies() const;

    // Fills the point-queue and decoder counts of `stats` (the capture's own
    // counts come from the signature). Any thread; the counts are read one
    // by one, so they agree exactly only while the pad is quiet.
    void ReadCaptureStats(CaptureStats& stats) const;

    // Set while the signature that captures from this pad is enciphered
    // (Signature::UseTablet and SetEncryptionMode keep it): the decoder then
    // writes no point or pressure line to the diagnostic log, which would
    // hold in the clear what the record holds enciphered. Any thread.
    void WithholdPenLines(bool withheld);
    bool PenLinesWithheld() const;

    // --- The pad lost while open, and back ---
    //
    // A pad that goes away while it is open (the serial line hangs up, the
    // TCP peer closes or resets the connection, the USB pipe's writer goes
    // or its device fails, the HID device is removed) is noticed by the
    // transport's reader thread, which reports it once with a reason a
    // person can act on ("the serial line hung up (/dev/ttyUSB0)"). The pad
    // stays open, as far as the host is concerned, until CloseTablet; the
    // points that arrived before stay queued. The first reason of a loss is
    // kept, HostWake is signalled and a Lost event is posted with it.
    //
    // With TabletReconnect 1 (the default) the reconnection thread, started
    // by the first loss of an open and ended by its close, then tries to
    // reopen the same pad
    // (Transport::Reopen: the same device path or link, the same TCP address,
    // the same USB pipe path, the HID pad of the same vendor, product and
    // serial number or port, the same pen by its name, serial and port), first
    // 100 ms after the loss and then after waits that double up to 2 s, for
    // as long as the pad is open. Its first try closes the lost transport
    // and queues PadLostWord behind the points that came before, so a stroke
    // in progress ends there. A pad that comes back as a different device
    // (another HID product, or another pad of the model, another device at
    // the glob, nothing at the link) is not opened: the tries go on for the same one. Once the
    // pad is open again the mark is cleared, the reopen hook runs (the
    // control restores the LCD capture mode) and a Back event is posted;
    // the points go on into the same queue. A pad lost again while this
    // happens is taken as the same loss: no second Lost, no Back until it is
    // back. CloseTablet (and the destructor) ends the thread at once, in a
    // wait or in a try, and leaves the mark as it was.
    //
    // While the tries go on, a device monitor (udev's, unless replaced by
    // SetDeviceMonitorFactory) follows the devices of the pad's kind (tty
    // for serial, hidraw for HID, input for a pen; none for TCP and the USB
    // pipe): when one arrives, the next try is made at once instead of
    // after the rest of the wait, and the back-off goes on as it was. The
    // try still takes only the pad that went. Without a monitor (none
    // made, or the system gives no way to listen) the back-off alone
    // applies.
    //
    // With TabletReconnect 0 the mark lasts until the next OpenTablet.

    // Any thread.
    bool PadLost() const { return Lost.load(std::memory_order_acquire); }
    // "" while the pad is not lost. Any thread; takes a short lock.
    std::string PadLostReason() const;
    // From a loss until the pad is back or closed, while reconnection is on
    // (not while an absent pad is awaited). Any thread.
    bool IsReconnecting() const;
    // How often a lost pad came back, and the tries made (to bring back a
    // lost pad, or to open an awaited one), since the last OpenTablet. Any
    // thread.
    std::uint64_t Reconnections() const { return BackCount.load(); }
    std::uint64_t ReconnectAttempts() const;
    // Of those tries, the ones a device's arrival brought forward.
    std::uint64_t ReconnectsHastened() const;
    // Called on the reconnection thread after the pad was reopened and
    // before Back is posted (the control restores the LCD capture mode; the
    // pad layer knows no LCD). It may send to the pad; it must not close it.
    // Set while the pad is closed.
    void SetReopenHook(std::function<void()> hook);

    // What a host thread that waits for the capture waits on (an eventfd
    // made with the interface): signalled when the pad is lost and when the
    // capture thread of a signature taking this pad's points sees the pen
    // leave range. Signal is one write(), so a signal handler may call it
    // too. A waiter clears it, then looks at what it waits for, then waits,
    // so a signal given in between is not missed.
    WakeEvent HostWake;

    // The transport that is open, or was opened or tried last, described
    // for people ("serial /dev/ttyUSB0"); "" before any open. Host thread.
    std::string TransportDescription() const;

    // Replaces the factory the transports are made with (tests put fakes or
    // in-process devices behind it, see TransportsOver; an empty one
    // restores the system's transports).
    // Only while the pad is closed and not awaited; false otherwise.
    bool SetTransportFactory(TransportFactory factory);
    // Replaces what makes the device monitor of the reconnection (tests
    // give in-process ones; a factory that gives nullptr: none, the
    // back-off alone; an empty one restores udev's). Called on the
    // reconnection thread at each loss. Only while the pad is closed and not
    // awaited; false otherwise.
    bool SetDeviceMonitorFactory(std::function<std::unique_ptr<DeviceMonitor>()> factory);

    // Where the pad's own events go (opened, open failed, lost, back,
    // closed): the control's event queue, which delivers them to the host in
    // order. Set while the pad is closed; the sink is called on the thread
    // that notices the event (the host's thread, a transport's reader, the
    // reconnection thread) and must not block. Lost and Back are posted
    // under the lock that keeps them in order, so the sink must not call
    // this interface either (PadLostReason takes that lock). No sink: the
    // events are dropped.
    void SetEventSink(std::function<void(CaptureEvent&&)> sink);

private:
    void PostEvent(CaptureEvent&& event);
    bool FailOpen(PadError why);
    void NotePadLost(std::uint64_t open, const std::string& reason);
    TransportSinks Sinks();
    // One try of the reconnection thread: opening the awaited pad, or
    // bringing back the lost one; true when it is open.
    bool Attempt(const WakeEvent& abandon);
    bool TryReopen(const WakeEvent& abandon);
    bool TryFirstOpen(const WakeEvent& abandon);
    bool StartReconnector();
    void StartAwaiting();
    void PostOpened();
    void StopReconnecting();

    mutable std::mutex ParametersLock;
    TabletParameters Parameters; // written on the host's thread, under the lock
    // The device-name prefix a serial transport opens with: the last
    // TabletPortPath that was not empty.
    char PortPrefix[TabletParameters::TextSize] = {};
    std::atomic<std::uint8_t> TabletOpen{0};

    std::unique_ptr<ByteQueue> InputBytes;
    std::unique_ptr<PointBuffer> PointQueue;
    std::unique_ptr<PointBuffer> ReplyQueue;
    std::unique_ptr<InputProcessor> Decoder;
    TransportFactory Factory;
    std::function<std::unique_ptr<DeviceMonitor>()> Monitors;
    std::unique_ptr<Transport> Link;
    // Event buffer overflows the transports reported, since construction.
    std::atomic<std::uint64_t> InputResyncs{0};

    std::function<void(CaptureEvent&&)> EventSink;
    mutable std::mutex ErrorLock;
    PadError OpenError; // under ErrorLock: the awaiting tries write it
    bool Assumed = false;
    std::vector<std::string> Warnings;

    mutable std::mutex LostLock;
    std::atomic<bool> Lost{false};
    std::string LostReason; // under LostLock

    // The reconnection (see above). LinkLock guards the calls on Link from
    // the host's thread and the reconnection thread; while LinkHeld the
    // reconnection thread closes and reopens Link without it, and no other
    // thread touches Link.
    std::unique_ptr<Reconnector> Again;
    TabletParameters OpenedWith; // the parameters of the last successful open
    std::function<void()> ReopenHook;
    mutable std::mutex LinkLock;
    bool LinkHeld = false;            // under LinkLock: the reconnection thread has Link
    bool LinkWasOpen = false;         // under LinkLock: Link is open, perhaps with its pad gone
    std::string DescriptionWhileHeld; // under LinkLock
    bool ReconnectOn = false;         // under LostLock: a loss starts the reconnection
    std::string FollowSubsystem;      // under LostLock: the devices the monitor follows
    // Each open of the transport, and the one whose loss was noted last
    // (under LostLock); Announced: Lost was posted and Back not yet.
    std::atomic<std::uint64_t> OpenCount{0};
    std::uint64_t LostOpen = 0;
    bool Announced = false;
    // An absent pad is awaited (see OpenTablet); set on the host's thread,
    // cleared under LostLock by the try that opened the pad or by the close.
    std::atomic<bool> AwaitingPad{false};
    // A loss noticed before the awaited pad's Opened was posted: posted
    // right after it, so the host hears them in order (under LostLock).
    std::optional<CaptureEvent> LostBeforeOpened;
    std::atomic<std::uint64_t> BackCount{0};
};

} // namespace Orvane
