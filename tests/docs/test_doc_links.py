#!/usr/bin/env python3
"""The links of README.md and the pages of docs/: each names a file that
exists and, after '#', a heading of that page (as the Markdown renderers
make anchors of them); and every page of docs/ is linked from the README.
Then the same rules on pages made up for each case.

usage: test_doc_links.py SOURCE_DIR
"""
import glob
import os
import re
import sys
import tempfile
import unittest

LINK = re.compile(r"!?\[((?:[^\[\]]|\[[^\]]*\])*)\]\(([^()\s]+)(?:\s+\"[^\"]*\")?\)")


def without_blocks(text):
    """The text with its code blocks blanked, line numbers unchanged."""
    return re.sub(r"^(```|~~~).*?^\1[^\n]*$", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S | re.M)


def prose(text):
    """The text where links are looked for: code blanked (inline code made
    letters, so that a link's text may hold code while a link written
    inside code is no link)."""
    return re.sub(r"(`+)(.+?)\1", lambda m: "x" * len(m.group(0)), without_blocks(text))


def anchors(text):
    """The anchors of a page's headings: lower case, punctuation dropped,
    blanks made '-', a repeated one numbered from -1."""
    seen, out = {}, set()
    for line in without_blocks(text).splitlines():
        m = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if not m:
            continue
        title = LINK.sub(lambda l: l.group(1), m.group(1))
        slug = re.sub(r"[^\w\- ]", "", title.lower()).replace(" ", "-")
        n = seen.get(slug, 0)
        seen[slug] = n + 1
        out.add(slug if n == 0 else "%s-%d" % (slug, n))
    return out


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def problems(root):
    """What is wrong with the links of README.md and docs/*.md under root."""
    root = os.path.abspath(root)
    readme = os.path.join(root, "README.md")
    pages = [readme] + sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    texts = {p: read(p) for p in pages}
    found, linked = [], set()
    for page, text in list(texts.items()):
        for n, line in enumerate(prose(text).splitlines(), 1):
            for m in LINK.finditer(line):
                target = m.group(2)
                if re.match(r"^[a-z]+:", target):
                    continue
                path, _, anchor = target.partition("#")
                file = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
                where = "%s:%d: %s" % (os.path.relpath(page, root), n, target)
                if not os.path.exists(file):
                    found.append(where + ": no such file")
                    continue
                if page == readme:
                    linked.add(file)
                if anchor and file.endswith(".md"):
                    if file not in texts:
                        texts[file] = read(file)
                    if anchor not in anchors(texts[file]):
                        found.append(where + ": no heading makes the anchor #" + anchor)
    for page in pages[1:]:
        if page not in linked:
            found.append("%s: no link from README.md" % os.path.relpath(page, root))
    return found


class Pages(unittest.TestCase):
    def test_links_name_pages_and_headings_that_exist(self):
        self.assertEqual(problems(SOURCE_DIR), [])


class Rules(unittest.TestCase):
    """Made-up README.md and docs/a.md: what the check names."""

    PAGE = ("# Page A\n\n## The `ZDX_JVM_OPTS` setting, for hosts\n\n## Notes\n\n## Notes\n\n"
            "### What's [linked](../README.md) here\n\n```sh\necho [x](missing.md)\n```\n")

    def check(self, link):
        with tempfile.TemporaryDirectory() as root:
            os.mkdir(os.path.join(root, "docs"))
            with open(os.path.join(root, "docs", "a.md"), "w") as f:
                f.write(self.PAGE + link.get("page", "") + "\n")
            with open(os.path.join(root, "README.md"), "w") as f:
                f.write("# Top\n\n[A](docs/a.md) " + link.get("readme", "") + "\n")
            return problems(root)

    def test_cases(self):
        cases = [
            # (what, links, the problem named or None)
            ("a heading with code and punctuation", {"readme": "[s](docs/a.md#the-zdx_jvm_opts-setting-for-hosts)"},
             None),
            ("a repeated heading, numbered", {"readme": "[n](docs/a.md#notes-1)"}, None),
            ("a link in a heading", {"readme": "[w](docs/a.md#whats-linked-here)"}, None),
            ("an anchor of the same page", {"page": "[n](#notes)"}, None),
            ("a page of another folder", {"page": "[top](../README.md#top)"}, None),
            ("a web address", {"readme": "[w](https://example.org/x.md#nowhere)"}, None),
            ("a link inside inline code", {"readme": "`[x](nowhere.md)`"}, None),
            ("a missing page", {"readme": "[b](docs/b.md)"}, "README.md:3: docs/b.md: no such file"),
            ("a missing anchor", {"readme": "[n](docs/a.md#notes-2)"}, "no heading makes the anchor #notes-2"),
            ("an anchor spelt as its heading", {"page": "[s](#Notes)"}, "docs/a.md:14: #Notes: no heading"),
            ("a path from the wrong folder", {"page": "[r](README.md)"}, "docs/a.md:14: README.md: no such file"),
        ]
        for what, links, named in cases:
            with self.subTest(what):
                found = self.check(links)
                if named is None:
                    self.assertEqual(found, [])
                else:
                    self.assertEqual(len(found), 1, found)
                    self.assertIn(named, found[0])

    def test_a_page_the_readme_does_not_link(self):
        with tempfile.TemporaryDirectory() as root:
            os.mkdir(os.path.join(root, "docs"))
            for name in ("a.md", "b.md"):
                with open(os.path.join(root, "docs", name), "w") as f:
                    f.write("# %s\n\n[top](../README.md)\n" % name)
            with open(os.path.join(root, "README.md"), "w") as f:
                f.write("# Top\n\n[A](docs/a.md)\n")
            self.assertEqual(problems(root), ["docs/b.md: no link from README.md"])


if __name__ == "__main__":
    SOURCE_DIR = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)
