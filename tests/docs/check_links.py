#!/usr/bin/env python3
"""Every relative link of the README, docs/, CONTRIBUTING.md and CHANGELOG.md
resolves to a file, and a link's #anchor to a heading of the page it names.

    check_links.py TOP     prints each broken link as FILE:LINE: ..., status 1 if any
"""

import os
import re
import sys

LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s*(```|~~~)")


def pages(top):
    """The pages to check, as paths relative to top."""
    found = [name for name in ("README.md", "CONTRIBUTING.md", "CHANGELOG.md") if os.path.isfile(os.path.join(top, name))]
    for folder, _, files in os.walk(os.path.join(top, "docs")):
        found += [os.path.relpath(os.path.join(folder, f), top) for f in files if f.endswith(".md")]
    return sorted(found)


def lines_outside_code(text):
    """(line number, line) of the lines outside fenced blocks, code spans blanked."""
    fenced = False
    for number, line in enumerate(text.split("\n"), 1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if fenced or line.startswith("    "):
            continue
        yield number, re.sub(r"`[^`]*`", lambda m: " " * len(m.group(0)), line)


def slug(heading):
    """The anchor a heading gets, as the usual Markdown renderers make it."""
    text = re.sub(r"<[^>]+>", "", heading).replace("`", "")
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = "".join(c for c in text.lower() if c.isalnum() or c in " -_")
    return text.replace(" ", "-")


def anchors(path):
    seen = {}
    found = set()
    with open(path, encoding="utf-8") as page:
        text = page.read()
    fenced = False
    for line in text.split("\n"):
        if FENCE.match(line):
            fenced = not fenced
            continue
        match = None if fenced else HEADING.match(line)
        if match:
            base = slug(match.group(2))
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else "%s-%d" % (base, count))
    return found


def broken_links(top):
    problems = []
    for name in pages(top):
        path = os.path.join(top, name)
        with open(path, encoding="utf-8") as page:
            text = page.read()
        for number, line in lines_outside_code(text):
            for target in LINK.findall(line):
                if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                    continue  # an outside address (https:, mailto:)
                file_part, _, anchor = target.partition("#")
                linked = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
                where = "%s:%d: %s" % (name, number, target)
                if not os.path.exists(linked):
                    problems.append(where + ": no such file")
                elif anchor and (not linked.endswith(".md") or anchor not in anchors(linked)):
                    problems.append(where + ": no heading for #" + anchor)
    return problems


def main():
    if len(sys.argv) != 2:
        print("usage: check_links.py TOP", file=sys.stderr)
        return 2
    problems = broken_links(sys.argv[1])
    for problem in problems:
        print(problem)
    print("%d broken links" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
