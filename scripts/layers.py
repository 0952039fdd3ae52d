#!/usr/bin/env python3
"""Prints the folder dependency graph of src/ from its #include lines and fails
(exit 1) when folders include each other in a circle, when a folder includes
one that the layer order below puts above it, when a folder other than app/
includes app/, or when code outside platform/ asks which system it is built
for (#if _WIN32 and the like)."""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_0-9]+)/')

# The layers, ground first: a folder may include its own layer and those below.
LAYERS = [
    ["platform"],
    ["render", "net", "online", "storage"],
    ["combat"],
    ["match", "screens", "devconsole"],
    ["studio"],
    ["app"],
]
LEVEL = {folder: i for i, layer in enumerate(LAYERS) for folder in layer}

# Preprocessor tests of the build's system: only platform/ may make them.
PLATFORM_TEST = re.compile(
    r'^\s*#\s*(if|ifdef|ifndef|elif)\b.*\b(_WIN32|_WIN64|__EMSCRIPTEN__|__ANDROID__|__linux__|__APPLE__|'
    r'__unix__|_MSC_VER|__MINGW32__|__MINGW64__)\b')


def folder_edges(src):
    edges = {}
    for dirpath, _, files in os.walk(src):
        rel = os.path.relpath(dirpath, src)
        if rel == ".":
            continue
        owner = rel.split(os.sep)[0]
        edges.setdefault(owner, {})
        for name in files:
            if not name.endswith((".h", ".hpp", ".cpp", ".cc")):
                continue
            path = os.path.join(dirpath, name)
            with open(path, errors="replace") as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if m and m.group(1) != owner and os.path.isdir(os.path.join(src, m.group(1))):
                        edges[owner].setdefault(m.group(1), path)
    return edges


def platform_tests(src):
    """(path, line number) of every system test outside platform/."""
    found = []
    for dirpath, _, files in os.walk(src):
        rel = os.path.relpath(dirpath, src)
        if rel.split(os.sep)[0] == "platform":
            continue
        for name in sorted(files):
            if not name.endswith((".h", ".hpp", ".cpp", ".cc")):
                continue
            path = os.path.join(dirpath, name)
            with open(path, errors="replace") as f:
                for number, line in enumerate(f, 1):
                    if PLATFORM_TEST.match(line):
                        found.append((path, number))
    return found


def find_cycle(edges):
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(edges.get(node, {})):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = 2
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    edges = folder_edges(src)
    for folder in sorted(edges):
        deps = ", ".join(sorted(edges[folder])) or "-"
        print(f"{folder}/ -> {deps}")
    problems = []
    for folder, deps in sorted(edges.items()):
        if folder != "app" and "app" in deps:
            problems.append(f"{folder}/ includes app/ ({deps['app']})")
        if folder not in LEVEL:
            problems.append(f"{folder}/ has no place in the layer order (add it to LAYERS in scripts/layers.py)")
            continue
        for dep, where in sorted(deps.items()):
            if dep in LEVEL and LEVEL[dep] > LEVEL[folder]:
                problems.append(f"{folder}/ includes {dep}/, a higher layer ({where})")
    for path, number in platform_tests(src):
        problems.append(f"a test of the build's system outside platform/ ({path}:{number})")
    cycle = find_cycle(edges)
    if cycle:
        where = "; ".join(f"{a}/ -> {b}/ ({edges[a][b]})" for a, b in zip(cycle, cycle[1:]))
        problems.append("circle: " + where)
    if problems:
        for p in problems:
            print("FAIL:", p)
        return 1
    print("layers, ground first:", "  <-  ".join(" ".join(f + "/" for f in layer) for layer in LAYERS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
