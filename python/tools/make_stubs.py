#!/usr/bin/env python3
"""Writes the type stubs of a built extension module from what it says of
itself: the signature line pybind11 puts first in every docstring, the
docstrings after it, the classes' bases and the enumerations' members.
Whatever is bound later appears in the stubs at the next build without a
change here.

usage: make_stubs.py OUTPUT.pyi [MODULE]

MODULE (default: scrivel) must be importable (PYTHONPATH). Exits 1, writing
nothing, when a signature names a type Python does not know (a C++ type
without a binding): such a stub would mislead every checker that reads it.
"""

import builtins
import importlib
import inspect
import os
import re
import sys
import tempfile

TYPING = ("Any", "Callable", "ClassVar", "Dict", "Iterable", "Iterator", "List", "Optional",
          "Sequence", "Set", "Tuple", "Union", "overload")

# Dunder methods that belong in a stub; pybind11's own internals do not.
DUNDERS = {"__init__", "__eq__", "__ne__", "__lt__", "__le__", "__gt__", "__ge__", "__bool__",
           "__len__", "__iter__", "__next__", "__getitem__", "__setitem__", "__contains__",
           "__int__", "__index__", "__hash__", "__repr__", "__str__", "__enter__", "__exit__",
           "__call__", "__getstate__", "__setstate__"}

SIGNATURE = re.compile(r"^(?P<name>\w+)\((?P<params>.*)\) -> (?P<ret>.+)$")


class StubError(Exception):
    pass


def has_signature(obj):
    """Whether pybind11 made the function (its docstring opens with its
    signature, or with the overloads' heading)."""
    lines = [line.strip() for line in (inspect.getdoc(obj) or "").splitlines()[:2]]
    return bool(lines) and (SIGNATURE.match(lines[0]) is not None
                            or "Overloaded function." in lines)


def split_top(text, sep=","):
    """Splits at `sep` outside brackets."""
    parts, depth, start = [], 0, 0
    for i, ch in enumerate(text):
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
        elif ch == sep and depth == 0:
            parts.append(text[start:i].strip())
            start = i + 1
    tail = text[start:].strip()
    if tail:
        parts.append(tail)
    return parts


class Writer:
    def __init__(self, module):
        self.module = module
        self.prefix = module.__name__ + "."
        self.lines = []

    def type_text(self, text, where):
        text = text.strip().replace(self.prefix, "")
        text = re.sub(r"\bhandle\b", "Any", text)
        if "::" in text or "<" in text:
            raise StubError(f"{where}: the signature names a type without a Python binding: {text}")
        return text

    def params(self, text, where, method):
        out = []
        for i, p in enumerate(split_top(text)):
            if p in ("*", "/") or p.startswith("*"):
                out.append(p)
                continue
            name, _, rest = p.partition(":")
            name = name.strip()
            annotation, eq, _ = rest.partition("=")
            if method and i == 0:
                out.append(name)  # self (or cls): its type is the class
                continue
            item = f"{name}: {self.type_text(annotation, where)}" if annotation.strip() else name
            # Defaults are the binding's business; a stub only says there is one.
            out.append(item + (" = ..." if eq else ""))
        return ", ".join(out)

    def signatures(self, obj, name):
        """[(signature line, its docstring text)] of a pybind11 function: one,
        or one per overload."""
        lines = (inspect.getdoc(obj) or "").splitlines()
        if "Overloaded function." in [line.strip() for line in lines[:2]]:
            found = []
            for line in lines[lines.index("Overloaded function.") + 1:]:
                m = re.match(r"^\d+\. (.*)$", line)
                if m and SIGNATURE.match(m.group(1)):
                    found.append((m.group(1), []))
                elif found:
                    found[-1][1].append(line)
            if not found:
                raise StubError(f"{name}: an overloaded function without signatures")
            return [(sig, "\n".join(text).strip()) for sig, text in found]
        if not lines or not SIGNATURE.match(lines[0]):
            raise StubError(f"{name}: no signature line in its docstring")
        return [(lines[0], "\n".join(lines[1:]).strip())]

    def emit_doc(self, indent, text):
        if not text:
            return
        text = text.replace("\\", "\\\\").replace('"""', '\\"\\"\\"')
        body = text.splitlines()
        self.lines.append(f'{indent}"""{body[0]}')
        for line in body[1:]:
            self.lines.append(f"{indent}{line}" if line else "")
        if len(body) > 1:
            self.lines.append(f'{indent}"""')
        else:
            self.lines[-1] += '"""'

    def function(self, obj, name, indent, method, static=False):
        sigs = self.signatures(obj, name)
        attr = name.rpartition(".")[2]
        for sig, text in sigs:
            m = SIGNATURE.match(sig)
            params = self.params(m.group("params"), name, method and not static)
            if attr in ("__eq__", "__ne__"):
                # Comparison takes any object (it answers False for others).
                params = re.sub(r"^(\w+), (\w+): .*$", r"\1, \2: object", params)
            ret = self.type_text(m.group("ret"), name)
            if len(sigs) > 1:
                self.lines.append(f"{indent}@overload")
            if static:
                self.lines.append(f"{indent}@staticmethod")
            # The attribute's name: pybind11 names some slots otherwise
            # (an enumeration's __str__ is "name").
            self.lines.append(f"{indent}def {attr}({params}) -> {ret}:")
            if text:
                self.emit_doc(indent + "    ", text)
                self.lines.append(f"{indent}    ...")
            else:
                self.lines[-1] += " ..."

    def prop(self, obj, name, owner, indent):
        where = f"{owner}.{name}"
        first = (obj.fget.__doc__ or "").strip().splitlines()
        m = re.match(r"^\w*\((.*)\) -> (.+)$", first[0]) if first else None
        if m is None:
            raise StubError(f"{where}: no signature line in its getter's docstring")
        ret = self.type_text(m.group(2), where)
        doc = (obj.__doc__ or "").strip()
        if doc.splitlines() and re.match(r"^\w*\(.*\) -> ", doc.splitlines()[0]):
            doc = "\n".join(doc.splitlines()[1:]).strip()  # the getter's own signature
        self.lines.append(f"{indent}@property")
        self.lines.append(f"{indent}def {name}(self) -> {ret}:")
        self.emit_doc(indent + "    ", doc)
        self.lines.append(f"{indent}    ...")
        if obj.fset is not None:
            self.lines.append(f"{indent}@{name}.setter")
            self.lines.append(f"{indent}def {name}(self, value: {ret}) -> None: ...")

    def class_(self, cls, outer=""):
        name = cls.__name__
        bases = [b for b in cls.__bases__ if b.__name__ != "pybind11_object"]
        base_text = ", ".join(b.__name__ if b.__module__ in ("builtins", self.module.__name__)
                              else f"{b.__module__}.{b.__name__}" for b in bases)
        self.lines.append(f"{outer}class {name}({base_text}):" if base_text
                          else f"{outer}class {name}:")
        indent = outer + "    "
        doc = cls.__doc__ or ""
        members = getattr(cls, "__members__", None)
        if isinstance(members, dict):  # a pybind11 enumeration: the docstring lists members
            doc = doc.split("\n\nMembers:")[0]
        self.emit_doc(indent, doc.strip())
        if issubclass(cls, BaseException):
            for attr, kind in self.attributes(doc):
                self.lines.append(f"{indent}{attr}: {kind}")
            self.lines.append("")
            return
        if isinstance(members, dict):
            for member in members:
                self.lines.append(f"{indent}{member}: ClassVar[{name}]")
        for attr, obj in cls.__dict__.items():
            if attr.startswith("__") and attr not in DUNDERS:
                continue
            if attr.startswith("_") and not attr.startswith("__"):
                continue
            where = f"{name}.{attr}"
            if inspect.isclass(obj):
                self.class_(obj, indent)  # a class bound inside this one
            elif isinstance(obj, property):
                self.prop(obj, attr, name, indent)
            elif isinstance(obj, staticmethod):
                self.function(obj.__func__, where, indent, method=True, static=True)
            elif callable(obj) and attr.startswith("__") and not has_signature(obj):
                continue  # Python's own slot (a class without a constructor has one)
            elif callable(obj):
                self.function(obj, where, indent, method=True)
            elif not (isinstance(members, dict) and attr in members) and obj is not None:
                self.lines.append(f"{indent}{attr}: ClassVar[{type(obj).__name__}]")
        if self.lines[-1].endswith(":"):
            self.lines.append(f"{indent}...")
        self.lines.append("")

    @staticmethod
    def attributes(doc):
        """The `name (type): text` lines of a docstring's Attributes section."""
        found, inside = [], False
        for line in doc.splitlines():
            if line.strip() == "Attributes:":
                inside = True
                continue
            m = re.match(r"^\s+(\w+) \(([^)]*)\):", line)
            if inside and m:
                found.append((m.group(1), m.group(2)))
            elif inside and line.strip() and not line.startswith(" "):
                inside = False
        return found

    def write(self):
        m = self.module
        self.lines += [f'"""{(m.__doc__ or "").strip()}"""', "",
                       "# Made from the built module by python/tools/make_stubs.py: do not edit.",
                       "import os", f"from typing import {', '.join(TYPING)}", ""]
        names = [n for n in dir(m) if not n.startswith("_") or n == "__version__"]
        classes = [getattr(m, n) for n in names if inspect.isclass(getattr(m, n))]
        # Bases first: a reader meets each class after those it derives from.
        ordered, seen = [], set()

        def visit(cls):
            if cls in seen or getattr(cls, "__module__", "") != m.__name__:
                return
            seen.add(cls)
            for base in cls.__bases__:
                visit(base)
            ordered.append(cls)

        for cls in classes:
            visit(cls)
        for n in names:
            obj = getattr(m, n)
            if not inspect.isclass(obj) and not callable(obj) and not inspect.ismodule(obj):
                self.lines.append(f"{n}: {type(obj).__name__}")
        self.lines.append("")
        for cls in ordered:
            self.class_(cls)
        for n in names:
            obj = getattr(m, n)
            if callable(obj) and not inspect.isclass(obj):
                self.function(obj, n, "", method=False)
                self.lines.append("")
        return "\n".join(self.lines).rstrip() + "\n"


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__.strip().splitlines()[-5], file=sys.stderr)
        return 2
    output = sys.argv[1]
    module = importlib.import_module(sys.argv[2] if len(sys.argv) == 3 else "scrivel")
    try:
        text = Writer(module).write()
    except StubError as error:
        print(f"make_stubs.py: {error}", file=sys.stderr)
        return 1
    # Replaced whole: a build that stops half-way leaves the old stubs.
    folder = os.path.dirname(os.path.abspath(output))
    fd, scratch = tempfile.mkstemp(dir=folder, prefix=".stubs-")
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(scratch, 0o644)
        os.replace(scratch, output)
    except BaseException:
        os.unlink(scratch)
        raise
    return 0


if __name__ == "__main__":
    sys.exit(main())
