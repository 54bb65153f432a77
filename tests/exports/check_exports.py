"""Fails when a shared library of ours exports more than its public API.

usage: check_exports.py INCLUDE_DIR LIBRARY...

Every dynamic symbol a library defines (nm -D --defined-only, demangled) must
name only what the public headers of INCLUDE_DIR define: each name after
`Orvane::` in the symbol is a class, function, enum or namespace defined
there, not one the headers only declare (`class Signature;`). What belongs
to other libraries (instantiations of std:: and Qt templates, Qt types' type
information, the sanitizers' marks) and the linker's marks are allowed; any
other symbol is reported as well. Each leaked symbol is printed
on a line of its own.
"""

import pathlib
import re
import subprocess
import sys

LINKER_MARKS = {"_init", "_fini", "_edata", "_end", "__bss_start"}
# Whose names a library of ours may define without exporting anything of its
# own: instantiations of the C++ library's and Qt's templates, Qt's types'
# type information, the sanitizers' marks in a sanitizer build.
FOREIGN_SCOPES = re.compile(r"^(std|__gnu_cxx|Qt\w*|Q[A-Z]\w*)$")
FOREIGN_PREFIXES = ("operator new", "operator delete", "__odr_asan", "__asan", "__tsan",
                    "__ubsan", "__sanitizer", "__sancov")
SPECIAL = re.compile(
    r"^(vtable for |typeinfo for |typeinfo name for |VTT for |construction vtable for "
    r"|guard variable for |non-virtual thunk to |virtual thunk to |covariant return thunk to )+"
)
IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
# What Qt's Q_OBJECT declares in a class.
Q_OBJECT_NAMES = {"staticMetaObject", "metaObject", "qt_metacast", "qt_metacall",
                  "qt_static_metacall", "tr"}


def public_names(include_dir):
    """Every name the public headers use, and the classes they only declare."""
    names, classes, declared = set(), set(), set()
    for header in sorted(pathlib.Path(include_dir).rglob("*.h")):
        text = re.sub(r"//[^\n]*", "", header.read_text())
        for name, end in re.findall(
            r"\b(?:class|struct|union)\s+(?:SCRIVEL_EXPORT\s+)?([A-Za-z_]\w*)\s*(?:final\s*)?([;:{]?)",
            text,
        ):
            (declared if end == ";" else classes).add(name)
        names.update(IDENT.findall(text))
        if "Q_OBJECT" in text:
            names.update(Q_OBJECT_NAMES)
    return names, declared - classes


def foreign(core):
    """Whether a symbol outside our namespace belongs to another library."""
    if core.startswith(FOREIGN_PREFIXES):
        return True
    # The first scope named (past a return type: "void std::..."), else the
    # name itself ("typeinfo for QObjectData").
    scope = re.search(r"([A-Za-z_]\w*)::", core)
    name = scope.group(1) if scope else (IDENT.match(core) or [""])[0]
    return bool(FOREIGN_SCOPES.match(name))


def leaks(symbols, defined, opaque):
    """The symbols that name something outside the public API."""
    bad = []
    for sym in symbols:
        core = SPECIAL.sub("", sym)
        if sym in LINKER_MARKS:
            continue
        names = re.findall(r"Orvane::((?:[A-Za-z_]\w*::)*[A-Za-z_]\w*)", sym)
        if names:
            for path in names:
                parts = path.split("::")
                if any(p in opaque or p not in defined for p in parts):
                    bad.append(sym)
                    break
        elif not foreign(core):
            bad.append(sym)
    return bad


def exported(library):
    out = subprocess.run(
        ["nm", "-D", "--defined-only", "-C", "--format=posix", library],
        check=True, capture_output=True, text=True,
    ).stdout
    symbols = []
    for line in out.splitlines():
        # posix format: NAME TYPE VALUE SIZE; a demangled name holds spaces.
        m = re.match(r"^(.*) ([A-Za-z]) [0-9a-f]*( [0-9a-f]*)?$", line)
        if m:
            symbols.append(m.group(1))
    return symbols


def main():
    include_dir, libraries = sys.argv[1], sys.argv[2:]
    defined, opaque = public_names(include_dir)
    failed = False
    for library in libraries:
        symbols = exported(library)
        bad = leaks(symbols, defined, opaque)
        print(f"{library}: {len(symbols)} exported symbols, {len(bad)} outside the public API")
        for sym in bad:
            print(f"  leaked: {sym}")
        failed = failed or bool(bad)
    if failed:
        print("Give each public class or function of include/scrivel/ SCRIVEL_EXPORT; "
              "a leaked internal name means something of src/ is exported.")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
