#!/usr/bin/env python3
"""Fails (exit 1) when two source files in src/ define the same file-local
name: a helper function, constant or type at the top level of a .cpp file
that its own header does not declare (in practice one in an anonymous
namespace, or static). The sanitizer, Windows and browser builds compile
several source files as one (a unity build), and each groups the files
differently, so two such helpers meet in some build sooner or later and
break it. Files that are variants of one interface for different platforms
(foo_posix.cpp, foo_windows.cpp, foo_browser.cpp, foo_native.cpp) are never
compiled together and may share names.

Usage: unity_names.py SRC_DIR"""
import os
import re
import sys

VARIANT = re.compile(r"_(posix|windows|browser|native)$")
# A definition that starts at the beginning of a line: a function (its name
# before "("), a constant (constexpr/const ... NAME = or {), or a type.
FUNCTION = re.compile(r"^(?:static\s+|inline\s+|constexpr\s+|\[\[nodiscard\]\]\s+)*"
                      r"(?!return\b|else\b|using\b|namespace\b|typedef\b|template\b)"
                      r"[A-Za-z_][\w:<>,\s\*&]*?[\s\*&](\w+)\s*\(")
CONSTANT = re.compile(r"^(?:static\s+)?(?:inline\s+)?(?:constexpr|const)\s+[\w:<>,\s\*&]+?\s(\w+)\s*(?:=|\{|\[)")
TYPE = re.compile(r"^(?:struct|class|enum\s+class|enum|union)\s+(\w+)\s*(?:\{|:|final\b|$)")
WORD = re.compile(r"\b\w+\b")


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def file_local_names(path, public):
    names = set()
    for line in strip_comments(open(path, encoding="utf-8", errors="replace").read()).splitlines():
        if not line or line[0] in " \t#}":
            continue
        for pattern in (TYPE, CONSTANT, FUNCTION):
            m = pattern.match(line)
            if not m:
                continue
            head = line[: m.end(1)]
            if "::" in head.split("(")[0].split()[-1]:
                break  # a member defined out of its class
            if m.group(1) not in public and m.group(1) != "main":
                names.add(m.group(1))
            break
    return names


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    src = sys.argv[1]
    found = {}
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(".cpp"):
                continue
            path = os.path.join(root, name)
            base = os.path.splitext(path)[0]
            public = set()
            # Its own header, or the interface's header for a platform variant.
            for header in {base + ".h", VARIANT.sub("", base) + ".h"}:
                if os.path.exists(header):
                    public |= set(WORD.findall(strip_comments(open(header, encoding="utf-8").read())))
            for n in file_local_names(path, public):
                found.setdefault(n, []).append(path)
    clashes = []
    for n, paths in sorted(found.items()):
        # Variants of one platform interface never meet.
        groups = {}
        for p in paths:
            stem = os.path.splitext(p)[0]
            key = VARIANT.sub("", stem) if VARIANT.search(stem) else stem
            groups.setdefault(key, []).append(p)
        if len(groups) > 1:
            clashes.append((n, sorted(os.path.relpath(p, src) for p in paths)))
    for n, paths in clashes:
        print(f"{n}: defined in {', '.join(paths)} (give each file's helper a name of its own, or share one)")
    if clashes:
        print(f"{len(clashes)} file-local name(s) defined in more than one source file")
        return 1
    print("unity names: no file-local name is defined twice")
    return 0


if __name__ == "__main__":
    sys.exit(main())
