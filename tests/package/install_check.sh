#!/usr/bin/env bash
# scripts/install.sh the way README gives it, from a fresh clone of this
# tree's last commit, by a user who is not root: it must run (its run bit),
# install into a prefix of the user's own without writing outside it, name
# the variables applications need (KRS_REGISTRY_FILE, ODBCSYSINI), with
# which isql connects through both registered drivers to a throwaway
# PostgreSQL; without KRS_REGISTRY_FILE the connect must say which registry
# file it read; --uninstall leaves no file in the prefix.
#
#   tests/package/install_check.sh [-j N]
#
# Root only (it runs the installation as the user nobody); the server is
# stopped and the clone removed whatever fails.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
[ "${1:-}" = -j ] && jobs=$2
user=nobody

say() { echo "install_check: $*"; }
failed=0
fail() { say "FAILED: $*" >&2; failed=1; }

[ "$(id -u)" = 0 ] || { say "needs root: it runs the installation as $user" >&2; exit 1; }
work=$(mktemp -d /tmp/krs-install-check-XXXXXX)
chmod 755 "$work"
cleanup() {
  bash "$here/tests/pg/pg_fixture.sh" stop "$work/pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# What a user's installation must not touch.
outside=(/etc/odbcinst.ini /etc/odbc.ini /etc/kestrune /usr/local/lib/kestrune)
snapshot() {
  local p
  for p in "${outside[@]}"; do
    if [ -e "$p" ]; then find "$p" -printf '%p %s %T@\n'; else echo "$p absent"; fi
  done
}
snapshot > "$work/outside.before"

if git -C "$here" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git clone -q --no-hardlinks "$here" "$work/src"
else
  mkdir "$work/src"
  tar -C "$here" --exclude=./.git --exclude='./build*' -cf - . | tar -C "$work/src" -xf -
fi
mkdir -p "$work/home"
chown -R "$user" "$work/src" "$work/home"
as_user() { runuser -u "$user" -- env -i PATH=/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8 "$@"; }

prefix=$work/home/krs
say "scripts/install.sh --prefix $prefix -j $jobs, as $user"
if ! (cd "$work/src" && as_user scripts/install.sh --prefix "$prefix" -j "$jobs") | tee "$work/install.log"; then
  say "FAILED: scripts/install.sh --prefix $prefix did not install" >&2
  exit 1
fi
# The variables as the installation names them ("    export NAME=VALUE").
mapfile -t vars < <(sed -n 's/^    export \([A-Z_]*=.*\)$/\1/p' "$work/install.log")
printf '%s\n' "${vars[@]}" | grep -qx "KRS_REGISTRY_FILE=$prefix/etc/kestrune/registry.ini" ||
  fail "the installation did not name KRS_REGISTRY_FILE=$prefix/etc/kestrune/registry.ini"
printf '%s\n' "${vars[@]}" | grep -qx "ODBCSYSINI=$prefix/etc" || fail "the installation did not name ODBCSYSINI=$prefix/etc"

bash "$here/tests/pg/pg_fixture.sh" start "$work/pg" /nonexistent
# The user's own odbc.ini (unixODBC reads no values from one the user cannot
# write; it takes ~/.odbc.ini from the password entry, and nobody's home is
# not there).
cp "$work/pg/odbc.ini" "$work/home/odbc.ini"
chown "$user" "$work/home/odbc.ini"
isql_as_user() {
  local dsn=$1; shift
  echo "SELECT 'through-' || current_database()" |
    as_user ODBCINI="$work/home/odbc.ini" "$@" isql -v -b "$dsn" 2>&1 || true
}
for dsn in krs_w krs_a; do
  out=$(isql_as_user "$dsn" "${vars[@]}")
  grep -q 'through-krs_test' <<<"$out" || { echo "$out" >&2; fail "isql could not connect through $dsn with ${vars[*]}"; }
done
out=$(isql_as_user krs_w "ODBCSYSINI=$prefix/etc")
grep -q '/etc/kestrune/registry.ini' <<<"$out" ||
  { echo "$out" >&2; fail "without KRS_REGISTRY_FILE the connect does not name the registry file it read"; }

(cd "$work/src" && as_user scripts/install.sh --uninstall --prefix "$prefix")
left=$(find "$prefix" -type f -o -type l)
[ -z "$left" ] || fail "--uninstall left $left"
snapshot > "$work/outside.after"
diff "$work/outside.before" "$work/outside.after" >&2 || fail "the installation changed files outside its prefix"

if [ $failed = 0 ]; then say "passed"; else say "FAILED"; fi
exit $failed
