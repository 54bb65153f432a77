// The Python module `scrivel`: the headless signature control and the pad
// simulator, for scripts and for tests of hosts written in Python. The names
// are the C++ ones, so a script reads like the control's own documentation;
// what Python adds (the strokes as lists, a wait for the capture, the pad's
// parameter block) is marked as such in its docstring. It binds the public
// headers alone, as any host would.
#include "scrivel/PadSettings.h"
#include "scrivel/ScrivelControl.h"
#include "scrivel/ScrivelSimulator.h"

#include <chrono>
#include <mutex>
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

namespace {

// The control is meant for one host thread, and Python threads may share one
// object. Every call therefore takes HostLock, and takes it only after giving
// up the interpreter lock: a call that waits for the pad (opening it, an LCD
// reply, a capture) holds up no other Python thread, and a thread queueing
// for HostLock never holds the interpreter lock while it queues. The
// control's own threads never run Python code.
class PyControl : public ScrivelControl {
public:
    std::mutex HostLock;
};

template <typename F>
auto OnHost(PyControl& c, F&& call) {
    py::gil_scoped_release release;
    std::lock_guard lock(c.HostLock);
    return call();
}

// A control method as a Python method that runs it on the host lock. The
// result is made here, before the interpreter lock is taken back; pybind11
// converts it afterwards.
template <typename M>
struct HostCall;
template <typename R, typename... A>
struct HostCall<R (ScrivelControl::*)(A...)> {
    template <R (ScrivelControl::*Method)(A...)>
    static R Call(PyControl& c, A... args) {
        return OnHost(c, [&]() -> R { return (c.*Method)(std::forward<A>(args)...); });
    }
};
template <typename R, typename... A>
struct HostCall<R (ScrivelControl::*)(A...) const> {
    template <R (ScrivelControl::*Method)(A...) const>
    static R Call(PyControl& c, A... args) {
        return OnHost(c, [&]() -> R { return (c.*Method)(std::forward<A>(args)...); });
    }
};
#define SCRIVEL_HOST(name)                                                                         \
    &HostCall<decltype(&ScrivelControl::name)>::template Call<&ScrivelControl::name>

// Text the control keeps as bytes (time stamps, annotations, keys) may come
// from a record written elsewhere and need not be UTF-8. It reaches Python
// with the bytes that are not UTF-8 escaped as lone surrogates, and goes back
// unchanged, as os.fsdecode and os.fsencode do for file names.
py::str Decoded(const std::string& text) {
    PyObject* s =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
    if (s == nullptr)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

// str (UTF-8, lone surrogates back to their bytes) or bytes.
std::string Encoded(py::handle text) {
    if (PyBytes_Check(text.ptr()))
        return std::string(PyBytes_AS_STRING(text.ptr()),
                           static_cast<std::size_t>(PyBytes_GET_SIZE(text.ptr())));
    if (!PyUnicode_Check(text.ptr()))
        throw py::type_error("expected str or bytes");
    PyObject* b = PyUnicode_AsEncodedString(text.ptr(), "utf-8", "surrogateescape");
    if (b == nullptr)
        throw py::error_already_set();
    auto bytes = py::reinterpret_steal<py::bytes>(b);
    return std::string(bytes);
}

// A file name from str, bytes or os.PathLike, as the system spells it.
std::string FileName(py::handle name) {
    return std::string(py::module_::import("os").attr("fsencode")(name).cast<py::bytes>());
}

// A text field of the pad settings: refused, rather than cut, when it does
// not fit.
std::string SettingsText(py::handle value, const char* what) {
    std::string text = Encoded(value);
    if (text.size() > PadSettings::MaxTextBytes)
        throw py::value_error(std::string(what) + " holds at most " +
                              std::to_string(PadSettings::MaxTextBytes) + " bytes");
    if (text.find('\0') != std::string::npos)
        throw py::value_error(std::string(what) + " cannot hold a zero byte");
    return text;
}

py::list PointList(const std::vector<SigPoint>& points) {
    py::list out;
    for (const SigPoint& p : points)
        out.append(py::make_tuple(p.X, p.Y, p.Time, p.Pressure));
    return out;
}

// A simulated pad for Python. The pads' own operations expect one caller at a
// time, and a TCP or USB pipe pad that never started has no endpoint to play
// on; Lock and Started keep a script from reaching either case.
class PyPad {
public:
    PyPad(const std::string& transport, const std::string& tcpAddress, py::handle pipeFolder) {
        const auto kind = ScrivelSimulator::ParseTransport(transport);
        if (!kind)
            throw py::value_error(
                "transport must be \"serial\", \"hid\", \"tcp\", \"usb\" or \"evdev\"");
        ScrivelSimulator::Options options;
        options.TcpAddress = tcpAddress;
        if (!pipeFolder.is_none())
            options.PipeFolder = FileName(pipeFolder);
        Pad = std::make_unique<ScrivelSimulator>(*kind, options);
    }

    template <typename F>
    auto Locked(F&& call) {
        py::gil_scoped_release release;
        std::lock_guard lock(Mutex);
        return call();
    }
    // The same, for operations that need a pad that has started.
    template <typename F>
    auto Running(F&& call) {
        return Locked([&] {
            if (!Started)
                throw std::runtime_error("the simulated pad has not started: call Start first");
            return call();
        });
    }

    std::mutex Mutex;
    std::unique_ptr<ScrivelSimulator> Pad;
    bool Started = false;
};

std::chrono::milliseconds Ms(std::int64_t timeOut) {
    return std::chrono::milliseconds(timeOut < 0 ? 0 : timeOut);
}

// Strokes given as lists of (x, y, time, pressure) in the pad's raw
// coordinates, as a pen writes them: touching, each list a stroke.
ScrivelSimulator::Script SamplesFromStrokes(const py::iterable& strokes) {
    ScrivelSimulator::Script samples;
    for (py::handle stroke : strokes) {
        bool first = true;
        for (py::handle point : stroke) {
            std::tuple<std::int32_t, std::int32_t, std::uint32_t, std::int32_t> t;
            try {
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

void BindValueTypes(py::module_& m) {
    py::class_<SigBounds>(m, "SigBounds",
                          "The box around the captured points in pad coordinates; X + Width "
                          "and Y + Height lie one unit beyond the largest point.")
        .def(py::init<>())
        .def_readwrite("X", &SigBounds::X)
        .def_readwrite("Y", &SigBounds::Y)
        .def_readwrite("Width", &SigBounds::Width)
        .def_readwrite("Height", &SigBounds::Height)
        .def("Empty", &SigBounds::Empty)
        .def(py::self == py::self)
        .def("__repr__", [](const SigBounds& b) {
            return "SigBounds(X=" + std::to_string(b.X) + ", Y=" + std::to_string(b.Y) +
                   ", Width=" + std::to_string(b.Width) + ", Height=" + std::to_string(b.Height) +
                   ")";
        });

    const SvgOptions svg;
    py::class_<SvgOptions>(m, "SvgOptions", "How GetSigSvg and WriteSigSvg draw the signature.")
        .def(py::init([](double strokeWidth, bool pressureWidth, bool trim, std::int32_t margin,
                         std::uint32_t ink) {
                 return SvgOptions{strokeWidth, pressureWidth, trim, margin, ink};
             }),
             py::kw_only(), py::arg("StrokeWidth") = svg.StrokeWidth,
             py::arg("PressureWidth") = svg.PressureWidth, py::arg("Trim") = svg.Trim,
             py::arg("TrimMargin") = svg.TrimMargin, py::arg("InkColour") = svg.InkColour)
        .def_readwrite("StrokeWidth", &SvgOptions::StrokeWidth)
        .def_readwrite("PressureWidth", &SvgOptions::PressureWidth)
        .def_readwrite("Trim", &SvgOptions::Trim)
        .def_readwrite("TrimMargin", &SvgOptions::TrimMargin)
        .def_readwrite("InkColour", &SvgOptions::InkColour)
        .def(py::self == py::self);

    const PngImageOptions png;
    py::class_<PngImageOptions>(m, "PngImageOptions",
                                "How image files of ImageFileFormat 3 (PNG) are made.")
        .def(py::init([](double scale, bool trim, std::int32_t margin, std::uint32_t ink) {
                 return PngImageOptions{scale, trim, margin, ink};
             }),
             py::kw_only(), py::arg("Scale") = png.Scale, py::arg("Trim") = png.Trim,
             py::arg("TrimMargin") = png.TrimMargin, py::arg("InkColour") = png.InkColour)
        .def_readwrite("Scale", &PngImageOptions::Scale)
        .def_readwrite("Trim", &PngImageOptions::Trim)
        .def_readwrite("TrimMargin", &PngImageOptions::TrimMargin)
        .def_readwrite("InkColour", &PngImageOptions::InkColour)
        .def(py::self == py::self);

    using P = PadSettings;
    py::class_<P>(m, "TabletParameters",
                  "The pad configuration block (a copy: change it, then hand it to "
                  "ScrivelControl.SetTabletParameters). Added for Python.")
        .def(py::init<>())
        .def_readwrite("TabletComPort", &P::TabletComPort)
        .def_readwrite("TabletBaudRate", &P::TabletBaudRate)
        .def_readwrite("TabletType", &P::TabletType)
        .def_readwrite("TabletXStart", &P::TabletXStart)
        .def_readwrite("TabletYStart", &P::TabletYStart)
        .def_readwrite("TabletXStop", &P::TabletXStop)
        .def_readwrite("TabletYStop", &P::TabletYStop)
        .def_readwrite("TabletLogicalXSize", &P::TabletLogicalXSize)
        .def_readwrite("TabletLogicalYSize", &P::TabletLogicalYSize)
        .def_readwrite("TabletResolution", &P::TabletResolution)
        .def_readwrite("TabletRotation", &P::TabletRotation)
        .def_readwrite("UseMultiUsb", &P::UseMultiUsb)
        .def_readwrite("EnableLogging", &P::EnableLogging)
        .def_readwrite("TabletComTest", &P::TabletComTest)
        .def_readwrite("TabletIpAddress", &P::TabletIpAddress)
        .def_readwrite("LCDType", &P::LCDType)
        .def_readwrite("LCDXSize", &P::LCDXSize)
        .def_readwrite("LCDYSize", &P::LCDYSize)
        .def_readwrite("LCDXStart", &P::LCDXStart)
        .def_readwrite("LCDYStart", &P::LCDYStart)
        .def_readwrite("LCDXStop", &P::LCDXStop)
        .def_readwrite("LCDYStop", &P::LCDYStop)
        .def_readwrite("LCDWriteDelay", &P::LCDWriteDelay)
        .def_readwrite("LCDRetryCount", &P::LCDRetryCount)
        .def_readwrite("LCDCompressMode", &P::LCDCompressMode)
        .def_readwrite("LCDFastCompressionFactor", &P::LCDFastCompressionFactor)
        .def_readwrite("LCDSlowCompressionFactor", &P::LCDSlowCompressionFactor)
        .def_readwrite("HidVendorId", &P::HidVendorId)
        .def_property(
            "TabletPortPath", [](const P& p) { return Decoded(p.TabletPortPath); },
            [](P& p, py::handle v) { p.TabletPortPath = SettingsText(v, "TabletPortPath"); })
        .def_property(
            "UsbPipeDevices", [](const P& p) { return Decoded(p.UsbPipeDevices); },
            [](P& p, py::handle v) { p.UsbPipeDevices = SettingsText(v, "UsbPipeDevices"); })
        .def_property(
            "EvdevDevice", [](const P& p) { return Decoded(p.EvdevDevice); },
            [](P& p, py::handle v) { p.EvdevDevice = SettingsText(v, "EvdevDevice"); })
        .def_property(
            "EvdevName", [](const P& p) { return Decoded(p.EvdevName); },
            [](P& p, py::handle v) { p.EvdevName = SettingsText(v, "EvdevName"); })
        .def_readwrite("EvdevGrab", &P::EvdevGrab);

    using S = ScrivelSimulator::PenSample;
    py::class_<S>(m, "PenSample",
                  "One report of the simulated pad: raw pad coordinates, milliseconds from "
                  "the start of the script, pressure 0..1023.")
        .def(py::init([](std::int32_t x, std::int32_t y, std::uint32_t time, std::int32_t pressure,
                         bool inRange, bool touching, bool startsStroke) {
                 return S{x, y, time, pressure, inRange, touching, startsStroke};
             }),
             py::arg("X") = 0, py::arg("Y") = 0, py::arg("Time") = 0, py::arg("Pressure") = 0,
             py::kw_only(), py::arg("InRange") = true, py::arg("Touching") = false,
             py::arg("StartsStroke") = false)
        .def_readwrite("X", &S::X)
        .def_readwrite("Y", &S::Y)
        .def_readwrite("Time", &S::Time)
        .def_readwrite("Pressure", &S::Pressure)
        .def_readwrite("InRange", &S::InRange)
        .def_readwrite("Touching", &S::Touching)
        .def_readwrite("StartsStroke", &S::StartsStroke)
        .def("__repr__", [](const S& s) {
            return "PenSample(" + std::to_string(s.X) + ", " + std::to_string(s.Y) + ", " +
                   std::to_string(s.Time) + ", " + std::to_string(s.Pressure) +
                   ", InRange=" + (s.InRange ? "True" : "False") +
                   ", Touching=" + (s.Touching ? "True" : "False") +
                   ", StartsStroke=" + (s.StartsStroke ? "True" : "False") + ")";
        });
}

void BindControl(py::module_& m) {
    py::class_<PyControl> c(m, "ScrivelControl",
                            "The signature control without a window toolkit. Methods take "
                            "the C++ names; every call may come from any Python thread, one "
                            "at a time per control.");
    c.def(py::init<>());

    // Tablet state.
    c.def("SetTabletState", SCRIVEL_HOST(SetTabletState), py::arg("state"))
        .def("GetTabletState", SCRIVEL_HOST(GetTabletState))
        .def("TabletConnectQuery", SCRIVEL_HOST(TabletConnectQuery))
        .def("ClearTablet", SCRIVEL_HOST(ClearTablet))
        .def("NumberOfTabletPoints", SCRIVEL_HOST(NumberOfTabletPoints))
        .def("Sleep", SCRIVEL_HOST(Sleep), py::arg("timeInMs"))
        .def("GetEnableColor", SCRIVEL_HOST(GetEnableColor));

    // Pad parameters and signature settings: plain pairs of getter and setter.
#define SCRIVEL_PAIR(name, argName)                                                                \
    c.def("Set" #name, SCRIVEL_HOST(Set##name), py::arg(argName))                                  \
        .def("Get" #name, SCRIVEL_HOST(Get##name))
    SCRIVEL_PAIR(TabletLogicalXSize, "xSize");
    SCRIVEL_PAIR(TabletLogicalYSize, "ySize");
    SCRIVEL_PAIR(TabletXStart, "xStart");
    SCRIVEL_PAIR(TabletYStart, "yStart");
    SCRIVEL_PAIR(TabletXStop, "xStop");
    SCRIVEL_PAIR(TabletYStop, "yStop");
    SCRIVEL_PAIR(TabletComPort, "port");
    SCRIVEL_PAIR(TabletBaudRate, "baudRate");
    SCRIVEL_PAIR(TabletRotation, "rotation");
    SCRIVEL_PAIR(TabletResolution, "resolution");
    SCRIVEL_PAIR(TabletType, "tabletType");
    SCRIVEL_PAIR(TabletComTest, "comTest");
    SCRIVEL_PAIR(TabletFilterPoints, "points");
    SCRIVEL_PAIR(TabletTimingAdvance, "advance");
    SCRIVEL_PAIR(SigCompressionMode, "compressionMode");
    SCRIVEL_PAIR(EncryptionMode, "encryptionMode");
    SCRIVEL_PAIR(SaveSigInfo, "save");
    SCRIVEL_PAIR(SavePressureData, "savePressure");
    SCRIVEL_PAIR(SaveTimeData, "saveTime");
    SCRIVEL_PAIR(AntiAliasSpotSize, "spotSize");
    SCRIVEL_PAIR(AntiAliasLineScale, "lineScale");
    SCRIVEL_PAIR(ImageXSize, "xSize");
    SCRIVEL_PAIR(ImageYSize, "ySize");
    SCRIVEL_PAIR(ImageTimeStamp, "on");
    SCRIVEL_PAIR(ImageTimeStampPosX, "x");
    SCRIVEL_PAIR(ImageTimeStampPosY, "y");
    SCRIVEL_PAIR(ImageTimeStampSize, "size");
    SCRIVEL_PAIR(ImageAnnotate, "on");
    SCRIVEL_PAIR(ImageAnnotatePosX, "x");
    SCRIVEL_PAIR(ImageAnnotatePosY, "y");
    SCRIVEL_PAIR(ImageAnnotateSize, "size");
    SCRIVEL_PAIR(DisplayTimeStamp, "on");
    SCRIVEL_PAIR(DisplayTimeStampPosX, "xPos");
    SCRIVEL_PAIR(DisplayTimeStampPosY, "yPos");
    SCRIVEL_PAIR(DisplayTimeStampSize, "size");
    SCRIVEL_PAIR(DisplayAnnotate, "on");
    SCRIVEL_PAIR(DisplayAnnotatePosX, "xPos");
    SCRIVEL_PAIR(DisplayAnnotatePosY, "yPos");
    SCRIVEL_PAIR(DisplayAnnotateSize, "size");
    SCRIVEL_PAIR(JustifyX, "x");
    SCRIVEL_PAIR(JustifyY, "y");
    SCRIVEL_PAIR(JustifyMode, "justifyMode");
    SCRIVEL_PAIR(ImageFileFormat, "fileFormat");
    SCRIVEL_PAIR(ImagePenWidth, "penWidth");
    SCRIVEL_PAIR(DisplayPenWidth, "penWidth");
    SCRIVEL_PAIR(LCDCaptureMode, "captureMode");
#undef SCRIVEL_PAIR
    c.def("SetImageTimeStampData", SCRIVEL_HOST(SetImageTimeStampData), py::arg("x"), py::arg("y"),
          py::arg("size"))
        .def("SetImageAnnotateData", SCRIVEL_HOST(SetImageAnnotateData), py::arg("x"), py::arg("y"),
             py::arg("size"))
        .def("SetDisplayTimeStampData", SCRIVEL_HOST(SetDisplayTimeStampData), py::arg("xPos"),
             py::arg("yPos"), py::arg("size"))
        .def("SetDisplayAnnotateData", SCRIVEL_HOST(SetDisplayAnnotateData), py::arg("xPos"),
             py::arg("yPos"), py::arg("size"));

    // The pad's whole configuration block and its port path: added for
    // Python, so a script can point the control at a device.
    c.def(
         "GetTabletParameters",
         [](PyControl& c) { return OnHost(c, [&] { return c.GetPadSettings(); }); },
         "A copy of the pad interface's live parameter block. Added for Python.")
        .def(
            "SetTabletParameters",
            [](PyControl& c, const PadSettings& p) { OnHost(c, [&] { c.SetPadSettings(p); }); },
            py::arg("parameters"),
            "Replaces the live parameter block; a closed pad uses it at its next "
            "open. Added for Python.")
        .def(
            "GetTabletPortPath",
            [](PyControl& c) {
                const std::string path =
                    OnHost(c, [&] { return c.GetPadSettings().TabletPortPath; });
                return Decoded(path);
            },
            "The serial device path (empty: the numbered ports). Added for Python.")
        .def(
            "SetTabletPortPath",
            [](PyControl& c, py::handle path) {
                const std::string text = SettingsText(path, "TabletPortPath");
                OnHost(c, [&] {
                    PadSettings p = c.GetPadSettings();
                    p.TabletPortPath = text;
                    c.SetPadSettings(p);
                });
            },
            py::arg("path"), "Sets the serial device path. Added for Python.");

    // Images and the signature as text and files.
    c.def(
         "WriteImageFile",
         [](PyControl& c, py::handle fileName, double dpiX, double dpiY) {
             const std::string name = FileName(fileName);
             return OnHost(c, [&] { return c.WriteImageFile(name, dpiX, dpiY); });
         },
         py::arg("fileName"), py::arg("dpiX"), py::arg("dpiY"))
        .def("GetSigString", SCRIVEL_HOST(GetSigString))
        .def("SetSigString", SCRIVEL_HOST(SetSigString), py::arg("sigString"),
             "Raises IndexError, with the signature unchanged, for text of odd length.")
        .def(
            "ExportSigFile",
            [](PyControl& c, py::handle fileName) {
                const std::string name = FileName(fileName);
                return OnHost(c, [&] { return c.ExportSigFile(name); });
            },
            py::arg("fileName"))
        .def(
            "ImportSigFile",
            [](PyControl& c, py::handle fileName) {
                const std::string name = FileName(fileName);
                return OnHost(c, [&] { return c.ImportSigFile(name); });
            },
            py::arg("fileName"));

    // Texts and keys: str (or bytes) in, str out; see Decoded.
#define SCRIVEL_TEXT(name, argName)                                                                \
    c.def(                                                                                         \
         "Set" #name,                                                                              \
         [](PyControl& c, py::handle text) {                                                       \
             const std::string value = Encoded(text);                                              \
             OnHost(c, [&] { c.Set##name(value); });                                               \
         },                                                                                        \
         py::arg(argName))                                                                         \
        .def("Get" #name,                                                                          \
             [](PyControl& c) { return Decoded(OnHost(c, [&] { return c.Get##name(); })); })
    SCRIVEL_TEXT(TimeStamp, "timeStamp");
    SCRIVEL_TEXT(Annotate, "annotate");
    SCRIVEL_TEXT(KeyString, "keyString");
#undef SCRIVEL_TEXT
    c.def("AutoKeyStart", SCRIVEL_HOST(AutoKeyStart))
        .def(
            "SetAutoKeyData",
            [](PyControl& c, py::handle data) {
                const std::string value = Encoded(data);
                OnHost(c, [&] { c.SetAutoKeyData(value); });
            },
            py::arg("keyData"))
        .def("AutoKeyFinish", SCRIVEL_HOST(AutoKeyFinish))
        .def("GetKeyReceipt", SCRIVEL_HOST(GetKeyReceipt))
        .def("GetKeyReceiptAscii", SCRIVEL_HOST(GetKeyReceiptAscii))
        .def("GetSigReceipt", SCRIVEL_HOST(GetSigReceipt))
        .def("GetSigReceiptAscii", SCRIVEL_HOST(GetSigReceiptAscii));

    // Hot spots and the capture window.
    c.def("KeyPadAddHotSpot", SCRIVEL_HOST(KeyPadAddHotSpot), py::arg("keyCode"),
          py::arg("coordToUse"), py::arg("xPos"), py::arg("yPos"), py::arg("xSize"),
          py::arg("ySize"))
        .def("KeyPadQueryHotSpot", SCRIVEL_HOST(KeyPadQueryHotSpot), py::arg("keyCode"))
        .def("KeyPadClearHotSpotList", SCRIVEL_HOST(KeyPadClearHotSpotList))
        .def("SetSigWindow", SCRIVEL_HOST(SetSigWindow), py::arg("coords"), py::arg("newXPos"),
             py::arg("newYPos"), py::arg("newXSize"), py::arg("newYSize"))
        .def("ClearSigWindow", SCRIVEL_HOST(ClearSigWindow), py::arg("inside"));

    // LCD pads: every one of these may wait for the pad.
    c.def("LCDSetWindow", SCRIVEL_HOST(LCDSetWindow), py::arg("xPos"), py::arg("yPos"),
          py::arg("xSize"), py::arg("ySize"))
        .def("LCDRefresh", SCRIVEL_HOST(LCDRefresh), py::arg("mode"), py::arg("xPos"),
             py::arg("yPos"), py::arg("xSize"), py::arg("ySize"))
        .def("LCDClear", SCRIVEL_HOST(LCDClear))
        .def(
            "LCDSendCmdString",
            [](PyControl& c, py::handle cmdStr, std::int32_t returnCount, std::int32_t timeOut) {
                const std::string command = Encoded(cmdStr);
                std::string result;
                const std::int32_t received = OnHost(
                    c, [&] { return c.LCDSendCmdString(command, returnCount, result, timeOut); });
                return py::make_tuple(received, py::bytes(result));
            },
            py::arg("cmdStr"), py::arg("returnCount"), py::arg("timeOut"),
            "Returns (bytes received, the reply up to its first zero byte as bytes).");

    // ISO/IEC 19794-7 records.
    c.def(
         "ExportIsoSignature",
         [](PyControl& c, py::handle fileName, std::int32_t edition, bool perMetre, bool withS) {
             const std::string name = FileName(fileName);
             return OnHost(c, [&] { return c.ExportIsoSignature(name, edition, perMetre, withS); });
         },
         py::arg("fileName"), py::arg("edition") = 2007, py::arg("perMetre") = false,
         py::arg("withS") = false)
        .def(
            "ImportIsoSignature",
            [](PyControl& c, py::handle fileName) {
                const std::string name = FileName(fileName);
                return OnHost(c, [&] { return c.ImportIsoSignature(name); });
            },
            py::arg("fileName"))
        .def(
            "GetIsoSignature",
            [](PyControl& c, std::int32_t edition, bool perMetre, bool withS) {
                std::vector<std::uint8_t> record;
                OnHost(c, [&] { return c.ExportIsoSignature(record, edition, perMetre, withS); });
                return py::bytes(reinterpret_cast<const char*>(record.data()), record.size());
            },
            py::arg("edition") = 2007, py::arg("perMetre") = false, py::arg("withS") = false,
            "The record as bytes (empty when it cannot be built). Added for Python.")
        .def(
            "SetIsoSignature",
            [](PyControl& c, py::bytes record) {
                const std::string b = record;
                const std::vector<std::uint8_t> bytes(b.begin(), b.end());
                return OnHost(c, [&] { return c.ImportIsoSignature(bytes); });
            },
            py::arg("record"), "Imports a record held in bytes. Added for Python.");

    // Vector and PNG output, undo, bounds.
    c.def("GetSigSvg", SCRIVEL_HOST(GetSigSvg), py::arg("options") = SvgOptions())
        .def(
            "WriteSigSvg",
            [](PyControl& c, py::handle fileName, const SvgOptions& options) {
                const std::string name = FileName(fileName);
                return OnHost(c, [&] { return c.WriteSigSvg(name, options); });
            },
            py::arg("fileName"), py::arg("options") = SvgOptions())
        .def("SetPngImageOptions", SCRIVEL_HOST(SetPngImageOptions), py::arg("options"))
        .def("GetPngImageOptions", SCRIVEL_HOST(GetPngImageOptions))
        .def("UndoLastStroke", SCRIVEL_HOST(UndoLastStroke))
        .def("GetSigBounds", SCRIVEL_HOST(GetSigBounds));

    // The captured points, and a wait for the capture: added for Python.
    // Neither needs the host lock: both read the signature under its own lock,
    // which the capture thread takes for each point.
    c.def(
         "Strokes",
         [](PyControl& c) {
             std::vector<SigStroke> strokes;
             {
                 py::gil_scoped_release release;
                 strokes = c.GetStrokes();
             }
             py::list out;
             for (const SigStroke& s : strokes)
                 out.append(PointList(s.Points));
             return out;
         },
         "The strokes as lists of (x, y, time, pressure) tuples in pad coordinates. "
         "Added for Python.")
        .def(
            "OutsidePoints",
            [](PyControl& c) {
                std::vector<SigPoint> points;
                {
                    py::gil_scoped_release release;
                    points = c.GetOutsidePoints();
                }
                return PointList(points);
            },
            "The points captured outside the signature window, as (x, y, time, "
            "pressure) tuples. Added for Python.")
        .def(
            "WaitForCapture",
            [](PyControl& c, std::int32_t strokes, std::int64_t timeOut) {
                py::gil_scoped_release release;
                const auto deadline = std::chrono::steady_clock::now() + Ms(timeOut);
                for (;;) {
                    const ScrivelControl::CaptureProgress progress = c.GetCaptureProgress();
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
            "strokes and the pen has gone away; True when it does. Added for Python.");
}

void BindSimulator(py::module_& m) {
    py::class_<PyPad>(m, "SimulatedPad",
                      "A simulated pad: a pseudo-terminal (\"serial\"), an in-process HID "
                      "device (\"hid\"), a loopback TCP listener (\"tcp\") or a FIFO "
                      "standing in for the USB pipe (\"usb\"). Times are in milliseconds.")
        .def(py::init<const std::string&, const std::string&, py::handle>(),
             py::arg("transport") = "serial", py::kw_only(), py::arg("TcpAddress") = "",
             py::arg("PipeFolder") = py::none())
        .def_property_readonly(
            "Transport",
            [](PyPad& p) { return ScrivelSimulator::TransportName(p.Pad->GetTransport()); })
        .def_property_readonly("CarriesPressure", [](PyPad& p) { return p.Pad->CarriesPressure(); })
        .def(
            "Start",
            [](PyPad& p) {
                return p.Locked([&] {
                    const bool ok = p.Pad->Start();
                    p.Started = p.Started || ok;
                    return ok;
                });
            },
            "False when the endpoint cannot be set up.")
        .def("Stop", [](PyPad& p) { p.Locked([&] { p.Pad->Stop(); }); })
        .def(
            "Attach",
            [](PyPad& p, PyControl& c) {
                p.Running([&] {
                    std::lock_guard host(c.HostLock);
                    if (c.GetTabletState() != 0 || c.IsPadOpen())
                        throw std::runtime_error(
                            "attach the simulated pad while the tablet state is 0");
                    p.Pad->Attach(c);
                });
            },
            py::arg("control"), py::keep_alive<2, 1>(),
            "Points the control's closed pad interface at this pad. The control keeps "
            "the pad alive.")
        .def(
            "WaitForHost",
            [](PyPad& p, std::int64_t timeOut) {
                return p.Running([&] { return p.Pad->WaitForHost(Ms(timeOut)); });
            },
            py::arg("timeOut"))
        .def(
            "SetSpeed",
            [](PyPad& p, double factor) { p.Running([&] { p.Pad->SetSpeed(factor); }); },
            py::arg("factor"), "1 plays in real time, 4 four times as fast, 0 as fast as it goes.")
        .def(
            "Play",
            [](PyPad& p, const ScrivelSimulator::Script& script) {
                p.Running([&] { p.Pad->Play(script); });
            },
            py::arg("script"), "Queues a script of PenSample reports.")
        .def(
            "PlayStrokes",
            [](PyPad& p, const py::iterable& strokes) {
                const auto script =
                    ScrivelSimulator::ScriptFromSamples(SamplesFromStrokes(strokes));
                const auto count = ScrivelSimulator::ScriptStrokeCount(script);
                p.Running([&] { p.Pad->Play(script); });
                return count;
            },
            py::arg("strokes"),
            "Writes strokes given as lists of (x, y, time, pressure) in raw pad "
            "coordinates, with the pen approaching, lifting and leaving as a pen does. "
            "Returns the number of strokes.")
        .def(
            "PlayBuiltIn",
            [](PyPad& p) {
                const auto script = ScrivelSimulator::BuiltInScript();
                const auto count = ScrivelSimulator::ScriptStrokeCount(script);
                p.Running([&] { p.Pad->Play(script); });
                return count;
            },
            "Writes the built-in signature; returns its number of strokes.")
        .def(
            "WaitUntilPlayed",
            [](PyPad& p, std::int64_t timeOut) {
                return p.Running([&] { return p.Pad->WaitUntilPlayed(Ms(timeOut)); });
            },
            py::arg("timeOut"))
        .def(
            "Vanish", [](PyPad& p) { p.Running([&] { p.Pad->Vanish(); }); },
            "The pad goes away while the library has it open.")
        .def("Where", [](PyPad& p) { return p.Locked([&] { return p.Pad->Description(); }); })
        .def(
            "Received",
            [](PyPad& p) {
                const auto bytes = p.Locked([&] { return p.Pad->Received(); });
                return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            },
            "Every byte the host sent to the pad.")
        .def("ClearReceived", [](PyPad& p) { p.Locked([&] { p.Pad->ClearReceived(); }); });

    const ScrivelSimulator::Window w;
    m.def(
        "BuiltInScript",
        [](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
            return ScrivelSimulator::BuiltInScript(ScrivelSimulator::Window{x0, y0, x1, y1});
        },
        py::arg("X0") = w.X0, py::arg("Y0") = w.Y0, py::arg("X1") = w.X1, py::arg("Y1") = w.Y1,
        "The built-in signature scaled into the raw pad window, as a playable script.");
    m.def("ScriptFromSamples", &ScrivelSimulator::ScriptFromSamples, py::arg("samples"),
          "Adds the approach, lifts and departure a pen makes around the samples.");
    m.def("ScriptStrokeCount", &ScrivelSimulator::ScriptStrokeCount, py::arg("script"));
}

} // namespace

PYBIND11_MODULE(scrivel, m) {
    m.doc() = "Signature capture: the headless control and the pad simulator.";
    m.attr("__version__") = SCRIVEL_VERSION;
    BindValueTypes(m);
    BindControl(m);
    BindSimulator(m);
}
