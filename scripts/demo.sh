#!/usr/bin/env bash
# The driver's main job, end to end: installs what is needed, builds both
# driver libraries, registers them with unixODBC in ./demo (nothing outside
# the project is touched), and opens a connection to an embedded H2 database
# on each build (isql on the ANSI build, iusql on the Unicode build, each with
# the driver's trace showing the initial SQL it ran); then creates a table
# with isql, inserts rows with parameters through pyodbc on the Unicode build
# and selects them back with pyodbc and with isql.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
demo=$root/demo

say() { printf '\n== %s\n' "$*"; }

say "Installing the packages the build and the demo need (scripts/setup.sh)"
./scripts/setup.sh

say "Building both driver libraries"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target qorvadrvu qorvadrv
for lib in build/libqorvadrvu.so build/libqorvadrv.so; do
  printf '%s: %s bytes, %s exported symbols\n' "$lib" "$(stat -c %s "$lib")" \
    "$(nm -D --defined-only "$lib" | wc -l)"
done

say "Registering the driver with unixODBC in $demo"
mkdir -p "$demo/lib"
# The driver's class loader reads jtds-1.2.8.jar from the Java library folder;
# Debian ships jTDS 1.3.1, its drop-in successor.
ln -sfn /usr/share/java/jtds.jar "$demo/lib/jtds-1.2.8.jar"

# The registry stand-in: where the Java library folder is.
cat > "$demo/registry.ini" <<EOF
[HKEY_LOCAL_MACHINE\\Software\\Zandorix Software\\6.0]
VELibs=$demo/lib/
EOF

cat > "$demo/odbcinst.ini" <<EOF
[Zandorix Unicode]
Description = Zandorix ODBC driver, Unicode build
Driver = $root/build/libqorvadrvu.so
DontDLClose = 1

[Zandorix ANSI]
Description = Zandorix ODBC driver, ANSI build
Driver = $root/build/libqorvadrv.so
DontDLClose = 1
EOF

# Run right after connecting: H2 then speaks the dialect of the driver's
# usual database.
cat > "$demo/init.sql" <<'EOF'
# Statements end with a ';' at the end of a line.
SET MODE MSSQLServer;
EOF

# The demo runs isql in $demo, where the relative InitialSQL name below
# finds the file. Each data source names the ANSI build, as the installed
# sample of the same name does; its "Unicode" twin names the Unicode build. The table step uses an H2 database in a file
# of $demo/h2, named by a data source of each build, so that isql and pyodbc,
# one process after the other, see it.
rm -rf "$demo/h2"
cat > "$demo/odbc.ini" <<EOF
[ODBC Data Sources]
ZandorixH2 = Zandorix ANSI
ZandorixH2Unicode = Zandorix Unicode
ZandorixH2File = Zandorix ANSI
ZandorixH2FileUnicode = Zandorix Unicode

[ZandorixH2]
Driver = Zandorix ANSI
Description = Embedded H2 database through the Zandorix driver
JdbcDriver = {org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource}
URLString = {URL=jdbc:h2:mem:demo}
InitialSQL = init
UID = sa

[ZandorixH2Unicode]
Driver = Zandorix Unicode
Description = Embedded H2 database through the Zandorix driver (Unicode build)
JdbcDriver = {org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource}
URLString = {URL=jdbc:h2:mem:demo}
InitialSQL = init
UID = sa

[ZandorixH2File]
Driver = Zandorix ANSI
Description = H2 database in $demo/h2 through the Zandorix driver
JdbcDriver = {org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource}
URLString = {URL=jdbc:h2:$demo/h2/items}
UID = sa

[ZandorixH2FileUnicode]
Driver = Zandorix Unicode
Description = H2 database in $demo/h2 through the Zandorix driver (Unicode build)
JdbcDriver = {org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource}
URLString = {URL=jdbc:h2:$demo/h2/items}
UID = sa
EOF

export ODBCSYSINI=$demo
export ODBCINSTINI=odbcinst.ini
export ODBCINI=$demo/odbc.ini
export ZDX_REGISTRY=$demo/registry.ini
# H2 comes from the VM's class path; the driver loads jTDS itself.
export ZDX_JVM_OPTS="-Djava.class.path=/usr/share/java/h2.jar"
# isql writes its history file, .isql_history, in $HOME: here, in $demo.
export HOME=$demo

for f in odbcinst.ini odbc.ini registry.ini init.sql; do
  printf -- '--- %s\n' "demo/$f"
  cat "$demo/$f"
done
printf -- '--- environment\n'
printf 'ODBCSYSINI=%s\nODBCINSTINI=%s\nODBCINI=%s\nZDX_REGISTRY=%s\nZDX_JVM_OPTS=%s\n' \
  "$ODBCSYSINI" "$ODBCINSTINI" "$ODBCINI" "$ZDX_REGISTRY" "$ZDX_JVM_OPTS"

say "unixODBC sees the drivers and data sources"
odbcinst -q -d
odbcinst -q -s

status=0
# Each build with the kind of application it is made for: isql calls the
# narrow functions, iusql the wide ones. The trace is on for these connects.
for pair in ZandorixH2:isql ZandorixH2Unicode:iusql; do
  dsn=${pair%%:*} tool=${pair#*:}
  trace=$demo/trace-$dsn.log
  rm -f "$trace"
  say "Connecting to $dsn with $tool (the driver logs the initial SQL it runs)"
  if ! (cd "$demo" && echo quit | ZDX_DEBUGFILE=$trace "$tool" -v "$dsn"); then
    echo "$tool could not connect to $dsn" >&2
    status=1
    continue
  fi
  echo "From the driver's trace $trace: the initial SQL file, and the statement it ran"
  grep -E 'key=\[INITSQL\]|initial SQL' "$trace" || status=1
done

# A table in one H2 file database: isql creates it on the ANSI build; pyodbc
# (isql has no parameters) inserts rows with parameters on the Unicode build,
# as the README advises wide-call applications to, and reads them back; isql
# selects them on the ANSI build. isql is given the data source's user on its
# command line: the H2 file database keeps the user that created it.
table_demo() {
  say "ZandorixH2File: CREATE TABLE with isql"
  (cd "$demo" && printf '%s\n' \
      "CREATE TABLE items (id INTEGER PRIMARY KEY, name VARCHAR(40), price DECIMAL(10,2), added TIMESTAMP(3))" \
      | isql -v -b ZandorixH2File sa) || return 1
  say "ZandorixH2FileUnicode: INSERT ... VALUES (?, ?, ?, ?) with parameters through pyodbc, and SELECT"
  /usr/bin/python3 - ZandorixH2FileUnicode <<'PY' || return 1
import datetime, decimal, sys
import pyodbc
rows = [(1, "Tea", decimal.Decimal("3.50"), datetime.datetime(2024, 5, 1, 9, 30)),
        (2, "Caf\u00e9 cr\u00e8me", decimal.Decimal("4.20"), datetime.datetime(2024, 5, 1, 9, 45)),
        (3, "Gr\u00fcner Tee \u2615", decimal.Decimal("3.90"), datetime.datetime(2024, 5, 1, 10, 5))]
with pyodbc.connect("DSN=" + sys.argv[1], autocommit=True) as cnxn:
    cur = cnxn.cursor()
    cur.executemany("INSERT INTO items VALUES (?, ?, ?, ?)", rows)
    print("%d rows inserted" % len(rows))
    back = [tuple(r) for r in cur.execute("SELECT id, name, price, added FROM items ORDER BY id")]
    for r in back:
        print(r)
    if back != rows:
        sys.exit("the rows read back differ from those inserted")
PY
  say "ZandorixH2File: SELECT with isql"
  (cd "$demo" && echo "SELECT id, name, price, added FROM items ORDER BY id" | isql -v -b ZandorixH2File sa)
}
table_demo || status=1

if [ "$status" = 0 ]; then
  say "Done: both builds connected to embedded H2 and ran the initial SQL; a table was created, rows inserted with parameters and read back"
fi
exit "$status"
