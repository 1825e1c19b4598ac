#!/usr/bin/env python3
"""check-links.py passes the project's own Markdown files, and fails on a broken link.

Each case writes a small tree of Markdown files into a git repository of its own and runs the
checker on it: the links that must resolve in one tree, then one broken link a tree.

Run: python3 tests/docs/test_check_links.py. The last line reads "docs: N passed, N failed",
each case counting as one test; the exit status is non-zero on any failure.
"""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

# The shared runner that counts each case for scripts/test.sh.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import counted_unittest  # noqa: E402  (found through the path above)

ROOT = Path(__file__).resolve().parents[2]
CHECK = ROOT / "scripts" / "check" / "check-links.py"

# Links that resolve, each kind once, and links that are no links (in code, external).
GOOD = {
    "README.md": """# Title

## The `orvex` tool, and more

## Usage
## Usage

See [the guide](docs/guide.md), [its part](docs/guide.md#part-two), [the tool](#the-orvex-tool-and-more),
[the second usage](#usage-1), [a folder](docs), ![a picture](docs/picture.png), [a page](https://example.org/x.md)
and [a reference][ref].

[ref]: docs/guide.md#part-one

Not links: `[code](missing.md)` and

```sh
echo "[block](missing.md)"
```
""",
    "docs/guide.md": "# Guide\n\n## Part one\n\n### Part two\n\nBack to [the top](../README.md#title).\n",
    "docs/picture.png": "",
}

# One broken link each, and the target the checker must name.
BROKEN = [
    ("a file that is not there", "[x](docs/missing.md)", "docs/missing.md"),
    ("an anchor of the same file", "[x](#nowhere)", "#nowhere"),
    ("an anchor of another file", "[x](docs/guide.md#part-three)", "docs/guide.md#part-three"),
    ("a picture that is not there", "![x](docs/missing.png)", "docs/missing.png"),
    ("a reference definition", "[x][r]\n\n[r]: missing/", "missing/"),
    ("a path relative to the wrong folder", "[x](guide.md)", "guide.md"),
]


def check(files):
    with tempfile.TemporaryDirectory() as folder:
        root = Path(folder)
        subprocess.run(["git", "init", "-q", str(root)], check=True)
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text, encoding="utf-8")
        return subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True,
                              text=True)


class CheckLinksTest(unittest.TestCase):
    def test_the_project_documents_link_only_to_what_exists(self):
        result = subprocess.run([sys.executable, str(CHECK)], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_links_that_resolve_and_links_that_are_none_pass(self):
        result = check(GOOD)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("links: 2 passed, 0 failed", result.stdout)

    def test_each_broken_link_fails_and_is_named(self):
        for case, link, target in BROKEN:
            with self.subTest(case):
                files = dict(GOOD)
                files["README.md"] += "\n" + link + "\n"
                result = check(files)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn("README.md:", result.stdout)
                self.assertIn(": %s: " % target, result.stdout)
                self.assertIn("links: 1 passed, 1 failed", result.stdout)


if __name__ == "__main__":
    counted_unittest.run(CheckLinksTest, "docs")
