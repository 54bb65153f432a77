// The Python module `scrivel`: the headless signature control and the pad
// simulator, for scripts and for tests of hosts written in Python. The names
// are the C++ ones, so a script reads like the control's own documentation;
// what Python adds (the strokes as lists, a wait for the capture, the pad's
// parameter block) is marked as such in its docstring. It binds the public
// headers alone, as any host would.
#include "scrivel/CaptureEvents.h"
#include "scrivel/Files.h"
#include "scrivel/PadDiscovery.h"
#include "scrivel/PadSettings.h"
#include "scrivel/ScrivelControl.h"
#include "scrivel/Seal.h"
#include "scrivel/ScrivelSimulator.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <cstring>
#include <mutex>
#include <optional>
#include <pybind11/operators.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace py = pybind11;
using namespace Orvane;

// Arguments that Python passes in more than one form. Each has a caster of
// its own so that the generated signature, and the stubs made from it, name
// the forms a script may pass rather than "handle".
namespace {
// A file name: str, bytes or os.PathLike, as the system spells it
// (os.fsencode).
struct PathArg {
    // Held in the file system's own encoding, so a name that is not valid UTF-8 reaches the C++
    // calls byte for byte. An empty name or one with a zero byte gets this far as well; refusing
    // it is left to the call that uses the name, as ExportIsoSignature does.
    std::string Name;
};
// A text the control keeps as bytes: str (UTF-8, lone surrogates back to
// their bytes) or bytes.
struct TextArg {
    // Any length and any byte may stand here, zero bytes included. Limits come later: SettingsText
    // refuses what a pad setting cannot hold, while the control cuts its own texts.
    std::string Bytes;
};
// Strokes of (x, y, time, pressure) points, any iterables.
struct StrokesArg {
    // Holds a reference to the script's object, which is walked later by SamplesFromStrokes.
    // Making, copying and dropping this struct therefore needs the interpreter lock, and a
    // generator is used up by that one walk.
    pybind11::iterable Strokes;
};
// What a valid seal states as a dict, or None.
struct FactsResult {
    // A null object stands for "no facts". The caster below turns it into None, so no binding has
    // to build None itself.
    pybind11::object Facts;
};
} // namespace

namespace pybind11::detail {
// Lets a bound function take a PathArg straight from a Python argument. When load returns false,
// pybind11 takes it that this signature does not match and raises its usual TypeError, while a
// Python error thrown from load reaches the script as it is. The specialization has to stand
// before the first binding that uses the type.
template <>
struct type_caster<PathArg> {
    PYBIND11_TYPE_CASTER(PathArg, const_name("Union[str, bytes, os.PathLike[str]]"));
    // The kind of object is checked before os.fsencode runs, so an int, for example, gives the
    // ordinary TypeError that lists the accepted forms. A path object is known by its __fspath__
    // attribute. The unnamed flag tells whether implicit conversions are allowed; it plays no
    // part, since the three forms are taken either way.
    bool load(handle src, bool) {
        if (!PyUnicode_Check(src.ptr()) && !PyBytes_Check(src.ptr()) &&
            !PyObject_HasAttrString(src.ptr(), "__fspath__"))
            return false;
        // os.fsencode calls __fspath__ where there is one, passes bytes through and encodes str
        // with the file system's error handler. Its result is bytes in each case, so the cast
        // holds; an exception raised inside a script's __fspath__ leaves here as
        // error_already_set.
        value.Name = std::string(module_::import("os").attr("fsencode")(src).cast<bytes>());
        return true;
    }
};
// The inverse of Decoded: a text read from the control and handed back gives the same bytes. A
// lone byte 0xE9, which is not UTF-8, shows in Python as U+DCE9 and becomes 0xE9 again here. The
// bytes form is copied without any decoding.
template <>
struct type_caster<TextArg> {
    PYBIND11_TYPE_CASTER(TextArg, const_name("Union[str, bytes]"));
    bool load(handle src, bool) {
        if (PyBytes_Check(src.ptr())) {
            // Copied with its length, so zero bytes inside survive. The pointer belongs to the
            // bytes object and must not be kept beyond the call.
            value.Bytes.assign(PyBytes_AS_STRING(src.ptr()),
                               static_cast<std::size_t>(PyBytes_GET_SIZE(src.ptr())));
            return true;
        }
        if (!PyUnicode_Check(src.ptr()))
            return false;
        // With surrogateescape, U+DC80 to U+DCFF turn back into the bytes 0x80 to 0xFF. A
        // surrogate outside that range cannot be encoded; the result is then null and Python's
        // UnicodeEncodeError is already set, ready to be thrown on.
        PyObject* b = PyUnicode_AsEncodedString(src.ptr(), "utf-8", "surrogateescape");
        if (b == nullptr)
            throw error_already_set();
        // The encoder returns a new reference. Stealing it makes this object its owner, which
        // drops it at the end of the scope; borrowing would leak one bytes object for each call.
        auto encoded = reinterpret_steal<bytes>(b);
        value.Bytes = std::string(encoded);
        return true;
    }
};
// Checks the outer object and nothing inside it. Strokes and points are examined when
// SamplesFromStrokes walks them, which gives its own TypeError for a point of the wrong form.
template <>
struct type_caster<StrokesArg> {
    PYBIND11_TYPE_CASTER(StrokesArg,
                         const_name("Iterable[Iterable[Tuple[int, int, int, int]]]"));
    bool load(handle src, bool) {
        if (!isinstance<iterable>(src))
            return false;
        // The handle passed in is borrowed, so the count is raised here to keep the iterable alive
        // until the bound function has walked it.
        value.Strokes = reinterpret_borrow<iterable>(src);
        return true;
    }
};
// Works in one direction, from C++ to Python. load refuses whatever it gets, so the type cannot
// serve as a parameter; it exists to give the facts property an exact return type in the generated
// signature.
template <>
struct type_caster<FactsResult> {
    PYBIND11_TYPE_CASTER(FactsResult, const_name("Optional[Dict[str, Any]]"));
    bool load(handle, bool) { return false; }
    // pybind11 expects a reference of its own back. inc_ref adds one for it while f keeps and
    // later drops the one it holds, and none().release() hands over the one just made. Policy and
    // parent are ignored because the dict is no view into a C++ object.
    static handle cast(const FactsResult& f, return_value_policy, handle) {
        return f.Facts ? f.Facts.inc_ref() : none().release();
    }
};
} // namespace pybind11::detail

namespace {

// The control is meant for one host thread, and Python threads may share one
// object. Every call therefore takes HostLock, and takes it only after giving
// up the interpreter lock: a call that waits for the pad (opening it, an LCD
// reply, a capture) holds up no other Python thread, and a thread queueing
// for HostLock never holds the interpreter lock while it queues. The
// control's own threads never run Python code.
//
// Capture events reach Python on the control's delivery thread, which takes
// the interpreter lock for each call of the script's callback; the blocking
// iterator waits without it. So that the delivery thread is never kept
// waiting for a lock a Python thread holds while it waits for delivery,
// SetEventCallback and the control's end give up the interpreter lock
// first, and never take HostLock.
class PyControl : public ScrivelControl {
public:
    // The delivery thread uses the members below: it is done with them
    // before they go.
    ~PyControl() override { SetEventCallback(nullptr); }

    // Not recursive: code running inside OnHost must not enter OnHost again for the same control.
    // SimulatedPad.Attach takes this lock while it holds the pad's Mutex, so code that needs both
    // must take the pad's first or risk a deadlock.
    std::mutex HostLock;

    // Events kept for events() from its first call on.
    std::mutex EventsLock;
    // Signalled by the delivery thread after it has added to Kept. Several iterators may wait on
    // it at once, but they share one queue, so an event goes to just one of them.
    std::condition_variable EventsCame;
    // The delivery thread adds at the back and PyEventIterator::Next takes from the front, both
    // under EventsLock, so scripts see events in the order they were delivered.
    std::deque<CaptureEvent> Kept;
    // Set by the first events() call and not cleared afterwards. The installed callback works with
    // a copy of it, so a change has no effect until InstallEventCallback has run again.
    bool Keeping = false;          // under EventsLock
    // Shared because the installed callback holds a reference of its own: when this field is
    // replaced, a delivery still under way keeps a live object to call. Null means that no script
    // callback is set.
    std::shared_ptr<py::object> Script; // the script's callback; under EventsLock
};

// A thread that asks for the interpreter lock while Python shuts down may hang or be ended, so
// this is tested before a gil_scoped_acquire that a foreign thread might reach. The function has a
// public name from Python 3.13 on (0x030D0000); earlier ones offer it with a leading underscore.
bool Finalizing() {
#if PY_VERSION_HEX >= 0x030D0000
    return Py_IsFinalizing() != 0;
#else
    return _Py_IsFinalizing() != 0;
#endif
}

// A Python object that any thread may drop: its reference goes back under
// the interpreter lock (and is left alone while the interpreter ends).
std::shared_ptr<py::object> Shared(py::object o) {
    // The deleter takes the interpreter lock for itself, and gil_scoped_acquire works whether or
    // not the calling thread already has it. The last owner may therefore be the delivery thread,
    // a thread that has given the lock up, or Python code.
    return std::shared_ptr<py::object>(new py::object(std::move(o)), [](py::object* p) {
        // At shutdown the object is left undeleted. Lowering its reference count without the
        // interpreter lock would break Python's bookkeeping, and the lock can no longer be asked
        // for.
        if (Finalizing())
            return; // the interpreter takes everything with it
        py::gil_scoped_acquire gil;
        delete p;
    });
}

// The control's end waits for a delivery under way, which may want the
// interpreter lock: it is given up first.
struct ReleasingDelete {
    // Python drops the last reference with the interpreter lock held. ~PyControl then clears the
    // event callback and waits for a running one, which may itself stand at gil_scoped_acquire;
    // with the lock still held, each side would wait for the other. Whatever Python object goes
    // down with the control takes the lock back through the deleter of Shared.
    void operator()(PyControl* c) const {
        py::gil_scoped_release release;
        delete c;
    }
};

// The form of "error" inside the openFailed and lost events; kind is the same name that
// PadErrorObject puts on an exception. Bytes of the text that are not UTF-8 become U+FFFD, so
// decoding does not fail on them, but the original bytes cannot be recovered. Needs the
// interpreter lock.
py::dict ErrorDict(const PadError& error) {
    py::dict d;
    d["code"] = "pad";
    d["kind"] = PadErrorKindName(error.Kind);
    // The decoded text is a new reference, which the dict's value takes over.
    d["message"] = py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(
        error.Text.data(), static_cast<Py_ssize_t>(error.Text.size()), "replace"));
    return d;
}

// An event as a dict named as the bridge protocol names it.
py::dict EventDict(const CaptureEvent& e) {
    // Copies just the members that belong to the kind of event. A kind without a case of its own
    // goes through default and gives a dict holding nothing but its name. Needs the interpreter
    // lock, so both callers take it first.
    py::dict d;
    d["event"] = CaptureEventKindName(e.Kind);
    switch (e.Kind) {
    case CaptureEventKind::Opened:
        d["transport"] = e.Transport;
        // The path is decoded with surrogateescape, not "replace", so that a script can encode it
        // with the same handler and get the device's exact bytes back, even where they are not
        // UTF-8.
        d["device"] = py::reinterpret_steal<py::str>(PyUnicode_DecodeUTF8(
            e.Device.data(), static_cast<Py_ssize_t>(e.Device.size()), "surrogateescape"));
        break;
    case CaptureEventKind::OpenFailed:
        d["error"] = ErrorDict(e.Error);
        break;
    // A loss may come without a reason. The "error" key is then missing altogether rather than
    // None, so a script should test for the key before it reads it.
    case CaptureEventKind::Lost:
        if (e.Error)
            d["error"] = ErrorDict(e.Error);
        break;
    case CaptureEventKind::Points: {
        // Each point gives five values, one more than the tuples of Strokes(): the last is the
        // stroke number, which a flat list of points would otherwise lose.
        py::list points;
        for (const CaptureEventPoint& p : e.Points)
            points.append(py::make_tuple(p.X, p.Y, p.Time, p.Pressure, p.Stroke));
        d["points"] = points;
        break;
    }
    // In this event "points" is a count, whereas in a "points" event the same key holds a list. A
    // script has to look at "event" before it uses the value.
    case CaptureEventKind::StrokeEnded:
        d["stroke"] = e.Stroke;
        d["points"] = e.StrokePoints;
        break;
    default:
        break;
    }
    return d;
}

// Installs the control's one callback: it keeps events for events() and
// hands each to the script's callback, if either is wanted. A fresh one
// each time, so the control's guarantee (a replaced callback is not called
// once SetEventCallback returns) covers the script's callback too.
void InstallEventCallback(PyControl& c) {
    std::shared_ptr<py::object> script;
    bool keeping = false;
    {
        // The two fields are copied under EventsLock and used after it is free. SetEventCallback
        // may wait for a delivery under way, and that delivery takes EventsLock to store its
        // event; keeping the lock across the call could block both for good.
        std::lock_guard lock(c.EventsLock);
        script = c.Script;
        keeping = c.Keeping;
    }
    if (!script && !keeping) {
        // Nobody listens, so the control's callback is removed instead of leaving one that does
        // nothing for each event.
        c.SetEventCallback(nullptr);
        return;
    }
    // The reference to c stays good because ~PyControl clears the callback before the members go.
    // script and keeping are copies, which is why each change of either needs a new installation.
    // The body starts on the delivery thread without the interpreter lock.
    c.SetEventCallback([&c, script, keeping](const CaptureEvent& e) {
        if (keeping) {
            {
                // The event is stored before the script's callback is called, and EventsLock is
                // free again before the interpreter lock is asked for. A slow callback, or one
                // that raises, therefore neither holds up an iterator nor costs it the event.
                std::lock_guard lock(c.EventsLock);
                c.Kept.push_back(e);
            }
            // Sent after EventsLock is free, so a woken iterator can take it at once. No wake-up
            // gets lost by this, since Next looks at Kept under the lock before it sleeps.
            c.EventsCame.notify_all();
        }
        if (!script || Finalizing())
            return;
        // Held until the lambda returns, because making the dict, calling the script and reporting
        // an error in either catch block all need it.
        py::gil_scoped_acquire gil;
        // The caller is the control's delivery thread, which has no Python frame to hand an
        // exception to. Errors of the script and C++ exceptions, such as one from building the
        // dict, are reported and dropped here so that later events still arrive.
        try {
            (*script)(EventDict(e));
        } catch (py::error_already_set& error) {
            // Reported as Python reports an exception nobody can catch
            // (sys.unraisablehook); delivery goes on.
            error.discard_as_unraisable(*script);
        } catch (const std::exception& error) {
            // PyErr_WriteUnraisable reports whatever Python error is set at that moment, so the
            // C++ exception has to be turned into one first.
            PyErr_SetString(PyExc_RuntimeError, error.what());
            PyErr_WriteUnraisable(script->ptr());
        }
    });
}

// for event in control.events(timeout=...): waits for each event without
// the interpreter lock; ends when none came within the time-out.
struct PyEventIterator {
    // Not owned: keep_alive<0, 1> on events() makes the Python iterator hold the control for as
    // long as it lives. Iterators of one control have no position of their own, so two loops
    // divide the events between them.
    PyControl* Control;
    std::optional<double> Timeout; // seconds; none: no limit

    // The time-out starts afresh with each step: with 2.0 the loop goes on as long as no gap
    // between events reaches two seconds. Events already kept come out at once, even with a
    // time-out of 0, and a negative one acts as 0. After a time-out the iterator still works, and
    // a further next() waits again.
    py::dict Next() {
        CaptureEvent e;
        {
            // The inner scope ends before EventDict runs, since that makes Python objects and
            // needs the interpreter lock back. lock is declared after release, so EventsLock is
            // freed first and is not held while this thread queues for the interpreter.
            py::gil_scoped_release release;
            std::unique_lock lock(Control->EventsLock);
            // Tested under the lock at each wake-up. It covers wake-ups without cause and the case
            // where another iterator was quicker and has emptied the queue again.
            const auto ready = [&] { return !Control->Kept.empty(); };
            bool got = false;
            if (!Timeout)
                Control->EventsCame.wait(lock, ready), got = true;
            else
                got = Control->EventsCame.wait_for(
                    lock, std::chrono::duration<double>(std::max(0.0, *Timeout)), ready);
            // stop_iteration is a C++ exception here, so it may be thrown while the interpreter
            // lock is given up. Unwinding takes the lock back before pybind11 turns it into
            // StopIteration.
            if (!got)
                throw py::stop_iteration();
            e = std::move(Control->Kept.front());
            Control->Kept.pop_front();
        }
        return EventDict(e);
    }
};

// The way into the control for nearly every binding. The guards unwind in reverse order: HostLock
// is freed before the interpreter lock is asked for, so no thread waits for the interpreter with
// HostLock in hand. The return type auto drops references, so a result is copied while HostLock
// still protects its source. The callable must not touch Python objects.
template <typename F>
auto OnHost(PyControl& c, F&& call) {
    py::gil_scoped_release release;
    std::lock_guard lock(c.HostLock);
    // A C++ exception from the callable passes through: both guards unwind and pybind11 translates
    // it with the interpreter lock held again. Raise and its relatives make Python objects and so
    // belong after OnHost, not inside it.
    return call();
}

// A control method as a Python method that runs it on the host lock. The
// result is made here, before the interpreter lock is taken back; pybind11
// converts it afterwards.
template <typename M>
struct HostCall;
// Takes a method's type apart into result and parameters. Call then receives the method itself as
// a template argument, which gives one plain function for each method with the exact parameter
// types, and from those pybind11 derives the conversions and the printed signature.
template <typename R, typename... A>
struct HostCall<R (ScrivelControl::*)(A...)> {
    template <R (ScrivelControl::*Method)(A...)>
    static R Call(PyControl& c, A... args) {
        // The arguments are captured by reference, which works because OnHost runs the lambda
        // before Call returns. std::forward moves arguments taken by value into the method and
        // leaves references as they are.
        return OnHost(c, [&]() -> R { return (c.*Method)(std::forward<A>(args)...); });
    }
};
// The type of a const member function differs from that of a non-const one, so methods declared
// const need this second specialization; the body is the same.
template <typename R, typename... A>
struct HostCall<R (ScrivelControl::*)(A...) const> {
    template <R (ScrivelControl::*Method)(A...) const>
    static R Call(PyControl& c, A... args) {
        return OnHost(c, [&]() -> R { return (c.*Method)(std::forward<A>(args)...); });
    }
};
// decltype needs a name that stands for one method. An overloaded one cannot be bound through this
// macro and needs a lambda that calls OnHost with its arguments written out.
#define SCRIVEL_HOST(name)                                                                         \
    &HostCall<decltype(&ScrivelControl::name)>::template Call<&ScrivelControl::name>

// The exception classes of a pad that did not open, one per kind, below
// scrivel.PadError; made once when the module loads and kept for its life.
struct PadErrorClass {
    PadErrorKind Kind;
    const char* Name;
    const char* Doc;
};
// The position of a row here is also its position in PadErrorTypes, whose length is taken from
// this table. A new row therefore gets its class in MakeErrors without any other change, and a
// kind that has no row is raised as plain PadError.
constexpr PadErrorClass PadErrorClasses[] = {
    {PadErrorKind::NotFound, "PadNotFound", "The path, glob or address tried has no device."},
    {PadErrorKind::PermissionDenied, "PadPermissionDenied",
     "The device is there, but this user may not open it (the text says which group would)."},
    {PadErrorKind::InUse, "PadInUse", "Another program holds the device."},
    {PadErrorKind::Refused, "PadRefused", "The TCP address refused the connection."},
    {PadErrorKind::TimedOut, "PadTimedOut", "The TCP address did not answer in time."},
    {PadErrorKind::NoMatchingDevice, "PadNoMatchingDevice",
     "Devices were seen, none of them the configured pad."},
    {PadErrorKind::BadConfiguration, "PadBadConfiguration",
     "A setting cannot work (the text names the key and the file)."},
    {PadErrorKind::Failed, "PadOpenFailed", "The pad did not open for another reason."},
};
// A raw pointer on purpose: a global py::object would give its reference back when static objects
// are destroyed, at a time when the interpreter may be gone. It is null until MakeErrors has run.
PyObject* PadErrorBase = nullptr;
// Filled by MakeErrors in the order of PadErrorClasses; PadErrorObject relies on both arrays
// having the same order.
PyObject* PadErrorTypes[std::size(PadErrorClasses)] = {};

// The exception for a reason, with `kind` (the stable name, "not-found")
// and `text` as attributes; None for no reason.
py::object PadErrorObject(const PadError& why) {
    // A PadError without a reason tests false. That lets LastOpenError pass its answer through
    // unconditionally and get None when nothing went wrong.
    if (!why)
        return py::none();
    // The search starts from the base class, so a kind missing from the table still gives an
    // exception a script can catch, and the kind attribute still names it.
    PyObject* type = PadErrorBase;
    for (std::size_t i = 0; i < std::size(PadErrorClasses); ++i)
        if (PadErrorClasses[i].Kind == why.Kind)
            type = PadErrorTypes[i];
    // Borrowed, because the global keeps its own reference to the class; stealing would take that
    // reference away when the temporary goes. The call in the same line makes the instance, whose
    // attributes are set afterwards.
    py::object error = py::reinterpret_borrow<py::object>(type)(why.Text);
    error.attr("kind") = PadErrorKindName(why.Kind);
    error.attr("text") = why.Text;
    return error;
}

// LastOpenError's answer: the exception object, or None.
struct MaybePadError {
    // Carries the reason as plain C++ data out of OnHost. The exception object is not made until
    // the caster runs, when the interpreter lock is held again.
    PadError Why;
};
} // namespace

namespace pybind11::detail {
// A return type of its own, so that the generated signature says Optional[PadError] and not just
// object. As with FactsResult, it cannot be used as a parameter.
template <>
struct type_caster<MaybePadError> {
    PYBIND11_TYPE_CASTER(MaybePadError, const_name("Optional[PadError]"));
    bool load(handle, bool) { return false; }
    // PadErrorObject returns an owning object, and release passes that one reference to pybind11
    // without lowering the count.
    static handle cast(const MaybePadError& e, return_value_policy, handle) {
        return PadErrorObject(e.Why).release();
    }
};
} // namespace pybind11::detail

namespace {

// The module's own exceptions, below scrivel.ScrivelError; made once when
// the module loads and kept for its life.
PyObject* ScrivelErrorType = nullptr;
// These class pointers are set by MakeErrors, which the module's entry point calls before it
// defines any method that could raise through them.
PyObject* RecordErrorType = nullptr;
PyObject* OutputErrorType = nullptr;
PyObject* ReadErrorType = nullptr;
PyObject* FrozenErrorType = nullptr;

// bases is one class or a tuple of classes, as the Python call takes either. The text before the
// last dot becomes the class's module, so "scrivel.RecordError" shows as RecordError of scrivel.
// The borrow gives the module attribute a reference of its own; the one returned stays with the
// global, which remains valid even if a script deletes the attribute.
PyObject* NewError(py::module_& m, const char* name, const char* doc, py::handle bases) {
    const std::string qualified = std::string("scrivel.") + name;
    PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases.ptr(), nullptr);
    if (type == nullptr)
        throw py::error_already_set();
    m.attr(name) = py::reinterpret_borrow<py::object>(type);
    return type;
}

// The order matters: ScrivelError comes first because the other classes derive from it, and
// PadError comes before the loop that derives a class for each row from it.
void MakeErrors(py::module_& m) {
    const auto base = [](PyObject* type) { return py::reinterpret_borrow<py::object>(type); };
    ScrivelErrorType = NewError(m, "ScrivelError",
                                "The base of every error the module raises for a failure the "
                                "library reports: catch it to catch them all.",
                                base(PyExc_Exception));
    const py::object scrivelError = base(ScrivelErrorType);
    // PadError was a RuntimeError before the base existed, and stays one.
    PadErrorBase = NewError(
        m, "PadError",
        "The pad did not open. A subclass names the reason; the text says what was "
        "tried and the fix.\n\n"
        "Attributes:\n"
        "    kind (str): the reason's stable name (\"not-found\", \"permission-denied\", ...).\n"
        "    text (str): what was tried and the fix, for a person.",
        py::make_tuple(scrivelError, base(PyExc_RuntimeError)));
    for (std::size_t i = 0; i < std::size(PadErrorClasses); ++i)
        PadErrorTypes[i] =
            NewError(m, PadErrorClasses[i].Name, PadErrorClasses[i].Doc, base(PadErrorBase));

    // The second base lets "except ValueError" catch a bad record too, so a script need not know
    // the module's own classes.
    RecordErrorType = NewError(
        m, "RecordError",
        "A signature record (a signature string, record bytes, a signature file or an "
        "ISO/IEC 19794-7 record) does not read; the text gives the reason. The signature "
        "is then empty, as the control leaves it.",
        py::make_tuple(scrivelError, base(PyExc_ValueError)));
    // fault and filename are set on each instance by RaiseOutput. The class itself does not have
    // them, so an OutputError a script makes by hand lacks both.
    OutputErrorType = NewError(
        m, "OutputError",
        "An output (an image file, an SVG document, a signature file, an ISO record) was "
        "not made; a file that was there stays as it was.\n\n"
        "Attributes:\n"
        "    fault (str): the stable name of the reason: \"bad-request\", "
        "\"nothing-to-draw\", \"too-large\", \"pad-geometry\", \"outside-pad\", "
        "\"no-record\" or \"write-failed\".\n"
        "    filename (Optional[str]): the file asked for; None for an output in memory.",
        scrivelError);
    // OSError fills errno, strerror and filename from its constructor's arguments. RaiseRead
    // depends on this base when it passes three of them.
    ReadErrorType = NewError(
        m, "ReadError",
        "A file the call reads could not be read to its end: it is missing or cannot be "
        "opened (errno and strerror say why), is not a regular file, or is larger than "
        "the call reads. An OSError as well: errno, strerror and filename are set where the "
        "system gave the reason; otherwise the text names the file.",
        py::make_tuple(scrivelError, base(PyExc_OSError)));
    FrozenErrorType = NewError(
        m, "SignatureFrozen",
        "The signature or its key cannot change now: a signature of encryption mode 3 "
        "(for the key also mode 2) that holds points is frozen until ClearTablet.",
        scrivelError);
}
// Text the control keeps as bytes (time stamps, annotations, keys) may come
// from a record written elsewhere and need not be UTF-8. It reaches Python
// with the bytes that are not UTF-8 escaped as lone surrogates, and goes back
// unchanged, as os.fsdecode and os.fsencode do for file names.
py::str Decoded(const std::string& text) {
    // A byte that is not part of valid UTF-8 becomes the code point 0xDC00 plus its value: 0xFF
    // comes out as U+DCFF, and the TextArg caster turns it back. Makes a Python object, so the
    // bindings call it after OnHost has returned.
    PyObject* s =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
    if (s == nullptr)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

// The module's errors with the library's reason; each raises at once. Texts
// may hold bytes of file names that are not UTF-8 (see Decoded).
[[noreturn]] void Raise(PyObject* type, const std::string& text) {
    // PyErr_SetObject takes references of its own, so the temporary text may go at the end of the
    // line. error_already_set then picks up the error that is set, which is why the two statements
    // belong together.
    PyErr_SetObject(type, Decoded(text).ptr());
    throw py::error_already_set();
}

// For an exception that already carries its attributes. The class is read from the object, so a
// subclass such as PadNotFound keeps its type.
[[noreturn]] void RaiseObject(const py::object& error) {
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

// Why an output was not made, in the stable form OutputError.fault takes and
// in words.
using OutputFault = ScrivelControl::OutputFault;
// A reason of this module's own, beside the control's faults: GetSigRecord and ExportSigFile use
// it when the settings allow no record. It is no enumerator, so it cannot be a plain case among
// them and both functions below test for it after their switch.
constexpr OutputFault NoRecord = static_cast<OutputFault>(0xFF);
const char* OutputFaultName(OutputFault fault) {
    // The names are part of what scripts compare against, so an existing one should not change.
    // Without a default branch the compiler can warn when the control gains a fault that has no
    // name here; until then such a value reads "failed".
    switch (fault) {
    case OutputFault::None: return "none";
    case OutputFault::BadRequest: return "bad-request";
    case OutputFault::NothingToDraw: return "nothing-to-draw";
    case OutputFault::TooLarge: return "too-large";
    case OutputFault::PadGeometry: return "pad-geometry";
    case OutputFault::OutsidePad: return "outside-pad";
    case OutputFault::WriteFailed: return "write-failed";
    }
    return fault == NoRecord ? "no-record" : "failed";
}
// The bindings test for None before they raise, so it has no text of its own and would end in the
// last line. The texts are put after a file name or after "not made" by RaiseOutput and so have no
// capital and no full stop.
std::string OutputFaultText(OutputFault fault) {
    switch (fault) {
    case OutputFault::BadRequest:
        return "the request is out of range (an empty file name or one holding a zero byte, "
               "a format or an option out of range, or an ISO edition other than 2007 and 2014)";
    case OutputFault::NothingToDraw: return "the pad's logical size is 0 or less";
    case OutputFault::TooLarge:
        return "the drawing would have more than " +
               std::to_string(ScrivelControl::MaxImagePixels) + " pixels";
    case OutputFault::PadGeometry:
        return "the pad's geometry cannot be described in an ISO/IEC 19794-7 record";
    case OutputFault::OutsidePad: return "a point lies outside the pad's logical range";
    case OutputFault::WriteFailed: return "the file could not be written";
    default: break;
    }
    if (fault == NoRecord)
        return "no record can be written under the current settings (the compression mode "
               "cannot hold the strokes, or the encryption mode has no envelope)";
    return "it failed";
}

// An output that was not made: `fileName` empty for one in memory; `error`
// (an errno value) adds the system's words to a failed write.
[[noreturn]] void RaiseOutput(OutputFault fault, const std::string& fileName, int error = 0) {
    // Puts the message together from outside in. For "a.png", a failed write and the errno for a
    // missing folder it reads "a.png: not written: the file could not be written: No such file or
    // directory"; for an output in memory it starts with "not made: ". The errno is ignored for
    // faults other than WriteFailed.
    std::string text = OutputFaultText(fault);
    if (fault == OutputFault::WriteFailed && error != 0)
        text += std::string(": ") + std::strerror(error);
    py::object e = py::reinterpret_borrow<py::object>(OutputErrorType)(
        Decoded((fileName.empty() ? std::string("not made") : fileName + ": not written") + ": " +
                text));
    e.attr("fault") = OutputFaultName(fault);
    e.attr("filename") = fileName.empty() ? py::object(py::none()) : py::object(Decoded(fileName));
    RaiseObject(e);
}

// A file that did not read, as an OSError with errno where the system gave
// one.
[[noreturn]] void RaiseRead(const Files::ReadResult& why, const std::string& fileName,
                            std::size_t limit) {
    // Three arguments make OSError fill errno, strerror and filename, so the message has Python's
    // usual form, such as "[Errno 2] No such file or directory: 'a.sig'". The limit is used just
    // in the other branch, for the text about a file that is too large.
    const py::object type = py::reinterpret_borrow<py::object>(ReadErrorType);
    if (why.Errno != 0)
        RaiseObject(type(why.Errno, std::strerror(why.Errno), Decoded(fileName)));
    // Without an errno the name stays in the text: OSError shows a filename
    // only beside an errno.
    RaiseObject(type(Decoded(fileName + ": " + Files::FaultText(why, limit))));
}

// A text field of the pad settings: refused, rather than cut, when it does
// not fit.
std::string SettingsText(const std::string& text, const char* what) {
    // Counts bytes, not characters: under the limit of 127, a text of 64 two-byte letters has 128
    // bytes and is refused. The field's name goes into the message because four properties and
    // SetTabletPortPath share this check.
    if (text.size() > PadSettings::MaxTextBytes)
        throw py::value_error(std::string(what) + " holds at most " +
                              std::to_string(PadSettings::MaxTextBytes) + " bytes");
    // The system takes paths as C strings, which end at the first zero byte, so the rest of such a
    // text would be dropped without a word.
    if (text.find('\0') != std::string::npos)
        throw py::value_error(std::string(what) + " cannot hold a zero byte");
    return text;
}

// A simulated pad for Python. The pads' own operations expect one caller at a
// time, and a TCP or USB pipe pad that never started has no endpoint to play
// on; Lock and Started keep a script from reaching either case.
class PyPad {
public:
    // Makes the pad object but sets nothing up. An unknown transport name fails before anything
    // exists. Without PipeFolder the option stays empty, which means a fresh folder in the
    // temporary folder, and the options of other transports are passed along unused.
    PyPad(const std::string& transport, const std::string& tcpAddress,
          const std::optional<PathArg>& pipeFolder) {
        const auto kind = ScrivelSimulator::ParseTransport(transport);
        if (!kind)
            throw py::value_error(
                "transport must be \"serial\", \"hid\", \"tcp\", \"usb\" or \"evdev\"");
        ScrivelSimulator::Options options;
        options.TcpAddress = tcpAddress;
        if (pipeFolder)
            options.PipeFolder = pipeFolder->Name;
        Pad = std::make_unique<ScrivelSimulator>(*kind, options);
    }

    // The pad's counterpart of OnHost, with the same order: first the interpreter lock is given
    // up, then Mutex is taken. A long wait holds up further calls on this pad, while Python
    // threads that do not use it go on.
    template <typename F>
    auto Locked(F&& call) {
        py::gil_scoped_release release;
        std::lock_guard lock(Mutex);
        return call();
    }
    // The same, for operations that need a pad that has started.
    template <typename F>
    auto Running(F&& call) {
        // Started is read under the same Mutex under which Start sets it. The exception is a plain
        // C++ one and may be thrown without the interpreter lock; pybind11 raises it as
        // RuntimeError.
        return Locked([&] {
            if (!Started)
                throw std::runtime_error("the simulated pad has not started: call Start first");
            return call();
        });
    }

    // Guards Started and the operations that go through Locked or Running. Attach takes a
    // control's HostLock while holding it, so this one comes first wherever both are needed.
    std::mutex Mutex;
    std::unique_ptr<ScrivelSimulator> Pad;
    // Says that the pad was set up at least once, not that it runs now: Stop, Vanish and TakeAway
    // leave it true, and so does a later Start that fails. BringBack and further waits therefore
    // stay possible after the pad went away.
    bool Started = false;
};

// A negative time-out acts as 0, so the waits look once at the current state instead of being
// given a duration below zero.
std::chrono::milliseconds Ms(std::int64_t timeOut) {
    return std::chrono::milliseconds(timeOut < 0 ? 0 : timeOut);
}

// Strokes given as lists of (x, y, time, pressure) in the pad's raw
// coordinates, as a pen writes them: touching, each list a stroke.
ScrivelSimulator::Script SamplesFromStrokes(const py::iterable& strokes) {
    // The result holds touching samples alone, so StartsStroke is what keeps strokes apart: [[a,
    // b], [c]] gives true, false, true. An empty list adds nothing. ScriptFromSamples must add the
    // approach, the lifts and the exit before the script is played. Walks Python objects and so
    // needs the interpreter lock.
    ScrivelSimulator::Script samples;
    for (py::handle stroke : strokes) {
        bool first = true;
        for (py::handle point : stroke) {
            std::tuple<std::int32_t, std::int32_t, std::uint32_t, std::int32_t> t;
            try {
                // pybind11 accepts a sequence of exactly four integers and checks each against its
                // field's type, so a negative time, which is unsigned, fails like a missing value.
                // The cast_error is replaced because its own text would not tell a script what a
                // point looks like.
                t = point.cast<decltype(t)>();
            } catch (const py::cast_error&) {
                throw py::type_error("a point is (x, y, time, pressure): four integers");
            }
            ScrivelSimulator::PenSample s;
            s.X = std::get<0>(t);
            s.Y = std::get<1>(t);
            s.Time = std::get<2>(t);
            s.Pressure = std::get<3>(t);
            s.InRange = true;
            s.Touching = true;
            s.StartsStroke = first;
            first = false;
            samples.push_back(s);
        }
    }
    return samples;
}

// Registers the plain structs, and has to run before BindControl: the SvgOptions() given there as
// a default argument is turned into a Python object while the method is being defined, which fails
// for a type not yet known.
void BindValueTypes(py::module_& m) {
    py::class_<SigBounds>(m, "SigBounds",
                          "A box in pad coordinates with half-open containment: X and Y are the "
                          "smallest coordinates, and X + Width and Y + Height lie one unit beyond "
                          "the largest, so a single point gives a box of 1 x 1. A signature "
                          "without points gives the empty box (all four 0).")
        .def(py::init<>(), "The empty box (all four 0).")
        .def_readwrite("X", &SigBounds::X, "The smallest X.")
        .def_readwrite("Y", &SigBounds::Y, "The smallest Y.")
        .def_readwrite("Width", &SigBounds::Width, "One more than the largest X minus X.")
        .def_readwrite("Height", &SigBounds::Height, "One more than the largest Y minus Y.")
        .def("Empty", &SigBounds::Empty, "Whether the box has no area (Width or Height 0 or less).")
        .def(py::self == py::self)
        .def("__repr__", [](const SigBounds& b) {
            return "SigBounds(X=" + std::to_string(b.X) + ", Y=" + std::to_string(b.Y) +
                   ", Width=" + std::to_string(b.Width) + ", Height=" + std::to_string(b.Height) +
                   ")";
        });

    // A default-made instance supplies the keyword defaults, so a default changed in the C++
    // struct shows in Python without an edit here.
    const SvgOptions svg;
    py::class_<SvgOptions>(m, "SvgOptions",
                           "How GetSigSvg and WriteSigSvg draw the signature: in pad "
                           "coordinates (y downwards), one path per stroke with round caps and "
                           "joins, in one colour.")
        .def(py::init([](double strokeWidth, bool pressureWidth, bool trim, std::int32_t margin,
                         std::uint32_t ink) {
                 // Filled by position: the order must follow the declaration of SvgOptions.
                 // Swapping the two switches would still compile. Values are not checked here;
                 // drawing refuses those out of range.
                 return SvgOptions{strokeWidth, pressureWidth, trim, margin, ink};
             }),
             py::kw_only(), py::arg("StrokeWidth") = svg.StrokeWidth,
             py::arg("PressureWidth") = svg.PressureWidth, py::arg("Trim") = svg.Trim,
             py::arg("TrimMargin") = svg.TrimMargin, py::arg("InkColour") = svg.InkColour,
             "The options, each given by name; those not given keep their defaults.")
        .def_readwrite("StrokeWidth", &SvgOptions::StrokeWidth,
                       "Full line width in logical units. 0 (the default) takes the width of the "
                       "line an image file shows: the image pen width drawn at ImageXSize, times "
                       "twice the anti-alias line scale.")
        .def_readwrite("PressureWidth", &SvgOptions::PressureWidth,
                       "Width follows the pen's pressure, from a quarter of StrokeWidth at low "
                       "pressure to twice it at high; a signature without pressure keeps the "
                       "constant width.")
        .def_readwrite("Trim", &SvgOptions::Trim,
                       "The view box: the pad's whole logical range (False), or the box around "
                       "the ink and its line width widened by TrimMargin (True).")
        .def_readwrite("TrimMargin", &SvgOptions::TrimMargin,
                       "Logical units added on each side of a trimmed view box.")
        .def_readwrite("InkColour", &SvgOptions::InkColour,
                       "The ink as 0xRRGGBB; above 0xFFFFFF is refused.")
        .def(py::self == py::self);

    // Source of the keyword defaults, as svg is above.
    const PngImageOptions png;
    py::class_<PngImageOptions>(m, "PngImageOptions",
                                "How image files of ImageFileFormat 3 (PNG) are made: the alpha "
                                "channel is the drawing's coverage over a transparent "
                                "background, in one ink colour.")
        .def(py::init([](double scale, bool trim, std::int32_t margin, std::uint32_t ink) {
                 // By position again, in the order of the struct's members. A Scale out of range
                 // is accepted here and refused when SetPngImageOptions gets the options.
                 return PngImageOptions{scale, trim, margin, ink};
             }),
             py::kw_only(), py::arg("Scale") = png.Scale, py::arg("Trim") = png.Trim,
             py::arg("TrimMargin") = png.TrimMargin, py::arg("InkColour") = png.InkColour,
             "The options, each given by name; those not given keep their defaults.")
        .def_readwrite("Scale", &PngImageOptions::Scale,
                       "The drawing is made Scale times as large on each axis as the image size "
                       "asks, and the resolution written Scale times as high: the file prints at "
                       "the same size with more detail. Above 0 and at most 64.")
        .def_readwrite("Trim", &PngImageOptions::Trim,
                       "Cut to the smallest rectangle around the ink, widened by TrimMargin; a "
                       "drawing without ink is kept whole.")
        .def_readwrite("TrimMargin", &PngImageOptions::TrimMargin,
                       "Pixels of the unscaled image added on each side of a trimmed image.")
        .def_readwrite("InkColour", &PngImageOptions::InkColour,
                       "0xRRGGBB; above 0xFFFFFF is refused. A grey ink gives a grey and alpha "
                       "file, any other colour a red, green, blue and alpha one.")
        .def(py::self == py::self);

    using P = PadSettings;
    // Each attribute takes the C++ type of its member, and that type decides which Python integers
    // fit. Changing an attribute changes this copy alone; the control sees nothing of it until
    // SetTabletParameters. The four text fields are properties instead, as they need SettingsText
    // on the way in and Decoded on the way out.
    py::class_<P>(m, "TabletParameters",
                  "The pad's whole configuration as one value (a copy: change it, then hand it "
                  "to ScrivelControl.SetTabletParameters). The fields carry the names of the "
                  "keys of section \"Tablet\" in Scrivel.ini; a new block holds the defaults. "
                  "16-bit and byte fields refuse values that do not fit with TypeError. Added "
                  "for Python.")
        .def(py::init<>(), "A block of the defaults a missing configuration key takes.")
#define FIELD(name, doc) .def_readwrite(#name, &P::name, doc)
        FIELD(TabletComPort, "The number of the serial port (16 bits).")
        FIELD(TabletBaudRate, "The serial line speed in bits per second.")
        FIELD(TabletType, "The transport is the low 4 bits: 0 and 3 serial, 2 USB pipe, 5 TCP, "
                          "6 USB HID, 7 pen (1 and 4 have none and do not open); the upper 12 bits "
                          "are kept but mean nothing.")
        FIELD(TabletXStart, "The raw pad X that maps to logical X 0 (16 bits).")
        FIELD(TabletYStart, "The raw pad Y that maps to logical Y 0 (16 bits).")
        FIELD(TabletXStop, "The raw pad X that maps to the logical width; must differ from "
                           "TabletXStart (16 bits).")
        FIELD(TabletYStop, "The raw pad Y that maps to the logical height; must differ from "
                           "TabletYStart (16 bits).")
        FIELD(TabletLogicalXSize, "The width of the logical range (16 bits).")
        FIELD(TabletLogicalYSize, "The height of the logical range (16 bits).")
        FIELD(TabletResolution, "The pad's own points per inch.")
        FIELD(TabletRotation, "0, 90, 180 or 270 degrees; anything else acts as 0.")
        FIELD(UseMultiUsb, "A byte switch, 0 or 1.")
        FIELD(EnableLogging, "The diagnostic log: a byte switch, 0 or 1.")
        FIELD(TabletReconnect, "Whether a pad that goes away while open is reopened when it "
                               "comes back: a byte switch, 1 (the default) or 0.")
        FIELD(TabletWaitForPad, "Whether SetTabletState(1) with the pad not there waits for it "
                                "and opens it when it appears (see IsWaitingForPad): a byte "
                                "switch, 0 (the default) or 1.")
        FIELD(TabletComTest, "The presence check before an open: a byte switch, 0 or 1.")
        FIELD(TabletIpAddress, "The TCP pad's IPv4 address as it lies in memory in network byte "
                               "order (socket.inet_aton read as a native integer); the default "
                               "is 127.0.0.1.")
        FIELD(LCDType, "The kind of LCD the pad has (16 bits).")
        FIELD(LCDXSize, "The LCD's width in pixels (16 bits).")
        FIELD(LCDYSize, "The LCD's height in pixels (16 bits).")
        FIELD(LCDXStart, "The raw pad X of the LCD's left edge (16 bits).")
        FIELD(LCDYStart, "The raw pad Y of the LCD's top edge (16 bits).")
        FIELD(LCDXStop, "The raw pad X of the LCD's right edge (16 bits).")
        FIELD(LCDYStop, "The raw pad Y of the LCD's bottom edge (16 bits).")
        FIELD(LCDWriteDelay, "Milliseconds between LCD writes.")
        FIELD(LCDRetryCount, "How often an LCD command is tried.")
        FIELD(LCDCompressMode, "Whether LCD graphics go out compressed: a byte switch, 0 or 1.")
        FIELD(LCDFastCompressionFactor, "The LCD's fast compression factor.")
        FIELD(LCDSlowCompressionFactor, "The LCD's slow compression factor.")
        FIELD(HidVendorId, "The USB vendor identifier of the HID pads to use; 0 matches no pad.")
#undef FIELD
        .def_property(
            "TabletPortPath", [](const P& p) { return Decoded(p.TabletPortPath); },
            [](P& p, const TextArg& v) {
                // SettingsText throws before the assignment takes place, so a refused value leaves
                // the old path in the block.
                p.TabletPortPath = SettingsText(v.Bytes, "TabletPortPath");
            },
            "Replaces the serial device-name prefix when not empty (a whole device path such "
            "as /dev/ttyUSB0, or a prefix the port number completes). At most 127 bytes and no "
            "zero byte (ValueError).")
        .def_property(
            "UsbPipeDevices", [](const P& p) { return Decoded(p.UsbPipeDevices); },
            [](P& p, const TextArg& v) {
                p.UsbPipeDevices = SettingsText(v.Bytes, "UsbPipeDevices");
            },
            "Glob of the character devices of the USB pipe transport. At most 127 bytes and "
            "no zero byte (ValueError).")
        .def_property(
            "EvdevDevice", [](const P& p) { return Decoded(p.EvdevDevice); },
            [](P& p, const TextArg& v) { p.EvdevDevice = SettingsText(v.Bytes, "EvdevDevice"); },
            "The pen's input event device (TabletType 7) as it stands, a path or a "
            "/dev/input/by-id link; empty: the first pen whose name matches EvdevName. At most "
            "127 bytes and no zero byte (ValueError).")
        .def_property(
            "EvdevName", [](const P& p) { return Decoded(p.EvdevName); },
            [](P& p, const TextArg& v) { p.EvdevName = SettingsText(v.Bytes, "EvdevName"); },
            "The glob a pen's device name must match when EvdevDevice is empty (without "
            "case; default \"*\"). At most 127 bytes and no zero byte (ValueError).")
        .def_readwrite("EvdevGrab", &P::EvdevGrab,
                       "1: the pen's device is grabbed while open, so the desktop pointer "
                       "does not follow it; 0 (the default): it is not.");

    using S = ScrivelSimulator::PenSample;
    // Scripts are lists of these, and pybind11 copies the whole list both ways. A sample changed
    // after Play does not alter what was queued.
    py::class_<S>(m, "PenSample",
                  "One report of the simulated pad: raw pad coordinates (Y downwards), "
                  "milliseconds from the start of the script, pressure 0..1023, whether the pen "
                  "is in range and touching, and whether the sample is the first ink of a "
                  "stroke.")
        .def(py::init([](std::int32_t x, std::int32_t y, std::uint32_t time, std::int32_t pressure,
                         bool inRange, bool touching, bool startsStroke) {
                 // Filled by position in the order of the struct's members. Nothing is checked
                 // against the pressure range or a pad's window, so the sample enters the script
                 // as given.
                 return S{x, y, time, pressure, inRange, touching, startsStroke};
             }),
             py::arg("X") = 0, py::arg("Y") = 0, py::arg("Time") = 0, py::arg("Pressure") = 0,
             py::kw_only(), py::arg("InRange") = true, py::arg("Touching") = false,
             py::arg("StartsStroke") = false,
             "A sample; the switches are given by name.")
        .def_readwrite("X", &S::X, "Raw pad X.")
        .def_readwrite("Y", &S::Y, "Raw pad Y (downwards).")
        .def_readwrite("Time", &S::Time, "Milliseconds from the start of the script.")
        .def_readwrite("Pressure", &S::Pressure, "0..1023.")
        .def_readwrite("InRange", &S::InRange, "Whether the pen is in range.")
        .def_readwrite("Touching", &S::Touching, "Whether the pen touches the surface.")
        .def_readwrite("StartsStroke", &S::StartsStroke,
                       "Whether the sample is the first ink of a stroke.")
        .def("__repr__", [](const S& s) {
            // The text has the form of a constructor call, with the first four values by position
            // and the switches by name, as the constructor above asks, so it can be pasted back
            // into a script.
            return "PenSample(" + std::to_string(s.X) + ", " + std::to_string(s.Y) + ", " +
                   std::to_string(s.Time) + ", " + std::to_string(s.Pressure) +
                   ", InRange=" + (s.InRange ? "True" : "False") +
                   ", Touching=" + (s.Touching ? "True" : "False") +
                   ", StartsStroke=" + (s.StartsStroke ? "True" : "False") + ")";
        });
}

// The hexadecimal text of a signature string as the record's bytes, digit by
// digit as the control reads it (upper or lower case); IndexError, before
// anything changes, for text of odd length.
std::vector<std::uint8_t> SigStringBytes(const std::string& text) {
    if (text.size() % 2 != 0)
        throw py::index_error("signature string of odd length");
    const auto digit = [](char ch) {
        // Going through int8_t gives a byte above 127 the same negative number on platforms where
        // plain char is unsigned as on those where it is signed.
        int c = static_cast<std::int8_t>(ch);
        if (c >= 'a' && c <= 'z')
            c -= 'a' - 'A';
        // '0' is 48, so '7' (55) gives 7. 'A' is 65 and 65 - 55 gives 10. 'f' is 102, becomes 70
        // in the step before and gives 15.
        return c >= '0' && c <= '9' ? c - 48 : c - 55;
    };
    // Two characters make one byte, the high digit first: "4B" gives 4 * 16 | 11, which is 75. An
    // empty text gives an empty record, which goes on to the record reader like any other.
    std::vector<std::uint8_t> bytes(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>((digit(text[2 * i]) * 16) | digit(text[2 * i + 1]));
    return bytes;
}

// Replaces the signature by a record, raising RecordError with the control's
// reason when it does not read.
void LoadRecord(PyControl& c, const std::vector<std::uint8_t>& record) {
    // The pattern of most bindings that can fail: the work runs inside OnHost and leaves its
    // reason in a local, and the exception is raised after OnHost has returned, when the
    // interpreter lock is held again.
    std::string why;
    const bool read = OnHost(c, [&] { return c.SetSigRecord(record, &why); });
    if (!read)
        Raise(RecordErrorType, why);
}

using Point = std::tuple<std::int32_t, std::int32_t, std::uint32_t, std::int32_t>;
// Makes plain C++ tuples, which pybind11 turns into Python ones when the binding returns. The
// order x, y, time, pressure is the one PlayStrokes takes.
std::vector<Point> PointTuples(const std::vector<SigPoint>& points) {
    std::vector<Point> out;
    out.reserve(points.size());
    for (const SigPoint& p : points)
        out.emplace_back(p.X, p.Y, p.Time, p.Pressure);
    return out;
}

// The methods fall into three groups. Calls passed straight on use SCRIVEL_HOST. Where an argument
// must be converted or a failure become an exception, a lambda wraps OnHost. The event and capture
// waits, with Strokes and OutsidePoints, give up the interpreter lock but leave HostLock alone, so
// they work while another thread is in a long call on the same control.
void BindControl(py::module_& m) {
    // Registered ahead of the control so that the generated signature of events() can name this
    // class. It has no constructor for scripts; events() is the way to get one.
    py::class_<PyEventIterator>(m, "EventIterator",
                                "What ScrivelControl.events() returns: each event as a dict.")
        .def(
            "__iter__", [](PyEventIterator& it) -> PyEventIterator& { return it; },
            "The iterator itself.")
        .def("__next__", &PyEventIterator::Next,
             "The next event as a dict, waiting without the interpreter lock; StopIteration "
             "when none came within the time-out.");

    // The holder names ReleasingDelete, as a plain delete would run with the interpreter lock held
    // and could block against a delivery under way.
    py::class_<PyControl, std::unique_ptr<PyControl, ReleasingDelete>> c(
        m, "ScrivelControl",
        "The signature control without a window toolkit: the tablet state "
        "that opens and closes the pad, the capture settings, the signature "
        "as text, records, files and pictures, and the LCD commands. Methods "
        "keep the C++ names. Every call may come from any Python thread, "
        "one at a time per control; calls that wait for the pad let other "
        "Python threads run.");
    c.def(py::init<>(),
          "Makes the signature, the pad interface (which reads the configuration file "
          "Scrivel.ini, or the file SCRIVEL_INI names) and the LCD interface. Nothing talks "
          "to a pad yet.");

    // Tablet state.
    c.def(
         "SetTabletState",
         [](PyControl& c, std::int32_t state) {
             // One hold of HostLock covers the old state, the change and the reason, so another
             // thread cannot open or close the pad in between and make the reason belong to a
             // different attempt.
             const PadError why = OnHost(c, [&] {
                 // Just the step from 0 to 1 can raise. SetTabletState(1) on a control that
                 // already stands at 1 returns quietly, even if its pad never opened; IsPadOpen
                 // tells that.
                 const bool opening = c.GetTabletState() == 0 && state == 1;
                 c.SetTabletState(state);
                 // An awaited pad is not a failure: the events tell when it opens.
                 if (!opening || c.IsPadOpen() || c.IsWaitingForPad())
                     return PadError{};
                 // Asked first because it names the exact cause. When there is none although the
                 // pad is neither open nor awaited, what remains is the presence check, which gets
                 // the text below.
                 if (const PadError why = c.LastOpenError())
                     return why;
                 // The pad opened for the presence check of TabletComTest
                 // and did not answer it, so the state stayed 0.
                 return PadError{PadErrorKind::NotFound,
                                 "not found: no pad answers the presence check (TabletComTest "
                                 "is 1)"};
             });
             if (why)
                 RaiseObject(PadErrorObject(why));
         },
         py::arg("state"),
         "From state 0, state 1 starts the capture, opens the pad and starts the display "
         "timer; from state 1, state 0 stops the capture and closes the pad. Any other "
         "combination does nothing.\n\n"
         "Raises a subclass of PadError (PadNotFound, PadPermissionDenied, ...) when state 1 "
         "does not open the pad. The tablet state then stays 1, as the control documents: "
         "call SetTabletState(0) before trying again. Under TabletComTest 1 a pad that opens "
         "but does not answer the presence check raises PadNotFound, the state staying 0. "
         "With TabletWaitForPad 1 a pad that is not there raises nothing: it is awaited "
         "(IsWaitingForPad), and opened when it appears.")
        .def("GetTabletState", SCRIVEL_HOST(GetTabletState),
             "The tablet state: 1 while the capture runs (also when the pad did not open: "
             "see IsPadOpen), else 0.")
        .def("IsPadOpen", SCRIVEL_HOST(IsPadOpen),
             "Whether the pad's connection is open now (tablet state 1 does not say it is).")
        .def("IsWaitingForPad", SCRIVEL_HOST(IsWaitingForPad),
             "Whether the control waits for a pad that was not there when the tablet state "
             "went to 1 (TabletWaitForPad 1): it opens the pad when it appears, and the events "
             "say opened; LastOpenError says why the last try failed. Ends with "
             "SetTabletState(0).")
        .def("TabletConnectQuery", SCRIVEL_HOST(TabletConnectQuery),
             "Whether a pad answers: the check opens and closes the connection (and opens "
             "it again while the tablet state is 1). True also when the connection opened "
             "but cannot ask the pad (a serial line without modem lines, such as a "
             "pseudo-terminal, or a USB pipe): TabletPresenceQuery tells the two apart. "
             "False when the connection does not open (LastOpenError says why). Never "
             "raises: the answer is the result.")
        .def(
            "TabletPresenceQuery",
            [](PyControl& c) {
                // The query runs under HostLock, while the result is turned into a name afterwards
                // on a copy. A value other than the two tested reads as "absent".
                const auto presence = OnHost(c, [&] { return c.TabletPresenceQuery(); });
                return presence == ScrivelControl::PadPresence::Present      ? "present"
                       : presence == ScrivelControl::PadPresence::CannotTell ? "cannot-tell"
                                                                             : "absent";
            },
            "TabletConnectQuery with its three answers: \"present\" (the pad answered), "
            "\"absent\" (it did not open, or does not answer) or \"cannot-tell\" (the "
            "connection opened but has no way to ask the pad).")
        .def(
            "LastOpenError",
            [](PyControl& c) { return MaybePadError{OnHost(c, [&] { return c.LastOpenError(); })}; },
            "Why the last open of the pad failed (SetTabletState(1), TabletConnectQuery, an "
            "LCD command that opens a closed pad), as the PadError it would raise (not "
            "raised); None after an open that succeeded, and before any.")
        .def("ConfigurationWarnings", SCRIVEL_HOST(ConfigurationWarnings),
             "What the configuration file had that is not used as written, one text each, "
             "found when the control was made: a SCRIVEL_INI naming a file that cannot be "
             "read, an unknown key (with the nearest known one), a value out of its range. "
             "The defaults apply in its place.")
        .def("ClearTablet", SCRIVEL_HOST(ClearTablet),
             "Removes every stroke and every point captured outside the signature window.")
        .def("NumberOfTabletPoints", SCRIVEL_HOST(NumberOfTabletPoints),
             "The points in strokes; points captured outside a signature window do not "
             "count.")
        .def("Sleep", SCRIVEL_HOST(Sleep), py::arg("timeInMs"),
             "Suspends the calling thread for timeInMs milliseconds; the capture and the "
             "pad's threads go on, and so do other Python threads.")
        .def("GetEnableColor", SCRIVEL_HOST(GetEnableColor),
             "The colour switch of the on-screen display (EnableColor), read once when the "
             "control was made.");

    // Capture events.
    c.def(
         "SetEventCallback",
         [](PyControl& c, py::object fn) {
             // Tested before anything changes, so a wrong argument leaves the present callback in
             // place.
             if (!fn.is_none() && !PyCallable_Check(fn.ptr()))
                 throw py::type_error("the event callback must be callable or None");
             std::shared_ptr<py::object> script;
             // Wrapped in Shared because the last reference may be dropped by the delivery thread,
             // or by a thread that has given up the interpreter lock.
             if (!fn.is_none())
                 script = Shared(std::move(fn));
             std::shared_ptr<py::object> old;
             {
                 // The old callback is moved out and not just overwritten: dropping its last
                 // reference here could run a script's own __del__ while EventsLock is held. The
                 // lock is held for two moves and no longer, so taking it with the interpreter
                 // lock held cannot stall a delivery for long.
                 std::lock_guard lock(c.EventsLock);
                 old = std::move(c.Script);
                 c.Script = std::move(script);
             }
             // From here on the interpreter lock is free, since installing waits for a callback
             // that may be asking for it. By the time the call returns, the old callback has run
             // for the last time, so its reference can go.
             py::gil_scoped_release release;
             InstallEventCallback(c);
             old.reset(); // takes the interpreter lock itself
         },
         py::arg("fn"),
         "Calls fn(event) for every capture event, on the control's delivery thread, "
         "with the event as a dict named as the bridge protocol names it: "
         "{'event': 'points', 'points': [(x, y, time, pressure, stroke), ...]}, "
         "'penDown', 'penUp', {'event': 'strokeEnded', 'stroke': K, 'points': N}, "
         "'opened' (transport, device), 'openFailed' and 'lost' (error: code, kind, "
         "message), 'back', 'closed'. None clears it; once this returns the old "
         "callback is not called again. An exception fn raises goes to "
         "sys.unraisablehook and delivery goes on.")
        .def(
            "events",
            [](PyControl& c, std::optional<double> timeout) {
                // The test and the change of Keeping happen in one hold of the lock, so of two
                // threads calling events() for the first time just one installs. Later calls
                // return a new iterator over the same queue, together with whatever has been
                // waiting in it.
                bool start = false;
                {
                    std::lock_guard lock(c.EventsLock);
                    start = !c.Keeping;
                    c.Keeping = true;
                }
                if (start) {
                    py::gil_scoped_release release;
                    InstallEventCallback(c);
                }
                return PyEventIterator{&c, timeout};
            },
            py::arg("timeout") = py::none(), py::keep_alive<0, 1>(),
            "An iterator over the capture events as dicts (see SetEventCallback): each "
            "step waits, without the interpreter lock, until the next event comes; the "
            "iteration ends when none came within `timeout` seconds (None: no limit). "
            "The control keeps the events from the first call of events() on, so call it "
            "before SetTabletState(1) to see 'opened'. Added for Python.")
        .def(
            "WaitForEventsDelivered",
            [](PyControl& c, std::int32_t timeOut) {
                // Waiting with the interpreter lock held would block the very deliveries waited
                // for, as each call of the script needs it. For the same reason this must not be
                // called from the event callback, whose own delivery cannot end before it returns.
                py::gil_scoped_release release;
                return c.WaitForEventsDelivered(timeOut);
            },
            py::arg("timeOut"),
            "Waits up to timeOut ms until every event so far reached the callback.");

    // Pad parameters and signature settings: plain pairs of getter and setter.
    // `what` completes "Sets ..." and "The ...".
#define SCRIVEL_PAIR(name, argName, what)                                                          \
    c.def("Set" #name, SCRIVEL_HOST(Set##name), py::arg(argName), "Sets " what)                    \
        .def("Get" #name, SCRIVEL_HOST(Get##name), "The " what)
// The three texts are joined to the one before them at compile time, as neighbouring string
// literals are, so each has to begin with a space.
#define PAD_FIELD " A pad parameter: a closed pad uses it at its next open."
// For example, 40000 is 0x9C40 in 16 bits and reads back as 40000 - 65536, which is -25536.
#define BITS16 " 16 bits: the low 16 bits are kept and read back sign-extended."
#define STORED " Stored and carried in the signature record; no drawing reads it."
    SCRIVEL_PAIR(TabletLogicalXSize, "xSize",
                 "the width of the logical range pad positions map to." PAD_FIELD BITS16);
    SCRIVEL_PAIR(TabletLogicalYSize, "ySize",
                 "the height of the logical range pad positions map to." PAD_FIELD BITS16);
    SCRIVEL_PAIR(TabletXStart, "xStart",
                 "the raw pad X that maps to logical X 0." PAD_FIELD BITS16);
    SCRIVEL_PAIR(TabletYStart, "yStart",
                 "the raw pad Y that maps to logical Y 0." PAD_FIELD BITS16);
    SCRIVEL_PAIR(TabletXStop, "xStop",
                 "the raw pad X that maps to the logical width (it must differ from "
                 "TabletXStart)." PAD_FIELD BITS16);
    SCRIVEL_PAIR(TabletYStop, "yStop",
                 "the raw pad Y that maps to the logical height (it must differ from "
                 "TabletYStart)." PAD_FIELD BITS16);
    SCRIVEL_PAIR(TabletComPort, "port",
                 "the number of the serial port (completes the device prefix, or "
                 "TabletPortPath)." PAD_FIELD BITS16);
    SCRIVEL_PAIR(TabletBaudRate, "baudRate", "the serial line speed in bits per second." PAD_FIELD);
    SCRIVEL_PAIR(TabletRotation, "rotation",
                 "the pad's rotation in degrees: 0, 90, 180 or 270 (anything else acts as "
                 "0)." PAD_FIELD);
    SCRIVEL_PAIR(TabletResolution, "resolution", "the pad's own points per inch." PAD_FIELD);
    SCRIVEL_PAIR(TabletType, "tabletType",
                 "the transport: the low 4 bits of a 16-bit type word, 0 and 3 serial, 2 USB "
                 "pipe, 5 TCP, 6 USB HID, 7 pen (1 and 4 do not open). The setter keeps the word's "
                 "upper bits and ORs in the whole argument (truncated to 16 bits, not masked); "
                 "the getter returns the low 4 bits only." PAD_FIELD);
    SCRIVEL_PAIR(TabletComTest, "comTest",
                 "the presence check: 1 (for any non-zero argument) makes SetTabletState(1) "
                 "open the pad only when it answers." PAD_FIELD);
    SCRIVEL_PAIR(TabletFilterPoints, "points",
                 "how many points the capture's moving-average filter takes (4 by default), "
                 "stored as given and used clamped to 1..16.");
    SCRIVEL_PAIR(TabletTimingAdvance, "advance",
                 "how many hover samples lead a new stroke in (4 by default): 16 bits, used "
                 "clamped to 0..14.");
    SCRIVEL_PAIR(SigCompressionMode, "compressionMode",
                 "the compression mode of the signature record: 0 the text form, m above 0 a "
                 "compact binary form keeping every m-th point and the last. Writer and "
                 "reader must agree on it: the record carries no mark of it.");
    SCRIVEL_PAIR(EncryptionMode, "encryptionMode",
                 "the encryption mode of the signature record: 0 none, 1 DES, 2 SAFER K-64, 3 "
                 "SAFER SK-64, with the key of SetKeyString or the auto-key calls. Writer and "
                 "reader must agree on it. The setter is ignored under modes 2 and 3 while the "
                 "signature holds points.");
    SCRIVEL_PAIR(SaveSigInfo, "save",
                 "whether the signature record carries the information block (texts and "
                 "their placements).");
    SCRIVEL_PAIR(SavePressureData, "savePressure",
                 "whether the signature record carries each point's pressure.");
    SCRIVEL_PAIR(SaveTimeData, "saveTime",
                 "whether the signature record carries each point's time.");
    SCRIVEL_PAIR(AntiAliasSpotSize, "spotSize", "the anti-alias spot size of drawings.");
    SCRIVEL_PAIR(AntiAliasLineScale, "lineScale", "the anti-alias line scale of drawings.");
    SCRIVEL_PAIR(ImageXSize, "xSize",
                 "the width in pixels of image files (0: the logical size); every drawing "
                 "sets it to the width it drew at.");
    SCRIVEL_PAIR(ImageYSize, "ySize",
                 "the height in pixels of image files (0: the logical size); every drawing "
                 "sets it to the height it drew at.");
    SCRIVEL_PAIR(ImageTimeStamp, "on", "whether image files show the time stamp." STORED);
    SCRIVEL_PAIR(ImageTimeStampPosX, "x", "the X of the time stamp in image files." STORED);
    SCRIVEL_PAIR(ImageTimeStampPosY, "y", "the Y of the time stamp in image files." STORED);
    SCRIVEL_PAIR(ImageTimeStampSize, "size",
                 "the text size of the time stamp in image files (16 bits)." STORED);
    SCRIVEL_PAIR(ImageAnnotate, "on", "whether image files show the annotation." STORED);
    SCRIVEL_PAIR(ImageAnnotatePosX, "x", "the X of the annotation in image files." STORED);
    SCRIVEL_PAIR(ImageAnnotatePosY, "y", "the Y of the annotation in image files." STORED);
    SCRIVEL_PAIR(ImageAnnotateSize, "size",
                 "the text size of the annotation in image files (16 bits)." STORED);
    SCRIVEL_PAIR(DisplayTimeStamp, "on", "whether the display shows the time stamp." STORED);
    SCRIVEL_PAIR(DisplayTimeStampPosX, "xPos", "the X of the time stamp on the display." STORED);
    SCRIVEL_PAIR(DisplayTimeStampPosY, "yPos", "the Y of the time stamp on the display." STORED);
    SCRIVEL_PAIR(DisplayTimeStampSize, "size",
                 "the text size of the time stamp on the display (16 bits)." STORED);
    SCRIVEL_PAIR(DisplayAnnotate, "on", "whether the display shows the annotation." STORED);
    SCRIVEL_PAIR(DisplayAnnotatePosX, "xPos", "the X of the annotation on the display." STORED);
    SCRIVEL_PAIR(DisplayAnnotatePosY, "yPos", "the Y of the annotation on the display." STORED);
    SCRIVEL_PAIR(DisplayAnnotateSize, "size",
                 "the text size of the annotation on the display (16 bits)." STORED);
    SCRIVEL_PAIR(JustifyX, "x",
                 "the justification's X (16 bits): under modes 1 to 5 the horizontal margin in "
                 "logical units, under 6 to 10 the width the picture stands for in thousandths "
                 "of an inch. Changing it requests a repaint.");
    SCRIVEL_PAIR(JustifyY, "y",
                 "the justification's Y (16 bits): under modes 1 to 5 the vertical margin in "
                 "logical units; modes 0 and 6 to 10 do not use it. Changing it requests a "
                 "repaint.");
    SCRIVEL_PAIR(JustifyMode, "justifyMode",
                 "how drawings place the signature, 0..10: 0 stretches the pad's logical range "
                 "over the picture, 1 to 5 fit the signature inside the margins (corners or "
                 "centre), 6 to 10 draw it at a fixed physical scale. A mode outside 0..10 "
                 "stores 0; changing it requests a repaint.");
    SCRIVEL_PAIR(ImageFileFormat, "fileFormat",
                 "the format WriteImageFile writes: 0 BMP of 8-bit grey, run-length encoded "
                 "(the default), 1 BMP of 8-bit grey, 2 BMP of 1 bit, 3 PNG (see "
                 "SetPngImageOptions); 4 to 10 are stored but write nothing, and a format "
                 "outside 0..10 stores 0.");
    SCRIVEL_PAIR(ImagePenWidth, "penWidth", "the pen width of image files in pixels.");
    SCRIVEL_PAIR(DisplayPenWidth, "penWidth", "the pen width of the display in pixels.");
#undef STORED
#undef BITS16
#undef PAD_FIELD
#undef SCRIVEL_PAIR
    c.def("GetLCDCaptureMode", SCRIVEL_HOST(GetLCDCaptureMode),
          "The LCD capture mode SetLCDCaptureMode stored.")
        .def("SetLCDCaptureMode", SCRIVEL_HOST(SetLCDCaptureMode), py::arg("captureMode"),
             "Stores the LCD capture mode, and sends it at once while the pad is open. "
             "Returns whether the open pad echoed the mode (False while it is closed): an "
             "answer, not an error.");
    c.def("SetImageTimeStampData", SCRIVEL_HOST(SetImageTimeStampData), py::arg("x"), py::arg("y"),
          py::arg("size"),
          "Sets the position and text size of the time stamp in image files at once (stored "
          "and carried in the record; no drawing reads them).")
        .def("SetImageAnnotateData", SCRIVEL_HOST(SetImageAnnotateData), py::arg("x"), py::arg("y"),
             py::arg("size"),
             "Sets the position and text size of the annotation in image files at once "
             "(stored and carried in the record; no drawing reads them).")
        .def("SetDisplayTimeStampData", SCRIVEL_HOST(SetDisplayTimeStampData), py::arg("xPos"),
             py::arg("yPos"), py::arg("size"),
             "Sets the position and text size of the time stamp on the display at once "
             "(stored and carried in the record).")
        .def("SetDisplayAnnotateData", SCRIVEL_HOST(SetDisplayAnnotateData), py::arg("xPos"),
             py::arg("yPos"), py::arg("size"),
             "Sets the position and text size of the annotation on the display at once "
             "(stored and carried in the record).");

    // The pad's whole configuration block and its port path: added for
    // Python, so a script can point the control at a device.
    c.def(
         "GetTabletParameters",
         [](PyControl& c) { return OnHost(c, [&] { return c.GetPadSettings(); }); },
         "A copy of the pad interface's live parameter block (the configuration file's "
         "values included). Added for Python.")
        .def(
            "SetTabletParameters",
            [](PyControl& c, const PadSettings& p) { OnHost(c, [&] { c.SetPadSettings(p); }); },
            py::arg("parameters"),
            "Replaces the live parameter block: the transport takes its settings at the "
            "pad's next open, the decoder its mapping at once. Added for Python.")
        .def(
            "GetTabletPortPath",
            [](PyControl& c) {
                // The path is copied out under HostLock and decoded afterwards, since Decoded
                // makes a Python object and needs the interpreter lock.
                const std::string path =
                    OnHost(c, [&] { return c.GetPadSettings().TabletPortPath; });
                return Decoded(path);
            },
            "The serial device path or prefix (empty: the numbered ports). Added for Python.")
        .def(
            "SetTabletPortPath",
            [](PyControl& c, const TextArg& path) {
                // Checked before HostLock is taken and before the block is read, so a refused path
                // changes nothing in the control.
                const std::string text = SettingsText(path.Bytes, "TabletPortPath");
                OnHost(c, [&] {
                    // The whole block is read, changed in one field and written back in a single
                    // hold of HostLock. Split into two calls, a setting that another thread makes
                    // in between would be overwritten with its old value.
                    PadSettings p = c.GetPadSettings();
                    p.TabletPortPath = text;
                    c.SetPadSettings(p);
                });
            },
            py::arg("path"),
            "Sets the serial device path (a whole path such as /dev/ttyUSB0, or a prefix the "
            "port number completes). Raises ValueError for more than 127 bytes or a zero "
            "byte. Added for Python.");

    // Images and the signature as text and files.
    c.def(
         "WriteImageFile",
         [](PyControl& c, const PathArg& fileName, double dpiX, double dpiY) {
             // Stays None unless the control reports a fault, and it alone decides whether to
             // raise. The bool the lambda returns is not looked at.
             OutputFault why = OutputFault::None;
             int error = 0;
             OnHost(c, [&] {
                 // A successful call does not reset errno, so it is cleared first; otherwise an
                 // old value could be blamed for this write. It is copied inside the lambda
                 // because freeing HostLock and taking the interpreter lock back may overwrite it.
                 errno = 0;
                 const bool written = c.WriteImageFile(
                     fileName.Name, dpiX, dpiY, ScrivelControl::ImageScale::Configured, &why);
                 error = errno;
                 return written;
             });
             if (why != OutputFault::None)
                 RaiseOutput(why, fileName.Name, error);
         },
         py::arg("fileName"), py::arg("dpiX"), py::arg("dpiY"),
         "Writes the signature as an image file in ImageFileFormat (BMP or PNG), drawn at "
         "ImageXSize x ImageYSize with the stored justification and ImagePenWidth. The "
         "resolution written is the pad's or dpiX x dpiY, as ImageScreenResolution of the "
         "configuration chooses. The file is replaced whole or not at all.\n\n"
         "Raises OutputError (fault \"bad-request\" for a format other than 0..3 or a bad "
         "name, \"nothing-to-draw\", \"too-large\", \"write-failed\") when no file was written.")
        .def("GetSigString", SCRIVEL_HOST(GetSigString),
             "The signature record (under the current compression, encryption and save "
             "settings) as upper-case hexadecimal text, two digits per byte; \"\" when no "
             "record can be written under these settings.")
        .def(
            "SetSigString",
            [](PyControl& c, const std::string& sigString) {
                LoadRecord(c, SigStringBytes(sigString));
            },
            py::arg("sigString"),
            "Replaces the signature by the record the hexadecimal text encodes (read under "
            "the current compression and encryption modes and key).\n\n"
            "Raises IndexError, with the signature unchanged, for text of odd length, and "
            "RecordError with the reason when the record does not read (the signature is "
            "then empty).")
        .def(
            "GetSigRecord",
            [](PyControl& c) {
                // The buffer is filled while the interpreter lock is free and turned into bytes
                // afterwards. The empty file name passed to RaiseOutput selects the text for an
                // output in memory and leaves filename None.
                std::vector<std::uint8_t> record;
                const bool written = OnHost(c, [&] { return c.GetSigRecord(record); });
                if (!written)
                    RaiseOutput(NoRecord, "");
                // Copied with its length, so the zero bytes a binary record may contain are kept.
                return py::bytes(reinterpret_cast<const char*>(record.data()), record.size());
            },
            "The signature record as bytes (GetSigString is its hexadecimal text). Raises "
            "OutputError (fault \"no-record\") when no record can be written under the "
            "current settings.")
        .def(
            "SetSigRecord",
            [](PyControl& c, const py::bytes& record) {
                // The string serves just as a byte container. It is copied while the interpreter
                // lock is held, because LoadRecord gives that lock up and must not look into a
                // Python object then.
                const std::string b = record;
                LoadRecord(c, std::vector<std::uint8_t>(b.begin(), b.end()));
            },
            py::arg("record"),
            "Replaces the signature by the record held in bytes. Raises RecordError with "
            "the reason when it does not read (the signature is then empty).")
        .def(
            "ExportSigFile",
            [](PyControl& c, const PathArg& fileName) {
                int error = 0;
                std::vector<std::uint8_t> record;
                const OutputFault why = OnHost(c, [&] {
                    errno = 0;
                    if (c.ExportSigFile(fileName.Name))
                        return OutputFault::None;
                    // Saved before GetSigRecord runs, as that call may change errno.
                    error = errno;
                    // ExportSigFile answers just yes or no. Asking for the record again under the
                    // same hold of HostLock tells the two failures apart: if a record can be made,
                    // the writing failed; if not, there was nothing to write.
                    return c.GetSigRecord(record) ? OutputFault::WriteFailed : NoRecord;
                });
                if (why != OutputFault::None)
                    RaiseOutput(why, fileName.Name, error);
            },
            py::arg("fileName"),
            "Writes the signature record as a signature file, replaced whole or not at all. "
            "Raises OutputError (fault \"no-record\" or \"write-failed\"; a file that was "
            "there stays as it was).")
        .def(
            "ImportSigFile",
            [](PyControl& c, const PathArg& fileName) {
                // Despite its name this tests true when the file was read to its end, so "!fault"
                // below means that the file is to blame. With a readable file the reason is in
                // why, which comes from the record.
                Files::ReadResult fault;
                std::string why;
                const bool read = OnHost(c, [&] {
                    if (c.ImportSigFile(fileName.Name))
                        return true;
                    // Why it did not: the file, or the record in it.
                    std::vector<std::uint8_t> bytes;
                    // The import gives no reason, so its two steps are repeated one at a time with
                    // calls that do. Should the second try succeed, because the file has changed
                    // meanwhile, the signature is loaded and the call counts as a success.
                    fault = Files::ReadFile(fileName.Name, ScrivelControl::MaxRecordBytes, bytes);
                    // The record is looked at just when the file was read; otherwise why stays
                    // empty and RaiseRead speaks for the file.
                    return fault && c.SetSigRecord(bytes, &why);
                });
                if (read)
                    return;
                if (!fault)
                    RaiseRead(fault, fileName.Name, ScrivelControl::MaxRecordBytes);
                Raise(RecordErrorType, fileName.Name + ": " + why);
            },
            py::arg("fileName"),
            "Replaces the signature by the record of a signature file. Raises ReadError "
            "when the file is missing, not a regular file or larger than any record, and "
            "RecordError with the reason when it does not hold a record that reads; the "
            "signature is then empty.");

    // Texts and keys: str (or bytes) in, str out; see Decoded.
#define SCRIVEL_TEXT(name, argName, setDoc, getDoc)                                                \
    c.def(                                                                                         \
         "Set" #name,                                                                              \
         [](PyControl& c, const TextArg& text) { OnHost(c, [&] { c.Set##name(text.Bytes); }); },   \
         py::arg(argName), setDoc)                                                                 \
        .def(                                                                                      \
            "Get" #name,                                                                           \
            [](PyControl& c) { return Decoded(OnHost(c, [&] { return c.Get##name(); })); },       \
            getDoc)
#define TEXT_RULE                                                                                  \
    " str or bytes; at most 511 bytes are kept, cut at a character boundary, up to a zero "       \
    "byte. Ignored while a mode-3 signature holding points is frozen."
#define TEXT_BACK                                                                                  \
    " Bytes that are not UTF-8 come back as lone surrogates (as os.fsdecode gives them) and "     \
    "go back unchanged."
    // The setter hands the bytes over undecoded and the getter decodes after OnHost has returned.
    // A text set as the single byte 0xE9 therefore reads back as the str U+DCE9, and setting that
    // str stores 0xE9 again.
    SCRIVEL_TEXT(TimeStamp, "timeStamp", "Sets the time stamp the signature record carries:" TEXT_RULE,
                 "The time stamp the signature record carries." TEXT_BACK);
    SCRIVEL_TEXT(Annotate, "annotate", "Sets the annotation the signature record carries:" TEXT_RULE,
                 "The annotation the signature record carries." TEXT_BACK);
    SCRIVEL_TEXT(KeyString, "keyString",
                 "Sets the key of encryption modes 1 to 3 from a text (str or bytes). Keys are "
                 "never logged; a key of fewer than 8 bytes is quickly guessed.",
                 "The key as text." TEXT_BACK);
#undef TEXT_BACK
#undef TEXT_RULE
#undef SCRIVEL_TEXT
    // The calls of one sequence each take HostLock separately. Two threads building keys on the
    // same control could mix their data, so a sequence should stay within one thread.
    c.def("AutoKeyStart", SCRIVEL_HOST(AutoKeyStart),
          "Starts a key made from data: SetAutoKeyData calls follow, AutoKeyFinish ends it.")
        .def(
            "SetAutoKeyData",
            [](PyControl& c, const TextArg& data) {
                OnHost(c, [&] { c.SetAutoKeyData(data.Bytes); });
            },
            py::arg("keyData"),
            "Adds data (str or bytes) to the key between AutoKeyStart and AutoKeyFinish; "
            "outside them the data's MD5 becomes the 16-byte key.")
        .def("AutoKeyFinish", SCRIVEL_HOST(AutoKeyFinish),
             "Ends the key begun by AutoKeyStart: the data's MD5 becomes the 16-byte key.")
        .def(
            "SetAutoKeyFile",
            [](PyControl& c, const PathArg& path) {
                // Tells apart the two reasons for a false result: it tests false when the file did
                // not read, and if it did read, what is left is the key that may not change now.
                Files::ReadResult why;
                const bool set = OnHost(c, [&] { return c.SetAutoKeyFile(path.Name, &why); });
                if (set)
                    return;
                if (!why)
                    RaiseRead(why, path.Name, ScrivelControl::MaxKeyFileBytes);
                Raise(FrozenErrorType,
                      "the key cannot change while a signature of encryption mode 2 or 3 holds "
                      "points");
            },
            py::arg("path"),
            "The MD5 of the whole file becomes the 16-byte key (as SetAutoKeyData does "
            "outside AutoKeyStart and AutoKeyFinish). Raises ReadError, the key as it was, "
            "when the path is not a regular file that reads to its end within 64 MiB (a FIFO "
            "or a device is refused unread), and SignatureFrozen while the key cannot "
            "change. Blocks while it reads.")
        .def("GetKeyLength", SCRIVEL_HOST(GetKeyLength),
             "How many bytes the key has (0 to 64); a key is never handed out as bytes.")
        .def("ChangeDataAllowed", SCRIVEL_HOST(ChangeDataAllowed),
             "False while a mode-3 signature holds points: it, its texts and its key are "
             "frozen until it is cleared.")
        .def("GetKeyReceipt", SCRIVEL_HOST(GetKeyReceipt),
             "The key receipt: the key's bytes folded into 32 bits, without hashing. For a "
             "key shorter than 8 bytes it is the key, or leaves only a few bytes to guess.")
        .def("GetKeyReceiptAscii", SCRIVEL_HOST(GetKeyReceiptAscii),
             "The key receipt as text.")
        .def("GetSigReceipt", SCRIVEL_HOST(GetSigReceipt),
             "The signature receipt: the check value of the plain record the signature makes.")
        .def("GetSigReceiptAscii", SCRIVEL_HOST(GetSigReceiptAscii),
             "The signature receipt as text.");

    // Hot spots and the capture window.
#define NARROWED                                                                                   \
    " Arguments are narrowed to 16 bits; a non-zero coordinate switch means LCD pixels, mapped "  \
    "to pad coordinates through the pad's LCD geometry (nothing happens when it has a size of "   \
    "0)."
    c.def("KeyPadAddHotSpot", SCRIVEL_HOST(KeyPadAddHotSpot), py::arg("keyCode"),
          py::arg("coordToUse"), py::arg("xPos"), py::arg("yPos"), py::arg("xSize"),
          py::arg("ySize"),
          "Adds a key-pad hot spot with a key code: a box whose captured points "
          "KeyPadQueryHotSpot counts." NARROWED)
        .def("KeyPadQueryHotSpot", SCRIVEL_HOST(KeyPadQueryHotSpot), py::arg("keyCode"),
             "The captured points (in strokes and outside the window) inside the first hot "
             "spot with that key code; 0 when there is none.")
        .def("KeyPadClearHotSpotList", SCRIVEL_HOST(KeyPadClearHotSpotList),
             "Removes every hot spot.")
        .def("SetSigWindow", SCRIVEL_HOST(SetSigWindow), py::arg("coords"), py::arg("newXPos"),
             py::arg("newYPos"), py::arg("newXSize"), py::arg("newYSize"),
             "Sets the signature window: points outside it are kept apart (OutsidePoints) "
             "and do not join the strokes. A width of 0 removes the window." NARROWED)
        .def("ClearSigWindow", SCRIVEL_HOST(ClearSigWindow), py::arg("inside"),
             "inside != 0 discards the points captured outside the window, 0 the strokes.");
#undef NARROWED

    // LCD pads: every one of these may wait for the pad.
    c.def("LCDSetWindow", SCRIVEL_HOST(LCDSetWindow), py::arg("xPos"), py::arg("yPos"),
          py::arg("xSize"), py::arg("ySize"),
          "Sets the LCD's capture window (16-bit values). Opens a closed pad for the one "
          "command. Returns whether the pad confirmed it: an answer, not an error.")
        .def("LCDRefresh", SCRIVEL_HOST(LCDRefresh), py::arg("mode"), py::arg("xPos"),
             py::arg("yPos"), py::arg("xSize"), py::arg("ySize"),
             "Refreshes a part of the LCD in a mode (16-bit values). Opens a closed pad for "
             "the one command. Returns whether the pad confirmed it.")
        .def("LCDClear", SCRIVEL_HOST(LCDClear),
             "Refreshes the whole LCD (LCDXSize x LCDYSize); returns whether the pad "
             "confirmed it.")
        .def(
            "LCDSendCmdString",
            [](PyControl& c, const TextArg& cmdStr, std::int32_t returnCount,
               std::int32_t timeOut) {
                // Filled by the control without the interpreter lock and turned into bytes after
                // OnHost has returned.
                std::string result;
                const std::int32_t received = OnHost(c, [&] {
                    return c.LCDSendCmdString(cmdStr.Bytes, returnCount, result, timeOut);
                });
                // The count and the length of the bytes may differ, because the reply stops at its
                // first zero byte: three received bytes 06 00 41 give 3 and a reply of one byte.
                // To know whether an answer came, use the count.
                return std::make_pair(received, py::bytes(result));
            },
            py::arg("cmdStr"), py::arg("returnCount"), py::arg("timeOut"),
            "Sends the command's bytes (str or bytes) to the open pad and waits up to "
            "timeOut ms for returnCount reply bytes (16 bits, at most 256 used). Returns "
            "(bytes received, all or 0; the reply up to its first zero byte as bytes).");

    // ISO/IEC 19794-7 records.
#define ISO_FORM                                                                                   \
    " The strokes are written with the pad's current geometry; edition is 2007 or 2014, "         \
    "perMetre counts the X/Y scaling per metre instead of per millimetre, withS adds the S "      \
    "channel (which many readers misread)."
    c.def(
         "ExportIsoSignature",
         [](PyControl& c, const PathArg& fileName, std::int32_t edition, bool perMetre,
            bool withS) {
             // Stays 0 unless the file could not be replaced. For the other faults RaiseOutput
             // does not use it.
             int error = 0;
             const OutputFault why = OnHost(c, [&] {
                 // The whole record is made in memory before the file system is touched, so a bad
                 // edition or a point outside the pad leaves an existing file as it was.
                 std::vector<std::uint8_t> record;
                 OutputFault fault = OutputFault::None;
                 if (!c.ExportIsoSignature(record, edition, perMetre, withS, &fault))
                     return fault;
                 // A zero byte would end the name early once it reaches the system as a C string,
                 // and a file other than the one asked for would be replaced.
                 if (fileName.Name.empty() || fileName.Name.find('\0') != std::string::npos)
                     return OutputFault::BadRequest;
                 if (Files::ReplaceFile(fileName.Name, record.data(), record.size()))
                     return OutputFault::None;
                 // Read straight after the failed call, while HostLock and the interpreter lock
                 // are still as they were, since changing either may overwrite it.
                 error = errno;
                 return OutputFault::WriteFailed;
             });
             if (why != OutputFault::None)
                 RaiseOutput(why, fileName.Name, error);
         },
         py::arg("fileName"), py::arg("edition") = 2007, py::arg("perMetre") = false,
         py::arg("withS") = false,
         "Writes the signature as an ISO/IEC 19794-7 record file, replaced whole or not at "
         "all." ISO_FORM "\n\n"
         "Raises OutputError (fault \"bad-request\" for another edition, \"pad-geometry\", "
         "\"outside-pad\" for a point outside the pad's logical range, \"write-failed\").")
        .def(
            "GetIsoSignature",
            [](PyControl& c, std::int32_t edition, bool perMetre, bool withS) {
                std::vector<std::uint8_t> record;
                // The fault decides whether to raise; the lambda's bool is dropped. Nothing of a
                // partly made record reaches the script, as the bytes are built after the check.
                OutputFault why = OutputFault::None;
                OnHost(c, [&] { return c.ExportIsoSignature(record, edition, perMetre, withS, &why); });
                if (why != OutputFault::None)
                    RaiseOutput(why, "");
                return py::bytes(reinterpret_cast<const char*>(record.data()), record.size());
            },
            py::arg("edition") = 2007, py::arg("perMetre") = false, py::arg("withS") = false,
            "The ISO/IEC 19794-7 record as bytes." ISO_FORM " Raises OutputError as "
            "ExportIsoSignature does. Added for Python.")
        .def(
            "ImportIsoSignature",
            [](PyControl& c, const PathArg& fileName) {
                Files::ReadResult fault;
                bool frozen = false;
                const bool read = OnHost(c, [&] {
                    // Asked before the import and in the same hold of HostLock. The import answers
                    // just false, both for a frozen signature and for a bad record, and this is
                    // what tells the two apart.
                    frozen = !c.ChangeDataAllowed();
                    if (c.ImportIsoSignature(fileName.Name))
                        return true;
                    std::vector<std::uint8_t> bytes;
                    // The bytes themselves are not used: the read is repeated just to learn
                    // whether the file could be read. If it can, the fault lies in the record.
                    fault = Files::ReadFile(fileName.Name, ScrivelControl::MaxIsoRecordBytes, bytes);
                    return false;
                });
                if (read)
                    return;
                // Comes ahead of the file's own faults: while the signature is frozen nothing was
                // replaced, whatever the state of the file.
                if (frozen)
                    Raise(FrozenErrorType, "a mode-3 signature holding points is frozen");
                if (!fault)
                    RaiseRead(fault, fileName.Name, ScrivelControl::MaxIsoRecordBytes);
                Raise(RecordErrorType,
                      fileName.Name + ": not an ISO/IEC 19794-7 signature record that reads");
            },
            py::arg("fileName"),
            "Replaces the strokes by an ISO/IEC 19794-7 record file's (coordinates in the "
            "record's units). Raises ReadError when the file cannot be read (at most 64 MiB "
            "of a regular file), RecordError when it holds no record that reads (the "
            "signature is then empty) and SignatureFrozen, nothing changed, while a mode-3 "
            "signature holding points is frozen.")
        .def(
            "SetIsoSignature",
            [](PyControl& c, const py::bytes& record) {
                // Copied out of the Python object while the interpreter lock is held; inside
                // OnHost just the C++ copy may be used. With no file involved, the frozen state
                // and a bad record are the two failures left to tell apart.
                const std::string b = record;
                const std::vector<std::uint8_t> bytes(b.begin(), b.end());
                bool frozen = false;
                const bool read = OnHost(c, [&] {
                    frozen = !c.ChangeDataAllowed();
                    return c.ImportIsoSignature(bytes);
                });
                if (read)
                    return;
                if (frozen)
                    Raise(FrozenErrorType, "a mode-3 signature holding points is frozen");
                Raise(RecordErrorType, "not an ISO/IEC 19794-7 signature record that reads");
            },
            py::arg("record"),
            "ImportIsoSignature for a record held in bytes; raises RecordError or "
            "SignatureFrozen as it does. Added for Python.");
#undef ISO_FORM

    // Vector and PNG output, undo, bounds.
    c.def("GetSigSvg", SCRIVEL_HOST(GetSigSvg), py::arg("options") = SvgOptions(),
          "The signature as an SVG document in pad coordinates, one path per stroke with "
          "round caps and joins (see SvgOptions). \"\" when the options are out of range or "
          "the pad's logical size is 0 or less (and the view box is not trimmed to ink): "
          "WriteSigSvg says which.")
        .def(
            "WriteSigSvg",
            [](PyControl& c, const PathArg& fileName, const SvgOptions& options) {
                // The same course as in WriteImageFile: the fault decides, and errno is cleared
                // before the call and saved inside the lambda.
                OutputFault why = OutputFault::None;
                int error = 0;
                OnHost(c, [&] {
                    errno = 0;
                    const bool written = c.WriteSigSvg(fileName.Name, options, &why);
                    error = errno;
                    return written;
                });
                if (why != OutputFault::None)
                    RaiseOutput(why, fileName.Name, error);
            },
            py::arg("fileName"), py::arg("options") = SvgOptions(),
            "Writes the GetSigSvg document to a file, replaced whole or not at all. Raises "
            "OutputError (fault \"bad-request\", \"nothing-to-draw\" or \"write-failed\"; a "
            "file that was there stays as it was).")
        .def(
            "SetPngImageOptions",
            [](PyControl& c, const PngImageOptions& options) {
                // The control does the range check and keeps its old options when it says no. The
                // ValueError is made after OnHost has returned.
                if (!OnHost(c, [&] { return c.SetPngImageOptions(options); }))
                    throw py::value_error("PNG image options out of range (Scale above 0 and at "
                                          "most 64, InkColour at most 0xFFFFFF)");
            },
            py::arg("options"),
            "Sets how image files of ImageFileFormat 3 (PNG) are made: scale, trimming and "
            "ink. Raises ValueError, the options as they were, for options out of range.")
        .def("GetPngImageOptions", SCRIVEL_HOST(GetPngImageOptions),
             "How image files of ImageFileFormat 3 (PNG) are made.")
        .def("UndoLastStroke", SCRIVEL_HOST(UndoLastStroke),
             "Removes the last stroke with points. Returns False, with nothing changed, when "
             "there is none or while a mode-3 signature holding points is frozen.")
        .def("GetSigBounds", SCRIVEL_HOST(GetSigBounds),
             "The box around the captured points in pad coordinates (points outside the "
             "window not counted); empty without points.")
        .def("GetSigWindow", SCRIVEL_HOST(GetSigWindow),
             "The window SetSigWindow set, in pad coordinates; all 0 while none is set.");

    // The captured points, and a wait for the capture: added for Python.
    // Neither needs the host lock: both read the signature under its own lock,
    // which the capture thread takes for each point.
    c.def(
         "Strokes",
         [](PyControl& c) {
             // Done in two stages: the copy of the strokes may have to wait for the capture thread
             // and is taken without the interpreter lock, and the tuples are made from that copy
             // afterwards. The script gets a snapshot that later points do not change.
             std::vector<SigStroke> strokes;
             {
                 py::gil_scoped_release release;
                 strokes = c.GetStrokes();
             }
             std::vector<std::vector<Point>> out;
             out.reserve(strokes.size());
             for (const SigStroke& s : strokes)
                 out.push_back(PointTuples(s.Points));
             return out;
         },
         "The strokes as lists of (x, y, time, pressure) tuples in pad coordinates: time in "
         "milliseconds (0 for points read from a record without time data), pressure 0 when "
         "the pad reported none. Added for Python.")
        .def(
            "OutsidePoints",
            [](PyControl& c) {
                // Copied first and converted afterwards, as in Strokes().
                std::vector<SigPoint> points;
                {
                    py::gil_scoped_release release;
                    points = c.GetOutsidePoints();
                }
                return PointTuples(points);
            },
            "The points captured outside the signature window, as (x, y, time, "
            "pressure) tuples. Added for Python.")
        .def(
            "WaitForCapture",
            [](PyControl& c, std::int32_t strokes, std::int64_t timeOut) {
                py::gil_scoped_release release;
                // Fixed once, on a clock that does not jump when the system time is set. Each
                // round looks at the state before the time, so a time-out of 0 still gives a true
                // answer and a capture that ends during the last sleep is not missed.
                const auto deadline = std::chrono::steady_clock::now() + Ms(timeOut);
                for (;;) {
                    const ScrivelControl::CaptureProgress progress = c.GetCaptureProgress();
                    // Both parts are needed. The number of strokes can be reached while the last
                    // one is still being drawn, and an absent pen alone is also the state before
                    // the first stroke. With strokes at 0, an absent pen is enough.
                    if (progress.Strokes >= strokes &&
                        progress.Pen == ScrivelControl::PenState::Away)
                        return true;
                    if (std::chrono::steady_clock::now() >= deadline)
                        return false;
                    // Polled, not waited for: WaitForCaptureEvent is for one
                    // waiting thread, and a script may wait from several.
                    // The pad's points arrive every 10 ms.
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            },
            py::arg("strokes"), py::arg("timeOut"),
            "Waits up to timeOut ms until the signature holds at least `strokes` "
            "strokes and the pen has gone away; returns whether it does (a time-out is an "
            "answer, not an error). Other Python threads run meanwhile. Added for Python.");
}

// What makes sense before Start (Start itself, Stop, Where, Received and ClearReceived) goes
// through Locked, and the operations that need an endpoint go through Running. Transport and
// CarriesPressure do not change after construction and are read without the Mutex.
void BindSimulator(py::module_& m) {
    py::class_<PyPad>(m, "SimulatedPad",
                      "A simulated pad for a host's own tests, without hardware: a "
                      "pseudo-terminal (\"serial\"), an in-process HID device (\"hid\"), a "
                      "loopback TCP listener (\"tcp\") or a FIFO standing in for the USB pipe "
                      "(\"usb\"). It writes a signature at a signer's pace in the pad's own "
                      "format, answers the LCD commands as a pad does and keeps every byte the "
                      "host sent; the control opens it through its real transport code. Play "
                      "only after the control has opened the pad: bytes sent while no host "
                      "holds it open are lost, as on a real cable. Times are in milliseconds.")
        .def(py::init([](const std::string& transport, const std::string& tcpAddress,
                         const std::optional<PathArg>& pipeFolder) {
                 return std::make_unique<PyPad>(transport, tcpAddress, pipeFolder);
             }),
             py::arg("transport") = "serial", py::kw_only(), py::arg("TcpAddress") = "",
             py::arg("PipeFolder") = py::none(),
             "A pad on the transport; nothing is set up until Start. TcpAddress is the TCP "
             "pad's loopback address (empty: the first of 127.0.2.1, 127.0.2.2, ... that is "
             "free); PipeFolder is where the USB pipe pad makes its FIFO (None: a fresh "
             "folder in the temporary folder). Raises ValueError for another transport.")
        .def_property_readonly(
            "Transport",
            [](PyPad& p) { return ScrivelSimulator::TransportName(p.Pad->GetTransport()); },
            "The transport's name: \"serial\", \"hid\", \"tcp\" or \"usb\".")
        .def_property_readonly(
            "CarriesPressure", [](PyPad& p) { return p.Pad->CarriesPressure(); },
            "Whether the pen's pressure reaches the control over this transport (the TCP and "
            "USB pipe pads send none).")
        .def(
            "Start",
            [](PyPad& p) {
                return p.Locked([&] {
                    const bool ok = p.Pad->Start();
                    p.Started = p.Started || ok;
                    return ok;
                });
            },
            "Sets the pad up and starts it. Returns False when it cannot be (no "
            "pseudo-terminal, every address taken, a FIFO that cannot be made): an answer a "
            "test may skip on.")
        .def(
            "Stop", [](PyPad& p) { p.Locked([&] { p.Pad->Stop(); }); },
            "Ends the pad; to an open host it looks like a pulled cable.")
        .def(
            "Attach",
            [](PyPad& p, PyControl& c) {
                // The control goes on using the pad after this call, so keep_alive<2, 1> ties the
                // pad's life to the control's: a script may drop its own name for the pad while
                // the control lives.
                p.Running([&] {
                    // Taken inside the pad's Mutex, the one place where both locks are held
                    // together. Code that takes them the other way round could deadlock with this
                    // call.
                    std::lock_guard host(c.HostLock);
                    // HostLock is held from this test until the attachment is done, so no other
                    // thread can open the pad in between. Both questions are asked because the
                    // tablet state does not say whether the connection is open.
                    if (c.GetTabletState() != 0 || c.IsPadOpen())
                        throw std::runtime_error(
                            "attach the simulated pad while the tablet state is 0");
                    p.Pad->Attach(c);
                });
            },
            py::arg("control"), py::keep_alive<2, 1>(),
            "Points the control's closed pad at this pad (its transport, this device) and "
            "takes the control's raw coordinate window. The control keeps the pad alive. "
            "Raises RuntimeError before Start or while the tablet state is not 0.")
        .def(
            "WaitForHost",
            [](PyPad& p, std::int64_t timeOut) {
                // The wait holds the pad's Mutex but no HostLock, so another thread can call
                // SetTabletState(1) on the control meanwhile and so end it. Further calls on this
                // same pad queue until the wait is over.
                return p.Running([&] { return p.Pad->WaitForHost(Ms(timeOut)); });
            },
            py::arg("timeOut"),
            "Waits up to timeOut ms until a host holds the pad open; returns whether one "
            "does. Raises RuntimeError before Start.")
        .def(
            "SetSpeed",
            [](PyPad& p, double factor) { p.Running([&] { p.Pad->SetSpeed(factor); }); },
            py::arg("factor"),
            "The replay pace of what is played afterwards: 1 as written, 4 four times as "
            "fast, 0 as fast as the line takes the bytes.")
        .def(
            "Play",
            [](PyPad& p, const ScrivelSimulator::Script& script) {
                p.Running([&] { p.Pad->Play(script); });
            },
            py::arg("script"),
            "Queues a script of PenSample reports as it stands. Raises RuntimeError before "
            "Start.")
        .def(
            "PlayStrokes",
            [](PyPad& p, const StrokesArg& strokes) {
                // The strokes are Python objects, so they are walked here, before Running gives up
                // the interpreter lock. A bad point raises before anything is queued.
                const auto script =
                    ScrivelSimulator::ScriptFromSamples(SamplesFromStrokes(strokes.Strokes));
                // Counted on the finished script and not on the argument, so empty lists do not
                // count and the number fits what WaitForCapture should be asked for.
                const auto count = ScrivelSimulator::ScriptStrokeCount(script);
                p.Running([&] { p.Pad->Play(script); });
                return count;
            },
            py::arg("strokes"),
            "Writes strokes given as lists of (x, y, time, pressure) in raw pad "
            "coordinates, with the pen approaching, lifting and leaving as a pen does. "
            "Returns the number of strokes. Raises TypeError for a point that is not four "
            "integers, RuntimeError before Start.")
        .def(
            "PlayBuiltIn",
            [](PyPad& p) {
                // The script and its count come from plain functions and need no lock. The script
                // is scaled into the library's default window, raw X 500 to 2650 and raw Y 350 to
                // 2100; for a pad with another window, pass it to BuiltInScript and hand the
                // result to Play.
                const auto script = ScrivelSimulator::BuiltInScript();
                const auto count = ScrivelSimulator::ScriptStrokeCount(script);
                p.Running([&] { p.Pad->Play(script); });
                return count;
            },
            "Writes the simulator's own signature (four strokes, the same every time); "
            "returns its number of strokes. Raises RuntimeError before Start.")
        .def(
            "WaitUntilPlayed",
            [](PyPad& p, std::int64_t timeOut) {
                return p.Running([&] { return p.Pad->WaitUntilPlayed(Ms(timeOut)); });
            },
            py::arg("timeOut"),
            "Waits up to timeOut ms until everything played went out (or was lost); returns "
            "whether it did.")
        .def(
            "Vanish", [](PyPad& p) { p.Running([&] { p.Pad->Vanish(); }); },
            "The pad goes away while the host has it open: the serial line hangs up, the HID "
            "device is unplugged, the TCP connection drops, the FIFO loses its writer.")
        .def(
            "TakeAway", [](PyPad& p) { return p.Running([&] { return p.Pad->TakeAway(); }); },
            "The pad goes away as a pulled cable does, to come back with BringBack.")
        .def(
            "BringBack", [](PyPad& p) { return p.Running([&] { return p.Pad->BringBack(); }); },
            "The pad is back where it was; a control that reconnects takes it up again.")
        .def(
            "Where", [](PyPad& p) { return p.Locked([&] { return p.Pad->Description(); }); },
            "Where the pad is, for people: \"a pseudo-terminal at /dev/pts/3\".")
        .def(
            "Received",
            [](PyPad& p) {
                // Taken as a copy under the Mutex and made into bytes after the interpreter lock
                // is back, so bytes that arrive later do not change the result.
                const auto bytes = p.Locked([&] { return p.Pad->Received(); });
                return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            },
            "Every byte the host sent to the pad so far (LCD commands and checks), in order.")
        .def(
            "ClearReceived", [](PyPad& p) { p.Locked([&] { p.Pad->ClearReceived(); }); },
            "Forgets the bytes the host sent.");

    // Supplies the default arguments below, so the window in Python follows the struct's own
    // initial values.
    const ScrivelSimulator::Window w;
    m.def(
        "BuiltInScript",
        [](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
            return ScrivelSimulator::BuiltInScript(ScrivelSimulator::Window{x0, y0, x1, y1});
        },
        py::arg("X0") = w.X0, py::arg("Y0") = w.Y0, py::arg("X1") = w.X1, py::arg("Y1") = w.Y1,
        "The simulator's own signature scaled into the raw pad window (the library's default "
        "one unless given), as a playable list of PenSample.");
    // Bound directly, without Mutex or a released interpreter lock: this function and the next
    // depend on their arguments alone and touch no pad.
    m.def("ScriptFromSamples", &ScrivelSimulator::ScriptFromSamples, py::arg("samples"),
          "Adds what a pen does around the samples: it enters range before the first and "
          "hovers towards it, lifts between strokes, hovers off after the last and leaves "
          "range. Returns the playable script.");
    m.def("ScriptStrokeCount", &ScrivelSimulator::ScriptStrokeCount, py::arg("script"),
          "The strokes a script draws (runs of touching samples).");
}


// --- Seals: keys and documents by path; failures raise SealError, a
// verification gives an outcome object (a seal that is not valid is an
// answer, not an error). Key material never reaches Python. ---

// The private key of a file, wiped when it goes.
struct HeldKey {
    // Hand this on by reference. A copy of the string made elsewhere is outside the reach of the
    // destructor below.
    std::string Jwk;
    // In a destructor, so that an early return and an exception overwrite the key as well as the
    // normal end of a scope does.
    ~HeldKey() { Seal::Wipe(Jwk); }
};

// What verify_seal returns. The outcome starts as Malformed, so nothing reads as valid until
// Verify has said so. Facts may be filled for other outcomes too, but the facts property holds
// them back then.
struct PySealVerification {
    Seal::Outcome Outcome = Seal::Outcome::Malformed;
    std::string Text;
    Seal::Facts Facts;
};

// The free texts and the document's name go through Decoded, so bytes that are not UTF-8 cannot
// make the conversion fail. The pad facts, the records and the strokes are not part of the dict;
// LoadSeal brings the strokes into a control. Needs the interpreter lock.
py::dict FactsDict(const Seal::Facts& f) {
    py::dict d;
    py::dict doc;
    doc["sha256"] = f.Doc.Sha256;
    doc["size"] = f.Doc.Size;
    doc["name"] = Decoded(f.Doc.Name);
    d["document"] = doc;
    d["signedAt"] = f.SignedAt;
    d["captured"] = f.CapturedAt;
    d["station"] = Decoded(f.Station);
    d["reason"] = Decoded(f.Reason);
    d["signer"] = Decoded(f.Signer);
    d["kid"] = f.Kid;
    d["strokes"] = f.Strokes;
    d["points"] = f.Points;
    return d;
}

// A C++ exception of its own, unlike the errors that go through Raise, so the seal functions can
// throw it while the interpreter lock is given up. The registration in BindSeals turns it into
// scrivel.SealError.
struct SealFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void BindSeals(py::module_& m) {
    // Looks up the class that BindControl has put into the module, so that SealSignature and
    // LoadSeal become methods of it. BindSeals therefore has to run later than BindControl.
    auto c = py::reinterpret_borrow<py::class_<PyControl>>(m.attr("ScrivelControl"));
    py::register_exception<SealFailure>(m, "SealError", ScrivelErrorType)
        .attr("__doc__") = "A key file or a document could not be read, a key is not of its "
                           "form, or a seal does not open; the text says which.";
    const auto raise = [](const std::string& why) { throw SealFailure(why); };

    py::enum_<Seal::Outcome>(m, "SealOutcome", "The outcome of verifying a seal.")
        .value("Valid", Seal::Outcome::Valid, "The seal holds for the document and the key.")
        .value("SignatureInvalid", Seal::Outcome::SignatureInvalid,
               "The seal was altered, or made with another key.")
        .value("WrongDocument", Seal::Outcome::WrongDocument,
               "The seal is sound but names another document.")
        .value("UnknownKey", Seal::Outcome::UnknownKey,
               "The seal names a key that is not the one given, or is enciphered for "
               "another recipient.")
        .value("Malformed", Seal::Outcome::Malformed, "The text is not a seal.");

    py::class_<PySealVerification>(m, "SealVerification", "What verifying a seal found.")
        .def_readonly("outcome", &PySealVerification::Outcome, "The outcome (SealOutcome).")
        .def_property_readonly(
            "name", [](const PySealVerification& v) { return Seal::OutcomeName(v.Outcome); },
            "The outcome's stable name: \"valid\", \"signature-invalid\", \"wrong-document\", "
            "\"unknown-key\" or \"malformed\".")
        .def_readonly("text", &PySealVerification::Text, "What was found, for a person.")
        .def_property_readonly(
            "valid", [](const PySealVerification& v) { return v.Outcome == Seal::Outcome::Valid; },
            "Whether the seal is valid.")
        .def_property_readonly(
            "facts",
            [](const PySealVerification& v) {
                // The null object in the second branch becomes None in the caster. What a seal
                // states is shown just when signature and document both check, so a script cannot
                // take unproven facts for proven ones.
                return FactsResult{v.Outcome == Seal::Outcome::Valid ? py::object(FactsDict(v.Facts))
                                                                     : py::object()};
            },
            "What a valid seal states, as a dict (document with sha256, size and name; "
            "signedAt, captured, station, reason, signer, kid, strokes, points); None unless "
            "valid.")
        .def("__bool__", [](const PySealVerification& v) { return v.Outcome == Seal::Outcome::Valid; })
        .def("__repr__", [](const PySealVerification& v) {
            return std::string("SealVerification(") + Seal::OutcomeName(v.Outcome) + ")";
        });

    m.def(
        "generate_seal_key",
        [raise](const std::string& use, const std::string& path, const std::string& kid) {
            // Checked while nothing has been made yet; below, anything that is not "sign" counts
            // as "encrypt".
            if (use != "sign" && use != "encrypt")
                throw py::value_error("use is 'sign' or 'encrypt'");
            // Stays released to the end of the function, through making the key and writing both
            // files. No Python object may be made below this line; the returned kid is converted
            // after it.
            py::gil_scoped_release release;
            Seal::KeyPair pair;
            std::string why;
            const bool made = Seal::GenerateKey(
                use == "sign" ? Seal::KeyUse::Sign : Seal::KeyUse::Encrypt, pair, &why, kid);
            // No file is touched when there is no key, and why then still holds the reason
            // GenerateKey gave.
            const bool written = made && Seal::WriteKeyFiles(pair, path, &why);
            // Comes before the test for failure, so the private key is overwritten on both ways
            // out. The public half and the kid are no secrets and are left alone.
            Seal::Wipe(pair.PrivateJwk);
            if (!written)
                raise(why);
            return pair.Kid;
        },
        py::arg("use"), py::arg("path"), py::arg("kid") = "",
        "Writes a private key file (mode 0600) and its public half beside it (PATH.pub.jwk); "
        "returns the kid.");

    // Opens an enciphered seal with a key file; a JWS passes as it is.
    static const auto inner = [](const std::string& seal, const std::string& keyFile,
                                 std::string& jws, Seal::OpenFault& fault, std::string& why) {
        // Set before anything else, so callers may pass a variable without a value. The lambda is
        // static so that the bindings below can use it without capturing it, and it touches no
        // Python object, so it may run with the interpreter lock given up.
        fault = Seal::OpenFault::None;
        // A plain seal is copied through and the key file is not even opened, so a caller may name
        // one whether or not the seal turns out to be enciphered.
        if (!Seal::IsEnciphered(seal)) {
            jws = seal;
            return true;
        }
        // Without a key the seal cannot be opened, which is treated like a seal addressed to
        // somebody else. verify_seal thus answers with UnknownKey for it, and LoadSeal and
        // open_seal raise with this text.
        if (keyFile.empty()) {
            fault = Seal::OpenFault::UnknownKey;
            why = "the seal is enciphered: a recipient's key file is needed";
            return false;
        }
        HeldKey key;
        if (!Seal::ReadPrivateKeyFile(keyFile, Seal::KeyUse::Encrypt, key.Jwk, &why)) {
            fault = Seal::OpenFault::UnknownKey;
            return false;
        }
        // key is overwritten on the way out, after Open has finished with it. Open sets fault and
        // why itself when it fails.
        return Seal::Open(seal, key.Jwk, jws, &fault, &why);
    };

    m.def(
        "verify_seal",
        [raise](const std::string& seal, const std::string& documentPath,
                const std::string& publicKeyFile, const std::string& recipientKeyFile) {
            PySealVerification v;
            // why separates two kinds of failure. If it still holds a text at the end, the public
            // key file or the document could not be read and SealError is raised; a fault of the
            // seal is moved to v.Text, and why is cleared, since that is an answer and not an
            // error.
            std::string why, publicKey, jws;
            {
                py::gil_scoped_release release;
                Seal::Document doc;
                // Both files are read before the seal is looked at. The second is not tried when
                // the first fails, so why names the first problem.
                if (!Seal::ReadPublicKeyFile(publicKeyFile, Seal::KeyUse::Sign, publicKey, &why) ||
                    !Seal::HashDocumentFile(documentPath, doc, &why)) {
                    v.Text = why;
                    v.Outcome = Seal::Outcome::Malformed;
                } else {
                    Seal::OpenFault fault;
                    if (!inner(seal, recipientKeyFile, jws, fault, why)) {
                        // Translates why a seal did not open into the outcomes of a verification.
                        // Bytes that a matching key cannot decipher count as altered and give
                        // SignatureInvalid, the same answer as a plain seal whose signature does
                        // not check.
                        v.Outcome = fault == Seal::OpenFault::UnknownKey ? Seal::Outcome::UnknownKey
                                    : fault == Seal::OpenFault::Undecipherable
                                        ? Seal::Outcome::SignatureInvalid
                                        : Seal::Outcome::Malformed;
                        v.Text = why;
                        why.clear();
                    } else {
                        // Works on the inner JWS in both cases, enciphered or plain. What could be
                        // read is kept for each outcome, though scripts see it just for a valid
                        // one.
                        const Seal::Verification r = Seal::Verify(jws, doc, publicKey);
                        v.Outcome = r.Result;
                        v.Text = r.Text;
                        v.Facts = r.Stated;
                    }
                }
            }
            if (!why.empty())
                raise(why); // a key file or the document could not be read
            return v;
        },
        py::arg("seal"), py::arg("document"), py::arg("public_key"),
        py::arg("recipient_key") = "",
        "Verifies a seal against the document file and the station's public key file; an "
        "enciphered seal is opened with recipient_key first. Raises SealError when a file "
        "cannot be read; otherwise returns the outcome.");

    m.def(
        "open_seal",
        [raise](const std::string& sealed, const std::string& recipientKeyFile) {
            std::string jws, why;
            // Starts as None because inner is not called for a plain seal. Here such a seal is
            // refused, while verify_seal and LoadSeal let it pass through.
            Seal::OpenFault fault = Seal::OpenFault::None;
            bool opened;
            {
                py::gil_scoped_release release;
                opened = Seal::IsEnciphered(sealed) &&
                         inner(sealed, recipientKeyFile, jws, fault, why);
                if (!Seal::IsEnciphered(sealed))
                    why = "the seal is not enciphered";
            }
            // The message begins with the fault's stable name, as in "unknown-key: the seal is
            // enciphered: a recipient's key file is needed", so a script can tell the cases apart
            // by the part before the first colon.
            if (!opened)
                raise(std::string(Seal::OpenFaultName(fault)) + ": " + why);
            return jws;
        },
        py::arg("sealed"), py::arg("recipient_key"),
        "The inner seal (JWS) of an enciphered seal; raises SealError when it does not open.");

    c.def(
         "SealSignature",
         [raise](PyControl& control, const std::string& documentPath,
                 const std::string& signingKeyFile, const std::vector<std::string>& recipients,
                 const std::string& station, const std::string& reason, const std::string& signer,
                 const std::string& captured, const std::string& signedAt) {
             std::string seal, why;
             // Reading the keys, hashing the document and signing all happen in one hold of
             // HostLock, so no other thread can change the signature through this module
             // meanwhile. With a large document, other calls on this control wait that long, while
             // Python itself goes on.
             const bool sealed = OnHost(control, [&] {
                 Seal::Options options;
                 options.Station = station;
                 options.Reason = reason;
                 options.Signer = signer;
                 options.CapturedAt = captured;
                 options.SignedAt = signedAt;
                 // The first recipient file that cannot be used ends the call without a seal, so
                 // none is made that a named recipient could not open. An empty list gives a
                 // plain, readable seal.
                 for (const std::string& r : recipients) {
                     std::string jwk;
                     if (!Seal::ReadPublicKeyFile(r, Seal::KeyUse::Encrypt, jwk, &why))
                         return false;
                     options.Recipients.push_back(jwk);
                 }
                 // Read last, after the recipients have been accepted, so the private key is in
                 // memory just for the signing. The && keeps the control from being called without
                 // a key, and leaving the lambda overwrites it.
                 HeldKey key;
                 return Seal::ReadPrivateKeyFile(signingKeyFile, Seal::KeyUse::Sign, key.Jwk,
                                                 &why) &&
                        control.SealSignatureForFile(documentPath, key.Jwk, options, seal, &why);
             });
             if (!sealed)
                 raise(why);
             return seal;
         },
         py::arg("document"), py::arg("signing_key"), py::arg("recipients") = std::vector<std::string>{},
         py::arg("station") = "", py::arg("reason") = "", py::arg("signer") = "",
         py::arg("captured") = "", py::arg("signed_at") = "",
         "Seals the signature for the document file with the station's private key file; "
         "recipients are public key files. Returns the seal; raises SealError.")
        .def(
            "LoadSeal",
            [raise](PyControl& control, const std::string& seal, const std::string& recipientKeyFile) {
                // Whichever step fails, opening or reading, leaves its reason here, and it is
                // raised after OnHost has returned.
                std::string why;
                const bool loaded = OnHost(control, [&] {
                    std::string jws;
                    Seal::OpenFault fault;
                    Seal::Facts facts;
                    // The control is not touched until the seal has been opened and read, so after
                    // a failure the signature it held is still there. ReadFacts does not check the
                    // seal's signature; where that matters, call verify_seal first.
                    if (!inner(seal, recipientKeyFile, jws, fault, why) ||
                        !Seal::ReadFacts(jws, facts, &why))
                        return false;
                    control.LoadSeal(facts);
                    return true;
                });
                if (!loaded)
                    raise(why);
            },
            py::arg("seal"), py::arg("recipient_key") = "",
            "Replaces the signature by the one the seal carries (not verified); raises SealError.");
}
} // namespace

PYBIND11_MODULE(scrivel, m) {
    m.doc() = "Signature capture: the headless control and the pad simulator.";
    m.attr("__version__") = SCRIVEL_VERSION;
    // The order of these calls is fixed by what they need: BindSeals derives its exception from
    // ScrivelError and extends the ScrivelControl class, BindControl needs SvgOptions registered
    // for a default argument, and BindSimulator uses PenSample and the control in its signatures.
    MakeErrors(m);
    BindValueTypes(m);
    BindControl(m);
    BindSeals(m);
    BindSimulator(m);
}
