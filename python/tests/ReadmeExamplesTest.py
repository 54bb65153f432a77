"""The README's Python examples are tests: each ```python block is run as a
script of its own, or type-checked with mypy against the module's stubs.

usage: ReadmeExamplesTest.py run|mypy README MODULE_DIR

`run` starts each example with this interpreter in a scratch folder (what it
writes lands there), the module taken from MODULE_DIR. `mypy` checks all of
them in strict mode against the stubs, found as a user's mypy finds them
(the stub package scrivel-stubs on the path); it exits with 77 (skipped)
when mypy is not installed (Debian: mypy).
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

# Generous: a loaded machine under a sanitizer is slow, and an example takes
# well under a second.
TIMEOUT_S = 120


def examples(readme):
    text = pathlib.Path(readme).read_text(encoding="utf-8")
    blocks = re.findall(r"^```python\n(.*?)^```$", text, flags=re.M | re.S)
    # The line each starts on, for the messages.
    starts = [text[:m.start()].count("\n") + 2
              for m in re.finditer(r"^```python\n", text, flags=re.M)]
    return list(zip(starts, blocks))


def main():
    mode, readme, module_dir = sys.argv[1:4]
    found = examples(readme)
    if not found:
        print(f"{readme} has no Python example", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory(prefix="scrivel-readme-") as scratch:
        scratch = pathlib.Path(scratch)
        files = []
        for line, code in found:
            path = scratch / f"readme_line_{line}.py"
            path.write_text(code, encoding="utf-8")
            files.append((line, path))
        env = dict(os.environ)
        env["PYTHONPATH"] = module_dir
        if mode == "run":
            failed = 0
            for line, path in files:
                folder = scratch / f"run-{line}"
                folder.mkdir()
                done = subprocess.run([sys.executable, str(path)], cwd=folder, env=env,
                                      capture_output=True, text=True, timeout=TIMEOUT_S)
                print(f"README line {line}: exit {done.returncode}")
                print(done.stdout, end="")
                if done.returncode != 0:
                    print(done.stderr, end="", file=sys.stderr)
                    failed += 1
            return 1 if failed else 0
        if mode == "mypy":
            mypy = shutil.which("mypy")
            if mypy is None:
                print("skipped: mypy is not installed (Debian: mypy)")
                return 77
            # mypy runs on the system's interpreter: a sanitizer runtime meant
            # for the module's tests has no business there.
            env.pop("LD_PRELOAD", None)
            done = subprocess.run(
                [mypy, "--strict", "--cache-dir", str(scratch / "cache"),
                 *[str(p) for _, p in files]],
                env=env, capture_output=True, text=True, timeout=TIMEOUT_S)
            print(done.stdout, end="")
            print(done.stderr, end="", file=sys.stderr)
            return 0 if done.returncode == 0 else 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
