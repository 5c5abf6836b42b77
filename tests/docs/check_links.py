#!/usr/bin/python3
"""Every relative link of every Markdown file leads somewhere.

    check_links.py [ROOT]       the Markdown files git tracks under ROOT (default:
                                the repository), and those it does not ignore
    check_links.py selftest     the check fails on a fixture of each broken kind

A link's path must name a file or folder that exists, relative to the file
that holds it; an anchor (file.md#heading, or #heading in the same file) must
be a heading of that Markdown file, as GitHub makes the anchor of a heading.
Links to other sites are not followed. Links inside code are not links.
Prints one line per broken link and exits 1 when there is any.
"""
import os
import re
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^\s*(```|~~~)")
INLINE_CODE = re.compile(r"(`+)(?:(?!\1).)+?\1")
LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s|$)")
HEADING = re.compile(r"^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
EXTERNAL = re.compile(r"^[a-zA-Z][a-zA-Z0-9+.-]*:")


def prose_lines(path):
    """The file's lines outside fenced code: number, the line, and the line
    with its inline code blanked."""
    inside = False
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if FENCE.match(line):
                inside = not inside
                continue
            if not inside:
                yield number, line, INLINE_CODE.sub(lambda m: " " * len(m.group(0)), line)


def slug(heading):
    """GitHub's anchor of a heading: lower case, markup and punctuation
    dropped (letters and digits of any script, "-" and "_" kept), spaces
    made "-"."""
    text = re.sub(r"`([^`]*)`", r"\1", heading)
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"<[^>]+>", "", text).strip().lower()
    return "".join(c for c in text if c.isalnum() or c in "-_ ").replace(" ", "-")


ANCHORS = {}  # path -> the anchors of its headings


def anchors(path):
    if path not in ANCHORS:
        seen, found = {}, set()
        for _, line, _ in prose_lines(path):
            m = HEADING.match(line)
            if not m:
                continue
            base = slug(m.group(2))
            n = seen.get(base, 0)
            seen[base] = n + 1
            found.add(base if n == 0 else "%s-%d" % (base, n))
        ANCHORS[path] = found
    return ANCHORS[path]


def markdown_files(root):
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "--cached", "--others", "--exclude-standard",
                              "-z", "--", "*.md"], check=True, capture_output=True).stdout
        return sorted(os.path.join(root, p) for p in out.decode("utf-8").split("\0") if p)
    except (OSError, subprocess.CalledProcessError):
        return sorted(os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs if f.endswith(".md"))


def broken_links(path):
    problems = []
    for number, _, line in prose_lines(path):
        targets = [m.group(1) for m in LINK.finditer(line)]
        m = REFERENCE.match(line)
        if m:
            targets.append(m.group(1))
        for target in targets:
            if EXTERNAL.match(target):
                continue
            file_part, _, anchor = target.partition("#")
            dest = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
            if not os.path.exists(dest):
                problems.append("%s:%d: %s: no such file" % (path, number, target))
            elif anchor and dest.endswith(".md") and os.path.isfile(dest) and anchor not in anchors(dest):
                problems.append("%s:%d: %s: no such heading" % (path, number, target))
    return problems


def check(root):
    files = markdown_files(root)
    problems = [p for f in files if os.path.isfile(f) for p in broken_links(f)]
    for p in problems:
        print("FAIL " + os.path.relpath(p, root) if p.startswith(root) else "FAIL " + p)
    print("check-links: %d Markdown files, %s" % (len(files), "%d broken links" % len(problems) if problems
                                                   else "every relative link leads somewhere"))
    return bool(problems)


def selftest():
    """Each kind of broken link is found, and none where all lead somewhere."""
    cases = [
        ("a missing file", "[x](missing.md)", 1),
        ("a missing heading in another file", "[x](other.md#nowhere)", 1),
        ("a missing heading in the same file", "[x](#nowhere)", 1),
        ("a missing reference target", "[x]: gone/file.txt", 1),
        ("links that lead somewhere", "[a](other.md) [b](other.md#deux-mots와-한글) [c](#title) [d](sub)"
         " [e](https://example.com/x) `[f](missing.md)`", 0),
    ]
    failed = False
    with tempfile.TemporaryDirectory() as tmp:
        os.mkdir(os.path.join(tmp, "sub"))
        with open(os.path.join(tmp, "other.md"), "w", encoding="utf-8") as f:
            f.write("# Other\n\n## Deux `mots`와 한글!\n\n```\n# not a heading\n```\n")
        for what, text, expected in cases:
            path = os.path.join(tmp, "case.md")
            ANCHORS.clear()
            with open(path, "w", encoding="utf-8") as f:
                f.write("# Title\n\n%s\n\n```\n[g](missing.md)\n```\n" % text)
            found = broken_links(path)
            ok = len(found) == expected
            failed |= not ok
            print("%s links check: %s (%d found)" % ("ok  " if ok else "FAIL", what, len(found)))
    return failed


def main(argv):
    if argv[:1] == ["selftest"]:
        return 1 if selftest() else 0
    root = os.path.abspath(argv[0] if argv else os.path.join(os.path.dirname(__file__), "..", ".."))
    return 1 if check(root) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
