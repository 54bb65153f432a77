/*
 * Simulates input event devices in memory, and reads, writes and plays text recordings of them. A
 * device holds the current state of its axes and keys, and each open handle has its own queue,
 * eventfd and view of that state. Send changes the state and queues the events, while Next takes
 * them out and, after a SYN_DROPPED, makes up the difference between the two views. One mutex per
 * device guards all of this, and one condition variable announces changes to those waiting for
 * room, reads or handles. Recordings are parsed into steps that PlayEvdevRecording turns into
 * Send, Lose and Remove calls.
 */
#include "sim/FakeEvdevBackend.h"

#include "platform/BoundedRead.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <deque>
#include <linux/input-event-codes.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Orvane::Sim {

namespace {

constexpr EvdevEvent SynDropped{EV_SYN, SYN_DROPPED, 0};
constexpr EvdevEvent SynReport{EV_SYN, SYN_REPORT, 0};

// Describes one axis from the layout's limits and the live value in abs, falling back to the
// layout's initial value. An axis the layout lacks comes back as a default EvdevAxis.
EvdevAxis AxisOf(const FakeEvdevLayout& layout, const std::map<std::uint16_t, std::int32_t>& abs,
                 std::uint16_t code) {
    EvdevAxis a;
    for (const auto& axis : layout.Axes) {
        if (axis.Code != code)
            continue;
        a.Present = true;
        a.Minimum = axis.Minimum;
        a.Maximum = axis.Maximum;
        a.Resolution = axis.Resolution;
        const auto at = abs.find(code);
        a.Value = at != abs.end() ? at->second : axis.Value;
    }
    return a;
}

} // namespace

// One open of the device: its queue, the eventfd poll() sees, and its own
// view of the device's state, as libevdev keeps one per handle.
struct FakeEvdevDevice::Client {
    int Fd = -1;
    // True while the eventfd holds a count, so that Signal writes or reads it just when readiness
    // changes.
    bool Signalled = false;
    std::deque<EvdevEvent> Queue;
    bool SyncNeeded = false; // SYN_DROPPED was read, the sync reads not begun
    // Differences worked out for the sync reads and not yet handed out.
    std::deque<EvdevEvent> SyncQueue;
    // The state as far as this handle has read it. It lags behind the device's by the events still
    // queued, and comparing the two yields the sync events.
    std::map<std::uint16_t, std::int32_t> Abs;
    std::map<std::uint16_t, std::int32_t> Keys;
    ~Client() {
        if (Fd >= 0)
            ::close(Fd);
    }
};

// Ties an open to its device: the shared pointer keeps the device alive as long as the handle, and
// the destructor takes the client off the device's list. Info is a snapshot from the moment of
// opening and does not follow later events. Device is declared before Info because Info is
// initialised through it.
class FakeEvdevDevice::Handle : public EvdevDeviceHandle {
public:
    Handle(std::shared_ptr<FakeEvdevDevice> device, std::shared_ptr<Client> client)
        : Device(std::move(device)), Me(std::move(client)), Info(Device->Description()) {}
    ~Handle() override { Device->Forget(Me.get()); }

    const EvdevDescription& Description() const override { return Info; }
    int PollDescriptor() const override { return Me->Fd; }
    int NextEvent(EvdevReadMode mode, EvdevEvent& event) override {
        return Device->Next(*Me, mode, event);
    }
    bool Grab(bool on) override { return Device->Grab(Me.get(), on); }

private:
    std::shared_ptr<FakeEvdevDevice> Device;
    std::shared_ptr<Client> Me;
    EvdevDescription Info;
};

FakeEvdevDevice::FakeEvdevDevice(std::string path, FakeEvdevLayout layout)
    : DevicePath(std::move(path)), DeviceLayout(std::move(layout)) {
    // The entries made here define what the device can report: Known and Apply look codes up in
    // these maps and add none.
    for (const auto& a : DeviceLayout.Axes)
        Abs[a.Code] = a.Value;
    for (std::uint16_t k : DeviceLayout.Keys)
        Keys[k] = 0;
}

FakeEvdevDevice::~FakeEvdevDevice() = default;

EvdevDescription FakeEvdevDevice::Description() const {
    std::lock_guard<std::mutex> lock(Mutex);
    EvdevDescription d;
    d.Name = DeviceLayout.Name;
    d.Uniq = DeviceLayout.Uniq;
    d.Phys = DeviceLayout.Phys;
    d.X = AxisOf(DeviceLayout, Abs, ABS_X);
    d.Y = AxisOf(DeviceLayout, Abs, ABS_Y);
    d.Pressure = AxisOf(DeviceLayout, Abs, ABS_PRESSURE);
    d.TiltX = AxisOf(DeviceLayout, Abs, ABS_TILT_X);
    d.TiltY = AxisOf(DeviceLayout, Abs, ABS_TILT_Y);
    const auto tool = Keys.find(BTN_TOOL_PEN);
    const auto touch = Keys.find(BTN_TOUCH);
    d.HasToolPen = tool != Keys.end();
    d.HasTouch = touch != Keys.end();
    d.ToolPen = d.HasToolPen && tool->second != 0;
    d.Touch = d.HasTouch && touch->second != 0;
    return d;
}

// Tells whether the device may emit the event: axes and keys must be in its layout, while EV_MSC
// passes with any code.
bool FakeEvdevDevice::Known(const EvdevEvent& e) const {
    if (e.Type == EV_ABS)
        return Abs.count(e.Code) != 0;
    if (e.Type == EV_KEY)
        return Keys.count(e.Code) != 0;
    // A SYN_DROPPED is the kernel's to send, never a device's.
    if (e.Type == EV_SYN)
        return e.Code != SYN_DROPPED;
    return e.Type == EV_MSC;
}

void FakeEvdevDevice::Apply(std::map<std::uint16_t, std::int32_t>& abs,
                            std::map<std::uint16_t, std::int32_t>& keys,
                            const EvdevEvent& e) const {
    // Key values are reduced to 0 or 1, so an autorepeat value of 2 is kept as pressed.
    if (e.Type == EV_ABS && abs.count(e.Code) != 0)
        abs[e.Code] = e.Value;
    else if (e.Type == EV_KEY && keys.count(e.Code) != 0)
        keys[e.Code] = e.Value != 0 ? 1 : 0;
}

// Brings the eventfd in line with the queue; the caller holds Mutex. A removed device stays
// readable so that a poll() wakes and the next read reports -ENODEV. Pending sync events do not
// count, so a reader has to go on with sync reads until -EAGAIN rather than poll between them.
void FakeEvdevDevice::Signal(Client& c) const {
    const bool readable = Gone || !c.Queue.empty();
    std::uint64_t value = 1;
    if (readable && !c.Signalled) {
        c.Signalled = ::write(c.Fd, &value, sizeof value) == sizeof value;
    } else if (!readable && c.Signalled) {
        c.Signalled = ::read(c.Fd, &value, sizeof value) != sizeof value;
    }
}

bool FakeEvdevDevice::Send(const std::vector<EvdevEvent>& events, std::chrono::milliseconds room) {
    std::unique_lock<std::mutex> lock(Mutex);
    // With nobody listening the events are refused whole, and the device's state stays as it was.
    if (Gone || Clients.empty())
        return false;
    // One deadline covers the whole batch, so a long batch does not wait for room anew with each
    // event.
    const auto deadline = std::chrono::steady_clock::now() + room;
    for (const EvdevEvent& e : events) {
        if (!Known(e))
            continue;
        // While one client holds the grab the others receive nothing, so their full queues must
        // not hold up the sender.
        const auto full = [&] {
            for (const auto& c : Clients)
                if ((Grabber == nullptr || Grabber == c.get()) && c->Queue.size() >= QueueCapacity)
                    return true;
            return false;
        };
        // Waiting releases the mutex, which lets Next make room. The result is not checked: when
        // time runs out with a queue still full, the overflow branch below deals with it.
        Changed.wait_until(lock, deadline, [&] { return Gone || !full(); });
        if (Gone)
            return false;
        // The device's own state moves before the event is queued, so a client that loses the
        // event can still recover its value by a sync.
        Apply(Abs, Keys, e);
        for (const auto& c : Clients) {
            if (Grabber != nullptr && Grabber != c.get())
                continue;
            // On overflow the unread events give way to a SYN_DROPPED, and the new event goes in
            // after it, leaving two entries. The values thrown away remain in the device's state.
            if (c->Queue.size() >= QueueCapacity) {
                c->Queue.clear();
                c->Queue.push_back(SynDropped);
                ++OverflowCount;
            }
            c->Queue.push_back(e);
            Signal(*c);
        }
    }
    Changed.notify_all();
    return true;
}

void FakeEvdevDevice::Lose(const std::vector<EvdevEvent>& events) {
    std::lock_guard<std::mutex> lock(Mutex);
    if (Gone)
        return;
    // The state changes but the events are not queued, which leaves exactly the gap that a
    // client's sync reads must find.
    for (const EvdevEvent& e : events)
        if (Known(e))
            Apply(Abs, Keys, e);
    for (const auto& c : Clients) {
        if (Grabber != nullptr && Grabber != c.get())
            continue;
        // Events queued earlier stay in front, so the client reads those before it learns of the
        // loss.
        c->Queue.push_back(SynDropped);
        ++OverflowCount;
        Signal(*c);
    }
    Changed.notify_all();
}

// Takes one event for a client. A normal read returns the success status with the next queued
// event, or the sync status when that event is a SYN_DROPPED; sync reads then return the
// differences one by one. -EAGAIN means there is nothing more in the mode asked for.
int FakeEvdevDevice::Next(Client& c, EvdevReadMode mode, EvdevEvent& event) {
    std::lock_guard<std::mutex> lock(Mutex);
    // Removal takes precedence over the queue: events not yet read are no longer delivered.
    if (Gone)
        return -ENODEV;
    const auto caughtUp = [&] {
        // What the sync reads would give, taken silently, and the events
        // still queued with it.
        c.Abs = Abs;
        c.Keys = Keys;
        c.Queue.clear();
        c.SyncQueue.clear();
        c.SyncNeeded = false;
    };
    int rc = -EAGAIN;
    if (mode == EvdevReadMode::Sync) {
        // The first sync read works out the whole difference at once. If the client last saw ABS_X
        // at 100 and the device is at 250 with nothing else changed, the reads give ABS_X 250,
        // SYN_REPORT and then -EAGAIN.
        if (c.SyncNeeded) {
            for (const auto& [code, value] : Keys)
                if (c.Keys[code] != value)
                    c.SyncQueue.push_back({EV_KEY, code, value});
            for (const auto& [code, value] : Abs)
                if (c.Abs[code] != value)
                    c.SyncQueue.push_back({EV_ABS, code, value});
            c.SyncQueue.push_back(SynReport);
            // The list is set aside because caughtUp empties SyncQueue along with the rest. Events
            // queued behind the SYN_DROPPED are discarded there, as their values are already part
            // of the difference.
            std::deque<EvdevEvent> sync = std::move(c.SyncQueue);
            caughtUp();
            c.SyncQueue = std::move(sync);
        }
        if (!c.SyncQueue.empty()) {
            event = c.SyncQueue.front();
            c.SyncQueue.pop_front();
            rc = EvdevStatusSync;
        }
    } else {
        // A normal read before the sync is finished abandons it: the client's view jumps to the
        // device's state and the queue is emptied, so this read ends in -EAGAIN.
        if (c.SyncNeeded || !c.SyncQueue.empty())
            caughtUp();
        if (!c.Queue.empty()) {
            event = c.Queue.front();
            c.Queue.pop_front();
            if (event.Type == EV_SYN && event.Code == SYN_DROPPED) {
                c.SyncNeeded = true;
                rc = EvdevStatusSync;
            } else {
                // The client's view follows what was actually handed out, so a later sync compares
                // against what the reader knows.
                Apply(c.Abs, c.Keys, event);
                rc = EvdevStatusSuccess;
            }
        }
    }
    Signal(c);
    // Wakes a Send waiting for room as well as a WaitUntilTaken.
    Changed.notify_all();
    return rc;
}

// Waits until no client has anything left to read, an unfinished sync included. It is true at once
// when nobody has the device open, and also when the device is gone.
bool FakeEvdevDevice::WaitUntilTaken(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(Mutex);
    return Changed.wait_for(lock, timeout, [&] {
        if (Gone)
            return true;
        for (const auto& c : Clients)
            if (!c->Queue.empty() || c->SyncNeeded || !c->SyncQueue.empty())
                return false;
        return true;
    });
}

// Gives one client all further events. Grabbing again by the holder succeeds, another client gets
// EBUSY, and a release by a client that does not hold the grab succeeds without effect.
bool FakeEvdevDevice::Grab(Client* c, bool on) {
    std::lock_guard<std::mutex> lock(Mutex);
    if (Gone) {
        errno = ENODEV;
        return false;
    }
    if (on) {
        if (Grabber != nullptr && Grabber != c) {
            errno = EBUSY;
            return false;
        }
        Grabber = c;
    } else if (Grabber == c) {
        Grabber = nullptr;
    }
    // A Send may be waiting on a queue that no longer counts now that the grab has changed.
    Changed.notify_all();
    return true;
}

void FakeEvdevDevice::Forget(Client* c) {
    std::lock_guard<std::mutex> lock(Mutex);
    // A grab left behind would shut out the remaining clients, since Send would go on matching
    // them against a client that is gone.
    if (Grabber == c)
        Grabber = nullptr;
    Clients.erase(std::remove_if(Clients.begin(), Clients.end(),
                                 [&](const auto& k) { return k.get() == c; }),
                  Clients.end());
    // The departed client's queue may have been the full one that a Send was waiting on.
    Changed.notify_all();
}

void FakeEvdevDevice::Remove() {
    std::lock_guard<std::mutex> lock(Mutex);
    // Nothing sets this back, so a replugged device has to be a new object.
    Gone = true;
    // Makes each open handle's eventfd readable, so readers asleep in poll() notice the removal.
    for (const auto& c : Clients)
        Signal(*c);
    Changed.notify_all();
}

bool FakeEvdevDevice::IsRemoved() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Gone;
}

void FakeEvdevDevice::FailOpens(bool fail) {
    std::lock_guard<std::mutex> lock(Mutex);
    OpensFail = fail;
}

std::size_t FakeEvdevDevice::OpenHandles() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Clients.size();
}

bool FakeEvdevDevice::WaitForHandles(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(Mutex);
    // Removal ends the wait with true as well, so a caller that needs a live device must check
    // IsRemoved afterwards.
    return Changed.wait_for(lock, timeout, [&] { return Gone || Clients.size() >= count; });
}

bool FakeEvdevDevice::Grabbed() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return Grabber != nullptr;
}

std::uint64_t FakeEvdevDevice::Overflows() const {
    std::lock_guard<std::mutex> lock(Mutex);
    return OverflowCount;
}

std::unique_ptr<EvdevDeviceHandle> FakeEvdevDevice::Open() {
    auto client = std::make_shared<Client>();
    {
        std::lock_guard<std::mutex> lock(Mutex);
        if (Gone || OpensFail) {
            errno = ENODEV;
            return nullptr;
        }
        client->Fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (client->Fd < 0)
            return nullptr;
        // The state is copied under the same lock that adds the client, so no event can fall
        // between the copy and the first one queued.
        client->Abs = Abs;
        client->Keys = Keys;
        Clients.push_back(client);
        Changed.notify_all();
    }
    // The handle is made after the lock is released, because its constructor calls Description,
    // which locks the same mutex.
    return std::make_unique<Handle>(shared_from_this(), std::move(client));
}

std::shared_ptr<FakeEvdevDevice> FakeEvdevBackend::AddDevice(FakeEvdevLayout layout) {
    std::lock_guard<std::mutex> lock(Mutex);
    // The index goes up with each device and is not reused, so a device added after a removal has
    // a path of its own.
    auto device = std::make_shared<FakeEvdevDevice>("sim-event" + std::to_string(NextIndex++),
                                                    std::move(layout));
    Devices.push_back(device);
    return device;
}

std::vector<std::string> FakeEvdevBackend::DevicePaths() {
    std::lock_guard<std::mutex> lock(Mutex);
    std::vector<std::string> paths;
    // Removed devices stay in the list and are skipped here. IsRemoved takes the device's lock
    // while the backend's is held, so device code must not call back into the backend under its
    // own lock.
    for (const auto& d : Devices)
        if (!d->IsRemoved())
            paths.push_back(d->Path());
    return paths;
}

std::unique_ptr<EvdevDeviceHandle> FakeEvdevBackend::Open(const std::string& path) {
    std::shared_ptr<FakeEvdevDevice> device;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        for (const auto& d : Devices)
            if (d->Path() == path)
                device = d;
    }
    // An unknown path gives ENOENT, whereas a removed device is still found and its Open gives
    // ENODEV.
    if (!device) {
        errno = ENOENT;
        return nullptr;
    }
    return device->Open();
}

// --- Recordings ----------------------------------------------------------

namespace {

struct Name {
    std::uint16_t Type;
    std::uint16_t Code;
    const char* Text;
};

// The Code field has no meaning in this table and is left at 0.
constexpr Name TypeNames[] = {
    {EV_SYN, 0, "EV_SYN"}, {EV_KEY, 0, "EV_KEY"}, {EV_ABS, 0, "EV_ABS"}, {EV_MSC, 0, "EV_MSC"}};

constexpr Name CodeNames[] = {
    {EV_SYN, SYN_REPORT, "SYN_REPORT"},
    {EV_SYN, SYN_DROPPED, "SYN_DROPPED"},
    {EV_ABS, ABS_X, "ABS_X"},
    {EV_ABS, ABS_Y, "ABS_Y"},
    {EV_ABS, ABS_PRESSURE, "ABS_PRESSURE"},
    {EV_ABS, ABS_DISTANCE, "ABS_DISTANCE"},
    {EV_ABS, ABS_TILT_X, "ABS_TILT_X"},
    {EV_ABS, ABS_TILT_Y, "ABS_TILT_Y"},
    {EV_ABS, ABS_WHEEL, "ABS_WHEEL"},
    {EV_KEY, BTN_TOOL_PEN, "BTN_TOOL_PEN"},
    {EV_KEY, BTN_TOOL_RUBBER, "BTN_TOOL_RUBBER"},
    {EV_KEY, BTN_TOUCH, "BTN_TOUCH"},
    {EV_KEY, BTN_STYLUS, "BTN_STYLUS"},
    {EV_KEY, BTN_STYLUS2, "BTN_STYLUS2"},
    {EV_MSC, MSC_SERIAL, "MSC_SERIAL"},
    {EV_MSC, MSC_SCAN, "MSC_SCAN"},
    {EV_MSC, MSC_TIMESTAMP, "MSC_TIMESTAMP"},
};

void SetError(std::string* error, std::size_t line, const std::string& why) {
    if (error != nullptr)
        *error = "line " + std::to_string(line) + ": " + why;
}

// Accepts a word just when the whole of it is a decimal number within low..high; "12x" and an
// empty word fail. On failure out keeps its value.
bool Number(const std::string& word, std::int64_t low, std::int64_t high, std::int64_t& out) {
    const char* first = word.data();
    const char* last = word.data() + word.size();
    // std::from_chars does not take a leading plus sign, so it is skipped here.
    if (first != last && *first == '+')
        ++first;
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || end != last || first == last || v < low || v > high)
        return false;
    out = v;
    return true;
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

} // namespace

const char* EvdevTypeName(std::uint16_t type) {
    for (const Name& n : TypeNames)
        if (n.Type == type)
            return n.Text;
    return nullptr;
}

const char* EvdevCodeName(std::uint16_t type, std::uint16_t code) {
    for (const Name& n : CodeNames)
        if (n.Type == type && n.Code == code)
            return n.Text;
    return nullptr;
}

std::optional<std::uint16_t> EvdevTypeOf(const std::string& name) {
    for (const Name& n : TypeNames)
        if (name == n.Text)
            return n.Type;
    // A type without a name is given by number, which is also how EvdevRecordingText writes it.
    std::int64_t v = 0;
    if (Number(name, 0, EV_MAX, v))
        return static_cast<std::uint16_t>(v);
    return std::nullopt;
}

std::optional<std::uint16_t> EvdevCodeOf(std::uint16_t type, const std::string& name) {
    for (const Name& n : CodeNames)
        if (n.Type == type && name == n.Text)
            return n.Code;
    std::int64_t v = 0;
    // The limit is that of key codes whatever the type, so the axis lines check against ABS_MAX
    // themselves.
    if (Number(name, 0, KEY_MAX, v))
        return static_cast<std::uint16_t>(v);
    return std::nullopt;
}

// Reads a recording line by line into a device layout and its steps. The first bad line ends it
// with nullopt and a message carrying its line number, counted from 1 with blank and comment lines
// included.
std::optional<EvdevRecording> ParseEvdevRecording(const std::string& text, std::string* error) {
    EvdevRecording r;
    std::size_t lineNumber = 0;
    std::uint32_t lastTime = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        // The length is checked before the comment is cut off, so a long comment counts too.
        if (line.size() > MaxEvdevRecordingLine) {
            SetError(error, lineNumber, "longer than " + std::to_string(MaxEvdevRecordingLine) +
                                            " characters");
            return std::nullopt;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A hash sign starts a comment wherever it stands, even within a name.
        if (const std::size_t hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        const std::vector<std::string> w = Words(line);
        if (w.empty())
            continue;
        std::int64_t v[4] = {};
        if (w[0] == "name" || w[0] == "uniq" || w[0] == "phys") {
            // The three keywords are all four letters long, so the value starts after start and
            // keeps its inner spaces: "name  My Pen " gives "My Pen". A keyword with nothing after
            // it gives an empty field.
            const std::size_t start = line.find(w[0]) + 4;
            const std::size_t first = line.find_first_not_of(" \t", start);
            const std::size_t last = line.find_last_not_of(" \t");
            std::string& field = w[0] == "name"   ? r.Device.Name
                                 : w[0] == "uniq" ? r.Device.Uniq
                                                  : r.Device.Phys;
            field = first == std::string::npos ? "" : line.substr(first, last - first + 1);
        } else if (w[0] == "axis") {
            std::optional<std::uint16_t> code;
            if (w.size() >= 2)
                code = EvdevCodeOf(EV_ABS, w[1]);
            // The word count is tested first, so the later tests index words that exist. A
            // resolution left out stays 0 from the initialisation of v.
            if (w.size() < 4 || w.size() > 6 || !code || *code > ABS_MAX ||
                !Number(w[2], INT32_MIN, INT32_MAX, v[0]) ||
                !Number(w[3], INT32_MIN, INT32_MAX, v[1]) ||
                (w.size() > 4 && !Number(w[4], 0, INT32_MAX, v[2])) ||
                (w.size() > 5 && !Number(w[5], INT32_MIN, INT32_MAX, v[3]))) {
                SetError(error, lineNumber, "an axis is: axis CODE MINIMUM MAXIMUM [RESOLUTION [VALUE]]");
                return std::nullopt;
            }
            if (v[1] < v[0]) {
                SetError(error, lineNumber, "the axis's maximum is below its minimum");
                return std::nullopt;
            }
            // Codes run from 0 to ABS_MAX, so ABS_MAX + 1 entries are allowed. Repeated codes
            // count towards the limit.
            if (r.Device.Axes.size() > ABS_MAX) {
                SetError(error, lineNumber, "more axes than a device has");
                return std::nullopt;
            }
            // Without a value the axis starts at its minimum: "axis ABS_X -5 5" gives resolution 0
            // and value -5.
            r.Device.Axes.push_back({*code, static_cast<std::int32_t>(v[0]),
                                     static_cast<std::int32_t>(v[1]),
                                     static_cast<std::int32_t>(v[2]),
                                     static_cast<std::int32_t>(w.size() > 5 ? v[3] : v[0])});
        } else if (w[0] == "key") {
            std::optional<std::uint16_t> code;
            if (w.size() == 2)
                code = EvdevCodeOf(EV_KEY, w[1]);
            if (!code) {
                SetError(error, lineNumber, "a key is: key CODE");
                return std::nullopt;
            }
            if (r.Device.Keys.size() > KEY_MAX) {
                SetError(error, lineNumber, "more keys than a device has");
                return std::nullopt;
            }
            r.Device.Keys.push_back(*code);
        } else if (w[0] == "E" || w[0] == "L" || w[0] == "gone") {
            const bool gone = w[0] == "gone";
            EvdevRecording::Step step;
            std::optional<std::uint16_t> type, code;
            // The code can be looked up only once the type is known, since code names belong to a
            // type.
            if (!gone && w.size() == 5) {
                type = EvdevTypeOf(w[2]);
                if (type)
                    code = EvdevCodeOf(*type, w[3]);
            }
            if ((gone ? w.size() != 2 : (!type || !code)) ||
                !Number(w[1], 0, UINT32_MAX, v[0]) ||
                (!gone && !Number(w[4], INT32_MIN, INT32_MAX, v[1]))) {
                SetError(error, lineNumber,
                         gone ? "gone is: gone MILLISECONDS"
                              : "an event is: E|L MILLISECONDS TYPE CODE VALUE");
                return std::nullopt;
            }
            step.Time = static_cast<std::uint32_t>(v[0]);
            // Equal times are accepted, so the events of one frame can share a time.
            if (step.Time < lastTime) {
                SetError(error, lineNumber, "the time goes back");
                return std::nullopt;
            }
            lastTime = step.Time;
            if (r.Steps.size() >= MaxEvdevRecordingSteps) {
                SetError(error, lineNumber, "more steps than a recording may hold");
                return std::nullopt;
            }
            step.What = gone ? EvdevRecording::Step::Gone
                        : w[0] == "E" ? EvdevRecording::Step::Event
                                      : EvdevRecording::Step::Lost;
            if (!gone)
                step.Value = {*type, *code, static_cast<std::int32_t>(v[1])};
            r.Steps.push_back(step);
        } else {
            // The word is cut to 40 characters to keep the message short.
            SetError(error, lineNumber, "unknown item \"" + w[0].substr(0, 40) + "\"");
            return std::nullopt;
        }
    }
    return r;
}

std::optional<EvdevRecording> LoadEvdevRecording(const std::string& path, std::string* error) {
    // 64 shifted left by 20 is 67108864 bytes, or 64 MiB.
    constexpr std::size_t Limit = std::size_t{64} << 20;
    std::string text;
    const ReadResult read = ReadRegularFile(path, Limit, text);
    if (!read) {
        if (error != nullptr)
            *error = ReadFaultText(read, Limit);
        return std::nullopt;
    }
    return ParseEvdevRecording(text, error);
}

// Writes a recording in the form ParseEvdevRecording reads. Types and codes without a name are
// written as numbers, and an axis gets its resolution and value even where the parser would supply
// them.
std::string EvdevRecordingText(const EvdevRecording& r) {
    const auto type = [](std::uint16_t t) {
        const char* n = EvdevTypeName(t);
        return n != nullptr ? std::string(n) : std::to_string(t);
    };
    const auto code = [](std::uint16_t t, std::uint16_t c) {
        const char* n = EvdevCodeName(t, c);
        return n != nullptr ? std::string(n) : std::to_string(c);
    };
    std::string out = "name " + r.Device.Name + "\n";
    // Written only when there is one, so a recording without them reads
    // and writes as it did before they were kept.
    if (!r.Device.Uniq.empty())
        out += "uniq " + r.Device.Uniq + "\n";
    if (!r.Device.Phys.empty())
        out += "phys " + r.Device.Phys + "\n";
    for (const auto& a : r.Device.Axes)
        out += "axis " + code(EV_ABS, a.Code) + " " + std::to_string(a.Minimum) + " " +
               std::to_string(a.Maximum) + " " + std::to_string(a.Resolution) + " " +
               std::to_string(a.Value) + "\n";
    for (std::uint16_t k : r.Device.Keys)
        out += "key " + code(EV_KEY, k) + "\n";
    for (const auto& s : r.Steps) {
        if (s.What == EvdevRecording::Step::Gone) {
            out += "gone " + std::to_string(s.Time) + "\n";
            continue;
        }
        out += (s.What == EvdevRecording::Step::Event ? "E " : "L ") + std::to_string(s.Time) +
               " " + type(s.Value.Type) + " " + code(s.Value.Type, s.Value.Code) + " " +
               std::to_string(s.Value.Value) + "\n";
    }
    return out;
}

// Plays a recording as fast as the readers take it; the steps' times are not used. Neighbouring
// steps of the same kind go out as one run, so E E L L E becomes a Send of two, a Lose of two and
// a Send of one. It returns false when a run is refused or not taken in time.
bool PlayEvdevRecording(FakeEvdevDevice& device, const EvdevRecording& r,
                        std::chrono::milliseconds timeout) {
    std::vector<EvdevEvent> run;
    bool lost = false;
    const auto flush = [&] {
        bool ok = true;
        if (!run.empty()) {
            if (lost) {
                device.Lose(run);
            } else {
                ok = device.Send(run, timeout);
            }
            // Each run must be read before the next begins; otherwise the sync after a lost run
            // would swallow the events sent after it. The wait stands before ok so that it happens
            // even when Send failed.
            ok = device.WaitUntilTaken(timeout) && ok;
        }
        run.clear();
        return ok;
    };
    for (const auto& s : r.Steps) {
        if (s.What == EvdevRecording::Step::Gone) {
            // What came before must be read first, because a removed device no longer hands out
            // queued events. Steps after the removal are not played.
            if (!flush())
                return false;
            device.Remove();
            return true;
        }
        const bool isLost = s.What == EvdevRecording::Step::Lost;
        // A change of kind ends the run. If the first step is a lost one, the run is still empty
        // and flush has nothing to do.
        if (isLost != lost && !flush())
            return false;
        lost = isLost;
        run.push_back(s.Value);
    }
    return flush();
}

} // namespace Orvane::Sim
