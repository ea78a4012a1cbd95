"""The link check itself, on small trees whose broken links are known."""

import os
import tempfile
import unittest

import check_links


def tree(files):
    top = tempfile.mkdtemp(prefix="links-")
    for name, text in files.items():
        path = os.path.join(top, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as page:
            page.write(text)
    return top


class CheckLinks(unittest.TestCase):
    def broken(self, files):
        return check_links.broken_links(tree(files))

    def test_links_that_resolve_pass(self):
        self.assertEqual(self.broken({
            "README.md": "[a](docs/a.md) [b](docs/a.md#the-tools-options) [s](#top) ![p](docs/p.svg)\n# Top\n",
            "docs/a.md": "# The `tools`' options\n[up](../README.md#top) [web](https://example.org/x.md)\n",
            "docs/p.svg": "<svg/>",
        }), [])

    def test_each_broken_link_is_named_with_its_line(self):
        problems = self.broken({
            "README.md": "intro\n[gone](docs/gone.md)\n[bad](docs/a.md#nowhere)\n",
            "docs/a.md": "# Somewhere\n",
            "CHANGELOG.md": "[x](#missing)\n",
        })
        self.assertEqual(sorted(problems), [
            "CHANGELOG.md:1: #missing: no heading for #missing",
            "README.md:2: docs/gone.md: no such file",
            "README.md:3: docs/a.md#nowhere: no heading for #nowhere",
        ])

    def test_links_in_code_are_not_links(self):
        self.assertEqual(self.broken({
            "docs/a.md": "`[x](nothing.md)`\n\n```\n[y](nothing.md)\n```\n\n    [z](nothing.md)\n",
        }), [])

    def test_a_repeated_heading_gets_a_numbered_anchor(self):
        files = {"docs/a.md": "# Run\n## Run\n[one](#run-1) [two](#run-2)\n"}
        self.assertEqual(self.broken(files), ["docs/a.md:3: #run-2: no heading for #run-2"])

    def test_a_heading_inside_a_code_block_is_no_anchor(self):
        files = {"docs/a.md": "```\n# Not a heading\n```\n[x](#not-a-heading)\n"}
        self.assertEqual(len(self.broken(files)), 1)


if __name__ == "__main__":
    unittest.main()
