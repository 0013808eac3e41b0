"""pyodbc against the PostgreSQL test cluster and embedded H2 through both
builds of the driver: what pyodbc sizes its parameters from reaches the
database whole (a datetime's microseconds), and text parameters sized from
the type information reach date, time and number columns as text.

Run by CTest: test_pyodbc_pg.py WIDE_LIB NARROW_LIB H2_JAR JTDS_JAR PGJDBC_JAR
with ZDX_TEST_STATE_DIR naming the folder of the cluster's pg/pg.env.
"""
import datetime
import decimal
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_pyodbc  # noqa: E402  (the driver's registration)


def pg_settings():
    """The cluster's settings, or the reason it is not there."""
    state = os.path.join(os.environ.get("ZDX_TEST_STATE_DIR", ""), "pg")
    if os.path.exists(os.path.join(state, "absent")):
        return None, "PostgreSQL server binaries are absent"
    try:
        with open(os.path.join(state, "pg.env")) as f:
            return dict(line.strip().split("=", 1) for line in f if "=" in line), None
    except OSError:
        return None, "the PostgreSQL fixture did not run"


def connect(driver, pg, database, properties=""):
    import pyodbc
    if pg is None:
        return test_pyodbc.connect(driver, database, autocommit=True)
    return pyodbc.connect(
        "DRIVER={%s};JDBC={org.postgresql.xa.PGXADataSource;org.postgresql.xa.PGXADataSource};"
        "URL={ServerName=%s;PortNumber=%s;DatabaseName=%s%s};UID=%s;PWD=%s"
        % (driver, pg["PGHOST"], pg["PGPORT"], pg["PGDATABASE"], properties, pg["PGUSER"], pg["PGPASSWORD"]),
        autocommit=True)


class Parameters(unittest.TestCase):
    def each_target(self, test):
        pg, why = pg_settings()
        if pg is None and os.environ.get("ZDX_REQUIRE_PG") == "1":
            self.fail(why)
        for n, driver in enumerate(test_pyodbc.DRIVERS):
            for db in ("h2", "pg"):
                if db == "pg" and pg is None:
                    continue
                with self.subTest(driver=driver, db=db):
                    test(driver, pg if db == "pg" else None, "%s_%d" % (self.id().split(".")[-1], n))

    def test_datetime_parameters_keep_their_fraction(self):
        def run(driver, pg, db):
            table = "pts_%s" % ("w" if driver == test_pyodbc.DRIVERS[0] else "a")
            with connect(driver, pg, db) as cnxn:
                cur = cnxn.cursor()
                cur.execute("DROP TABLE IF EXISTS " + table)
                cur.execute("CREATE TABLE " + table + " (ts TIMESTAMP(6))")
                value = datetime.datetime(9999, 12, 31, 23, 59, 59, 999999)
                cur.execute("INSERT INTO " + table + " VALUES (?)", value)
                self.assertEqual(cur.execute("SELECT ts FROM " + table).fetchval(), value)
                self.assertEqual(cur.execute("SELECT COUNT(*) FROM " + table + " WHERE ts = ?", value).fetchval(), 1)
                cur.execute("DROP TABLE " + table)
        self.each_target(run)

    def test_text_parameters_of_dates_times_and_numbers(self):
        # pyodbc binds a str as long data when it is longer than the first
        # SQLGetTypeInfo row of its text type tells, and a date column takes
        # no long data; PostgreSQL infers a text parameter's type only with
        # StringType=unspecified (as the README says).
        def run(driver, pg, db):
            table = "ptx_%s" % ("w" if driver == test_pyodbc.DRIVERS[0] else "a")
            with connect(driver, pg, db, ";StringType=unspecified") as cnxn:
                cur = cnxn.cursor()
                cur.execute("DROP TABLE IF EXISTS " + table)
                cur.execute("CREATE TABLE " + table + " (d DATE, t TIME, ts TIMESTAMP, n NUMERIC(10,2), i INTEGER)")
                cur.execute("INSERT INTO " + table + " (d, t, ts, n, i) VALUES (?, ?, ?, ?, ?)",
                            "2024-05-01", "10:20:30", "2024-05-01 10:20:30", "12.50", "42")
                row = cur.execute("SELECT d, t, ts, n, i FROM " + table).fetchone()
                self.assertEqual(tuple(row), (datetime.date(2024, 5, 1), datetime.time(10, 20, 30),
                                              datetime.datetime(2024, 5, 1, 10, 20, 30), decimal.Decimal("12.50"), 42))
                cur.execute("DROP TABLE " + table)
        self.each_target(run)


class Money(unittest.TestCase):
    # pyodbc's own suite reads 0, 1 and -1 back as the numbers put in; the
    # amounts hold their cents at any size, whatever the server's currency
    # format (lc_monetary) writes around them.
    def test_money_reads_as_numbers(self):
        pg, why = pg_settings()
        if pg is None:
            if os.environ.get("ZDX_REQUIRE_PG") == "1":
                self.fail(why)
            self.skipTest(why)
        values = (0, 1, -1, decimal.Decimal("1234.56"), decimal.Decimal("-92233720368547758.08"),
                  decimal.Decimal("92233720368547758.07"))
        for n, driver in enumerate(test_pyodbc.DRIVERS):
            table = "pmy_%d" % n
            with connect(driver, pg, None) as cnxn:
                cur = cnxn.cursor()
                cur.execute("DROP TABLE IF EXISTS " + table)
                cur.execute("CREATE TABLE " + table + " (n money)")
                for locale in ("C", "de_DE.utf8"):
                    cur.execute("SET lc_monetary = '%s'" % locale)
                    for value in values:
                        with self.subTest(driver=driver, locale=locale, value=value):
                            cur.execute("DELETE FROM " + table)
                            cur.execute("INSERT INTO " + table + " VALUES (?)", value)
                            got = cur.execute("SELECT n FROM " + table).fetchval()
                            self.assertIsInstance(got, decimal.Decimal)
                            self.assertEqual(got, value)
                cur.execute("DROP TABLE " + table)


if __name__ == "__main__":
    folder = test_pyodbc.set_up_odbc(*sys.argv[1:5])
    os.environ["ZDX_JVM_OPTS"] += os.pathsep + sys.argv[5]
    try:
        result = unittest.main(argv=sys.argv[:1], exit=False, verbosity=2).result
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    sys.exit(0 if result.wasSuccessful() else 1)
