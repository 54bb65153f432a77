"""Builds the Python module with CMake, for pip (see pyproject.toml).

The module is the CMake target scrivel_python; it carries the core and the
simulator in itself, so the wheel needs no Scrivel libraries installed. The
build is for the interpreter running this script. SCRIVEL_CMAKE_ARGS adds
arguments to the configure step, SCRIVEL_JOBS caps the parallel jobs and
SCRIVEL_BUILD_TEMP names the CMake build folder (default: in setuptools'
temporary build folder).
"""

import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent


def project_version():
    text = (HERE / "CMakeLists.txt").read_text()
    match = re.search(r"project\(Scrivel VERSION ([0-9.]+)", text)
    if not match:
        raise RuntimeError("CMakeLists.txt names no project version")
    return match.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(os.environ.get("SCRIVEL_BUILD_TEMP") or
                             pathlib.Path(self.build_temp) / "cmake").resolve()
        build.mkdir(parents=True, exist_ok=True)
        configure = [
            "cmake", "-S", str(HERE), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DBUILD_SHARED_LIBS=OFF",
            "-DSCRIVEL_WITH_QT=OFF",
            "-DSCRIVEL_BUILD_TOOLS=OFF",
            "-DSCRIVEL_BUILD_TESTS=OFF",
            "-DSCRIVEL_WITH_PYTHON=ON",
            f"-DPython3_EXECUTABLE={sys.executable}",
        ]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        configure += shlex.split(os.environ.get("SCRIVEL_CMAKE_ARGS", ""))
        subprocess.run(configure, check=True)
        jobs = os.environ.get("SCRIVEL_JOBS", str(os.cpu_count() or 2))
        subprocess.run(["cmake", "--build", str(build), "--target", "scrivel_python",
                        "-j", jobs], check=True)
        built = list((build / "python" / "module").glob("scrivel*.so"))
        if len(built) != 1:
            raise RuntimeError(f"expected one built module, found {built}")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    version=project_version(),
    ext_modules=[Extension("scrivel", sources=[])],
    # The module is the extension alone; nothing in the tree is a package
    # (without this, setuptools takes src/ for a package folder).
    packages=[],
    py_modules=[],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
    # setuptools' own build folder, away from the CMake build/ of a checkout.
    options={"build": {"build_base": "build-python"}},
)
