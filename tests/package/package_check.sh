#!/usr/bin/env bash
# The Debian package the way a user has it: builds it with scripts/package.sh
# (lintian included), installs it with dpkg -i, connects with isql through
# the driver names it registered (both libraries) to a throwaway PostgreSQL,
# has its dpkg triggers make the class archive again (a package unpacking
# into the JDK's directory, and the JDBC jar's trigger), removes it with
# dpkg -r and checks that odbcinst.ini and the registry file are as they
# were and nothing of the package is left.
#
#   tests/package/package_check.sh [-j N]
#
# Root only, on a machine where kestrune-odbc is not installed (CI's).  What
# it changed is put back and the server stopped whatever fails.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
[ "${1:-}" = -j ] && jobs=$2

pkg=kestrune-odbc
probe=krs-trigger-probe
jdk=/usr/lib/jvm/java-17-openjdk-amd64
odbcinst_ini=/etc/odbcinst.ini
registry=/etc/kestrune/registry.ini
archive=/usr/lib/kestrune/java/kestrune-classes.jsa

say() { echo "package_check: $*"; }
failed=0
fail() { say "FAILED: $*" >&2; failed=1; }

[ "$(id -u)" = 0 ] || { say "needs root: it installs the package" >&2; exit 1; }
if dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null | grep -qv '^not-installed$'; then
  say "$pkg is on this machine already (dpkg -l $pkg); the check leaves it alone" >&2
  exit 1
fi

work=$(mktemp -d /tmp/krs-package-check-XXXXXX)
chmod 755 "$work"
# What the package may touch, as it was.
saved() { if [ -e "$1" ]; then cp -a "$1" "$work/$2"; else : > "$work/$2.absent"; fi; }
saved "$odbcinst_ini" odbcinst.ini
saved "$registry" registry.ini
[ -d /etc/kestrune ] || : > "$work/etc-kestrune.absent"

put_back() {
  local path=$1 name=$2
  if [ -e "$work/$name.absent" ]; then rm -f "$path"; else cp -a "$work/$name" "$path"; fi
}
cleanup() {
  bash "$here/tests/pg/pg_fixture.sh" stop "$work/pg" >/dev/null 2>&1 || true
  local p
  for p in "$probe" "$pkg-dbgsym" "$pkg"; do
    if dpkg-query -W "$p" >/dev/null 2>&1; then dpkg -P "$p" >/dev/null 2>&1 || true; fi
  done
  put_back "$odbcinst_ini" odbcinst.ini
  put_back "$registry" registry.ini
  [ ! -e "$work/etc-kestrune.absent" ] || rm -rf /etc/kestrune
  rm -rf "$work"
}
trap cleanup EXIT

same_as_saved() {
  local path=$1 name=$2
  if [ -e "$work/$name.absent" ]; then [ ! -e "$path" ]; else cmp -s "$path" "$work/$name"; fi
}

say "building the package"
bash "$here/scripts/package.sh" -o "$here/build-deb" -j "$jobs"
debs=("$here"/build-deb/"$pkg"_*_amd64.deb "$here"/build-deb/"$pkg"-dbgsym_*_amd64.deb)

say "dpkg -i ${debs[*]##*/}"
dpkg -i "${debs[@]}"

# The machine's configuration only: no ODBCSYSINI, no KRS_REGISTRY_FILE, no JAVA_HOME.
sysenv=(env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$work" LANG=C.UTF-8)
for d in "Kestrune ODBC Unicode:libquorvexw.so" "Kestrune ODBC ANSI:libquorvexa.so"; do
  drv=$("${sysenv[@]}" odbcinst -q -d -n "${d%%:*}" | sed -n 's/^Driver=//p')
  [ "$drv" = "/usr/lib/kestrune/${d#*:}" ] || fail "\"${d%%:*}\" is registered with '$drv'"
done
grep -qx 'BNLibs=/usr/lib/kestrune/java/' "$registry" || fail "$registry does not name /usr/lib/kestrune/java/"
[ -s "$archive" ] || fail "the postinst made no class archive"

# A private odbc.ini naming the registered drivers (the fixture's data
# sources krs_w and krs_a); its odbcinst.ini and registry file are not used.
bash "$here/tests/pg/pg_fixture.sh" start "$work/pg" /nonexistent
connects() {
  local dsn=$1 out
  out=$(echo "SELECT 'through-' || current_database()" |
        "${sysenv[@]}" ODBCINI="$work/pg/odbc.ini" isql -v -b "$dsn" 2>&1) || true
  grep -q 'through-krs_test' <<<"$out" || { echo "$out" >&2; return 1; }
}
for dsn in krs_w krs_a; do
  connects "$dsn" || fail "isql could not connect through $dsn ($(sed -n "/^\[$dsn\]/,/^\$/s/^Driver = //p" "$work/pg/odbc.ini"))"
done

# The triggers: a package unpacking into the JDK's directory, and the JDBC jar.
mkdir -p "$work/probe/DEBIAN" "$work/probe$jdk"
echo "made by $0" > "$work/probe$jdk/krs-trigger-probe"
cat > "$work/probe/DEBIAN/control" <<EOF
Package: $probe
Version: 1
Architecture: all
Maintainer: Kestrune ODBC tests <tests@kestrune.example>
Description: files in the JDK's directory, for the trigger test
EOF
dpkg-deb --root-owner-group -b "$work/probe" "$work/probe.deb" >/dev/null
rm -f "$archive" "$archive.size"
dpkg -i "$work/probe.deb" >/dev/null
[ -s "$archive" ] || fail "a package unpacking into $jdk did not make the class archive again"
rm -f "$archive" "$archive.size"
dpkg -P "$probe" >/dev/null
[ -s "$archive" ] || fail "a package removed from $jdk did not make the class archive again"
rm -f "$archive" "$archive.size"
dpkg-trigger --no-await /usr/share/java/postgresql.jar
dpkg --triggers-only --pending >/dev/null
[ -s "$archive" ] || fail "the JDBC jar's trigger did not make the class archive again"
connects krs_w || fail "isql could not connect after the archive was made again"

say "dpkg -r $pkg-dbgsym $pkg"
dpkg -r "$pkg-dbgsym" "$pkg"
same_as_saved "$odbcinst_ini" odbcinst.ini || { fail "$odbcinst_ini is not as it was"; diff "$work/odbcinst.ini" "$odbcinst_ini" >&2 || true; }
same_as_saved "$registry" registry.ini || fail "$registry is not as it was"
if [ -e "$work/etc-kestrune.absent" ] && [ -e /etc/kestrune ]; then fail "/etc/kestrune is left"; fi
for left in /usr/lib/kestrune /usr/share/kestrune-odbc /var/lib/kestrune-odbc /usr/share/doc/$pkg; do
  [ ! -e "$left" ] || fail "$left is left"
done
dpkg -P "$pkg" >/dev/null
if dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null | grep -qv '^not-installed$'; then fail "dpkg still knows $pkg"; fi

if [ $failed = 0 ]; then say "passed"; else say "FAILED"; fi
exit $failed
