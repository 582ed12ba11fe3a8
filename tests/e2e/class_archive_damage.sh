#!/usr/bin/env bash
# A damaged class archive never brings the application down: cut short or
# with bytes overwritten in the middle while its size file gives the size it
# has now, the driver's VM starts without it, the first connect answers,
# nothing is written into the application's working directory (no hs_err
# file) and the VM says nothing.  The intact archive is mapped.
# What it was made from is judged by content: a hard link to the VM library
# (a profiler's cache makes one), a chmod of it or of the jar and the jar
# reinstalled with its time leave the archive in use; a jar of another time,
# a link to it changed, or a size file that names another VM library or
# none (an earlier version's), leave it aside as quietly.  Through isql with
# both libraries.  krscds given relative paths archives the JDBC driver as
# well; given a directory without jars it makes no archive.
set -euo pipefail
. "$KRS_TEST_STATE/pg.env"
fail() { echo "FAIL: $*" >&2; exit 1; }

tmp=$(mktemp -d /tmp/krs-cds-damage-XXXXXX)
trap 'chmod -R u+w "$tmp" 2>/dev/null; rm -rf "$tmp"' EXIT
java=$tmp/java
share=$tmp/share
mkdir -p "$java" "$share"
# The jar the link leads to is a copy of the system's, so that the test may
# change it.
cp -p /usr/share/java/postgresql.jar "$share/postgresql.jar"
ln -s "$share/postgresql.jar" "$java/postgresql-8.1-405.jdbc3.jar"
export KRS_REGISTRY_FILE=$tmp/registry.ini
printf '%s\n' '[HKEY_LOCAL_MACHINE\Software\Kestrune Software\6.0]' "BNLibs=$java/" > "$KRS_REGISTRY_FILE"
archive=$java/kestrune-classes.jsa
"$KRS_TEST_LIBDIR/krscds" "$archive" "$java/" > "$tmp/krscds.log" 2>&1 || { cat "$tmp/krscds.log"; fail "krscds made no archive"; }
cp "$archive" "$tmp/good.jsa"
cp "$archive.size" "$tmp/good.size"
size=$(stat -c %s "$tmp/good.jsa")
sum=$(head -n 1 "$tmp/good.size" | cut -d' ' -f2)
[ "$size" -gt $((5 * 1048576)) ] || fail "the archive is smaller than the damage needs: $size bytes"
grep -q '^vm ' "$tmp/good.size" && grep -q '^jar ' "$tmp/good.size" || fail "the size file names no sources: $(cat "$tmp/good.size")"

# Given relative paths, as a user in the directory above types them, krscds
# archives the same classes; over a directory without jars it makes none and
# says so.
(cd "$tmp" && "$KRS_TEST_LIBDIR/krscds" java/relative.jsa java) > "$tmp/krscds.log" 2>&1 ||
  { cat "$tmp/krscds.log"; fail "krscds made no archive from a relative directory"; }
[ "$(stat -c %s "$java/relative.jsa")" -gt $((5 * 1048576)) ] ||
  fail "the archive made from a relative directory holds no JDBC driver: $(stat -c %s "$java/relative.jsa") bytes"
rm -f "$java/relative.jsa" "$java/relative.jsa.size"
mkdir "$tmp/nojars"
if "$KRS_TEST_LIBDIR/krscds" "$tmp/nojars/x.jsa" "$tmp/nojars/" > "$tmp/krscds.log" 2>&1; then
  fail "krscds made an archive without jars"
fi
grep -q "no class archive was made" "$tmp/krscds.log" || fail "krscds did not say it made no archive: $(cat "$tmp/krscds.log")"
[ -z "$(ls -A "$tmp/nojars")" ] || fail "krscds left files without jars: $(ls -A "$tmp/nojars")"

# damage <state>: the good archive, damaged, with a size file that gives the
# size it has now (and the checksum and sources of the good one).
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
    { echo "$(stat -c %s "$archive") $sum"; tail -n +2 "$tmp/good.size"; } > "$archive.size"
  fi
}

# first_query <dsn> <case> <1 when the archive must be mapped, else 0>: the
# first connect of a new process answers, writes nothing into its working
# directory, the VM says nothing, and maps the archive or not as told.
first_query() {
  local dsn=$1 name=$2 want=$3
  local work=$tmp/work-$dsn-$name log=$tmp/classes-$dsn-$name.txt rc=0 out spoken used=0
  mkdir -p "$work"
  out=$(cd "$work" && echo "select 40 + 2 as answer" |
        KRS_JVM_OPTS="${KRS_JVM_OPTS:-} -Xlog:class+load:file=$log" timeout -s KILL 120 isql -b -v "$dsn" 2>&1) || rc=$?
  [ "$rc" = 0 ] || fail "$dsn $name: isql ended with $rc: $out"
  grep -qw 42 <<<"$out" || fail "$dsn $name: isql answered: $out"
  # Under -Xcheck:jni the VM's signal check may report "SIGSEGV handler
  # modified!" while the process exits; that report says nothing of the archive.
  spoken=$(sed '/^Warning: SIG[A-Z0-9]* handler modified!$/,$d' <<<"$out")
  if grep -qiE 'warning|cds|archive|error|fatal' <<<"$spoken"; then fail "$dsn $name: the VM spoke: $out"; fi
  [ -z "$(ls -A "$work")" ] || fail "$dsn $name: files left in the working directory: $(ls -A "$work")"
  grep -q 'org.postgresql.jdbc.PgConnection source: shared objects file (top)' "$log" && used=1
  [ "$used" = "$want" ] || fail "$dsn $name: the archive was used: $used, not $want"
}

for dsn in krs_w krs_a; do
  for state in intact half three_quarters random_64k_at_1m zeros_64k_at_4m random_4k_at_end size_only; do
    damage "$state"
    want=0
    [ "$state" = intact ] && want=1
    first_query "$dsn" "$state" "$want"
  done
done
echo "damaged archives ok"

# The VM library the driver runs with: JAVA_HOME's, where the test
# environment names the build's JDK.
jvm=$(readlink -f "${JAVA_HOME:?no JAVA_HOME}/lib/server/libjvm.so")
[ -f "$jvm" ] || fail "no VM library found: $jvm"
damage intact
jarlink=$java/postgresql-8.1-405.jdbc3.jar
linktime=$(stat -c %.9Y "$jarlink")
# change <case>: what the case does to the VM library or the jar.
change() {
  case $1 in
    vm_hard_link)
      # A hard link stays on its file system: where the test's directory is
      # on another, a chmod to the mode the library has changes its inode
      # the same way.
      ln "$jvm" "$tmp/libjvm-link.so" 2>/dev/null || chmod "$(stat -c %a "$jvm")" "$jvm" ;;
    vm_link_gone) rm -f "$tmp/libjvm-link.so" ;;
    vm_chmod) chmod "$(stat -c %a "$jvm")" "$jvm" ;;
    jar_chmod) chmod 0600 "$share/postgresql.jar" ;;
    jar_reinstalled) cp -p "$share/postgresql.jar" "$share/new.jar" && mv "$share/new.jar" "$share/postgresql.jar" ;;
    jar_link_touched) touch -h -d '2001-02-03 04:05:06' "$jarlink" ;;
    jar_link_back) touch -h -d "@$linktime" "$jarlink" ;;
    jar_of_another_time) touch -d '2001-02-03 04:05:06' "$share/postgresql.jar" ;;
    jar_time_back) touch -r /usr/share/java/postgresql.jar "$share/postgresql.jar" ;;
    another_vm) sed -i 's/^vm [0-9]* /vm 1 /' "$archive.size" ;;
    earlier_size_file) head -n 1 "$tmp/good.size" > "$archive.size" ;;
    size_file_back) cp "$tmp/good.size" "$archive.size" ;;
  esac
}
for dsn in krs_w krs_a; do
  for step in vm_hard_link:1 vm_link_gone:1 vm_chmod:1 jar_chmod:1 jar_reinstalled:1 \
              jar_of_another_time:0 jar_time_back:1 another_vm:0 earlier_size_file:0 size_file_back:1 \
              jar_link_touched:0 jar_link_back:1; do
    sleep 0.02  # a change of an inode now shows in its time
    change "${step%:*}"
    first_query "$dsn" "${step%:*}" "${step#*:}"
  done
done
echo "archive sources ok"
