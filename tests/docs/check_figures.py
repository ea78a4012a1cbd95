#!/usr/bin/env python3
"""Runs scripts/figures --quick into a scratch page and checks its shape: the
commit, date and processors, every section, and every figure named once with
a value, so that the script cannot rot between the times it is run for real.

    check_figures.py TOP BUILD SCRATCH.md
"""

import re
import subprocess
import sys

SECTIONS = ["Benchmarks", "The bundled scenarios", "The whole program", "The batch on the floor",
            "The finder on the bundled rooms", "The fault matrix", "Records", "Measured by hand"]
# Figures the other pages name, which the quick run makes too.
NAMED = ["bench.encode", "bench.patrol_floor", "run.floor.end", "run.floor.summary", "program.floor_outside_off",
         "batch.time", "batch.runs_with_a_bump", "finder.hall6x4.completes", "matrix.QuitInput.end",
         "matrix.QuitInput.stop", "record.floor.entries", "record.floor.mcap", "robot.cpu", "ci.2_cores"]


def problems_of(text):
    problems = []
    for field in ("Commit", "Date", "Processors"):
        if not re.search(r"^- %s: \S" % field, text, re.M):
            problems.append("no %s line" % field)
    headings = re.findall(r"^## (.*)$", text, re.M)
    if headings != SECTIONS:
        problems.append("sections %s, expected %s" % (headings, SECTIONS))
    names = []
    for line in text.splitlines():
        row = re.match(r"^\| `([a-z0-9_.A-Z]+)` \| (.*?) \| (.*) \|$", line)
        if row:
            names.append(row.group(1))
            if not row.group(2).strip():
                problems.append("%s has no value" % row.group(1))
    repeated = sorted({n for n in names if names.count(n) > 1})
    if repeated:
        problems.append("named more than once: %s" % ", ".join(repeated))
    missing = [n for n in NAMED if n not in names]
    if missing:
        problems.append("missing: %s" % ", ".join(missing))
    return problems


def main():
    if len(sys.argv) != 4:
        print("usage: check_figures.py TOP BUILD SCRATCH.md", file=sys.stderr)
        return 2
    top, build, out = sys.argv[1:]
    done = subprocess.run([sys.executable, top + "/scripts/figures", "--quick", "--build", build, "--out", out,
                           "-j", "2"])
    if done.returncode != 0:
        print("scripts/figures --quick ended with status %d" % done.returncode)
        return 1
    with open(out, encoding="utf-8") as page:
        problems = problems_of(page.read())
    for problem in problems:
        print("figures page: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
