#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need, and
# the comma-decimal locale the locale-independence tests switch to.
# Idempotent: does nothing when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  default-jdk-headless
  unixodbc unixodbc-dev odbcinst libssl-dev
  libjtds-java libh2-java libpostgresql-jdbc-java
  postgresql-15 postgresql-client-15
  bison flex unicode-data locales util-linux
  python3-pyodbc python3-pandas odbc-postgresql
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
locale_missing=0
locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' || locale_missing=1

# Root (or sudo) only for what is missing: with everything there, any user
# runs this to the end.
if [ ${#missing[@]} -eq 0 ] && [ "$locale_missing" = 0 ]; then exit 0; fi
SUDO=""
if [ "$(id -u)" != 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    what="${missing[*]}"
    [ "$locale_missing" = 0 ] || what="${what:+$what and }the locale de_DE.UTF-8"
    echo "setup.sh: $what missing; installing it needs root, and there is no sudo: run this as root" >&2
    exit 1
  fi
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup.sh: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Refresh the package lists when they are missing or a day old.
  if [ -z "$(find /var/lib/apt/lists -maxdepth 1 -name '*Packages*' -mtime -1 2>/dev/null | head -n1)" ]; then
    $SUDO apt-get update -qq
  fi
  if ! $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"; then
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
fi

# A locale whose decimal point is a comma, for the locale-independence tests.
if [ "$locale_missing" = 1 ]; then
  if ! grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
fi
