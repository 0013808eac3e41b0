#!/bin/sh
# Makes the Java VM's class-data archives and their facts, which the driver
# reads (libsrc/drv_jdbc/vm/j-vmarchive.cpp):
#   make-archives.sh JAVA OUT LIST OWNJAR [JAR...]
# JAVA: the launcher of the VM the archives are for; OUT: their folder; LIST:
# the classes to archive beside the JDK's own (vm-classes.lst); OWNJAR: the
# jar of the driver's own classes, which begins the class path of the VM the
# driver starts; JAR...: JDBC drivers' jars. Two archives, each the JDK's
# default classes and those of LIST: jdk.jsa with OWNJAR as its class path
# (it fits any the driver gives), jdbc.jsa with OWNJAR and the JARs that
# exist (it fits a class path that begins with them, in that order). Each is
# tried once by the VM that made it, which must start from it with the
# options the driver gives beside it; the facts then name that VM, the files
# the archives need unchanged and each archive's digest. The build and the
# install run it; the driver runs it in the background at a first connect
# that finds no archive made with its VM (a JDK updated since), into the
# install's folder where its user may write there, else into the user's
# cache. One maker at a time per folder; the archives and facts are put in
# place only when made. Where the JDK cannot make or map an archive, the
# facts name its VM and no archive: the driver then starts its VM without
# one and does not try again until the JDK changes.
set -u
[ $# -ge 4 ] || { echo "usage: $0 JAVA OUT LIST OWNJAR [JAR...]" >&2; exit 2; }
java=$(readlink -f "$1") out=$2 list=$3 own=$4
shift 4
home=${java%/bin/java}
libjvm=$home/lib/server/libjvm.so
modules=$home/lib/modules
# Options of the caller's for another VM must not reach these.
unset JAVA_TOOL_OPTIONS _JAVA_OPTIONS JDK_JAVA_OPTIONS CLASSPATH
umask 022
mkdir -p "$out" || exit 1
work=$out/.making
if ! mkdir "$work" 2>/dev/null; then
  # Another maker is at work, or one that ended before its end left this.
  [ -n "$(find "$work" -maxdepth 0 -mmin +15 2>/dev/null)" ] || exit 0
  rm -rf "$work" && mkdir "$work" || exit 0
fi
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM

fact() { stat -L -c '%s %Y' "$1"; }
digest() { md5sum < "$1" | cut -c1-32; }

facts="vm $libjvm
"
if [ -f "$libjvm" ] && [ -f "$modules" ] && [ -f "$home/lib/classlist" ] && [ -f "$own" ]; then
  facts="${facts}file $libjvm $(fact "$libjvm")
file $modules $(fact "$modules")
"
  # The JDK's own list first, so that the archive holds what its default
  # one does.
  cat "$home/lib/classlist" "$list" > "$work/classes.lst" || exit 1
  cp="$own"
  for jar in "$@"; do
    # The facts are words: a path with a blank cannot be one of them.
    case $jar in *[[:space:]]*) continue ;; esac
    [ -f "$jar" ] && cp="$cp:$jar"
  done
  for archive in jdk jdbc; do
    path=$own
    if [ $archive = jdbc ]; then
      [ "$cp" != "$own" ] || continue
      path=$cp
    fi
    jsa=$work/$archive.jsa
    if "$java" -Xshare:dump "-XX:SharedClassListFile=$work/classes.lst" "-XX:SharedArchiveFile=$jsa" \
         -cp "$path" > "$out/$archive.log" 2>&1 &&
       "$java" -Xshare:on "-XX:SharedArchiveFile=$jsa" -Xlog:cds*=off -XX:+VerifySharedSpaces -cp "$path" \
         -version > /dev/null 2>&1; then
      mv -f "$jsa" "$out/$archive.jsa" || continue
      facts="${facts}archive $archive.jsa $(fact "$out/$archive.jsa") $path
sum $(digest "$out/$archive.jsa")
"
      for jar in $(echo "$path" | tr ':' ' '); do
        facts="${facts}file $jar $(fact "$jar")
"
      done
    else
      echo "No class-data archive $archive.jsa: the VM refused it ($out/$archive.log)" >&2
    fi
  done
else
  echo "No class-data archive: $home has no lib/server/libjvm.so, lib/modules or lib/classlist, or $own is missing" >&2
fi
printf '%s' "$facts" > "$work/archives.facts" && mv -f "$work/archives.facts" "$out/archives.facts"
exit 0
