#!/usr/bin/env python3
"""Prints the folder dependency graph of src/ from its #include lines and fails
(exit 1) when folders include each other in a circle or when a folder other
than app/ includes app/."""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_0-9]+)/')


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


def layer_order(edges):
    """Folders in layers, ground first: each folder sits one above the highest it includes."""
    level = {}

    def depth(node, seen=()):
        if node in level:
            return level[node]
        deps = [d for d in edges.get(node, {}) if d not in seen]
        level[node] = 0 if not deps else 1 + max(depth(d, seen + (node,)) for d in deps)
        return level[node]

    for node in edges:
        depth(node)
    layers = {}
    for node, lv in level.items():
        layers.setdefault(lv, []).append(node)
    return [sorted(layers[k]) for k in sorted(layers)]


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
    cycle = find_cycle(edges)
    if cycle:
        where = "; ".join(f"{a}/ -> {b}/ ({edges[a][b]})" for a, b in zip(cycle, cycle[1:]))
        problems.append("circle: " + where)
    if problems:
        for p in problems:
            print("FAIL:", p)
        return 1
    print("layers, ground first:", "  <-  ".join(" ".join(f + "/" for f in layer) for layer in layer_order(edges)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
