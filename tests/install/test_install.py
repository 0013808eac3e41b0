"""The install a new user makes: cmake --install --strip into a fresh prefix,
the driver registered with odbcinst from the installed templates (into
private ini files, never the system's), and connections with isql and pyodbc:
the sample data sources of embedded H2, jTDS on a closed port and the
PostgreSQL cluster of the test run (when there is one), and both builds by
their registered names.

Run by CTest: test_install.py CMAKE BUILD_DIR H2_JAR PGJDBC_JAR JTDS_JAR PG_STATE_DIR
"""
import glob
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

CMAKE, BUILD_DIR, H2_JAR, PGJDBC_JAR, JTDS_JAR, PG_STATE_DIR = sys.argv[1:7]
H2 = "JDBC={org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource};URL={URL=jdbc:h2:mem:install};UID=sa"


def run(args, env=None, stdin="", cwd=None):
    p = subprocess.run(args, input=stdin, capture_output=True, text=True, env=env, cwd=cwd, timeout=600)
    return p.returncode, p.stdout + p.stderr


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="zdx_install_")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, True)
        cls.prefix = os.path.join(cls.tmp, "prefix")
        rc, out = run([CMAKE, "--install", BUILD_DIR, "--prefix", cls.prefix, "--strip"])
        if rc != 0:
            raise AssertionError("cmake --install failed:\n" + out)
        cls.share = os.path.join(cls.prefix, "share", "zandorix")
        etc = os.path.join(cls.tmp, "etc")
        os.mkdir(etc)
        # odbcinst adds system data sources only to an existing odbc.ini (Debian's
        # unixodbc-common ships an empty /etc/odbc.ini).
        open(os.path.join(etc, "odbc.ini"), "w").close()
        cls.env = dict(os.environ, HOME=cls.tmp, ODBCSYSINI=etc, ODBCINSTINI="odbcinst.ini",
                       ODBCINI=os.path.join(cls.tmp, "user-odbc.ini"),
                       ZDX_REGISTRY=os.path.join(cls.share, "registry.ini"),
                       ZDX_JVM_OPTS="-Djava.class.path=%s:%s" % (H2_JAR, PGJDBC_JAR))
        cls.env.pop("ZDX_DEBUGFILE", None)
        # As a package's install script does: the drivers, then the sample
        # data sources as system data sources.
        for what, template in (("-d", "odbcinst.ini.template"), ("-s", "odbc.ini.sample")):
            args = ["odbcinst", "-i", what, "-f", os.path.join(cls.share, template)]
            rc, out = run(args + (["-l"] if what == "-s" else []), cls.env)
            if rc != 0:
                raise AssertionError(" ".join(args) + " failed:\n" + out)

    def isql(self, connect, sql, *args):
        return run(["isql", connect, "-v", "-b", *args], self.env, sql + "\n", cwd=self.tmp)

    def test_libraries_stripped_and_registered(self):
        libs = {os.path.basename(p): p for p in glob.glob(os.path.join(self.prefix, "**", "libqorvadrv*.so"),
                                                          recursive=True)}
        self.assertEqual(sorted(libs), ["libqorvadrv.so", "libqorvadrvu.so"])
        for path in libs.values():
            rc, sections = run(["readelf", "-S", "--wide", path])
            self.assertEqual(rc, 0, sections)
            self.assertEqual(re.findall(r"\.debug_\w+", sections), [], path)
        rc, drivers = run(["odbcinst", "-q", "-d"], self.env)
        self.assertEqual(drivers.split(), ["[Zandorix", "Unicode]", "[Zandorix", "ANSI]"])
        for name, lib in (("Zandorix Unicode", "libqorvadrvu.so"), ("Zandorix ANSI", "libqorvadrv.so")):
            rc, entry = run(["odbcinst", "-q", "-d", "-n", name], self.env)
            self.assertIn("Driver=" + libs[lib], entry.replace(" ", ""))
            self.assertIn("DontDLClose=1", entry.replace(" ", ""))

    def test_h2_data_source_and_both_builds_by_driver_name(self):
        rc, out = self.isql("ZandorixH2", "SELECT 6*7")
        self.assertEqual(rc, 0, out)
        self.assertIn("42", out)
        rc, out = self.isql("DRIVER={Zandorix ANSI};" + H2, "SELECT 'h' || 'i'", "-k")
        self.assertEqual(rc, 0, out)
        self.assertIn("hi", out)
        # The Unicode build through a wide-call application.
        script = ("import pyodbc, sys\n"
                  "with pyodbc.connect(sys.argv[1]) as c:\n"
                  "    print(c.cursor().execute('SELECT ? || ?', 'h', '\\u00ef').fetchval())\n")
        rc, out = run([sys.executable, "-c", script, "DRIVER={Zandorix Unicode};" + H2], self.env, cwd=self.tmp)
        self.assertEqual(rc, 0, out)
        self.assertEqual(out.strip(), "h\u00ef")

    def test_jtds_from_the_java_library_folder(self):
        # The sample's SQL Server data source, pointed at a port where nothing
        # listens: jTDS loads from the installed folder and reports the network.
        url = "URL={ServerName=127.0.0.1;PortNumber=%d;DatabaseName=master}" % closed_port()
        rc, out = self.isql("DSN=ZandorixSQLServer;%s;PWD=x" % url, "", "-k")
        self.assertNotEqual(rc, 0, out)
        self.assertIn("08S01", out)
        self.assertNotIn("ClassNotFoundException", out)

    def test_postgresql_data_source(self):
        env_file = os.path.join(PG_STATE_DIR, "pg.env")
        if not os.path.exists(env_file):
            self.skipTest("no PostgreSQL cluster in this run: " + PG_STATE_DIR)
        with open(env_file) as f:
            pg = dict(line.strip().split("=", 1) for line in f if "=" in line)
        connect = ("DSN=ZandorixPostgreSQL;URL={ServerName=%s;PortNumber=%s;DatabaseName=%s;StringType=unspecified};"
                   "UID=%s;PWD=%s" % (pg["PGHOST"], pg["PGPORT"], pg["PGDATABASE"], pg["PGUSER"], pg["PGPASSWORD"]))
        rc, out = self.isql(connect, "SELECT current_database()", "-k")
        self.assertEqual(rc, 0, out)
        self.assertIn(pg["PGDATABASE"], out)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
