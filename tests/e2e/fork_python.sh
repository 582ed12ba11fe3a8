#!/usr/bin/env bash
# Python's multiprocessing with the fork start method, through both
# libraries: the main program connects and reads, then a pool of four
# forked workers each connects and reads its own value on a session of its
# own, and the main program's connection still answers afterwards.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
/usr/bin/python3 -c 'import pyodbc' 2> /dev/null || fail "pyodbc is missing (python3-pyodbc; scripts/deps.sh installs it)"

for dsn in krs_w krs_a; do
  out=$(KRS_DSN=$dsn timeout -s KILL 300 /usr/bin/python3 - 2>&1 <<'PY'
import multiprocessing, os, sys
import pyodbc

dsn = os.environ["KRS_DSN"]

def work(i):
    conn = pyodbc.connect("DSN=" + dsn)
    pid, value = conn.cursor().execute("select pg_backend_pid(), ?", i).fetchone()
    conn.close()
    return i, int(value), pid

main = pyodbc.connect("DSN=" + dsn)
main_pid = main.cursor().execute("select pg_backend_pid()").fetchone()[0]
with multiprocessing.get_context("fork").Pool(4) as pool:
    got = pool.map_async(work, [10, 11, 12, 13]).get(timeout=180)
for i, value, pid in got:
    if value != i or pid == main_pid:
        sys.exit("worker %d read %d on backend %d (main program's: %d)" % (i, value, pid, main_pid))
if main.cursor().execute("select pg_backend_pid()").fetchone()[0] != main_pid:
    sys.exit("the main program's connection changed")
print("ok", len(got), "workers")
PY
  ) || fail "$dsn: $out"
  case "$out" in *"ok 4 workers"*) echo "$dsn: $out" ;; *) fail "$dsn: $out" ;; esac
done
