#!/usr/bin/env python3
"""Keeps the house: fails on an include that crosses a layer the wrong way.

The layers and their allowed arrows are drawn in docs/ARCHITECTURE.md; this
reads every #include of src/, tools/ and python/ and names each one that the
drawing forbids, with its file and line. Run by ctest; also by hand:
    tests/layers/check_layers.py [SOURCE_ROOT]
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCES = (".h", ".hpp", ".cpp", ".cc")
# Qt's headers: <QWidget>, <QtCore/...>, <qglobal.h> and the like.
QT = re.compile(r"^(Q[A-Za-z0-9]+|Qt[A-Za-z]*/.*|q[a-z0-9_]+\.h)$")
# The folders of src/; an include "pad/X.h" names the layer pad.
SRC_LAYERS = ("facade", "lcd", "pad", "platform", "render", "seal", "signature", "sim", "storage")

# layer -> the layers of ours it must not include ("*": every one but itself).
FORBIDDEN = {
    "platform": "*",
    "pad": {"signature", "storage", "render", "lcd", "seal"},
    "storage": {"pad", "render", "seal"},
    "render": {"pad", "storage", "seal"},
    "signature": {"storage", "seal"},
    "seal": {"pad", "render", "lcd", "sim"},
}


def layer_of(name):
    first = name.split("/", 1)[0]
    if first in SRC_LAYERS:
        return first
    if first == "scrivel":
        return "public"
    return None


def check_file(path, root):
    rel = path.relative_to(root)
    top = rel.parts[0]
    own = rel.parts[1] if top == "src" and len(rel.parts) > 2 else None
    faults = []
    for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        m = INCLUDE.match(line)
        if not m:
            continue
        quoted, name = m.group(1) == '"', m.group(2)
        where = f"{rel}:{number}: {line.strip()}"
        target = layer_of(name) if quoted else None
        if top == "src":
            if own != "facade" and not quoted and QT.match(name):
                faults.append(f"{where}: the core never includes Qt")
            if own != "facade" and target == "facade":
                faults.append(f"{where}: the core never includes the control's layer")
            rule = FORBIDDEN.get(own)
            if rule and target and target != own and (rule == "*" or target in rule):
                faults.append(f"{where}: {own}/ may not include {target}/")
        elif top in ("tools", "python") and quoted:
            # A host sees the installed headers and its own files only.
            local = (path.parent / name).exists()
            if target != "public" and not local:
                faults.append(f"{where}: {top}/ uses only the public headers (scrivel/...)")
    return faults


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2])
    faults = []
    for top in ("src", "tools", "python"):
        for path in sorted((root / top).rglob("*")):
            if path.suffix in SOURCES and path.is_file():
                faults.extend(check_file(path, root))
    for fault in faults:
        print(fault)
    print(f"{len(faults)} forbidden include(s)" if faults else "layers: every include is allowed")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
