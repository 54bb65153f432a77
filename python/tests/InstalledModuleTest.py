"""Installs the python component of a build into a scratch prefix and runs
the module test against the installed module only.

usage: InstalledModuleTest.py CMAKE BUILD_DIR PREFIX MODULE_DIR_IN_PREFIX MODULE_TEST

SCRIVEL_TEST_PRELOAD, when set, becomes LD_PRELOAD of the interpreter that
imports the module (a sanitizer runtime); cmake itself runs without it.
"""

import os
import pathlib
import shutil
import subprocess
import sys


def main():
    cmake, build, prefix, module_dir, module_test = sys.argv[1:6]
    prefix = pathlib.Path(prefix)
    shutil.rmtree(prefix, ignore_errors=True)
    subprocess.run(
        [cmake, "--install", build, "--component", "python", "--prefix", str(prefix)],
        check=True,
    )
    installed = prefix / module_dir
    modules = list(installed.glob("scrivel*.so"))
    if len(modules) != 1:
        print(f"expected one module in {installed}, found {modules}", file=sys.stderr)
        return 1

    env = dict(os.environ)
    env["PYTHONPATH"] = str(installed)
    env["SCRIVEL_TEST_MODULE_DIR"] = str(installed)
    preload = env.pop("SCRIVEL_TEST_PRELOAD", "")
    if preload:
        env["LD_PRELOAD"] = preload
    # The scratch prefix stays for a look after a failure; the next run empties it.
    result = subprocess.run([sys.executable, module_test], env=env).returncode
    if result != 0:
        return result
    return check_stubs_found(installed, env)


def check_stubs_found(installed, env):
    """mypy, given nothing but the path, checks a script against the
    installed stubs: a call of a method the module lacks is its error."""
    mypy = shutil.which("mypy")
    if mypy is None:
        print("mypy is not installed: the installed stubs were not checked")
        return 0
    env = dict(env)
    env.pop("LD_PRELOAD", None)
    script = installed.parent / "uses_scrivel.py"
    script.write_text("import scrivel\nscrivel.ScrivelControl().NoSuchMethod()\n")
    done = subprocess.run([mypy, "--strict", "--cache-dir", str(installed.parent / "mypy-cache"),
                           str(script)], env=env, capture_output=True, text=True)
    if 'has no attribute "NoSuchMethod"' not in done.stdout or "import" in done.stdout:
        print("mypy did not check against the installed stubs:", done.stdout, done.stderr,
              file=sys.stderr)
        return 1
    print("mypy found the installed stubs")
    return 0


if __name__ == "__main__":
    sys.exit(main())
