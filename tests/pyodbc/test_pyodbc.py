"""pyodbc against embedded H2 through both builds of the driver: connect,
execute with parameters, executemany (row by row and with parameter arrays),
fetchall of every kind of value, commit and rollback, cursor.description,
workers of multiprocessing.

Run by CTest: test_pyodbc.py WIDE_LIB NARROW_LIB H2_JAR JTDS_JAR
"""
import datetime
import decimal
import os
import shutil
import sys
import tempfile
import unittest

DRIVERS = ("Zandorix Unicode", "Zandorix ANSI")


def set_up_odbc(wide_lib, narrow_lib, h2_jar, jtds_jar):
    """Registers both builds in a private odbcinst.ini; the driver's Java
    library folder is named in a registry file of its own."""
    folder = tempfile.mkdtemp(prefix="zdx_pyodbc_")
    os.mkdir(os.path.join(folder, "lib"))
    os.symlink(jtds_jar, os.path.join(folder, "lib", "jtds-1.2.8.jar"))
    with open(os.path.join(folder, "odbcinst.ini"), "w") as f:
        for name, lib in zip(DRIVERS, (wide_lib, narrow_lib)):
            f.write("[%s]\nDriver = %s\nDontDLClose = 1\n\n" % (name, lib))
    open(os.path.join(folder, "odbc.ini"), "w").close()
    with open(os.path.join(folder, "registry.ini"), "w") as f:
        f.write("[HKEY_LOCAL_MACHINE\\Software\\Zandorix Software\\6.0]\nVELibs=%s/lib/\n" % folder)
    os.environ.update({
        "ODBCSYSINI": folder,
        "ODBCINSTINI": "odbcinst.ini",
        "ODBCINI": os.path.join(folder, "odbc.ini"),
        "ZDX_REGISTRY": os.path.join(folder, "registry.ini"),
        "ZDX_JVM_OPTS": "-Djava.class.path=" + h2_jar,
    })
    return folder


def connect(driver, database, **kwargs):
    import pyodbc
    return pyodbc.connect(
        "DRIVER={%s};JDBC={org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource};"
        "URL={URL=jdbc:h2:mem:%s};UID=sa" % (driver, database), **kwargs)


COLUMNS = ("i INTEGER, big BIGINT, dec DECIMAL(38,10), f DOUBLE PRECISION, txt VARCHAR(40), "
           "bin VARBINARY(20), d DATE, t TIME, ts TIMESTAMP(6), flag BOOLEAN")

ROW = (-2 ** 31, 2 ** 63 - 1, decimal.Decimal("-1234567890123456789012345678.0123456789"),
       1.7976931348623157e308, "h\u00e9llo \u20ac \u4e2d \U0001D11E", b"\x00\x01\x00\xff",
       datetime.date(2024, 2, 29), datetime.time(23, 59, 58), datetime.datetime(1999, 12, 31, 23, 59, 59, 123456), True)


class Driver(unittest.TestCase):
    def each_build(self, test):
        for n, driver in enumerate(DRIVERS):
            with self.subTest(driver=driver):
                test(driver, "%s_%d" % (self.id().split(".")[-1], n))

    def test_values_round_trip(self):
        def run(driver, db):
            with connect(driver, db, autocommit=True) as cnxn:
                cur = cnxn.cursor()
                cur.execute("CREATE TABLE t (" + COLUMNS + ")")
                cur.execute("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", *ROW)
                cur.execute("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", *([None] * 10))
                rows = cur.execute("SELECT * FROM t ORDER BY i NULLS FIRST").fetchall()
                self.assertEqual(len(rows), 2)
                self.assertEqual(tuple(rows[0]), (None,) * 10)
                got = tuple(rows[1])
                self.assertEqual(got[:2], ROW[:2])
                self.assertEqual(got[2], ROW[2])
                self.assertEqual(got[3], ROW[3])
                self.assertEqual(got[4], ROW[4])
                self.assertEqual(bytes(got[5]), ROW[5])
                self.assertEqual(got[6:], ROW[6:])
                # A parameter read back with the query's own type.
                self.assertEqual(cur.execute("SELECT txt FROM t WHERE big = ?", 2 ** 63 - 1).fetchval(), ROW[4])
        self.each_build(run)

    def test_executemany(self):
        def run(driver, db):
            with connect(driver, db, autocommit=True) as cnxn:
                cur = cnxn.cursor()
                cur.execute("CREATE TABLE m (id INTEGER PRIMARY KEY, name VARCHAR(20), amount DECIMAL(10,2))")
                rows = [(i, "name %d" % i, decimal.Decimal("%d.%02d" % (i, i % 100))) for i in range(1, 201)]
                cur.executemany("INSERT INTO m VALUES (?, ?, ?)", rows[:100])
                # Parameter arrays: all rows in one execution.
                cur.fast_executemany = True
                cur.executemany("INSERT INTO m VALUES (?, ?, ?)", rows[100:])
                self.assertEqual(tuple(cur.execute("SELECT COUNT(*), SUM(amount) FROM m").fetchone()),
                                 (200, sum(r[2] for r in rows)))
                self.assertEqual(cur.execute("SELECT name FROM m WHERE id = 150").fetchval(), "name 150")
                # A failing row stops the array with the database's error.
                with self.assertRaises(Exception) as failure:
                    cur.executemany("INSERT INTO m VALUES (?, ?, ?)", [(201, "a", 1), (1, "dup", 2), (202, "b", 3)])
                self.assertIn("23505", str(failure.exception))
                self.assertEqual(cur.execute("SELECT COUNT(*) FROM m").fetchval(), 201)
        self.each_build(run)

    def test_commit_and_rollback(self):
        def run(driver, db):
            with connect(driver, db, autocommit=False) as cnxn, connect(driver, db, autocommit=True) as other:
                cur = cnxn.cursor()
                cur.execute("CREATE TABLE c (id INTEGER)")
                cnxn.commit()
                cur.execute("INSERT INTO c VALUES (?)", 1)
                cnxn.rollback()
                self.assertEqual(cur.execute("SELECT COUNT(*) FROM c").fetchval(), 0)
                cur.execute("INSERT INTO c VALUES (?)", 2)
                cnxn.commit()
                self.assertEqual(other.cursor().execute("SELECT id FROM c").fetchall()[0][0], 2)
        self.each_build(run)

    def test_description(self):
        def run(driver, db):
            with connect(driver, db, autocommit=True) as cnxn:
                cur = cnxn.cursor()
                cur.execute("CREATE TABLE t (" + COLUMNS + ")")
                cur.execute("SELECT i, big, dec, f, txt AS label, bin, d, t, ts, flag FROM t")
                names = [d[0].lower() for d in cur.description]
                self.assertEqual(names, ["i", "big", "dec", "f", "label", "bin", "d", "t", "ts", "flag"])
                types = [d[1] for d in cur.description]
                self.assertEqual(types, [int, int, decimal.Decimal, float, str, bytearray, datetime.date,
                                         datetime.time, datetime.datetime, bool])
                dec = cur.description[2]
                self.assertEqual((dec[4], dec[5]), (38, 10))
                self.assertEqual(cur.description[4][3], 40)
                self.assertTrue(all(d[6] for d in cur.description))
        self.each_build(run)

    def test_text_beyond_the_first_plane(self):
        # pyodbc reads text as UTF-16 in pieces and takes each piece but the
        # last to fill its buffer: a character of two units may end a piece.
        def run(driver, db):
            with connect(driver, db, autocommit=True) as cnxn:
                cur = cnxn.cursor()
                cur.execute("CREATE TABLE e (v VARCHAR(8000))")
                for value in ("\U0001F600" * 3000, "a" + "\U0001F600" * 2999):
                    cur.execute("DELETE FROM e")
                    cur.execute("INSERT INTO e VALUES (?)", value)
                    self.assertEqual(cur.execute("SELECT v FROM e").fetchval(), value)
        self.each_build(run)

    def test_long_values(self):
        # Values above what a fetch keeps in its rows come in pieces as
        # pyodbc reads them; NULL and short values in the rows around them.
        def run(driver, db):
            with connect(driver, db, autocommit=True) as cnxn:
                cur = cnxn.cursor()
                cur.execute("CREATE TABLE l (id INTEGER, b BLOB, t CLOB)")
                text = "".join("%d Gr\u00fc\u00dfe \u20ac \U0001F600 " % k for k in range(200000))
                data = bytes(range(256)) * 12000
                cur.execute("INSERT INTO l VALUES (1, ?, ?)", data, text)
                cur.execute("INSERT INTO l VALUES (2, NULL, NULL)")
                cur.execute("INSERT INTO l VALUES (3, ?, ?)", b"\x01", "x")
                rows = cur.execute("SELECT id, b, t FROM l ORDER BY id").fetchall()
                self.assertEqual([r[0] for r in rows], [1, 2, 3])
                self.assertEqual(bytes(rows[0][1]), data)
                self.assertEqual(rows[0][2], text)
                self.assertEqual((rows[1][1], rows[1][2]), (None, None))
                self.assertEqual((bytes(rows[2][1]), rows[2][2]), (b"\x01", "x"))
        self.each_build(run)


def worker_query(driver, n):
    """A worker's own connect and query."""
    with connect(driver, "worker_%d" % n, autocommit=True) as cnxn:
        return cnxn.cursor().execute("SELECT 6 * 7 + ?", n).fetchval()


def worker_connect(driver):
    """What a worker's connect answers: "connected" or the error's text."""
    try:
        connect(driver, "forked").close()
        return "connected"
    except Exception as failure:  # pylint: disable=broad-except
        return str(failure)


class Multiprocessing(unittest.TestCase):
    """A parent that connected, and so runs the Java VM, then starts workers
    with multiprocessing."""

    def test_spawned_workers_connect_and_query(self):
        # Each worker is a program started anew: it starts a VM of its own.
        import multiprocessing
        with connect(DRIVERS[0], "parent") as parent:
            self.assertEqual(parent.cursor().execute("SELECT 1").fetchval(), 1)
            with multiprocessing.get_context("spawn").Pool(2) as pool:
                jobs = [(driver, n) for driver in DRIVERS for n in range(3)]
                self.assertEqual(pool.starmap(worker_query, jobs), [42 + n for _, n in jobs])

    def test_a_forked_workers_connect_names_the_start_methods(self):
        # Python's default start method on Linux: the worker has the VM's
        # memory but none of its threads.
        import multiprocessing
        with connect(DRIVERS[0], "parent") as parent:
            self.assertEqual(parent.cursor().execute("SELECT 1").fetchval(), 1)
            with multiprocessing.get_context("fork").Pool(1) as pool:
                for driver in DRIVERS:
                    with self.subTest(driver=driver):
                        answer = pool.apply(worker_connect, (driver,))
                        self.assertIn("HY000", answer)
                        self.assertIn("made by fork from one that runs the Java VM", answer)
                        self.assertIn("with Python's multiprocessing, the start method 'spawn' or 'forkserver'",
                                      answer)


if __name__ == "__main__":
    folder = set_up_odbc(*sys.argv[1:5])
    try:
        result = unittest.main(argv=sys.argv[:1], exit=False, verbosity=2).result
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    sys.exit(0 if result.wasSuccessful() else 1)
