#!/usr/bin/env python3
"""Lists the tests ctest skipped, one line each with the reason the test gave.

Usage: skipped_tests.py CTEST_OUTPUT LAST_TEST_LOG
CTEST_OUTPUT is what ctest printed (its "***Skipped" lines name the tests);
LAST_TEST_LOG is Testing/Temporary/LastTest.log of the same run, which holds
each test's own output: GoogleTest's "<file>:<line>: Skipped" followed by the
reason, or a script's line "Skipped: <reason>" (scripts skip with exit 77)."""
import re
import sys


def skipped_names(console):
    names = []
    for line in console.splitlines():
        m = re.search(r"Test\s+#\d+:\s+(\S+)\s+\.*\s*\*\*\*Skipped", line)
        if m:
            names.append(m.group(1))
    return names


def reasons(log):
    """Test name -> the reason found in its output."""
    found = {}
    name = None
    grab = False
    for line in log.splitlines():
        m = re.match(r"^\d+/\d+ Testing: (.+)$", line)
        if m:
            name, grab = m.group(1).strip(), False
            continue
        if name is None or name in found:
            continue
        if grab:
            found[name] = line.strip() or "(no reason given)"
            grab = False
        elif re.search(r": Skipped$", line):
            grab = True
        elif line.startswith("Skipped: "):
            found[name] = line[len("Skipped: "):].strip()
    return found


def main():
    with open(sys.argv[1], errors="replace") as f:
        console = f.read()
    try:
        with open(sys.argv[2], errors="replace") as f:
            log = f.read()
    except OSError:
        log = ""
    why = reasons(log)
    for name in skipped_names(console):
        print(f"  {name}: {why.get(name, '(no reason given)')}")


if __name__ == "__main__":
    main()
