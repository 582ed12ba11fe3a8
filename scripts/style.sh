#!/usr/bin/env bash
# The style gate (doc/testing.md).
#   scripts/style.sh tidy [build-dir]   clang-tidy (.clang-tidy of the top and
#       of each layer's folder) over the driver's sources, from the
#       compile_commands.json of build-dir (default build/, built first: the
#       analyser's generated scanner and grammar must be there).  Routines
#       listed in scripts/complexity-debt.txt may keep the cognitive complexity
#       written there until they are split; anything else clang-tidy reports
#       fails the gate.
#   scripts/style.sh format [base]      clang-format on the lines changed since
#       base (default main, the merge base with it), the work tree included;
#       the tree was not reformatted, so only what a change touches is held
#       to .clang-format.
# Exits non-zero when the check finds anything.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
jobs=$(nproc 2>/dev/null || echo 2)
mode=${1:-tidy}

case "$mode" in
tidy)
  bdir=${2:-$here/build}
  [ -f "$bdir/compile_commands.json" ] || { echo "style.sh: no $bdir/compile_commands.json" >&2; exit 2; }
  log="$bdir/clang-tidy.log"
  # The driver's own sources: no tests (GoogleTest's macros), no generated
  # code, no build-time tools.
  files="^$here/(platform|util|odbc|scrs|exec|drv_jdbc|api|xa|assembly|krslogon|krscds)/"
  command -v run-clang-tidy >/dev/null || { echo "style.sh: run-clang-tidy not found (Debian: clang-tidy)" >&2; exit 2; }
  start=$(date +%s)
  run-clang-tidy -p "$bdir" -j "$jobs" -quiet "$files" > "$log" 2>&1 || true
  secs=$(( $(date +%s) - start ))
  ran=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -c '^clang-tidy' || true)
  [ "$ran" -gt 0 ] || { cat "$log" >&2; echo "style.sh: clang-tidy checked no file" >&2; exit 2; }
  # One line per finding (a header's findings come once per source that
  # includes it); complexity findings of listed routines within their bound
  # are let through.
  sed 's/\x1b\[[0-9;]*m//g' "$log" | { grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error): ' || true; } | sort -u |
    awk -v debt="$here/scripts/complexity-debt.txt" '
      BEGIN { while ((getline line < debt) > 0) { if (line ~ /^[A-Za-z_]/) { split(line, f, " "); bound[f[1]] = f[2] } } }
      /readability-function-cognitive-complexity/ {
        if (match($0, /function .[^ ]+. has cognitive complexity of [0-9]+/)) {
          s = substr($0, RSTART, RLENGTH); split(s, w, " ")
          name = substr(w[2], 2, length(w[2]) - 2); n = w[7] + 0
          if ((name in bound) && n <= bound[name] + 0) next
        }
      }
      { print; bad++ }
      END { exit bad ? 1 : 0 }' > "$bdir/clang-tidy.findings" && ok=1 || ok=0
  if [ $ok -eq 1 ]; then
    echo "clang-tidy: $ran files, no finding (${secs}s, log: $log)"
  else
    cat "$bdir/clang-tidy.findings" >&2
    echo "clang-tidy: $(wc -l < "$bdir/clang-tidy.findings") finding(s) (${secs}s, log: $log)" >&2
    exit 1
  fi
  ;;
format)
  base=$(git merge-base "${2:-main}" HEAD)
  out=$(git clang-format --diff --extensions cpp,h,inc "$base" -- platform util odbc scrs exec drv_jdbc api xa assembly tests krslogon krscds bench || true)
  if [ -z "$out" ] || echo "$out" | grep -qE '^(no modified files to format|clang-format did not modify any files)$'; then
    echo "clang-format: the changed lines keep the layout"
  else
    echo "$out"
    echo "clang-format: the changed lines above differ from .clang-format (git clang-format $base fixes them)" >&2
    exit 1
  fi
  ;;
*)
  echo "usage: scripts/style.sh tidy [build-dir] | format [base]" >&2
  exit 2
  ;;
esac
