#!/usr/bin/env python3
"""Check that every relative link in the project's Markdown files resolves.

  check-links.py [ROOT]

Reads every Markdown file that git knows in ROOT (default: the repository this script lies in),
tracked or new but not ignored, and follows each inline link and image, [text](target) and
![alt](target), and each reference definition, [name]: target. A target with a scheme (https:,
mailto:) is left alone. Any other must name a file or folder that exists, relative to the file
that links to it; a #anchor, alone or after a Markdown file's path, must be one of that file's
headings as the anchors of rendered Markdown spell them (lower case, punctuation dropped, spaces
as hyphens, a repeated heading with -1, -2 after it). Links inside code blocks and code spans are
not links and are skipped.

Prints each broken link as FILE:LINE: TARGET: why, then "links: N passed, N failed", a file
passing when every link in it resolves. Exit status 0 when every link resolves, 1 otherwise.
"""
import os
import re
import subprocess
import sys
from pathlib import Path

FENCE = re.compile(r"^\s*(```|~~~)")
CODE_SPAN = re.compile(r"(`+)(?:(?!\1).)+?\1")
# [text](target "title") and ![alt](target); the text may hold one level of brackets.
INLINE = re.compile(r"!?\[(?:[^\[\]]|\[[^\[\]]*\])*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+.*)?$")
HEADING = re.compile(r"^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def markdown_files(root):
    listed = subprocess.run(
        ["git", "ls-files", "--cached", "--others", "--exclude-standard", "--", "*.md"],
        cwd=root, capture_output=True, text=True, check=True).stdout.split("\n")
    return sorted(root / name for name in listed if name and (root / name).is_file())


def prose_lines(text):
    """(line number, line with its code spans blanked, line) outside fenced code blocks."""
    fence = None
    for number, line in enumerate(text.split("\n"), 1):
        opened = FENCE.match(line)
        if fence:
            if opened and opened.group(1) == fence:
                fence = None
            continue
        if opened:
            fence = opened.group(1)
            continue
        yield number, CODE_SPAN.sub(lambda m: " " * len(m.group(0)), line), line


def slug(heading):
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # a link's text only
    text = re.sub(r"<[^>]+>", "", text).replace("`", "").lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path, cache={}):
    if path not in cache:
        seen = {}
        found = set()
        for _, _, line in prose_lines(path.read_text(encoding="utf-8")):
            match = HEADING.match(line)
            if not match:
                continue
            base = slug(match.group(2))
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else "%s-%d" % (base, count))
        cache[path] = found
    return cache[path]


def problem(source, target):
    """Why `target`, linked from `source`, does not resolve; None when it does."""
    path, _, anchor = target.partition("#")
    resolved = source if not path else (source.parent / path).resolve()
    if path and not resolved.exists():
        return "no such file"
    if anchor and resolved.suffix == ".md" and resolved.is_file():
        if anchor not in anchors(resolved):
            return "no heading with the anchor #%s in %s" % (anchor, resolved.name)
    return None


def links(text):
    for number, line, _ in prose_lines(text):
        for match in INLINE.finditer(line):
            yield number, match.group(1)
        reference = REFERENCE.match(line)
        if reference:
            yield number, reference.group(1)


def main():
    if len(sys.argv) > 2:
        print(__doc__.strip().split("\n")[2], file=sys.stderr)
        return 2
    root = Path(sys.argv[1] if len(sys.argv) == 2 else Path(__file__).resolve().parents[2])
    root = root.resolve()
    passed = failed = 0
    for path in markdown_files(root):
        broken = 0
        for number, target in links(path.read_text(encoding="utf-8")):
            if not target or SCHEME.match(target):
                continue
            why = problem(path, target)
            if why:
                print("%s:%d: %s: %s" % (os.path.relpath(path, root), number, target, why))
                broken += 1
        if broken:
            failed += 1
        else:
            passed += 1
    print("links: %d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
