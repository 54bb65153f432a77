"""python/tools/make_stubs.py on binding forms scrivel may take up later
(the fixture modules of StubFixture.cpp): the stubs name them and pass mypy,
and a signature naming a C++ type without a binding fails, writing nothing.

usage: MakeStubsTest.py MAKE_STUBS FIXTURE_DIR

Exits with 77 (skipped) when mypy is not installed (Debian: mypy).
"""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

MAKE_STUBS, FIXTURE_DIR = sys.argv[1:3]


class MakeStubsTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="scrivel-stubs-")
        self.dir = pathlib.Path(self.scratch.name)
        self.env = dict(os.environ, PYTHONPATH=FIXTURE_DIR)

    def tearDown(self):
        self.scratch.cleanup()

    def make(self, module):
        out = self.dir / f"{module}.pyi"
        done = subprocess.run([sys.executable, MAKE_STUBS, str(out), module], env=self.env,
                              capture_output=True, text=True)
        return done, out

    def test_forms_of_later_bindings(self):
        done, out = self.make("stub_fixture")
        self.assertEqual(done.returncode, 0, done.stderr)
        stub = out.read_text()
        for expected in (
            "LIMIT: int",
            "class Counter:",
            "    class Event:",
            "    @overload\n    def __init__(self) -> None:",
            "    def __init__(self, limit: int) -> None:",
            "    def Add(self, n: str) -> int:",
            "    @staticmethod\n    def Zero() -> Counter:",
            "    def OnStep(self, callback: Callable[[int], None]) -> None:",
            "    def __next__(self) -> Counter.Event:",
        ):
            self.assertIn(expected, stub)
        # A script that uses them checks, and one that misuses them does not.
        mypy = shutil.which("mypy")
        env = dict(self.env)
        env.pop("LD_PRELOAD", None)
        env["MYPYPATH"] = str(self.dir)
        (self.dir / "good.py").write_text(
            "import stub_fixture\n"
            "c = stub_fixture.Counter(5)\n"
            "c.Add(1) + c.Add('2')\n"
            "c.OnStep(lambda n: None)\n"
            "total: int = sum(e.Value for e in c)\n"
            "z: stub_fixture.Counter = stub_fixture.Counter.Zero()\n")
        (self.dir / "bad.py").write_text("import stub_fixture\nstub_fixture.Counter().Add(1.5)\n")
        for script, ok in (("good.py", True), ("bad.py", False)):
            with self.subTest(script):
                checked = subprocess.run(
                    [mypy, "--strict", "--cache-dir", str(self.dir / "cache"),
                     str(self.dir / script)], env=env, capture_output=True, text=True)
                self.assertEqual(checked.returncode == 0, ok, checked.stdout)

    def test_an_unbound_type_fails_and_writes_nothing(self):
        done, out = self.make("stub_fixture_unbound")
        self.assertEqual(done.returncode, 1)
        self.assertIn("Make: the signature names a type without a Python binding", done.stderr)
        self.assertFalse(out.exists())
        self.assertEqual(list(self.dir.iterdir()), [])


if __name__ == "__main__":
    if shutil.which("mypy") is None:
        print("skipped: mypy is not installed (Debian: mypy)")
        sys.exit(77)
    unittest.main(argv=sys.argv[:1], verbosity=2)
