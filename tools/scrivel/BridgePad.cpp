/*
 * Runs the requests of the bridge's connections against signature pads, one at a time on a single
 * worker thread. Submit and Release queue jobs; Run takes them in order, Handle picks the
 * operation, and the reply text goes to the caller's function. Holder names the connection whose
 * pad is open, and a Session keeps its control between requests. Sessions and Holder belong to the
 * worker thread and need no lock, while Jobs and Stopping are guarded by Lock. Events come on a
 * thread of the control and pass through an EventRelay, on which the worker can wait.
 */
#include "BridgePad.h"

#include "BridgeLcd.h"
#include "scrivel/Files.h"
#include "scrivel/ScrivelControl.h"
#include "scrivel/ScrivelSimulator.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <mutex>
#include <netinet/in.h>
#include <unistd.h>

namespace Orvane::Bridge {

using nlohmann::json;

// Between a control's delivery thread and the worker: the events go on to
// the connection as they come; the worker waits here, briefly, for the
// ones that tell it why an open failed and that the pad is closed.
struct EventRelay {
    // Guards OpenFailed, Opened and Closed, which the event callback writes on a control's thread
    // while the worker reads them.
    std::mutex Lock;
    std::condition_variable Changed;
    std::optional<PadError> OpenFailed;
    // Once true, the flags are not reset: an open makes a new relay, so they speak of that one
    // opening.
    bool Opened = false;
    bool Closed = false;

    // The predicate runs with Lock held, so it must not take the lock again. A state already
    // reached returns true at once; false means that 300 ms passed without it.
    template <class Predicate>
    bool WaitFor(Predicate seen) {
        std::unique_lock<std::mutex> guard(Lock);
        return Changed.wait_for(guard, std::chrono::milliseconds(300), [&] { return seen(*this); });
    }
};

// When Holder names a connection or Loaded is true, Control is set, and the operations rely on
// that. A session goes through ClosePad before it is erased, because its members alone would be
// destroyed in reverse order, the simulator ahead of the control.
struct PadWorker::Session {
    std::shared_ptr<EventRelay> Relay;
    // The control this connection opened the pad with, or the one `set`
    // loaded a signature into (Loaded); null while it has neither.
    std::unique_ptr<ScrivelControl> Control;
    std::unique_ptr<ScrivelSimulator> Simulator;
    bool Loaded = false;
    // Kept from the open, so that a repeated open by the holder gets the same answer.
    std::string Transport, Device;
};

namespace {

// A timeout has an error code of its own; the other kinds share ErrorCode::Pad and are told apart
// by the reason.
Error PadFault(std::string message, PadErrorKind kind = PadErrorKind::Failed) {
    Error e{kind == PadErrorKind::TimedOut ? ErrorCode::Timeout : ErrorCode::Pad,
            std::move(message), PadErrorKindName(kind)};
    return e;
}

// The transport and the device of the pad "Scrivel.ini" configures, as the
// open reply names them.
void DescribeConfiguredPad(const PadSettings& p, std::string& transport, std::string& device) {
    // The low four bits choose the transport: 0x15 & 0x0F is 5, which counts as tcp. Values not
    // listed are described as serial.
    switch (p.TabletType & 0x0F) {
    case 2:
        transport = "usb";
        device = p.UsbPipeDevices;
        break;
    case 5: {
        transport = "tcp";
        char text[INET_ADDRSTRLEN] = {};
        in_addr address{};
        // The setting goes in without a byte swap, so it has to be in network byte order, as
        // inet_ntop expects.
        address.s_addr = p.TabletIpAddress;
        ::inet_ntop(AF_INET, &address, text, sizeof text);
        device = text;
        break;
    }
    case 6:
        transport = "hid";
        device = "HID pads of vendor " + std::to_string(p.HidVendorId);
        break;
    default:
        transport = "serial";
        device = !p.TabletPortPath.empty() ? p.TabletPortPath
                                           : "port " + std::to_string(p.TabletComPort);
        break;
    }
}

// One array for each stroke, holding one [X, Y, Time, Pressure] array for each point. The numbers
// carry no names, so clients depend on their order. A signature without strokes gives [].
json StrokesJson(const std::vector<SigStroke>& strokes) {
    json out = json::array();
    for (const SigStroke& s : strokes) {
        json points = json::array();
        for (const SigPoint& p : s.Points)
            points.push_back({p.X, p.Y, p.Time, p.Pressure});
        out.push_back(std::move(points));
    }
    return out;
}

json StatsJson(const CaptureStats& s) {
    return {{"pointsReceived", s.PointsReceived},
            {"pointsDropped", s.PointsDropped},
            {"pointsDiscarded", s.PointsDiscarded},
            {"pointsTaken", s.PointsTaken},
            {"pointsQueued", s.PointsQueued},
            {"bytesDropped", s.BytesDropped},
            {"badPackets", s.BadPackets},
            {"samplesProcessed", s.SamplesProcessed},
            {"nonPointWords", s.NonPointWords},
            {"jumpRejections", s.JumpRejections},
            {"pointsDroppedFull", s.PointsDroppedFull},
            {"latencyMeasured", s.LatencyMeasured},
            {"lastLatencyMs", s.LastLatencyMs},
            {"medianLatencyMs", s.MedianLatencyMs},
            {"latencySamples", s.LatencySamples}};
}

// An output's fault as the error its reply carries.
Error OutputError(ScrivelControl::OutputFault why, const std::string& what) {
    using F = ScrivelControl::OutputFault;
    // BadRequest, TooLarge and OutsidePad put the cause in the request. NothingToDraw and
    // PadGeometry put it in the settings and so become pad faults with the reason of a bad
    // configuration. WriteFailed and None end as the internal error after the switch.
    switch (why) {
    case F::BadRequest:
        return {ErrorCode::BadRequest, what + ": an option is out of range", {}};
    case F::TooLarge:
        return {ErrorCode::TooLarge,
                what + ": the drawing would have more than " +
                    std::to_string(ScrivelControl::MaxImagePixels) + " pixels",
                {}};
    case F::NothingToDraw:
        return PadFault(what +
                            ": the pad's logical size leaves nothing to draw (TabletLogicalXSize "
                            "and TabletLogicalYSize in \"Scrivel.ini\")",
                        PadErrorKind::BadConfiguration);
    case F::PadGeometry:
        return PadFault(what + ": the pad's geometry cannot be described in an ISO record",
                        PadErrorKind::BadConfiguration);
    case F::OutsidePad:
        return {ErrorCode::BadRequest, what + ": a point lies outside the pad's logical range", {}};
    case F::WriteFailed:
    case F::None:
        break;
    }
    return {ErrorCode::Internal, what + ": the output could not be made", {}};
}

// A reply's data, or too-large when it would not fit the frames the
// clients read.
std::string DataReply(const json& id, std::string data) {
    // 256 bytes are kept back for the rest of the reply, such as the id. Images and ISO records
    // arrive here already in base64, so it is the encoded length that counts, about a third more
    // than the bytes themselves.
    if (data.size() > MaxMessageBytes - 256)
        return ReplyError(id, {ErrorCode::TooLarge,
                               "the data is " + Files::SizeText(data.size()) +
                                   "; a reply carries at most " + Files::SizeText(MaxMessageBytes) +
                                   " (ask for a smaller width and height)",
                               {}});
    return ReplyOk(id, {{"data", std::move(data)}});
}

// A control that reads or writes one record under the request's options,
// so the session's own modes and key never change: a SAFER signature that
// holds points keeps its mode, and a key given for one request is gone
// after it.
std::unique_ptr<ScrivelControl> RecordControl(const RecordArgs& r) {
    auto control = std::make_unique<ScrivelControl>();
    control->SetSigCompressionMode(r.Compression);
    // ParseRequest has already refused a request with encryption but no key, so a missing key here
    // goes with encryption 0.
    if (r.Key)
        control->SetKeyString(*r.Key);
    control->SetEncryptionMode(r.Encryption);
    return control;
}

} // namespace

// What open answers: the transport and device, and the pad's logical size
// (the range of the points' coordinates) for drawing them.
nlohmann::json PadWorker::OpenResult(Session& session) {
    // Reads session.Control, so Open may call this only once the control has been moved into the
    // session.
    return {{"transport", session.Transport},
            {"device", session.Device},
            {"width", session.Control->GetTabletLogicalXSize()},
            {"height", session.Control->GetTabletLogicalYSize()}};
}

PadWorker::PadWorker(EventSink events, Logger log)
    : Events(std::move(events)), Log(std::move(log)) {
    // Started in the body, when the other members exist, since Run uses the lock and the queue at
    // once.
    Thread = std::thread([this] { Run(); });
}

PadWorker::~PadWorker() {
    {
        // Stopping changes under Lock; otherwise the worker could test it, miss the change and
        // fall asleep after the notification. Jobs already queued still run before Thread.join
        // returns.
        std::lock_guard<std::mutex> guard(Lock);
        Stopping = true;
    }
    Wake.notify_all();
    Thread.join();
}

// One queue serves all connections, first in, first out, so a slow pad job of one connection also
// delays the jobs of the others.
void PadWorker::Post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> guard(Lock);
        Jobs.push_back(std::move(job));
    }
    Wake.notify_one();
}

void PadWorker::Submit(std::uint64_t connection, Request request, Reply done) {
    // The closure owns the request and the reply function, since Submit returns before the job
    // runs. A standard exception from Handle becomes an internal error under the request's id, so
    // the client is answered and the worker goes on.
    Post([this, connection, request = std::move(request), done = std::move(done)] {
        std::string reply;
        try {
            reply = Handle(connection, request);
        } catch (const std::exception& e) {
            reply = ReplyError(request.Id, {ErrorCode::Internal, e.what(), {}});
        }
        done(std::move(reply));
    });
}

void PadWorker::Release(std::uint64_t connection) {
    Post([this, connection] {
        // If no request of this connection has run, there is no session and nothing to close.
        auto it = Sessions.find(connection);
        if (it == Sessions.end())
            return;
        ClosePad(connection, it->second);
        Sessions.erase(it);
    });
}

void PadWorker::Run() {
    char folder[] = "/tmp/scrivel-serve-XXXXXX";
    // mkdtemp replaces the X's and makes the folder. If it fails, ScratchFolder stays empty and
    // WriteImage refuses images, while the other operations go on working.
    if (const char* made = ::mkdtemp(folder))
        ScratchFolder = made;
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> guard(Lock);
            // An empty queue after this wait can only mean Stopping, so the loop ends with the
            // queue drained and not with jobs left unanswered.
            Wake.wait(guard, [this] { return Stopping || !Jobs.empty(); });
            if (Jobs.empty())
                break;
            job = std::move(Jobs.front());
            Jobs.pop_front();
        }
        // Run without the lock, so that other threads can queue jobs while a pad is slow.
        job();
    }
    // Every pad is closed and every signature dropped on the way out.
    for (auto& [connection, session] : Sessions)
        ClosePad(connection, session);
    Sessions.clear();
    if (!ScratchFolder.empty()) {
        // The error_code form keeps a failed removal from throwing here, where an uncaught
        // exception would end the whole program.
        std::error_code ignored;
        std::filesystem::remove_all(ScratchFolder, ignored);
    }
}

// Serves a held pad, a loaded signature and an empty session alike. Holder is cleared only if it
// names this connection, so dropping a loaded signature leaves another connection's pad alone.
void PadWorker::ClosePad(std::uint64_t connection, Session& session) {
    if (Holder == connection) {
        Holder.reset();
        Log("connection " + std::to_string(connection) + " released the pad");
    }
    if (session.Control) {
        // The pad is closed while the callback is still set, so that the closing can be reported.
        // The two waits below take at most about 300 ms each; a control that came from Set has no
        // relay and skips them.
        session.Control->SetTabletState(0);
        // A control whose pad told of its opening tells of its closing too:
        // that event reaches the connection before the control goes.
        if (session.Relay && session.Relay->WaitFor([](EventRelay& r) { return r.Opened; }))
            session.Relay->WaitFor([](EventRelay& r) { return r.Closed; });
        session.Control->SetEventCallback({});
    }
    session.Relay.reset();
    // The control goes before its simulator: the in-process HID pad lives
    // inside the simulator.
    session.Control.reset();
    session.Simulator.reset();
    session.Loaded = false;
}

std::string PadWorker::Handle(std::uint64_t connection, const Request& request) {
    // Makes an empty session for a connection seen for the first time. The reference stays valid
    // when other sessions are added, since a std::map does not move its elements.
    Session& session = Sessions[connection];
    const bool holds = Holder == connection;
    switch (request.Operation) {
    case Op::Hello:
        return ReplyOk(request.Id, {{"protocol", ProtocolVersion},
                                    {"server", std::string("scrivel ") + SCRIVEL_VERSION}});
    case Op::Open:
        return Open(connection, request);
    case Op::Close:
        if (!holds)
            return ReplyError(request.Id, {ErrorCode::NotOpen, "this connection holds no pad", {}});
        ClosePad(connection, session);
        return ReplyOk(request.Id);
    case Op::Get:
        // Reading needs a signature, not a pad: one loaded by Set will do, whereas Clear, Stats
        // and Lcd further down insist on the pad.
        if (!holds && !session.Loaded)
            return ReplyError(request.Id,
                              {ErrorCode::NotOpen,
                               "this connection holds no pad and loaded no signature with 'set'",
                               {}});
        return Get(session, request);
    case Op::Set:
        return Set(connection, session, request);
    default:
        break;
    }
    if (!holds)
        return ReplyError(request.Id, {ErrorCode::NotOpen, "this connection holds no pad", {}});
    switch (request.Operation) {
    case Op::Clear:
        session.Control->ClearTablet();
        return ReplyOk(request.Id);
    case Op::Stats:
        return ReplyOk(request.Id, StatsJson(session.Control->GetCaptureStats()));
    case Op::Lcd:
        return Lcd(session, request);
    default:
        return ReplyError(request.Id, {ErrorCode::Internal, "unhandled op", {}});
    }
}

std::string PadWorker::Open(std::uint64_t connection, const Request& request) {
    Session& session = Sessions[connection];
    // A second open by the holder opens nothing anew: it repeats the first answer, whatever it
    // asks to simulate.
    if (Holder == connection)
        return ReplyOk(request.Id, OpenResult(session));
    if (Holder)
        return ReplyError(request.Id, {ErrorCode::Busy, "another connection holds the pad", {}});
    // A fresh control: the pad starts with an empty signature, whatever
    // `set` loaded before.
    ClosePad(connection, session);
    // The new control stays in local variables until the pad is open, so a return on failure
    // leaves Holder empty and the pad free for others. A signature loaded by Set is already gone
    // by then.
    auto control = std::make_unique<ScrivelControl>();
    std::unique_ptr<ScrivelSimulator> simulator;
    if (!request.Simulate.empty()) {
        // The dereference relies on ParseRequest, which lets just "serial", "hid", "tcp" and "usb"
        // through.
        const auto transport = ScrivelSimulator::ParseTransport(request.Simulate);
        simulator = std::make_unique<ScrivelSimulator>(*transport);
        if (!simulator->Start())
            return ReplyError(request.Id,
                              PadFault("the simulated " + request.Simulate +
                                       " pad cannot start (no pseudo-terminal, loopback address "
                                       "or FIFO)"));
        simulator->Attach(*control);
    }
    auto relay = std::make_shared<EventRelay>();
    // Runs on a thread of the control. The callback shares ownership of the relay, which therefore
    // lives on even after the session lets go of it. The relay's lock is released before Events is
    // called, so the sink does not hold up a waiting worker.
    control->SetEventCallback([this, connection, relay](const CaptureEvent& event) {
        {
            std::lock_guard<std::mutex> guard(relay->Lock);
            if (event.Kind == CaptureEventKind::OpenFailed)
                relay->OpenFailed = event.Error;
            else if (event.Kind == CaptureEventKind::Opened)
                relay->Opened = true;
            else if (event.Kind == CaptureEventKind::Closed)
                relay->Closed = true;
        }
        relay->Changed.notify_all();
        Events(connection, event);
    });
    // Opened as configured, without the presence check: a pad that does not
    // open is reported with its reason below.
    control->SetTabletComTest(0);
    control->SetTabletState(1);
    if (!control->IsPadOpen()) {
        // The control keeps the reason; the openFailed event is still
        // awaited, so that it reaches the page before the reply does.
        std::optional<PadError> why;
        // The control's own reason comes first, then the one in the openFailed event; with
        // neither, the reply describes the configured pad instead.
        if (PadError last = control->LastOpenError(); last)
            why = std::move(last);
        control->SetTabletState(0);
        // WaitFor stands to the left of && so that the wait takes place even when the reason is
        // already known.
        if (relay->WaitFor([](EventRelay& r) { return r.OpenFailed.has_value(); }) && !why) {
            std::lock_guard<std::mutex> guard(relay->Lock);
            why = relay->OpenFailed;
        }
        control->SetEventCallback({});
        if (why && *why) {
            Log("connection " + std::to_string(connection) +
                ": the pad did not open: " + why->Text);
            return ReplyError(request.Id, PadFault(why->Text, why->Kind));
        }
        const PadSettings p = control->GetPadSettings();
        std::string transport, device;
        DescribeConfiguredPad(p, transport, device);
        Log("connection " + std::to_string(connection) + ": the pad did not open (" + transport +
            ", " + device + ")");
        return ReplyError(request.Id,
                          PadFault("the pad did not open (" + transport + ", " + device +
                                       "): check that it is plugged in and the settings of "
                                       "section [Tablet] in " +
                                       "\"Scrivel.ini\"",
                                   PadErrorKind::Failed));
    }
    // A simulated pad is described by its simulator and not by the settings; without a device
    // path, its description stands in.
    if (simulator) {
        session.Transport = ScrivelSimulator::TransportName(simulator->GetTransport());
        session.Device =
            simulator->DevicePath().empty() ? simulator->Description() : simulator->DevicePath();
    } else {
        DescribeConfiguredPad(control->GetPadSettings(), session.Transport, session.Device);
    }
    session.Control = std::move(control);
    session.Simulator = std::move(simulator);
    session.Relay = std::move(relay);
    // Set once the session owns the control: Handle takes a holder to have one and uses it without
    // a further test.
    Holder = connection;
    Log("connection " + std::to_string(connection) + " holds the pad (" + session.Transport + ", " +
        session.Device + ")");
    // Built before the signature is played but returned after it, so events of that signature may
    // reach the client ahead of this reply.
    std::string reply = ReplyOk(request.Id, OpenResult(session));
    if (session.Simulator) {
        // Played once the line is open: bytes sent before are lost, as on a
        // cable.
        session.Simulator->WaitForHost(std::chrono::seconds(2));
        session.Simulator->PlayBuiltInSignature();
    }
    return reply;
}

std::string PadWorker::Get(Session& session, const Request& request) {
    ScrivelControl& control = *session.Control;
    const std::string& f = request.Format;
    if (f == "hex") {
        const RecordArgs& r = request.Record;
        // Without options the session's own control writes the record, in the modes it already
        // has. Otherwise the signature is handed to a separate control that takes the request's
        // modes and key.
        if (r.Compression == 0 && r.Encryption == 0 && !r.Key)
            return DataReply(request.Id, control.GetSigString());
        auto record = RecordControl(r);
        // The three save settings are carried over, so that the request's options do not alter
        // which data the record keeps.
        record->SetSaveSigInfo(control.GetSaveSigInfo());
        record->SetSavePressureData(control.GetSavePressureData());
        record->SetSaveTimeData(control.GetSaveTimeData());
        record->SetSigContent(control.GetSigContent());
        const std::string hex = record->GetSigString();
        if (hex.empty())
            return ReplyError(
                request.Id,
                {ErrorCode::BadRequest, "the record cannot be written under these options", {}});
        return DataReply(request.Id, hex);
    }
    if (f == "strokes")
        return ReplyOk(request.Id, {{"data", StrokesJson(control.GetStrokes())}});
    if (f == "iso") {
        std::vector<std::uint8_t> record;
        ScrivelControl::OutputFault why{};
        if (!control.ExportIsoSignature(record, request.Edition, false, false, &why))
            return ReplyError(request.Id, OutputError(why, "the ISO record"));
        return DataReply(request.Id, Base64Encode(record.data(), record.size()));
    }
    if (f == "svg") {
        // GetSigSvg gives no fault, so an empty text is taken to mean that there was nothing to
        // draw.
        const std::string svg = control.GetSigSvg();
        if (svg.empty())
            return ReplyError(request.Id,
                              OutputError(ScrivelControl::OutputFault::NothingToDraw, "the SVG"));
        return DataReply(request.Id, svg);
    }
    // ParseRequest admits six formats and four are handled above, which leaves "png" and "bmp".
    return WriteImage(control, request);
}

std::string PadWorker::WriteImage(ScrivelControl& control, const Request& request) {
    if (ScratchFolder.empty())
        return ReplyError(request.Id,
                          {ErrorCode::Internal, "no scratch folder for images in /tmp", {}});
    const bool png = request.Format == "png";
    // These settings stay on the session's control after the reply. All five are set anew for each
    // image, so the size or pen of one request does not carry over to the next.
    control.SetImageFileFormat(png ? ScrivelControl::ImagePng : ScrivelControl::ImageBmpRunLength8);
    control.SetImageXSize(request.Width);
    control.SetImageYSize(request.Height);
    control.SetJustifyMode(request.Justify);
    control.SetImagePenWidth(request.Pen);
    // A fixed name for each format is enough, because the worker makes one image at a time and
    // unlinks the file after reading it.
    const std::string path = ScratchFolder + (png ? "/image.png" : "/image.bmp");
    ScrivelControl::OutputFault why{};
    if (!control.WriteImageFile(path, 96, 96, ScrivelControl::ImageScale::Configured, &why))
        return ReplyError(request.Id, OutputError(why, png ? "the PNG" : "the BMP"));
    std::vector<std::uint8_t> bytes;
    // The read is capped at four bytes for each pixel of the largest image, and the file is
    // removed whether or not the read succeeds.
    const Files::ReadResult read = Files::ReadFile(path, ScrivelControl::MaxImagePixels * 4, bytes);
    ::unlink(path.c_str());
    if (!read)
        return ReplyError(request.Id,
                          {ErrorCode::Internal, "the image could not be read back", {}});
    return DataReply(request.Id, Base64Encode(bytes.data(), bytes.size()));
}

std::string PadWorker::Set(std::uint64_t connection, Session& session, const Request& request) {
    // ParseRequest made sure that `hex` is a string; its digits are first checked here.
    const auto bytes = HexDecode(request.Hex);
    if (!bytes)
        return ReplyError(
            request.Id, {ErrorCode::BadRequest, "argument 'hex' must be pairs of hex digits", {}});
    auto record = RecordControl(request.Record);
    std::string why;
    // Read into a control of its own first, so a record that does not read leaves the session's
    // signature as it was.
    if (!record->SetSigRecord(*bytes, &why))
        return ReplyError(request.Id, {ErrorCode::BadRequest, why, {}});
    // Counted now, because `record` may be moved away below.
    std::int32_t points = record->NumberOfTabletPoints();
    // The holder's control is tied to the open pad, so just the content is handed over and the
    // points are counted there afterwards. Without the pad, the new control itself becomes the
    // session's and replaces one loaded earlier.
    if (Holder == connection) {
        session.Control->SetSigContent(record->GetSigContent());
        points = session.Control->NumberOfTabletPoints();
    } else {
        session.Control = std::move(record);
        session.Loaded = true;
    }
    return ReplyOk(request.Id, {{"points", points}});
}

std::string PadWorker::Lcd(Session& session, const Request& request) {
    ScrivelControl& control = *session.Control;
    const std::string& c = request.Cmd;
    // A false value is not an error: the reply is still ok and passes on what the control
    // returned.
    bool confirmed = false;
    if (c == "clear") {
        confirmed = control.LCDClear();
    } else if (c == "window") {
        confirmed = control.LCDSetWindow(request.X, request.Y, request.Width, request.Height);
    } else if (c == "refresh") {
        confirmed =
            control.LCDRefresh(request.Mode, request.X, request.Y, request.Width, request.Height);
    } else if (c == "mode") {
        confirmed = control.SetLCDCaptureMode(request.Mode);
    } else {
        // ParseRequest limits `cmd` to six words, so "text" and "image" are left here. Both give
        // rows without padding, hence the row length of Width * 4 in the call below.
        LcdPicture picture;
        std::string why;
        const bool made = c == "text" ? DrawLcdText(request.Text, request.Font, picture, why)
                                      : DecodeLcdPng(request.Png, picture, why);
        if (!made)
            return ReplyError(request.Id, {ErrorCode::BadRequest, why, {}});
        confirmed = control.LCDSendGraphicBits(0, 0, request.X, request.Y, picture.Bgrx.data(),
                                               picture.Width, picture.Height, picture.Width * 4,
                                               c == "text" ? ScrivelControl::LCDInk::NoBlue
                                                           : ScrivelControl::LCDInk::Black);
    }
    return ReplyOk(request.Id, {{"confirmed", confirmed}});
}

} // namespace Orvane::Bridge
