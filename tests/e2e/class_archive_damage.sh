#!/usr/bin/env bash
# A damaged class archive never brings the application down: cut short or
# with bytes overwritten in the middle while its size file gives the size it
# has now, the driver's VM starts without it, the first connect answers,
# nothing is written into the application's working directory (no hs_err
# file) and the VM says nothing.  The intact archive is mapped.  Through
# isql with both libraries.
set -euo pipefail
. "$KRS_TEST_STATE/pg.env"
fail() { echo "FAIL: $*" >&2; exit 1; }

tmp=$(mktemp -d /tmp/krs-cds-damage-XXXXXX)
trap 'chmod -R u+w "$tmp" 2>/dev/null; rm -rf "$tmp"' EXIT
java=$tmp/java
mkdir -p "$java"
ln -s /usr/share/java/postgresql.jar "$java/postgresql-8.1-405.jdbc3.jar"
export KRS_REGISTRY_FILE=$tmp/registry.ini
printf '%s\n' '[HKEY_LOCAL_MACHINE\Software\Kestrune Software\6.0]' "BNLibs=$java/" > "$KRS_REGISTRY_FILE"
archive=$java/kestrune-classes.jsa
"$KRS_TEST_LIBDIR/krscds" "$archive" "$java/" > "$tmp/krscds.log" 2>&1 || { cat "$tmp/krscds.log"; fail "krscds made no archive"; }
cp "$archive" "$tmp/good.jsa"
cp "$archive.size" "$tmp/good.size"
size=$(stat -c %s "$tmp/good.jsa")
sum=$(cut -d' ' -f2 "$tmp/good.size")
[ "$size" -gt $((5 * 1048576)) ] || fail "the archive is smaller than the damage needs: $size bytes"

# damage <state>: the good archive, damaged, with a size file that gives the
# size it has now (and the checksum of the good one).
damage() {
  chmod u+w "$archive" 2>/dev/null || true
  cp "$tmp/good.jsa" "$archive"
  case $1 in
    intact) ;;
    half) truncate -s $((size / 2)) "$archive" ;;
    three_quarters) truncate -s $((size * 3 / 4)) "$archive" ;;
    random_64k_at_1m) head -c 65536 /dev/urandom | dd of="$archive" bs=65536 seek=16 conv=notrunc status=none ;;
    zeros_64k_at_4m) dd if=/dev/zero of="$archive" bs=65536 count=1 seek=64 conv=notrunc status=none ;;
    random_4k_at_end) head -c 4096 /dev/urandom | dd of="$archive" bs=1 seek=$((size - 4096)) conv=notrunc status=none ;;
    size_only) ;;
  esac
  if [ "$1" = size_only ]; then
    echo "$size" > "$archive.size"
  else
    echo "$(stat -c %s "$archive") $sum" > "$archive.size"
  fi
}

for dsn in krs_w krs_a; do
  for state in intact half three_quarters random_64k_at_1m zeros_64k_at_4m random_4k_at_end size_only; do
    damage "$state"
    work=$tmp/work-$dsn-$state
    mkdir -p "$work"
    log=$tmp/classes-$dsn-$state.txt
    rc=0
    out=$(cd "$work" && echo "select 40 + 2 as answer" |
          KRS_JVM_OPTS="${KRS_JVM_OPTS:-} -Xlog:class+load:file=$log" timeout -s KILL 120 isql -b -v "$dsn" 2>&1) || rc=$?
    [ "$rc" = 0 ] || fail "$dsn $state: isql ended with $rc: $out"
    grep -qw 42 <<<"$out" || fail "$dsn $state: isql answered: $out"
    # Under -Xcheck:jni the VM's signal check may report "SIGSEGV handler
    # modified!" while the process exits; that report says nothing of the archive.
    spoken=$(sed '/^Warning: SIG[A-Z0-9]* handler modified!$/,$d' <<<"$out")
    if grep -qiE 'warning|cds|archive|error|fatal' <<<"$spoken"; then fail "$dsn $state: the VM spoke: $out"; fi
    [ -z "$(ls -A "$work")" ] || fail "$dsn $state: files left in the working directory: $(ls -A "$work")"
    used=0
    grep -q 'org.postgresql.jdbc.PgConnection source: shared objects file (top)' "$log" && used=1
    want=0
    [ "$state" = intact ] && want=1
    [ "$used" = "$want" ] || fail "$dsn $state: the archive was used: $used, not $want"
  done
done
echo "damaged archives ok"
