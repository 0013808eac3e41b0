"""The install a new user makes, as the README writes it: the system-wide
steps from the one that chooses the prefix on, run into a fresh prefix with
the system files (/etc) in a private folder, never the system's, and the
steps into a folder of one's own without root; then connections with isql
and pyodbc in the environment those steps set up (the sample data sources of
embedded H2, jTDS on a closed port, the PostgreSQL cluster of the test run
and the README's PostgreSQL program, both builds by their registered names),
and the removal steps, which leave every file as it was before the install.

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
OWN_FOLDER = "Into a folder of your own, without root"
EMPTY_SYSTEM = {"odbc.ini": "", "odbcinst.ini": "", "environment": ""}


def run(args, env=None, stdin="", cwd=None):
    p = subprocess.run(args, input=stdin, capture_output=True, text=True, env=env, cwd=cwd, timeout=600)
    return p.returncode, p.stdout + p.stderr


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def readme_blocks(heading, lang="sh", page=README):
    """The code blocks of one language under a heading of the README (or
    another page), up to the next heading of its level or above (a line inside
    a block is never a heading)."""
    with open(page) as f:
        lines = f.read().splitlines()
    blocks, level, fence, code = [], None, None, []
    for line in lines:
        if fence is not None:
            if line.startswith("```"):
                if level is not None and fence == lang:
                    blocks.append("\n".join(code) + "\n")
                fence, code = None, []
            else:
                code.append(line)
            continue
        if line.startswith("```"):
            fence = line[3:].strip()
            continue
        m = re.match(r"^(#+) (.*)$", line)
        if m and level is not None and len(m.group(1)) <= level:
            break
        if m and level is None and m.group(2) == heading:
            level = len(m.group(1))
    if level is None:
        raise AssertionError("%s has no heading '%s'" % (os.path.basename(page), heading))
    return blocks


def checked(block, allowed):
    """The steps of a block, or a failure before anything runs when one names
    a path of its own outside the prefix and `allowed`, or installs into
    another prefix."""
    steps = block.splitlines()
    for step in steps:
        # (The choice of the prefix is the user's, which the test makes its own.)
        if step.startswith("prefix="):
            continue
        command = re.sub(r"'[^']*'", "''", re.sub(r"(^|\s)#.*", "", step))
        if "cmake --install" in command and not re.search(r'--prefix "?\$prefix"?', command):
            raise AssertionError("the install step does not use the chosen prefix: " + step)
        for path in re.findall(r"(?<![\w$}/.~])/[\w./-]+", command):
            if not path.startswith(allowed):
                raise AssertionError("the step names %s, outside the chosen prefix: %s" % (path, step))
    return steps


def system_install_steps():
    """The README's install block from its `prefix=` line on: what a user runs
    once the build is made."""
    blocks = readme_blocks("Installing")
    lines = blocks[0].splitlines() if blocks else []
    first = next((i for i, line in enumerate(lines) if line.startswith("prefix=")), None)
    if first is None:
        raise AssertionError("the install block chooses no prefix=:\n" + "\n".join(lines))
    return checked("\n".join(lines[first + 1:]), ("/etc/", "/usr/share/java/"))


def own_folder_blocks():
    """The install into a folder of one's own, and its removal, each of which
    chooses the prefix (the removal runs in a later login, which has none)."""
    blocks = readme_blocks(OWN_FOLDER)
    if len(blocks) != 2 or not all(b.startswith("prefix=") for b in blocks):
        raise AssertionError("'%s' holds no install and removal blocks that start with prefix=" % OWN_FOLDER)
    return "\n".join(checked(blocks[0], ("/usr/share/java/",))), "\n".join(checked(blocks[1], ()))


def tree(root):
    """Every folder, link and file under root, with what a file holds."""
    out = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            if os.path.islink(path):
                out[rel] = "-> " + os.readlink(path)
            elif os.path.isdir(path):
                out[rel] = "folder"
            else:
                with open(path, errors="replace") as f:
                    out[rel] = f.read()
    return out


def system_files(tmp, files):
    """A private /etc holding `files` and the environment that points unixODBC
    at it; the build under test as ./build."""
    etc = os.path.join(tmp, "etc")
    os.mkdir(etc)
    for name, text in files.items():
        with open(os.path.join(etc, name), "w") as f:
            f.write(text)
    os.symlink(BUILD_DIR, os.path.join(tmp, "build"))
    env = dict(os.environ, HOME=tmp, ODBCSYSINI=etc, ODBCINSTINI="odbcinst.ini",
               ODBCINI=os.path.join(tmp, "user-odbc.ini"),
               PATH=os.path.dirname(CMAKE) + os.pathsep + os.environ["PATH"])
    for name in ("ZDX_DEBUGFILE", "ZDX_JVM_OPTS", "ZDX_REGISTRY"):
        env.pop(name, None)
    return env


def run_system_steps(tmp, steps, env, own_prefix=False):
    """System-wide steps as written, as root rather than through sudo, with
    /etc the private one. The install's steps follow its choice of the
    prefix; a block run in a new login (own_prefix) sets the prefix itself,
    in a line of its own that a user changes to the prefix of the install."""
    etc = os.path.join(tmp, "etc")
    prefix = "prefix=" + os.path.join(tmp, "prefix")
    if own_prefix:
        if not any(s.startswith("prefix=") for s in steps):
            raise AssertionError("the block sets no prefix=, which a new login has not:\n" + "\n".join(steps))
        steps = [re.sub(r"^prefix=\S*", prefix, s) for s in steps]
    else:
        steps = [prefix] + steps
    script = "\n".join(re.sub(r"\bsudo\s+", "", s).replace("/etc/", etc + "/") for s in steps)
    rc, out = run(["bash", "-euo", "pipefail", "-c", script], env, cwd=tmp)
    if rc != 0:
        raise AssertionError("the steps failed:\n" + script + "\n" + out)


def own_home(tmp):
    """A user's home with a profile of its own, and an environment that names
    none of unixODBC's or the driver's files (unixODBC looks for the user's
    data sources in the home of the account, not $HOME: ODBCINI keeps them in
    this one)."""
    home = os.path.join(tmp, "home")
    os.mkdir(home)
    with open(os.path.join(home, ".profile"), "w") as f:
        f.write("# the user's own profile\n")
    os.symlink(BUILD_DIR, os.path.join(tmp, "build"))
    env = dict(os.environ, HOME=home, ODBCINI=os.path.join(home, ".odbc.ini"),
               PATH=os.path.dirname(CMAKE) + os.pathsep + os.environ["PATH"])
    for name in ("ODBCSYSINI", "ODBCINSTINI", "ZDX_DEBUGFILE", "ZDX_JVM_OPTS", "ZDX_REGISTRY"):
        env.pop(name, None)
    return env


def login_env(env):
    """The environment of a new login of the user: its ~/.profile read."""
    p = subprocess.run(["bash", "-c", '. ~/.profile >/dev/null && env -0'], env=env, capture_output=True,
                       timeout=60, check=True)
    return dict(item.split("=", 1) for item in p.stdout.decode().split("\0") if "=" in item)


def pg_settings(test):
    env_file = os.path.join(PG_STATE_DIR, "pg.env")
    if not os.path.exists(env_file):
        if os.environ.get("ZDX_REQUIRE_PG") == "1":
            test.fail("no PostgreSQL cluster in this run: " + PG_STATE_DIR)
        test.skipTest("no PostgreSQL cluster in this run: " + PG_STATE_DIR)
    with open(env_file) as f:
        return dict(line.strip().split("=", 1) for line in f if "=" in line)


def isql(env, cwd, connect, sql, *args):
    return run(["isql", connect, "-v", "-b", *args], env, sql + "\n", cwd=cwd)


class Install(unittest.TestCase):
    """The system-wide install."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="zdx_install_")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, True)
        cls.prefix = os.path.join(cls.tmp, "prefix")
        cls.etc = os.path.join(cls.tmp, "etc")
        env = system_files(cls.tmp, EMPTY_SYSTEM)
        run_system_steps(cls.tmp, system_install_steps(), env)
        # A new login: /etc/environment read as pam_env reads it.
        cls.env = dict(env, ZDX_REGISTRY=os.path.join(cls.etc, "zandorix", "registry.ini"))
        with open(os.path.join(cls.etc, "environment")) as f:
            for line in f:
                name, eq, value = line.strip().partition("=")
                if eq:
                    cls.env[name] = value.strip('"')

    def isql(self, connect, sql, *args, env=None):
        return isql(env or self.env, self.tmp, connect, sql, *args)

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

    def test_registry_file_needed_by_jtds_alone(self):
        # The sample's SQL Server data source, pointed at a port where nothing
        # listens: jTDS loads from the installed folder and reports the
        # network; without the registry file only jTDS is missing, and the
        # message names the file.
        jtds = "DSN=ZandorixSQLServer;URL={ServerName=127.0.0.1;PortNumber=%d;DatabaseName=master};PWD=x" % closed_port()
        missing = os.path.join(self.tmp, "no-registry.ini")
        cases = [
            # (registry file, connect, SQLSTATE or None, text of the output)
            (self.env["ZDX_REGISTRY"], jtds, "08S01", None),
            (missing, jtds, "S1000", "there is no registry file " + missing),
            (missing, "DSN=ZandorixH2", None, "42"),
        ]
        for registry, connect, state, text in cases:
            with self.subTest(registry=registry, connect=connect.split(";")[0]):
                rc, out = self.isql(connect, "SELECT 6*7", "-k", env=dict(self.env, ZDX_REGISTRY=registry))
                self.assertEqual(rc == 0, state is None, out)
                if state:
                    self.assertIn(state, out)
                if text:
                    self.assertIn(text, out)
                if registry != missing:
                    self.assertNotIn("ClassNotFoundException", out)

    def test_sql_server_data_sources_of_the_docs(self):
        # The SQL Server data sources docs/jdbc-drivers.md writes, registered
        # as they stand and pointed at a port where nothing listens (without
        # the named instance, which the server's browser would answer for):
        # jTDS takes every setting, and the connect fails on the network.
        page = os.path.join(os.path.dirname(os.path.abspath(README)), "docs", "jdbc-drivers.md")
        blocks = readme_blocks("SQL Server through jTDS", "ini", page)
        self.assertEqual(len(blocks), 1, blocks)
        port = closed_port()
        text = re.sub(r"ServerName=[^;}]*", "ServerName=127.0.0.1;PortNumber=%d" % port, blocks[0])
        text = re.sub(r"Instance=[^;}]*;|;PortNumber=1433", "", text)
        names = re.findall(r"(?m)^\[([^\]]+)\]", text)
        self.assertEqual(len(names), 2, text)
        template = os.path.join(self.tmp, "sqlserver.ini")
        with open(template, "w") as f:
            f.write(text)
        rc, out = run(["odbcinst", "-i", "-s", "-l", "-f", template], self.env)
        self.assertEqual(rc, 0, out)
        for name in names:
            with self.subTest(name):
                rc, out = self.isql("DSN=" + name, "SELECT 6*7", "-k")
                self.assertNotEqual(rc, 0, out)
                self.assertIn("08S01", out)
                self.assertNotIn("has no property", out)

    def test_postgresql_data_source(self):
        pg = pg_settings(self)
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

    def test_postgresql_program_of_the_readme(self):
        # The README's program with the cluster's settings in place of its
        # own, run as a user runs it; it prints what the README shows.
        pg = pg_settings(self)
        program = readme_blocks("PostgreSQL from Python", "python")[0]
        for setting, value in (("ServerName", pg["PGHOST"]), ("PortNumber", pg["PGPORT"]),
                               ("DatabaseName", pg["PGDATABASE"]), ("UID", pg["PGUSER"]),
                               ("PWD", pg["PGPASSWORD"])):
            program, n = re.subn(r"\b%s=[^;}\"]*" % setting, lambda m: setting + "=" + value, program)
            self.assertEqual(n, 1, "the program sets %s %d times:\n%s" % (setting, n, program))
        rc, out = run([sys.executable, "-c", program], self.env, cwd=self.tmp)
        self.assertEqual(rc, 0, out)
        self.assertEqual(out, readme_blocks("PostgreSQL from Python", "text")[0])


class OwnFolder(unittest.TestCase):
    """The install into a folder of one's own, from a new login."""

    def test_h2_and_jtds_from_a_login(self):
        with tempfile.TemporaryDirectory(prefix="zdx_install_") as tmp:
            env = own_home(tmp)
            install, _ = own_folder_blocks()
            rc, out = run(["bash", "-euo", "pipefail", "-c", install], env, cwd=tmp)
            self.assertEqual(rc, 0, install + "\n" + out)
            login = login_env(env)
            self.assertTrue(login["ODBCSYSINI"].startswith(env["HOME"]), login["ODBCSYSINI"])
            rc, out = isql(login, tmp, "ZandorixH2", "SELECT 6*7")
            self.assertEqual(rc, 0, out)
            self.assertIn("42", out)
            url = "URL={ServerName=127.0.0.1;PortNumber=%d;DatabaseName=master}" % closed_port()
            rc, out = isql(login, tmp, "DSN=ZandorixSQLServer;%s;PWD=x" % url, "", "-k")
            self.assertIn("08S01", out)
            self.assertNotIn("ClassNotFoundException", out)


class Removal(unittest.TestCase):
    """Install, then remove as the README says: every file as it was."""

    OTHER_DRIVER = "[Other]\nDriver=/usr/lib/other.so\n"
    OTHER_SOURCE = "[ODBC Data Sources]\nother=Other\n\n[other]\nDriver=Other\n"

    def system(self, tmp, others):
        env = system_files(tmp, dict(EMPTY_SYSTEM, environment="LANG=C.UTF-8\n") if others else EMPTY_SYSTEM)
        # Others' entries as unixODBC writes them, so that a file kept as it
        # was compares equal.
        for args, text in ((["-d"], self.OTHER_DRIVER), (["-s", "-l"], self.OTHER_SOURCE)) if others else ():
            template = os.path.join(tmp, "other.ini")
            with open(template, "w") as f:
                f.write(text)
            rc, out = run(["odbcinst", "-i"] + args + ["-f", template], env)
            self.assertEqual(rc, 0, out)
            os.remove(template)
        before = tree(tmp)
        run_system_steps(tmp, system_install_steps(), env)
        rc, drivers = run(["odbcinst", "-q", "-d"], env)
        self.assertIn("[Zandorix ANSI]", drivers)
        run_system_steps(tmp, checked(readme_blocks("Removing it")[0], ("/etc/",)), env, own_prefix=True)
        return before

    def own_folder(self, tmp):
        env = own_home(tmp)
        before = tree(tmp)
        install, removal = own_folder_blocks()
        rc, out = run(["bash", "-euo", "pipefail", "-c", install], env, cwd=tmp)
        self.assertEqual(rc, 0, install + "\n" + out)
        rc, drivers = run(["odbcinst", "-q", "-d"], login_env(env))
        self.assertIn("[Zandorix ANSI]", drivers)
        rc, out = run(["bash", "-euo", "pipefail", "-c", removal], env, cwd=tmp)
        self.assertEqual(rc, 0, removal + "\n" + out)
        return before

    def test_every_file_as_it_was(self):
        cases = [
            ("system-wide, ini files that were empty", lambda tmp: self.system(tmp, False)),
            ("system-wide, files holding another driver, data source and setting", lambda tmp: self.system(tmp, True)),
            ("a folder of one's own", self.own_folder),
        ]
        for what, install_and_remove in cases:
            with self.subTest(what), tempfile.TemporaryDirectory(prefix="zdx_install_") as tmp:
                before = install_and_remove(tmp)
                self.assertEqual(tree(tmp), before)


class SetupScript(unittest.TestCase):
    """scripts/setup.sh run by a user who is not root, on a machine without
    sudo: with every package there it does nothing and succeeds; with one
    missing it says which and that root must install it."""

    def run_setup(self, tmp, dpkg_query):
        # A PATH of the tools it needs, and no sudo among them.
        bin_dir = os.path.join(tmp, "bin")
        os.mkdir(bin_dir)
        for tool in ("id", "locale", "grep"):
            os.symlink(shutil.which(tool), os.path.join(bin_dir, tool))
        os.symlink(dpkg_query, os.path.join(bin_dir, "dpkg-query"))
        os.chmod(tmp, 0o755)
        script = os.path.join(os.path.dirname(os.path.abspath(README)), "scripts", "setup.sh")
        command = ["env", "-i", "PATH=" + bin_dir, "HOME=" + tmp, "/bin/bash", script]
        if os.geteuid() == 0:
            if not shutil.which("runuser"):
                self.skipTest("root without runuser: no user to run the script as")
            command = ["runuser", "-u", "nobody", "--"] + command
        return run(command)

    def test_a_user_without_root_or_sudo(self):
        rc, locales = run(["locale", "-a"])
        if not re.search(r"(?im)^de_DE\.utf-?8$", locales):
            self.skipTest("the setup has not run on this machine (no de_DE.UTF-8 locale)")
        with tempfile.TemporaryDirectory(prefix="zdx_setup_") as tmp:
            rc, out = self.run_setup(tmp, shutil.which("dpkg-query"))
            self.assertEqual(rc, 0, out)
            self.assertEqual(out, "")
        # One package missing: named, with what to do.
        with tempfile.TemporaryDirectory(prefix="zdx_setup_") as tmp:
            fake = os.path.join(tmp, "dpkg-query-without-bison")
            with open(fake, "w") as f:
                f.write('#!/bin/bash\n[ "${@: -1}" = bison ] && exit 1\nexec %s "$@"\n' % shutil.which("dpkg-query"))
            os.chmod(fake, 0o755)
            rc, out = self.run_setup(tmp, fake)
            self.assertEqual(rc, 1, out)
            self.assertIn("bison missing", out)
            self.assertIn("run this as root", out)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
