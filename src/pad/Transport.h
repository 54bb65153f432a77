#pragma once

#include "scrivel/CaptureEvents.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Orvane {

class ByteQueue;
class EvdevBackend;
class HidBackend;
class PointBuffer;
class WakeEvent;
struct TabletParameters;

// Transport kinds: the low 4 bits of TabletType. 1 and 4 have no transport.
inline constexpr std::int32_t TransportSerial = 0;
inline constexpr std::int32_t TransportUsbPipe = 2;
inline constexpr std::int32_t TransportSerialAlt = 3;
inline constexpr std::int32_t TransportTcp = 5;
inline constexpr std::int32_t TransportHid = 6;
inline constexpr std::int32_t TransportEvdev = 7;

// The transport kind of a TabletType word: its low 4 bits when 1..7, else 0.
std::int32_t TransportKindOf(std::uint16_t tabletType);

// The decoder as a transport whose pad sends the 5-byte packet stream (serial,
// HID) sees it. Such a transport starts the decoder before its reader and
// stops it after the reader has ended, so no byte is framed after a close.
class ByteStreamDecoder {
public:
    virtual ~ByteStreamDecoder() = default;

    // The queue the reader thread puts the pad's bytes into, as they came.
    virtual ByteQueue& InputBytes() = 0;
    // Host thread. Empties InputBytes and starts the decoder thread, the first
    // byte it sees being taken as a reply byte. False when the thread could
    // not be created (nothing runs then).
    virtual bool OpenProcessInputData() = 0;
    // Host thread; returns once the decoder thread has ended. Harmless when
    // it does not run.
    virtual void CloseProcessInputData() = 0;
    // Any thread. Abandons a partly framed packet and takes the next byte
    // from the pad as a reply byte.
    virtual void ResyncProcessInputData() = 0;
};

// What an open transport feeds. Set by the tablet interface for one open and
// left alone until the close; the callbacks run on the transport's reader
// thread and must not block.
struct TransportSinks {
    // The decoder of byte-stream pads (serial, HID).
    ByteStreamDecoder* Decoder = nullptr;
    // The queue of ready points, for pads whose reports arrive framed (USB
    // pipe, TCP). The reader thread is its one producer.
    PointBuffer* Points = nullptr;
    // Raw pad coordinates to logical ones through the live parameters.
    std::function<void(std::int32_t& x, std::int32_t& y)> Map;
    // A framed report that is not a pen position: its code and data bytes.
    std::function<void(std::int32_t code, std::uint8_t d0, std::uint8_t d1, std::uint8_t d2)>
        NonPoint;
    // The pad went away while open, with a reason a person can act on ("the
    // serial line hung up (/dev/ttyUSB0)"). At most once per open.
    std::function<void(const std::string& reason)> Lost;
    // While set, an open that waits (a TCP connect) also waits on this
    // descriptor and gives up, false, once it is signalled: the reconnection
    // thread's tries end at once when the pad is closed.
    const WakeEvent* Abandon = nullptr;
    // Counts the times an input event device's buffer overflowed and the
    // transport resynchronised (evdev); written by the reader thread only.
    std::atomic<std::uint64_t>* InputResyncs = nullptr;
};

// One way of reaching a pad: serial, USB pipe, TCP, USB HID. The tablet
// interface makes one per open through a TransportFactory, opens it with the
// pad parameters and the sinks, writes LCD bytes through it, asks it whether
// the pad is there, and closes it. Nothing of the tablet interface is
// reachable from a transport but the sinks.
//
// Threads: every member but the destructor's own close is called on the
// host's thread (the one that opens and closes the pad). Each transport runs
// one reader thread of its own while open, which alone calls the sinks.
class Transport {
public:
    // Closes the transport if it is open.
    virtual ~Transport() = default;

    // Opens the device the parameters name and starts the reader thread.
    // Blocks for as long as opening the device takes (a TCP connect waits at
    // most its time-out). False, with nothing left open or running and no
    // sink called, when the device is missing, in use, refuses or does not
    // answer, or a thread cannot start; `why` then says so with a kind and a
    // text that names what was tried (the path, glob, address and port, or
    // vendor) and, where the user can mend it, how. `why` is left alone when
    // the open succeeds. Called on a closed transport only.
    virtual bool Open(const TabletParameters& parameters, const TransportSinks& sinks,
                      PadError& why) = 0;
    // Opens again, after a Close, the pad the last successful Open opened,
    // and no other: the same device path or link (serial), the same address
    // (TCP), the same path among the glob's matches (USB pipe), for HID the
    // same vendor and product with the same serial number at whatever path,
    // or for a pad without one in the same port (the path alone where the
    // system tells neither), the same pen by its name, serial and port
    // (evdev; see EvdevTablet::Reopen).
    // False, with nothing running and `why` saying why, when that pad is
    // not there; a different device the parameters would now match is not
    // opened. Called by the reconnection thread, never at the same time as
    // another member.
    virtual bool Reopen(const TabletParameters& parameters, const TransportSinks& sinks,
                        PadError& why) {
        return Open(parameters, sinks, why);
    }
    // Stops the reader thread (and a byte stream's decoder after it), closes
    // the device and returns once every thread the transport started has
    // ended; no sink is called after it. Bounded: it never waits for the pad,
    // and a pad that has vanished closes as quickly. Harmless when closed.
    virtual void Close() = 0;
    // Sends bytes to the pad as its wire carries them and waits until they
    // went out or were given up (each transport says for how long). Errors
    // are dropped: the bytes of a vanished pad go nowhere. Nothing happens
    // when the transport is closed or n is 0 or less.
    virtual void Write(const std::uint8_t* bytes, std::int32_t n) = 0;
    // Whether the pad answers, asked of an open transport. A transport that
    // cannot tell says true, and PresenceAssumed then says so.
    virtual bool IsPresent() = 0;
    // True when the last IsPresent could not ask the pad and only assumed it
    // there: a serial line without modem lines (a pseudo-terminal), a USB
    // pipe, which has no way to ask.
    virtual bool PresenceAssumed() const { return false; }
    // What the transport has open, or tried to open last, for people:
    // "serial /dev/ttyUSB0", "TCP 127.0.0.2:47289". Before any Open, the
    // kind alone ("serial").
    virtual std::string Describe() const = 0;
    // The udev subsystem of the devices this transport opens ("tty",
    // "hidraw", "input"), whose arrivals the reconnection follows while the
    // pad is away; "" when its devices have none to follow (TCP, the USB
    // pipe). Any thread.
    virtual std::string DeviceSubsystem() const { return {}; }
};

// The transport kind's name for people and events: "serial", "USB pipe",
// "TCP", "HID", "evdev"; "" for a kind without a transport.
const char* TransportKindName(std::int32_t kind);

// Makes the transport for a transport kind, or none.
using TransportFactory = std::function<std::unique_ptr<Transport>(std::int32_t kind)>;

// Where the transports that search for their pad search: the system's
// devices, unless one is given here (the simulator's in-process HID
// devices, or tests').
struct TransportDevices {
    std::shared_ptr<HidBackend> Hid; // nullptr: /dev/hidraw*
    std::shared_ptr<EvdevBackend> Evdev = nullptr; // nullptr: /dev/input/event*
};

// The one place a transport is chosen: kinds 0 and 3 serial (SerialTablet),
// 2 the USB pipe (UsbTablet), 5 TCP (TcpTablet), 6 USB HID (HidTablet),
// 7 an input event device's pen (EvdevTablet);
// nullptr for 1, 4 and anything else.
std::unique_ptr<Transport> MakeTransport(std::int32_t kind, const TransportDevices& devices = {});
// MakeTransport over the given devices, as a factory.
TransportFactory TransportsOver(TransportDevices devices);

} // namespace Orvane
