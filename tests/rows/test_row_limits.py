#!/usr/bin/env python3
"""The limits of the tables of rows: a row past one fails to compile, its
first message naming the limit (a walk past its end, or an initializer the
array does not hold, would bury it under pages of others); a row up to it
compiles. Each case compiles a file against a copy of one table's file
changed as a developer would change it, found before the tree's own.

usage: test_row_limits.py CXX SOURCE_ROOT
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

CXX, ROOT = sys.argv[1], sys.argv[2]
LIBSRC = os.path.join(ROOT, "libsrc")


def read(path):
    with open(os.path.join(LIBSRC, path)) as f:
        return f.read()


def constant(path, name):
    return int(re.search(r"constexpr \w+ %s = (\d+);" % name, read(path)).group(1))


MAX_COLUMNS = constant("agent/catalog_each.h", "kCatalogMaxColumns")
GRANTS = "Col(PRIVILEGE, T128, NN), Col(IS_GRANTABLE, T128, N)))"   # TablePrivileges' last columns (7)


def grants_of(columns):
    """TablePrivileges' row with columns of its own up to `columns`."""
    more = "".join(", Col(MORE%d, T128, N)" % i for i in range(columns - 7))
    return ("agent/catalog_rows.inc", GRANTS, GRANTS[:-2] + more + "))")


# (case, the table's file, its text, the text that replaces it, the file
# compiled, the limit its first message names: None, it compiles)
CASES = [
    ("a catalog result past kCatalogMaxColumns", *grants_of(MAX_COLUMNS + 1),
     '#include "agent/agent_catalog.h"\n', "kCatalogMaxColumns"),
    ("a catalog result of kCatalogMaxColumns", *grants_of(MAX_COLUMNS),
     '#include "agent/agent_catalog.h"\n', None),
    ("a catalog function's arguments past kCatalogMaxArgs", "agent/catalog_rows.inc",
     "Num(SQLUSMALLINT), Num(SQLUSMALLINT)),", "Num(SQLUSMALLINT), Num(SQLUSMALLINT)" + ", Num(SQLUSMALLINT)" * 5 + "),",
     '#include "agent/agent_catalog.h"\n', "kCatalogMaxArgs"),
    ("a catalog row's keys past kCatalogMaxKeys", "agent/catalog_rows.inc",
     "Keys(SQL_INDEX_UNIQUE, SQL_ENSURE)", "Keys(SQL_INDEX_UNIQUE, SQL_ENSURE, 0, 0)",
     '#include "agent/agent_catalog.h"\n', "kCatalogMaxKeys"),
    ("a cast plan past kCastTries", "rowset/sqltypes.h", "", "",
     '#include "rowset/sqltypes.h"\n'
     "constexpr CastPlan kPlan{{{CastForm::Name, SQL_CHAR, 0}, {CastForm::Name, SQL_VARCHAR, 0},\n"
     "                          {CastForm::Name, SQL_WCHAR, 0}, {CastForm::Name, SQL_WVARCHAR, 0}}, SQL_CHAR};\n",
     "kCastTries"),
    ("a storage row without its BindType", "rowset/cell.h",
     "    {BT_WCHAR4,", "    {BT_WCHAR4, cellint::F::Wide, cellint::L::Prefixed, 0, 4, 2, false, HOLDS_TEXT, 0, 0, "
     "RK_WIDE_TEXT},\n    {BT_WCHAR4,", '#include "rowset/cell.h"\n', "a row for each BT_ code"),
    ("read kinds past RK_NONE", "rowset/readkinds.inc", "READ_KIND(SKIP, 0, 0, 0)",
     "READ_KIND(SKIP, 0, 0, 0)\n" + "".join("READ_KIND(MORE%d, 0, 0, 0)\n" % i for i in range(255)),
     '#include "rowset/readkind.h"\n', "RK_NONE"),
    ("an error code past the others", "agent/errtable_rows.inc", "ERROW(1, ER_NOT_SUPPORTED,",
     'ERROW(400, ER_MORE, "HY000", "More")\nERROW(1, ER_NOT_SUPPORTED,',
     '#include "agent/errcodes.h"\nstatic_assert(ER_TABLE_SIZE == 401);\n', None),
]


def compile_with(table, old, new, source):
    """The error lines of compiling source with table's file changed."""
    with tempfile.TemporaryDirectory() as shadow:
        text = read(table)
        assert old in text, (table, old)
        os.makedirs(os.path.join(shadow, os.path.dirname(table)))
        with open(os.path.join(shadow, table), "w") as f:
            f.write(text.replace(old, new, 1))
        run = subprocess.run([CXX, "-std=c++20", "-fsyntax-only", "-I", shadow, "-I", LIBSRC, "-x", "c++", "-"],
                             input=source, capture_output=True, text=True)
        return [line for line in run.stderr.splitlines() if "error:" in line]


class Limits(unittest.TestCase):
    def test_cases(self):
        for case, table, old, new, source, limit in CASES:
            with self.subTest(case):
                errors = compile_with(table, old, new, source)
                if limit is None:
                    self.assertEqual(errors, [])
                    continue
                self.assertTrue(errors, "compiled")
                self.assertIn(limit, errors[0])
                # The walk of a list stops at its limit: nothing else fails.
                if limit == "kCatalogMaxColumns":
                    self.assertEqual(len(errors), 1, errors)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
