"""The install a new user makes: the steps of the README's install block, from
the one that chooses the prefix on, run as written into a fresh prefix, with
its system files (/etc) in a private folder, never the system's; then
connections with isql and pyodbc in the environment those steps set up: the
sample data sources of embedded H2, jTDS on a closed port and the PostgreSQL
cluster of the test run (when there is one), and both builds by their
registered names.

Run by CTest: test_install.py CMAKE BUILD_DIR README PG_STATE_DIR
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

CMAKE, BUILD_DIR, README, PG_STATE_DIR = sys.argv[1:5]
H2 = "JDBC={org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource};URL={URL=jdbc:h2:mem:install};UID=sa"


def run(args, env=None, stdin="", cwd=None):
    p = subprocess.run(args, input=stdin, capture_output=True, text=True, env=env, cwd=cwd, timeout=600)
    return p.returncode, p.stdout + p.stderr


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def install_steps(readme):
    """The README's install block from its `prefix=` line on: what a user runs
    once the build is made. Fails, before anything runs, on a step that names
    a path of its own outside the prefix, /etc and the Debian jars."""
    with open(readme) as f:
        section = re.search(r"^## Installing.*?\n(.*?)^## ", f.read(), re.S | re.M)
    if not section:
        raise AssertionError("the README has no section 'Installing'")
    block = re.search(r"```sh\n(.*?)```", section.group(1), re.S)
    lines = block.group(1).splitlines() if block else []
    first = next((i for i, line in enumerate(lines) if line.startswith("prefix=")), None)
    if first is None:
        raise AssertionError("the install block chooses no prefix=:\n" + "\n".join(lines))
    steps = lines[first + 1:]
    for step in steps:
        command = re.sub(r"(^|\s)#.*", "", step)
        if "cmake --install" in command and not re.search(r'--prefix "?\$prefix"?', command):
            raise AssertionError("the install step does not use the chosen prefix: " + step)
        for path in re.findall(r"(?<![\w$}/.])/[\w./-]+", command):
            if not path.startswith(("/etc/", "/usr/share/java/")):
                raise AssertionError("the install step names %s, outside the chosen prefix: %s" % (path, step))
    return steps


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="zdx_install_")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, True)
        cls.prefix = os.path.join(cls.tmp, "prefix")
        cls.etc = os.path.join(cls.tmp, "etc")
        os.mkdir(cls.etc)
        # odbcinst adds system data sources only to an existing odbc.ini (Debian's
        # unixodbc-common ships an empty /etc/odbc.ini).
        open(os.path.join(cls.etc, "odbc.ini"), "w").close()
        env = dict(os.environ, HOME=cls.tmp, ODBCSYSINI=cls.etc, ODBCINSTINI="odbcinst.ini",
                   ODBCINI=os.path.join(cls.tmp, "user-odbc.ini"),
                   PATH=os.path.dirname(CMAKE) + os.pathsep + os.environ["PATH"])
        for name in ("ZDX_DEBUGFILE", "ZDX_JVM_OPTS", "ZDX_REGISTRY"):
            env.pop(name, None)
        # The steps as written, as root rather than through sudo, in a folder
        # whose build is the one under test.
        os.symlink(BUILD_DIR, os.path.join(cls.tmp, "build"))
        script = "\n".join(["prefix=" + cls.prefix] +
                           [re.sub(r"\bsudo\s+", "", s).replace("/etc/", cls.etc + "/") for s in install_steps(README)])
        rc, out = run(["bash", "-euo", "pipefail", "-c", script], env, cwd=cls.tmp)
        if rc != 0:
            raise AssertionError("the install steps failed:\n" + script + "\n" + out)
        # A new login: /etc/environment read as pam_env reads it.
        cls.env = dict(env, ZDX_REGISTRY=os.path.join(cls.etc, "zandorix", "registry.ini"))
        environment = os.path.join(cls.etc, "environment")
        if os.path.exists(environment):
            with open(environment) as f:
                for line in f:
                    name, eq, value = line.strip().partition("=")
                    if eq:
                        cls.env[name] = value.strip('"')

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
        # As the README says: the server, port and database set inside the
        # sample's URLString, the user and password in its UID and PWD lines.
        path = os.path.join(self.etc, "odbc.ini")
        with open(path) as f:
            head, name, rest = f.read().partition("[ZandorixPostgreSQL]\n")
        section, gap, tail = rest.partition("\n\n")
        values = {"URLString": "{ServerName=%s;PortNumber=%s;DatabaseName=%s;StringType=unspecified}"
                               % (pg["PGHOST"], pg["PGPORT"], pg["PGDATABASE"]),
                  "UID": pg["PGUSER"], "PWD": pg["PGPASSWORD"]}
        for key, value in values.items():
            section, n = re.subn(r"(?m)^%s\s*=.*$" % key, lambda m: key + "=" + value, section)
            self.assertEqual(n, 1, "the sample [ZandorixPostgreSQL] has no %s line to set:\n%s" % (key, section))
        with open(path, "w") as f:
            f.write(head + name + section + gap + tail)
        rc, out = self.isql("ZandorixPostgreSQL", "SELECT current_database()")
        self.assertEqual(rc, 0, out)
        self.assertIn(pg["PGDATABASE"], out)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
