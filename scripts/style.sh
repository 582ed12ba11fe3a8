#!/usr/bin/env bash
# The style gate (doc/testing.md).
#   scripts/style.sh tidy [build-dir]   clang-tidy (.clang-tidy of the top and
#       of each layer's folder) over the driver's sources, from the
#       compile_commands.json of build-dir (default build/, built first: the
#       analyser's generated scanner and grammar must be there).  Routines
#       listed in scripts/complexity-debt.txt may keep the cognitive complexity
#       written there until they are split; anything else clang-tidy reports
#       fails the gate.
#   scripts/style.sh format [base]      clang-format (git clang-format) on the
#       lines changed since the merge base with base, the work tree included;
#       without base, since the merge base with the branch's upstream when it
#       has one and is behind it, else since the previous commit (HEAD~1: what
#       CI checks).  The tree was not reformatted, so only what a change
#       touches is held to .clang-format.
# Exits non-zero when the check finds anything, and when its tool is missing
# or fails.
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
  # Its status counts too: every finding but the cognitive complexity (the
  # top .clang-tidy makes that one a warning: the debt list below judges it)
  # is an error, and so are a crash and a file or .clang-tidy it cannot read.
  tidy_rc=0
  run-clang-tidy -p "$bdir" -j "$jobs" -quiet "$files" > "$log" 2>&1 || tidy_rc=$?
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
  if [ $ok -eq 1 ] && [ $tidy_rc -eq 0 ]; then
    echo "clang-tidy: $ran files, no finding (${secs}s, log: $log)"
  elif [ $ok -eq 1 ]; then
    # No finding, yet a clang-tidy failed: a crash, a file it could not
    # parse, a configuration it could not read.
    sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E -i 'error|terminated by signal' | sort -u >&2 || true
    echo "clang-tidy: run-clang-tidy failed (status $tidy_rc) with no finding to show (${secs}s, log: $log)" >&2
    exit 1
  else
    cat "$bdir/clang-tidy.findings" >&2
    echo "clang-tidy: $(wc -l < "$bdir/clang-tidy.findings") finding(s) (${secs}s, log: $log)" >&2
    exit 1
  fi
  ;;
format)
  # The tool first: a check that cannot run must not pass.
  command -v clang-format >/dev/null && git clang-format -h >/dev/null 2>&1 ||
    { echo "style.sh: git clang-format not found (Debian: clang-format)" >&2; exit 2; }
  git rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
    { echo "style.sh: $here is not a git work tree: the format check judges the lines of the last commit" >&2; exit 2; }
  if [ $# -ge 2 ]; then
    base=$(git merge-base "$2" HEAD) || { echo "style.sh: no merge base with $2" >&2; exit 2; }
  else
    base=
    if up=$(git rev-parse -q --verify '@{upstream}' 2>/dev/null); then
      base=$(git merge-base "$up" HEAD || true)
    fi
    # Level with the upstream (or none): the last commit is the change.
    if [ -z "$base" ] || [ "$base" = "$(git rev-parse HEAD)" ]; then
      # A shallow clone of depth 1 fetches its previous commit first.
      if ! git rev-parse -q --verify 'HEAD~1^{commit}' >/dev/null &&
        [ "$(git rev-parse --is-shallow-repository)" = true ]; then
        git fetch -q --deepen=1 2>/dev/null || true
      fi
      base=$(git rev-parse -q --verify 'HEAD~1^{commit}') ||
        { echo "style.sh: no previous commit to check the last one against (a shallow clone needs a depth of 2)" >&2; exit 2; }
    fi
  fi
  # Without a base only what is committed is judged (CI's tree has nothing
  # else; in a shared work tree others' unfinished edits are not the
  # change); with one, the work tree too.
  revs=("$base")
  [ $# -ge 2 ] || revs+=(HEAD)
  fmt_rc=0
  out=$(git clang-format --diff --extensions cpp,h,inc "${revs[@]}" -- platform util odbc scrs exec drv_jdbc api xa assembly tests krslogon krscds bench 2>&1) || fmt_rc=$?
  # 0: nothing to change; 1: the diff printed; anything else: it failed.
  if [ $fmt_rc -gt 1 ]; then
    echo "$out" >&2
    echo "style.sh: git clang-format failed (status $fmt_rc)" >&2
    exit 2
  fi
  if [ -z "$out" ] || echo "$out" | grep -qE '^(no modified files to format|clang-format did not modify any files)$'; then
    echo "clang-format: the lines changed since $(git rev-parse --short "$base")$([ $# -ge 2 ] && echo ", the work tree included,") keep the layout"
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
