"""The Python module end to end: a simulated pad on each transport, the
control capturing from it, and the signature as text, files and pictures.

Exits with 77 (skipped) when the module is not on the path. When
SCRIVEL_TEST_MODULE_DIR is set, the module must come from that folder.
"""

import ast
import errno
import os
import pathlib
import re
import socket
import struct
import sys
import tempfile
import threading
import unittest

try:
    import scrivel
except ModuleNotFoundError as error:
    if error.name != "scrivel":
        raise
    print("skipped: the scrivel module is not on the path", file=sys.stderr)
    sys.exit(77)

# Generous: a loaded machine under a sanitizer is slow, and a pass takes far less.
TIMEOUT_MS = 20000


def start_pad(control, transport="serial"):
    pad = scrivel.SimulatedPad(transport)
    if not pad.Start():
        raise unittest.SkipTest(f"the simulated {transport} pad cannot start here")
    pad.Attach(control)
    control.SetTabletState(1)
    assert pad.WaitForHost(TIMEOUT_MS), f"the control did not open the {transport} pad"
    pad.SetSpeed(0)
    return pad


def capture_built_in(transport="serial"):
    """Returns the control holding the built-in signature and its stroke count.

    Another Python thread writes on the pad while this one waits in the
    control: the write can only happen while the wait has let go of the
    interpreter lock.
    """
    control = scrivel.ScrivelControl()
    pad = start_pad(control, transport)
    go = threading.Event()
    played = {}

    def write():
        go.wait()
        played["strokes"] = pad.PlayBuiltIn()

    writer = threading.Thread(target=write)
    writer.start()
    go.set()
    strokes = scrivel.ScriptStrokeCount(scrivel.BuiltInScript())
    captured = control.WaitForCapture(strokes, TIMEOUT_MS)
    writer.join()
    assert captured, f"the built-in signature did not arrive over {transport}"
    assert pad.WaitUntilPlayed(TIMEOUT_MS)
    control.SetTabletState(0)
    pad.Stop()
    assert played["strokes"] == strokes
    return control, pad, strokes


class ScratchDir(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="scrivel-python-")
        self.dir = pathlib.Path(self.scratch.name)
        self.old_cwd = os.getcwd()
        os.chdir(self.dir)  # anything the library writes lands here

    def tearDown(self):
        os.chdir(self.old_cwd)
        self.scratch.cleanup()


class CaptureTest(ScratchDir):
    def test_built_in_signature_over_every_transport(self):
        for transport in ("serial", "hid", "tcp", "usb", "evdev"):
            with self.subTest(transport=transport):
                control, pad, strokes = capture_built_in(transport)
                got = control.Strokes()
                self.assertEqual(len(got), strokes)
                self.assertEqual(control.NumberOfTabletPoints(), sum(len(s) for s in got))
                xs, ys = control.GetTabletLogicalXSize(), control.GetTabletLogicalYSize()
                for stroke in got:
                    self.assertGreater(len(stroke), 1)
                    times = [p[2] for p in stroke]
                    self.assertEqual(times, sorted(times))
                    for x, y, _, _ in stroke:
                        self.assertTrue(0 <= x <= xs and 0 <= y <= ys, (x, y))
                    # The lead-in points come from the hovering pen, without pressure.
                    if pad.CarriesPressure:
                        self.assertGreater(max(p[3] for p in stroke), 0)
                self.assertEqual(control.OutsidePoints(), [])
                bounds = control.GetSigBounds()
                self.assertFalse(bounds.Empty())
                self.assertLessEqual(bounds.X + bounds.Width, xs + 1)

    def test_strokes_of_its_own(self):
        control = scrivel.ScrivelControl()
        pad = start_pad(control)
        line = [(800 + 20 * i, 900, 10 * i, 300 + 10 * i) for i in range(30)]
        hook = [(1500, 1200 + 15 * i, 10 * i, 500) for i in range(20)]
        self.assertEqual(pad.PlayStrokes([line, hook]), 2)
        self.assertTrue(control.WaitForCapture(2, TIMEOUT_MS))
        got = control.Strokes()
        self.assertEqual(len(got), 2)
        # The first stroke runs left to right on one line, the second down.
        self.assertLess(got[0][0][0], got[0][-1][0])
        self.assertLess(got[1][0][1], got[1][-1][1])
        self.assertTrue(control.UndoLastStroke())
        self.assertEqual(control.Strokes(), got[:1])
        control.SetTabletState(0)
        with self.assertRaises(TypeError):
            pad.PlayStrokes([[(1, 2, 3)]])

    def test_lcd_commands_reach_the_pad(self):
        control = scrivel.ScrivelControl()
        pad = start_pad(control)
        pad.ClearReceived()
        self.assertTrue(control.LCDSetWindow(0, 0, 240, 64))
        self.assertIn(bytes.fromhex("0B 00 00 00 00 00 00 F0 00 40"), pad.Received())
        # Nothing answers this command: no bytes, after the time-out.
        self.assertEqual(control.LCDSendCmdString("?", 4, 50), (0, b""))
        control.SetTabletState(0)

    def test_misuse_is_refused(self):
        with self.assertRaises(ValueError):
            scrivel.SimulatedPad("parallel")
        control = scrivel.ScrivelControl()
        pad = scrivel.SimulatedPad("tcp", TcpAddress="127.0.0.1")
        with self.assertRaises(RuntimeError):
            pad.PlayBuiltIn()  # not started: there is no listener to play on
        with self.assertRaises(RuntimeError):
            pad.Attach(control)
        serial = start_pad(control)
        with self.assertRaises(RuntimeError):
            serial.Attach(control)  # the tablet is open
        control.SetTabletState(0)


class OpenFailureTest(ScratchDir):
    """A pad that does not open raises the class of its reason."""

    def refused_address(self):
        # A listener bound and closed again: its address refuses at once.
        # 127.0.3.x is left to this test by the library's other suites.
        with socket.socket() as s:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind(("127.0.3.1", 47289))
        return "127.0.3.1"

    def test_each_reason_has_its_class(self):
        cases = [
            ("missing path", lambda c: c.SetTabletPortPath("/nonexistent/scrivel-tty"),
             scrivel.PadNotFound, "not-found", "/nonexistent/scrivel-tty1"),
            ("no transport", lambda c: c.SetTabletType(4),
             scrivel.PadBadConfiguration, "bad-configuration", "TabletType"),
            ("refused", self.use_tcp,
             scrivel.PadRefused, "refused", "127.0.3.1 port 47289"),
        ]
        for name, configure, cls, kind, named in cases:
            with self.subTest(name):
                control = scrivel.ScrivelControl()
                configure(control)
                with self.assertRaises(cls) as caught:
                    control.SetTabletState(1)
                self.assertIsInstance(caught.exception, scrivel.PadError)
                self.assertEqual(caught.exception.kind, kind)
                self.assertIn(named, caught.exception.text)
                self.assertEqual(control.GetTabletState(), 1)  # as the control documents
                self.assertEqual(type(control.LastOpenError()), cls)
                control.SetTabletState(0)

    def use_tcp(self, control):
        p = control.GetTabletParameters()
        p.TabletType = 5
        p.TabletIpAddress = struct.unpack("=I", socket.inet_aton(self.refused_address()))[0]
        control.SetTabletParameters(p)

    def test_an_awaited_pad_raises_nothing_and_opens_when_it_appears(self):
        control = scrivel.ScrivelControl()
        p = control.GetTabletParameters()
        p.TabletWaitForPad = 1
        control.SetTabletParameters(p)
        link = self.dir / "pad"
        control.SetTabletPortPath(str(link))
        events = control.events(timeout=TIMEOUT_MS / 1000)
        control.SetTabletState(1)  # the pad is not there: no exception
        self.assertTrue(control.IsWaitingForPad())
        self.assertFalse(control.IsPadOpen())
        self.assertIsInstance(control.LastOpenError(), scrivel.PadNotFound)
        self.assertEqual(next(events)["event"], "openFailed")
        master, slave = os.openpty()
        try:
            # Plugged in: the serial name appears as the port number after the prefix.
            os.symlink(os.ttyname(slave), str(link) + "1")
            self.assertEqual(next(events)["event"], "opened")
            self.assertTrue(control.IsPadOpen())
            self.assertFalse(control.IsWaitingForPad())
            self.assertIsNone(control.LastOpenError())
            control.SetTabletState(0)
        finally:
            os.close(slave)
            os.close(master)

    def test_an_open_clears_the_reason_and_a_pty_cannot_tell(self):
        control = scrivel.ScrivelControl()
        control.SetTabletPortPath("/nonexistent/scrivel-tty")
        self.assertFalse(control.TabletConnectQuery())
        self.assertIsInstance(control.LastOpenError(), scrivel.PadNotFound)
        pad = start_pad(control)  # a pseudo-terminal, which has no modem lines
        self.assertIsNone(control.LastOpenError())
        self.assertTrue(control.TabletConnectQuery())
        self.assertEqual(control.TabletPresenceQuery(), "cannot-tell")
        control.SetTabletState(0)
        pad.Stop()
class EventsTest(unittest.TestCase):
    def check_against_strokes(self, events, strokes):
        """The events' points are the strokes', each stroke ends once after its
        points, and pen down and up alternate."""
        points, ended, down = [], -1, False
        for event in events:
            kind = event["event"]
            if kind == "points":
                points.extend(event["points"])
            elif kind == "strokeEnded":
                self.assertEqual(event["stroke"], ended + 1)
                ended = event["stroke"]
                self.assertEqual(event["points"], len(strokes[ended]))
            elif kind in ("penDown", "penUp"):
                self.assertEqual(down, kind == "penUp")
                down = not down
        want = [(x, y, t, p, k) for k, stroke in enumerate(strokes) for x, y, t, p in stroke]
        self.assertEqual(points, want)
        self.assertEqual(ended + 1, len(strokes))

    def test_callback_and_iterator_tell_the_signature(self):
        control = scrivel.ScrivelControl()
        seen = []
        threads = set()
        control.SetEventCallback(lambda e: (seen.append(e), threads.add(threading.get_ident())))
        iterated = []
        events = control.events(timeout=TIMEOUT_MS / 1000)
        pad = start_pad(control)
        strokes = pad.PlayBuiltIn()
        for event in events:  # the iterator waits without the interpreter lock
            iterated.append(event)
            if sum(e["event"] == "strokeEnded" for e in iterated) == strokes and \
                    event["event"] == "penUp":
                break
        self.assertTrue(pad.WaitUntilPlayed(TIMEOUT_MS))
        control.SetTabletState(0)
        self.assertTrue(control.WaitForEventsDelivered(TIMEOUT_MS))
        got = control.Strokes()
        self.check_against_strokes(iterated, got)
        self.check_against_strokes(seen, got)
        self.assertNotIn(threading.get_ident(), threads)
        self.assertEqual(iterated[0]["event"], "opened")
        self.assertEqual(seen[-1], {"event": "closed"})
        # What the loop left is the pad's closing; then nothing more comes and
        # the iteration ends at its time-out.
        self.assertEqual(list(control.events(timeout=0.05)), [{"event": "closed"}])
        control.SetEventCallback(None)
        with self.assertRaises(TypeError):
            control.SetEventCallback(42)

    def test_a_callback_that_raises_does_not_stop_the_delivery(self):
        control = scrivel.ScrivelControl()
        calls = []
        raised = []
        old_hook = sys.unraisablehook
        sys.unraisablehook = lambda u: raised.append(u.exc_type)

        def fails(event):
            calls.append(event)
            raise ValueError("the script's callback failed")

        try:
            control.SetEventCallback(fails)
            pad = start_pad(control)
            strokes = pad.PlayBuiltIn()
            self.assertTrue(control.WaitForCapture(strokes, TIMEOUT_MS))
            control.SetTabletState(0)
            self.assertTrue(control.WaitForEventsDelivered(TIMEOUT_MS))
            control.SetEventCallback(None)
        finally:
            sys.unraisablehook = old_hook
        self.check_against_strokes(calls, control.Strokes())
        self.assertEqual(len(raised), len(calls))
        self.assertEqual(set(raised), {ValueError})


class ParametersTest(unittest.TestCase):
    def test_block_and_port_path(self):
        control = scrivel.ScrivelControl()
        pad = scrivel.SimulatedPad("serial")
        self.assertTrue(pad.Start())
        pad.Attach(control)
        p = control.GetTabletParameters()
        self.assertEqual(p.TabletType & 0x0F, 0)
        self.assertEqual(p.TabletPortPath, control.GetTabletPortPath())
        self.assertIn(p.TabletPortPath, pad.Where())

        control.SetTabletPortPath("/dev/ttyS9")
        p.LCDXSize, p.TabletType = 320, 5
        control.SetTabletParameters(p)  # the block holds the path it was read with
        self.assertEqual(control.GetTabletPortPath(), p.TabletPortPath)
        self.assertEqual(control.GetTabletType(), 5)
        self.assertEqual(control.GetTabletParameters().LCDXSize, 320)

        for bad in ("x" * 128, "a\0b"):
            with self.assertRaises(ValueError):
                control.SetTabletPortPath(bad)
        with self.assertRaises(TypeError):
            p.LCDXSize = 40000  # a 16-bit field


class RecordTest(ScratchDir):
    @classmethod
    def setUpClass(cls):
        cls.control, _, cls.strokes = capture_built_in()

    def test_string_round_trips(self):
        settings = [
            # compression, encryption, key
            (0, 0, None),
            (1, 0, None),
            (0, 1, "a key of our own"),
            (1, 3, "another"),
        ]
        # Without SaveTimeData and SavePressureData the record keeps positions
        # only; compression mode 1 keeps every point (higher modes thin them out).
        original = [[p[:2] for p in s] for s in self.control.Strokes()]
        for compression, encryption, key in settings:
            with self.subTest(compression=compression, encryption=encryption):
                writer = scrivel.ScrivelControl()
                writer.SetSigString(self.control.GetSigString())
                reader = scrivel.ScrivelControl()
                for c in (writer, reader):
                    c.SetSigCompressionMode(compression)
                    if key is not None:
                        c.SetKeyString(key)
                    c.SetEncryptionMode(encryption)
                text = writer.GetSigString()
                self.assertRegex(text, r"^(?:[0-9A-F]{2})+$")
                reader.SetSigString(text)
                self.assertEqual(reader.GetSigString(), text)
                got = [[p[:2] for p in s] for s in reader.Strokes()]
                self.assertEqual(got, original)

    def test_odd_text_leaves_the_signature(self):
        c = scrivel.ScrivelControl()
        c.SetSigString(self.control.GetSigString())
        before = c.Strokes()
        with self.assertRaises(IndexError):
            c.SetSigString("ABC")
        self.assertEqual(c.Strokes(), before)

    def test_sig_file_round_trip(self):
        path = self.dir / "signature.sig"
        self.control.ExportSigFile(path)
        c = scrivel.ScrivelControl()
        c.ImportSigFile(str(path))
        self.assertEqual(c.GetSigString(), self.control.GetSigString())
        with self.assertRaises(scrivel.ReadError):
            c.ImportSigFile(self.dir / "missing.sig")
        self.assertEqual(c.NumberOfTabletPoints(), 0)
        # The record as bytes is the string's hexadecimal text.
        record = self.control.GetSigRecord()
        self.assertEqual(record.hex().upper(), self.control.GetSigString())
        c.SetSigRecord(record)
        self.assertEqual(c.GetSigString(), self.control.GetSigString())

    def test_texts_keep_their_bytes(self):
        c = scrivel.ScrivelControl()
        c.SetAnnotate("signé à Zürich")
        self.assertEqual(c.GetAnnotate(), "signé à Zürich")
        c.SetTimeStamp(b"\xff\xfe stamp")  # not UTF-8: escaped, and kept as it was
        self.assertEqual(c.GetTimeStamp(), "\udcff\udcfe stamp")
        c.SetTimeStamp(c.GetTimeStamp())
        self.assertEqual(os.fsencode(c.GetTimeStamp()), b"\xff\xfe stamp")


class PictureTest(ScratchDir):
    @classmethod
    def setUpClass(cls):
        cls.control, _, cls.strokes = capture_built_in()

    def test_bmp_files(self):
        c = self.control
        c.SetImageXSize(400)
        c.SetImageYSize(150)
        c.SetJustifyMode(5)
        # format: bits per pixel, BMP compression (1: run-length 8)
        for fmt, bits, compression in ((0, 8, 1), (1, 8, 0), (2, 1, 0)):
            with self.subTest(format=fmt):
                c.SetImageFileFormat(fmt)
                path = self.dir / f"signature-{fmt}.bmp"
                c.WriteImageFile(path, 96, 96)
                data = path.read_bytes()
                self.assertEqual(data[:2], b"BM")
                size, _, offset, info, width, height, _, bpp, comp, image_size = struct.unpack_from(
                    "<IIIIiiHHII", data, 2
                )
                self.assertEqual(size, len(data))
                self.assertEqual((offset, info), (1078, 40))
                self.assertEqual((width, height), (400, 150))
                self.assertEqual((bpp, comp), (bits, compression))
                self.assertEqual(offset + image_size, len(data))
                if fmt == 1:
                    self.assertEqual(image_size, 400 * 150)
                    self.assertLess(min(data[offset:]), 128)  # ink
                    self.assertEqual(max(data[offset:]), 255)  # background
        c.SetImageFileFormat(0)
        with self.assertRaises(scrivel.OutputError) as caught:
            c.WriteImageFile(self.dir / "no\0name.bmp", 96, 96)
        self.assertEqual(caught.exception.fault, "bad-request")
        self.assertFalse((self.dir / "no").exists())  # not the name cut at the zero byte

    def test_svg(self):
        c = self.control
        svg = c.GetSigSvg()
        self.assertIn("<svg", svg)
        self.assertEqual(len(re.findall(r"<path\b", svg)), self.strokes)
        self.assertIn('viewBox="0 0 2150 1400"', svg)
        trimmed = c.GetSigSvg(scrivel.SvgOptions(Trim=True, InkColour=0x2040C0))
        self.assertIn("#2040c0", trimmed)
        self.assertNotIn('viewBox="0 0 2150 1400"', trimmed)
        self.assertEqual(c.GetSigSvg(scrivel.SvgOptions(InkColour=0x1000000)), "")

        path = self.dir / "signature.svg"
        c.WriteSigSvg(path, scrivel.SvgOptions(Trim=True, InkColour=0x2040C0))
        self.assertEqual(path.read_text(encoding="utf-8"), trimmed)


class SealTest(ScratchDir):
    """Seals from Python: errors raise SealError, outcomes are answers."""

    def test_seal_verify_open_and_load(self):
        c, _, _ = capture_built_in()
        kid = scrivel.generate_seal_key("sign", "station.jwk")
        scrivel.generate_seal_key("encrypt", "notary.jwk")
        self.assertEqual(os.stat("station.jwk").st_mode & 0o777, 0o600)
        self.assertIn(kid, pathlib.Path("station.jwk.pub.jwk").read_text())
        pathlib.Path("doc.pdf").write_bytes(b"%PDF the contract")
        pathlib.Path("other.pdf").write_bytes(b"%PDF another")
        plain = c.SealSignature("doc.pdf", "station.jwk", station="Desk 3",
                                signed_at="2027-01-01T12:00:00Z")
        sealed = c.SealSignature("doc.pdf", "station.jwk", recipients=["notary.jwk.pub.jwk"])

        v = scrivel.verify_seal(plain, "doc.pdf", "station.jwk.pub.jwk")
        self.assertTrue(v)
        self.assertEqual(v.outcome, scrivel.SealOutcome.Valid)
        self.assertEqual((v.facts["station"], v.facts["signedAt"], v.facts["kid"]),
                         ("Desk 3", "2027-01-01T12:00:00Z", kid))
        self.assertEqual(v.facts["points"], c.NumberOfTabletPoints())
        cases = [
            ((sealed, "doc.pdf", "station.jwk.pub.jwk", "notary.jwk"), "valid"),
            ((sealed, "doc.pdf", "station.jwk.pub.jwk"), "unknown-key"),
            ((plain, "other.pdf", "station.jwk.pub.jwk"), "wrong-document"),
            ((plain[:-3], "doc.pdf", "station.jwk.pub.jwk"), "malformed"),
        ]
        for args, name in cases:
            with self.subTest(name):
                v = scrivel.verify_seal(*args)
                self.assertEqual(v.name, name, v.text)
                self.assertEqual(bool(v), name == "valid")
        self.assertEqual(scrivel.open_seal(sealed, "notary.jwk").count("."), 2)

        reader = scrivel.ScrivelControl()
        reader.LoadSeal(sealed, "notary.jwk")
        self.assertEqual(reader.NumberOfTabletPoints(), c.NumberOfTabletPoints())

        os.chmod("station.jwk", 0o644)
        with self.assertRaisesRegex(scrivel.SealError, "group or others"):
            c.SealSignature("doc.pdf", "station.jwk")
        with self.assertRaisesRegex(scrivel.SealError, "undecipherable|unknown-key"):
            scrivel.open_seal(sealed, "station.jwk")
        with self.assertRaises(scrivel.SealError):
            scrivel.verify_seal(plain, "missing.pdf", "station.jwk.pub.jwk")


class ErrorTest(ScratchDir):
    """Failures the library reports raise a class below scrivel.ScrivelError
    with the library's reason; answers stay booleans."""

    @classmethod
    def setUpClass(cls):
        cls.control, _, _ = capture_built_in()
        cls.text = cls.control.GetSigString()

    def holding(self):
        c = scrivel.ScrivelControl()
        c.SetSigString(self.text)
        return c

    def test_records_that_do_not_read(self):
        writer = self.holding()
        writer.SetKeyString("key A of ours")
        writer.SetEncryptionMode(1)
        reader = self.holding()
        reader.SetKeyString("key B of ours")
        reader.SetEncryptionMode(1)
        pathlib.Path("junk.sig").write_bytes(b"not a record")
        cases = [
            ("wrong key", lambda: reader.SetSigString(writer.GetSigString()), "Wrong key"),
            ("empty text", lambda: reader.SetSigString(""), "reading sig file"),
            ("junk bytes", lambda: reader.SetSigRecord(b"\x01\x02junk"), "reading sig file"),
            ("junk file", lambda: reader.ImportSigFile("junk.sig"), "junk.sig: "),
            ("junk ISO bytes", lambda: reader.SetIsoSignature(b"SIG\0junk"), "ISO/IEC 19794-7"),
            ("junk ISO file", lambda: reader.ImportIsoSignature("junk.sig"), "junk.sig: "),
        ]
        for name, call, reason in cases:
            with self.subTest(name):
                reader.SetEncryptionMode(0)
                reader.SetSigString(self.text)
                reader.SetEncryptionMode(1)
                with self.assertRaises(scrivel.RecordError) as caught:
                    call()
                self.assertIsInstance(caught.exception, scrivel.ScrivelError)
                self.assertIsInstance(caught.exception, ValueError)
                self.assertIn(reason, str(caught.exception))
                self.assertEqual(reader.NumberOfTabletPoints(), 0)  # left empty, as the control does

    def test_files_that_do_not_read(self):
        os.mkfifo("fifo")  # nobody writes it: refused unread rather than waited on
        os.mkdir("folder")
        c = self.holding()
        for name in ("missing", "fifo", "folder"):
            for call in (c.ImportSigFile, c.ImportIsoSignature, c.SetAutoKeyFile):
                with self.subTest(name=name, call=call.__name__):
                    with self.assertRaises(scrivel.ReadError) as caught:
                        call(name)
                    self.assertIsInstance(caught.exception, OSError)
                    if name == "missing":
                        self.assertEqual(caught.exception.errno, errno.ENOENT)
                        self.assertEqual(caught.exception.filename, "missing")
                    else:
                        self.assertIn(f"{name}: not a regular file", str(caught.exception))
        pathlib.Path("key.bin").write_bytes(b"a key file")
        c.SetAutoKeyFile("key.bin")
        self.assertEqual(c.GetKeyLength(), 16)

    def test_outputs_not_made(self):
        c = self.holding()
        c.SetImageXSize(200)
        c.SetImageYSize(100)
        cases = [
            # name, call, fault, what the message names
            ("full disk, image", lambda: c.WriteImageFile("/dev/full", 96, 96),
             "write-failed", "No space left"),
            ("full disk, SVG", lambda: c.WriteSigSvg("/dev/full"), "write-failed", "No space left"),
            ("full disk, record", lambda: c.ExportSigFile("/dev/full"), "write-failed", "No space left"),
            ("full disk, ISO", lambda: c.ExportIsoSignature("/dev/full"), "write-failed",
             "No space left"),
            ("missing folder", lambda: c.WriteImageFile("no/such/folder.bmp", 96, 96),
             "write-failed", "No such file"),
            ("format that writes nothing", lambda: (c.SetImageFileFormat(4),
                                                    c.WriteImageFile("x.bmp", 96, 96)),
             "bad-request", "x.bmp: not written"),
            ("ISO edition", lambda: c.GetIsoSignature(2010), "bad-request", "edition"),
            ("no envelope", lambda: (c.SetEncryptionMode(9), c.ExportSigFile("x.sig")),
             "no-record", "encryption mode"),
            ("no envelope in memory", lambda: c.GetSigRecord(), "no-record", "not made"),
            ("no logical size", lambda: (c.SetTabletLogicalXSize(0), c.WriteSigSvg("x.svg")),
             "nothing-to-draw", "logical size"),
        ]
        for name, call, fault, named in cases:
            with self.subTest(name):
                with self.assertRaises(scrivel.OutputError) as caught:
                    call()
                self.assertEqual(caught.exception.fault, fault)
                self.assertIn(named, str(caught.exception))
                self.assertIsInstance(caught.exception, scrivel.ScrivelError)
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()), [])
        with self.assertRaises(ValueError):
            c.SetPngImageOptions(scrivel.PngImageOptions(Scale=0))
        self.assertEqual(c.GetPngImageOptions(), scrivel.PngImageOptions())

    def test_a_frozen_signature(self):
        c = self.holding()
        c.SetKeyString("a key of eight bytes")
        c.SetEncryptionMode(3)
        self.assertFalse(c.ChangeDataAllowed())
        pathlib.Path("key.bin").write_bytes(b"another key")
        for call in (lambda: c.SetIsoSignature(self.control.GetIsoSignature()),
                     lambda: c.SetAutoKeyFile("key.bin")):
            with self.assertRaises(scrivel.SignatureFrozen):
                call()
        self.assertEqual(c.Strokes(), self.holding().Strokes())  # nothing changed
        self.assertFalse(c.UndoLastStroke())  # an answer, not an error

    def test_hierarchy(self):
        for cls in (scrivel.PadError, scrivel.SealError, scrivel.RecordError,
                    scrivel.OutputError, scrivel.ReadError, scrivel.SignatureFrozen):
            self.assertTrue(issubclass(cls, scrivel.ScrivelError), cls)
        self.assertTrue(issubclass(scrivel.PadError, RuntimeError))


class StubsAndDocsTest(unittest.TestCase):
    """The stubs beside the module name everything it has, and everything
    public has a docstring beyond its generated signature."""

    @staticmethod
    def public(cls):
        members = set(getattr(cls, "__members__", {}))
        for name, value in cls.__dict__.items():
            if not name.startswith("_"):
                members.add(name)
        return members

    def test_stubs_cover_every_public_name(self):
        folder = pathlib.Path(scrivel.__file__).parent
        self.assertTrue((folder / "scrivel-stubs" / "py.typed").is_file())
        tree = ast.parse((folder / "scrivel.pyi").read_text(encoding="utf-8"))
        stubbed = {}
        for node in tree.body:
            if isinstance(node, ast.ClassDef):
                stubbed[node.name] = {
                    n.name if isinstance(n, ast.FunctionDef) else n.target.id
                    for n in node.body if isinstance(n, (ast.FunctionDef, ast.AnnAssign))}
            elif isinstance(node, ast.FunctionDef):
                stubbed[node.name] = set()
            elif isinstance(node, ast.AnnAssign):
                stubbed[node.target.id] = set()
        names = {n for n in dir(scrivel) if not n.startswith("_")} | {"__version__"}
        self.assertEqual(names - set(stubbed), set())
        for name in names:
            obj = getattr(scrivel, name)
            if isinstance(obj, type) and not issubclass(obj, BaseException):
                with self.subTest(name):
                    self.assertEqual(self.public(obj) - stubbed[name], set())
        # Attributes an exception carries are declared.
        self.assertLessEqual({"kind", "text"}, stubbed["PadError"])
        self.assertLessEqual({"fault", "filename"}, stubbed["OutputError"])

    def test_every_public_name_has_a_docstring(self):
        # What pybind11 writes itself: the signature, or for overloads a
        # heading and one numbered signature each.
        signature = re.compile(r"^(?:\w*\(.*\) -> .*|\w+\(\*args, \*\*kwargs\)"
                               r"|Overloaded function\.|\d+\. \w+\(.*\) -> .*)$")

        def text_of(doc):
            lines = [line for line in (doc or "").splitlines()
                     if line.strip() and not signature.match(line.strip())]
            return "\n".join(lines).strip()

        missing = []
        for name in dir(scrivel):
            if name.startswith("_"):
                continue
            obj = getattr(scrivel, name)
            if not text_of(obj.__doc__):
                missing.append(name)
            if not isinstance(obj, type) or issubclass(obj, BaseException):
                continue
            members = getattr(obj, "__members__", {})
            for attr, value in obj.__dict__.items():
                if attr in members or (attr.startswith("_") and attr != "__init__"):
                    continue
                if attr in ("name", "value", "__init__") and members:
                    continue  # an enumeration's own
                if attr == "__init__" and not signature.match(
                        (value.__doc__ or "").partition("\n")[0]):
                    continue  # no constructor: Python's slot
                if not text_of(getattr(value, "__doc__", None)):
                    missing.append(f"{name}.{attr}")
        self.assertEqual(missing, [])


class ImportedFromTest(unittest.TestCase):
    def test_module_location(self):
        want = os.environ.get("SCRIVEL_TEST_MODULE_DIR")
        if not want:
            self.skipTest("no expected location given")
        got = pathlib.Path(scrivel.__file__).resolve().parent
        self.assertEqual(got, pathlib.Path(want).resolve())


if __name__ == "__main__":
    unittest.main(verbosity=2)
