#!/usr/bin/env bash
# The driver's main job, end to end: installs what is needed, builds both
# driver libraries, registers them with unixODBC in ./demo (nothing outside
# the project is touched), and opens a connection to an embedded H2 database
# with unixODBC's isql.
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

# InitialSQL holds at most 80 characters: the demo runs isql in $demo and
# names the file relative to it.
cat > "$demo/odbc.ini" <<'EOF'
[ODBC Data Sources]
ZandorixH2 = Zandorix Unicode
ZandorixH2Ansi = Zandorix ANSI

[ZandorixH2]
Driver = Zandorix Unicode
Description = Embedded H2 database through the Zandorix driver
JdbcDriver = {org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource}
URLString = {URL=jdbc:h2:mem:demo}
InitialSQL = init
UID = sa

[ZandorixH2Ansi]
Driver = Zandorix ANSI
Description = Embedded H2 database through the Zandorix driver (ANSI build)
JdbcDriver = {org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource}
URLString = {URL=jdbc:h2:mem:demo}
InitialSQL = init
UID = sa
EOF

export ODBCSYSINI=$demo
export ODBCINSTINI=odbcinst.ini
export ODBCINI=$demo/odbc.ini
export ZDX_REGISTRY=$demo/registry.ini
# H2 comes from the VM's class path; the driver loads jTDS itself.
export ZDX_JVM_OPTS="-Djava.class.path=/usr/share/java/h2.jar"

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
for dsn in ZandorixH2 ZandorixH2Ansi; do
  say "Connecting to $dsn with isql (the driver logs the initial SQL it runs)"
  if ! (cd "$demo" && echo quit | isql -v "$dsn"); then
    echo "isql could not connect to $dsn" >&2
    status=1
  fi
done

if [ "$status" = 0 ]; then
  say "Done: both builds opened a connection to the embedded H2 database"
fi
exit "$status"
