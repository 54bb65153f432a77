#!/usr/bin/env python3
"""The layer check itself: a small tree with one include of each forbidden
kind must be reported arrow by arrow, and the allowed ones must pass."""
import pathlib
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(__file__).with_name("check_layers.py")

TREE = {
    # allowed
    "src/facade/Control.cpp": '#include "pad/Tablet.h"\n#include <QWidget>\n#include "storage/R.h"\n',
    "src/storage/Record.cpp": '#include "signature/Signature.h"\n#include "platform/Log.h"\n',
    "src/pad/Tablet.cpp": '#include "platform/Clock.h"\n#include <queue>\n',
    "tools/scrivel/Verb.cpp": '#include "Cli.h"\n#include "scrivel/ScrivelControl.h"\n',
    "tools/scrivel/Cli.h": "",
    # forbidden, one of each arrow
    "src/platform/Clock.cpp": '#include "pad/Tablet.h"\n',
    "src/pad/Decoder.cpp": '#include "signature/Signature.h"\n',
    "src/storage/Iso.cpp": '#include "pad/TabletParameters.h"\n',
    "src/render/Draw.cpp": '#include "storage/SigString.h"\n#include "pad/Tablet.h"\n',
    "src/lcd/Lcd.cpp": '#include <QImage>\n#include "facade/Control.h"\n',
    "src/signature/Signature.h": '#include "storage/Md5State.h"\n',
    "python/Module.cpp": '#include "signature/Signature.h"\n',
}
EXPECTED = [
    "src/platform/Clock.cpp:1", "src/pad/Decoder.cpp:1", "src/storage/Iso.cpp:1",
    "src/render/Draw.cpp:1", "src/render/Draw.cpp:2", "src/signature/Signature.h:1",
    "src/lcd/Lcd.cpp:1", "src/lcd/Lcd.cpp:2", "python/Module.cpp:1",
]

with tempfile.TemporaryDirectory() as root:
    for name, text in TREE.items():
        path = pathlib.Path(root, name)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    run = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    reported = sorted(":".join(line.split(":")[:2]) for line in run.stdout.splitlines()[:-1])
    if run.returncode != 1 or reported != sorted(EXPECTED):
        print(run.stdout)
        print("expected exactly:", sorted(EXPECTED))
        sys.exit(1)
print("the layer check reports every forbidden arrow and nothing else")
