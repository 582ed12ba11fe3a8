#!/usr/bin/env bash
# The driver libraries neither link the Java VM's library nor look for it on
# a run path, and call none of its functions by link: the driver loads it
# itself at the first connect, so that a machine without the VM (or with
# another) still loads the driver, which then says what it tried.
#   links_no_jvm.sh <library>...
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
[ $# -gt 0 ] || fail "no library given"
for lib in "$@"; do
  [ -f "$lib" ] || fail "$lib: no such file"
  dyn=$(readelf -d "$lib")
  if grep -E '\(NEEDED\).*libjvm' <<<"$dyn" >/dev/null; then fail "$lib needs libjvm.so: $dyn"; fi
  paths=$(grep -E '\((RUNPATH|RPATH)\)' <<<"$dyn" || true)
  if grep -iE 'jvm|jdk|java' <<<"$paths" >/dev/null; then fail "$lib has a run path to the Java VM: $paths"; fi
  undefined=$(nm -D --undefined-only "$lib" | grep -E ' (JNI_|JVM_)' || true)
  [ -z "$undefined" ] || fail "$lib calls the VM's library by link: $undefined"
  echo "$lib: no link to the Java VM"
done
