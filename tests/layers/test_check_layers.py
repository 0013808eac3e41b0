#!/usr/bin/env python3
"""The layer check's rules on a tree and archives made up for each case:
what it names and what it lets pass.

usage: test_check_layers.py PATH/TO/check_layers.py
"""
import importlib.util
import os
import sys
import tempfile
import unittest

ORDER = ["plat", "util", "agent", "rowset", "odbc", "drv_jdbc", "scrs", "xa"]


def load(path):
    where = importlib.util.spec_from_file_location("check_layers", path)
    module = importlib.util.module_from_spec(where)
    where.loader.exec_module(module)
    return module


class Rules(unittest.TestCase):
    def assertNamed(self, problems, named):
        """None: no problem; else one problem that says `named`."""
        if named is None:
            self.assertEqual(problems, [])
        else:
            self.assertEqual(len(problems), 1, problems)
            self.assertIn(named, problems[0])

    def includes(self, layer, target, sub="sub"):
        """The problems of one file of `layer` (in its folder `sub`; "": at
        its top) that includes `target`."""
        with tempfile.TemporaryDirectory() as root:
            folder = os.path.join(root, "libsrc", layer, sub)
            os.makedirs(folder)
            with open(os.path.join(folder, "f.cpp"), "w") as f:
                f.write(f'#include "{target}"\n')
            return check.include_problems(root, ORDER)

    def test_includes(self):
        cases = [
            # layer, include, the problem named (None: it passes)
            ("scrs", "agent/agent_access.h", None),
            ("scrs", "odbc/stmt/stmt.h", None),
            ("xa", "scrs/scs.h", None),
            ("scrs", "drv_jdbc/stmt/j-stmt.h", "a layer beside it"),
            ("xa", "drv_jdbc/j-conn.h", "a layer beside it"),
            ("drv_jdbc", "scrs/scs.h", "a layer above"),
            ("odbc", "xa/xa_glue.h", "a layer above"),
            ("scrs", "../drv_jdbc/j-conn.h", "climbs out of its folder"),
        ]
        for layer, target, named in cases:
            with self.subTest(layer=layer, include=target):
                self.assertNamed(self.includes(layer, target), named)

    def test_folder_includes(self):
        cases = [
            # folder of drv_jdbc ("": its top), include, the problem named (None: it passes)
            ("conn", "drv_jdbc/jni/j-call.h", None),
            ("stmt", "drv_jdbc/stmt/j-exec.h", None),
            ("xa", "drv_jdbc/stmt/j-stream.h", None),
            ("", "drv_jdbc/xa/j-xa.h", None),
            ("", "drv_jdbc/j-prop.h", None),
            ("jni", "drv_jdbc/conn/j-conn.h", "a folder above"),
            ("info", "drv_jdbc/stmt/j-coltype.h", "a folder above"),
            ("vm", "drv_jdbc/j-prop.h", "a folder above"),
            ("catalog", "drv_jdbc/xa/j-xa.h", "a folder beside it"),
            ("xa", "drv_jdbc/catalog/j-catalog.h", "a folder beside it"),
            ("extra", "drv_jdbc/jni/j-call.h", "has no place"),
            ("stmt", "drv_jdbc/extra/x.h", "has no place"),
        ]
        for sub, target, named in cases:
            with self.subTest(folder=sub, include=target):
                self.assertNamed(self.includes("drv_jdbc", target, sub), named)
        # A layer without an order of its folders: any folder of it includes any other.
        self.assertNamed(self.includes("odbc", "odbc/handles/conn.h", "stmt"), None)

    def test_symbols(self):
        # Archives by name: (defined, needed).
        archives = {
            "odbc": ({"odbc_fn", "shared_template"}, set()),
            "drv_jdbc": ({"jdbc_fn", "shared_template"}, {"odbc_fn"}),
            "scrs": ({"scs_fn"}, set()),
            "xa": ({"xa_fn"}, {"scs_fn"}),
        }
        cases = [
            # layer, symbol it needs, the problem named (None: it passes)
            ("scrs", "odbc_fn", None),
            ("scrs", "shared_template", None),   # a layer below defines it too
            ("xa", "scs_fn", None),
            ("scrs", "jdbc_fn", "drv_jdbc (a layer beside it)"),
            ("xa", "jdbc_fn", "drv_jdbc (a layer beside it)"),
            ("odbc", "jdbc_fn", "drv_jdbc (a layer above)"),
            ("drv_jdbc", "scs_fn", "scrs (a layer above)"),
        ]
        for layer, sym, named in cases:
            with self.subTest(layer=layer, symbol=sym):
                tables = {k: (set(d), set(u)) for k, (d, u) in archives.items()}
                tables[layer][1].add(sym)
                layers = [(name, name) for name in ["odbc", "drv_jdbc", "scrs", "xa"]]
                problems = [p for p in check.link_problems(layers, read=lambda a: tables[a]) if sym in p]
                self.assertNamed(problems, named)


if __name__ == "__main__":
    check = load(sys.argv.pop(1))
    unittest.main()
