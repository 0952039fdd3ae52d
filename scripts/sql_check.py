#!/usr/bin/env python3
"""Fails (exit 1) when code in src/ outside src/storage/ speaks SQL to the
game's database itself: SQLite's API (the sqlite3 type, sqlite3_* calls, the
<sqlite3.h> header, the store's raw statement header) in code, or SQL text in
a string literal. Only the store (src/storage/) runs statements; everyone else
calls its methods. Comments are not looked at. SQL text is recognised by its
upper-case keywords in statement shape ("SELECT ... FROM", "INSERT INTO",
"BEGIN", ...), so game texts such as "Select a profile" pass."""
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")

# Uses of SQLite's own API in code (comments and string literals removed).
API = re.compile(r"\bsqlite3_\w*|\bsqlite3\b")
# Headers that only the store may include.
HEADERS = re.compile(r'^\s*#\s*include\s*[<"](sqlite3\.h|storage/sql_statement\.h)[>"]', re.M)
# SQL text inside a string literal (adjacent literals are joined first).
SQL = [
    re.compile(r"\bSELECT\b[\s\S]*\bFROM\b"),
    re.compile(r"\bINSERT\s+(OR\s+[A-Z]+\s+)?INTO\b"),
    re.compile(r"\bREPLACE\s+INTO\b"),
    re.compile(r"\bUPDATE\s+\w+\s+SET\b"),
    re.compile(r"\bDELETE\s+FROM\b"),
    re.compile(r"\b(CREATE|DROP)\s+(TABLE|INDEX|TRIGGER|VIEW)\b"),
    re.compile(r"\bALTER\s+TABLE\b"),
    re.compile(r"^\s*(BEGIN|COMMIT|ROLLBACK|SAVEPOINT|RELEASE|PRAGMA|VACUUM|ATTACH)\b"),
]


def split_source(text):
    """The code with comments and literals blanked out (line breaks kept), and
    the string literals as (line, text), adjacent ones joined."""
    code = []
    literals = []
    i, n, line = 0, len(text), 1
    last_literal_end = None  # index in `code` where the previous literal ended

    def add_literal(value, start_line):
        nonlocal last_literal_end
        between = "".join(code[last_literal_end:]) if last_literal_end is not None else None
        if literals and between is not None and between.strip() == "":
            literals[-1] = (literals[-1][0], literals[-1][1] + value)
        else:
            literals.append((start_line, value))
        last_literal_end = len(code)

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            breaks = text.count("\n", i, j)
            code.append("\n" * breaks)
            line += breaks
            i = j
            continue
        raw = re.match(r'(?:u8|u|U|L)?R"([^()\\\s]{0,16})\(', text[i:i + 24])
        if raw and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            end = ")" + raw.group(1) + '"'
            body_start = i + raw.end()
            j = text.find(end, body_start)
            j = n if j < 0 else j
            add_literal(text[body_start:j], line)
            breaks = text.count("\n", i, j)
            code.append(" " + "\n" * breaks)
            line += breaks
            i = min(n, j + len(end))
            continue
        if c == "'" and i > 0 and text[i - 1].isalnum():
            code.append(c)  # a digit separator (1'000), not a character literal
            i += 1
            continue
        if c == '"' or c == "'":
            j = i + 1
            value = []
            while j < n and text[j] != c and text[j] != "\n":
                if text[j] == "\\" and j + 1 < n:
                    value.append(text[j:j + 2])
                    j += 2
                    continue
                value.append(text[j])
                j += 1
            if c == '"':
                add_literal("".join(value), line)
            code.append(" ")
            i = j + 1
            continue
        if c == "\n":
            line += 1
        code.append(c)
        i += 1
    return "".join(code), literals


def problems_in(path, rel):
    with open(path, errors="replace") as f:
        text = f.read()
    found = []
    for m in HEADERS.finditer(text):
        found.append((text.count("\n", 0, m.start()) + 1, f"includes {m.group(1)}"))
    code, literals = split_source(text)
    for lineno, line in enumerate(code.split("\n"), 1):
        m = API.search(line)
        if m and not HEADERS.match(line):
            found.append((lineno, f"uses SQLite directly ({m.group(0)})"))
    for lineno, value in literals:
        if any(p.search(value) for p in SQL):
            shown = value if len(value) <= 60 else value[:57] + "..."
            found.append((lineno, f'SQL text "{shown}"'))
    return [f"{rel}:{lineno}: {what}" for lineno, what in sorted(set(found))]


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    src = os.path.normpath(src)
    problems = []
    for dirpath, dirnames, files in os.walk(src):
        rel_dir = os.path.relpath(dirpath, src)
        if rel_dir.split(os.sep)[0] == "storage":
            dirnames[:] = []
            continue
        dirnames.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                path = os.path.join(dirpath, name)
                problems += problems_in(path, os.path.relpath(path, src))
    if problems:
        for p in problems:
            print("FAIL:", p)
        print("Only src/storage/ speaks SQL to the database; call the store's methods instead.")
        return 1
    print("SQL only in storage/: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
