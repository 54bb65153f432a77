"""The Python module end to end: a simulated pad on each transport, the
control capturing from it, and the signature as text, files and pictures.

Exits with 77 (skipped) when the module is not on the path. When
SCRIVEL_TEST_MODULE_DIR is set, the module must come from that folder.
"""

import os
import pathlib
import re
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
        self.assertTrue(self.control.ExportSigFile(path))
        c = scrivel.ScrivelControl()
        self.assertTrue(c.ImportSigFile(str(path)))
        self.assertEqual(c.GetSigString(), self.control.GetSigString())
        self.assertFalse(c.ImportSigFile(self.dir / "missing.sig"))
        self.assertEqual(c.NumberOfTabletPoints(), 0)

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
                self.assertTrue(c.WriteImageFile(path, 96, 96))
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
        self.assertFalse(c.WriteImageFile(self.dir / "no\0name.bmp", 96, 96))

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
        self.assertTrue(c.WriteSigSvg(path, scrivel.SvgOptions(Trim=True, InkColour=0x2040C0)))
        self.assertEqual(path.read_text(encoding="utf-8"), trimmed)


class ImportedFromTest(unittest.TestCase):
    def test_module_location(self):
        want = os.environ.get("SCRIVEL_TEST_MODULE_DIR")
        if not want:
            self.skipTest("no expected location given")
        got = pathlib.Path(scrivel.__file__).resolve().parent
        self.assertEqual(got, pathlib.Path(want).resolve())


if __name__ == "__main__":
    unittest.main(verbosity=2)
