#!/usr/bin/env bash
# Makes dist/vm-classes.lst, the classes the Java VM's class-data archives
# hold beside the JDK's own: those a process's first connect and queries
# load through the driver. Run it after a JDK or a JDBC driver update, or a
# change of what the driver loads, then build (the build makes the archives
# of the new list):
#   scripts/vm-classes.sh [build-dir]
# It starts a private PostgreSQL cluster and runs, each in a fresh Python
# process on the build's Unicode library with H2's and PostgreSQL's JDBC
# drivers on the class path (as the README sets it), with the VM told to
# write the classes it loads (-XX:DumpLoadedClassList): a pyodbc connect
# (a SCRAM login) and a SELECT by a bound key run 200 times on PostgreSQL,
# and on embedded H2 a table made, written with parameters and read. The
# lists are merged in the order the classes were first loaded.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(readlink -f "${1:-build}")
lib=$build/libqorvadrvu.so
[ -f "$lib" ] || { echo "no $lib: build first" >&2; exit 1; }
cmake --build "$build" --target zdx_class_archives >/dev/null
work=$(mktemp -d /tmp/zdx_classes.XXXXXX)
trap 'tests/harness/pg_cluster.sh stop "$work/pg" >/dev/null; rm -rf "$work"' EXIT
ZDX_REQUIRE_PG=1 tests/harness/pg_cluster.sh start "$work/pg" >/dev/null
# shellcheck disable=SC1091
set -a
. "$work/pg/pg.env"
set +a
printf '[Zdx]\nDriver = %s\nDontDLClose = 1\n' "$lib" > "$work/odbcinst.ini"
: > "$work/odbc.ini"
export ODBCSYSINI=$work ODBCINSTINI=odbcinst.ini ODBCINI=$work/odbc.ini
export ZDX_JVM_OPTS="-Djava.class.path=/usr/share/java/h2.jar:/usr/share/java/postgresql.jar"
export PG="DRIVER={Zdx};JDBC={org.postgresql.xa.PGXADataSource;org.postgresql.xa.PGXADataSource};URL={ServerName=$PGHOST;PortNumber=$PGPORT;DatabaseName=$PGDATABASE};UID=$PGUSER;PWD=$PGPASSWORD"
export H2="DRIVER={Zdx};JDBC={org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource};URL={URL=jdbc:h2:mem:classes}"
psql -qc "CREATE TABLE zc_keys (id integer PRIMARY KEY, name text); INSERT INTO zc_keys SELECT g, 'name ' || g FROM generate_series(1, 1000) g" >/dev/null

run() {
  JAVA_TOOL_OPTIONS="-XX:DumpLoadedClassList=$work/$1.lst" /usr/bin/python3 -c "$2" 2>&1 | grep -v '^Picked up' || true
}
run pg '
import os, pyodbc
c = pyodbc.connect(os.environ["PG"]).cursor()
for i in range(200):
    c.execute("SELECT id, name FROM zc_keys WHERE id = ?", 1 + i).fetchall()
'
run h2 '
import os, pyodbc
n = pyodbc.connect(os.environ["H2"])
c = n.cursor()
c.execute("CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20), v DECIMAL(10,2), d DATE)")
c.executemany("INSERT INTO t VALUES (?, ?, ?, ?)", [(i, "n%d" % i, i / 4, "2024-01-02") for i in range(100)])
n.commit()
c.execute("SELECT * FROM t WHERE id < ?", 50).fetchall()
'
{
  cat <<'HEAD'
# The classes a process's first connect and queries load through the driver:
# the JDK's, the driver's own and the JDBC drivers' (PostgreSQL's through
# pyodbc, a bound key read 200 times; H2's, a table made, written and read).
# The VM's class-data archives hold them beside the JDK's own list
# (dist/make-archives.sh); a class no longer there is left out of an
# archive, so a list grown old costs speed alone. Made by
# scripts/vm-classes.sh; do not edit.
HEAD
  cat "$work/pg.lst" "$work/h2.lst" | grep -v '^#' | awk '!seen[$0]++'
} > dist/vm-classes.lst
echo "dist/vm-classes.lst: $(grep -vc '^#' dist/vm-classes.lst) lines"
