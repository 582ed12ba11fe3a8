#!/usr/bin/env bash
# What a process pays for the driver, through unixODBC with both libraries
# beside the same patterns over pgjdbc alone in a fresh `java` (its defaults)
# and through Debian's native PostgreSQL ODBC driver (odbc-postgresql), against
# a throwaway PostgreSQL (the set-up of scripts/bench_workloads.sh).  Not run
# by CI.  The patterns (bench/process.cpp, bench/JdbcProcess.java):
#   short    a process that connects, runs "select 1", reads its row and
#            ends: CPU (user + system, from wait4) and wall time of the whole
#            process, also beside a bare `java -Xshare:auto` hello world;
#            KRS_BENCH_SHORT (5) processes of each program per turn
#   idle     KRS_BENCH_WORKERS (16) processes at once, each connected and
#            having run KRS_BENCH_WORKER_LOOKUPS (2 000) prepared look-ups by
#            one text parameter, then idle: after KRS_BENCH_IDLE_SETTLE (12)
#            seconds their PSS from /proc/PID/smaps_rollup, summed and per
#            process (the median), their private pages (USS) and RSS; beside
#            the same number of bare VMs that loaded nothing
#   cycles   KRS_BENCH_CYCLES (200) cycles of connect, "select 1" read and
#            disconnect in one process, after 10 not counted: cycles per
#            second and the process's CPU time per cycle
#   pooled   the same with unixODBC's pool on (Pooling = Yes, CPTimeout = 60);
#            pgjdbc's the same cycles on one connection it keeps open, what
#            a pool handing out open connections leaves of a cycle
#   young    a new process's first 2 000 look-ups (per second, and the
#            process's CPU time per look-up)
#   array    a new process's first 1 000-row parameter array (an int and a
#            text, one SQLExecute) under autocommit (young_array_ac) and manual
#            commit with its commit (young_array_mc), in seconds
#   memory   what one process holds (bench/memory.cpp, the ODBC runs only):
#            RSS after a connect, with 100 prepared statements kept on it
#            (and per statement), per further connection (10), after
#            KRS_BENCH_MEMORY_STATEMENTS (100 000) small statements run
#            directly and as many executions of a prepared one, with the peak
#            RSS so far; each read KRS_BENCH_MEMORY_SETTLE (12) seconds after
#            its step
# Where a pattern prints the process's CPU (short, cycles, pooled, young),
# a table after it gives the share of it, in %, that the Java VM's compiler
# threads ("C1/C2 CompilerThread<n>") took, their user + system time from
# /proc/PID/task/*/stat: for short read from outside every 10 ms while the
# process runs (the hello world's too), else in the process at the start and
# the end of the measured part (a compiler thread that ended between the two
# takes its time with it); 0 for the native driver.  For idle, each
# worker's CPU time (every thread) in its first 10 s after it got ready (the
# settle time when shorter), the median per worker, with its compiler
# threads' and the native-heap trimmer's ("Native Heap Trimmer", the thread
# of -XX:TrimNativeHeapInterval) and their shares of all the workers' CPU.
# KRS_BENCH_PROCESS=short,idle (a comma list) runs only those patterns.
# KRS_BENCH_REPEAT=n (5) runs every program n times, taking turns (each turn
# starts with another program), and prints the median of each figure, with
# the load average before and after.
# KRS_BENCH_VMOPTS='name:options|name:options|...' runs each library once per
# named VM setting in every turn (KRS_JVM_OPTS set to its options; an empty
# one keeps the driver's defaults), each a column of its own.
# KRS_BENCH_LIBDIRS='name:dir|name:dir|...' runs the two libraries of each
# named directory (an earlier build, say) as columns of their own.
# KRS_BENCH_LIBS=w (or a) runs only that library of the build, and
# KRS_BENCH_NATIVE=0 leaves the native driver out.
#   bash scripts/bench_process.sh [build dir]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bdir=$(realpath -m "${1:-$here/build-bench}")
reps=${KRS_BENCH_REPEAT:-5}
only=,${KRS_BENCH_PROCESS:-short,idle,cycles,pooled,young,array,memory},
shorts=${KRS_BENCH_SHORT:-5}
workers=${KRS_BENCH_WORKERS:-16}
lookups=${KRS_BENCH_WORKER_LOOKUPS:-2000}
settle=${KRS_BENCH_IDLE_SETTLE:-12}
cycles=${KRS_BENCH_CYCLES:-200}
mem_settle=${KRS_BENCH_MEMORY_SETTLE:-12}
mem_statements=${KRS_BENCH_MEMORY_STATEMENTS:-100000}
settings=()
[ -n "${KRS_BENCH_VMOPTS:-}" ] && IFS='|' read -ra settings <<<"$KRS_BENCH_VMOPTS"
libdirs=()
[ -n "${KRS_BENCH_LIBDIRS:-}" ] && IFS='|' read -ra libdirs <<<"$KRS_BENCH_LIBDIRS"
runs_pattern() { [ "$only" != "${only/,$1,/}" ]; }

# shellcheck source=scripts/bench_setup.sh
. "$here/scripts/bench_setup.sh"
bench_build bench_process.sh "$bdir" bench_process bench_memory krscds quorvexw quorvexa
javac -d "$bdir/bench" "$here/bench/JdbcProcess.java" "$here/bench/JavaHello.java" "$here/bench/ProcessCpu.java"
jar=/usr/share/java/postgresql.jar
bp=$bdir/bench/bench_process

bench_start_pg "$bdir/pgstate-process" "$bdir/lib"
psql_q() { bench_psql "$1"; }
table=bench_src
psql_q "$bench_records_sql;
   analyze ${table}_records;
   create table ${table}_parr (id int4, v text);
   create table ${table}_small (id int4 primary key, v text);
   insert into ${table}_small select g, 'value ' || g from generate_series(1, 1000) g;
   analyze ${table}_small"

# The class archive of the installed driver, made as the install step makes it.
"$bdir/lib/krscds" "$state/javalib/kestrune-classes.jsa" "$state/javalib/" >/dev/null 2>&1 ||
  echo "bench_process.sh: krscds made no class archive" >&2

# The data sources: both libraries, the native driver, further library
# directories.
bench_add_drivers bench_process.sh
# The pooled configuration: the same drivers, each with a pool timeout, and
# pooling on; the data sources stay where ODBCINI names them.
pooled="$state/pooled"
mkdir -p "$pooled"
{ printf '[ODBC]\nPooling = Yes\n'; awk '{print} /^\[/ {print "CPTimeout = 60"}' "$ODBCSYSINI/odbcinst.ini"; } > "$pooled/odbcinst.ini"

if [ ${#settings[@]} -gt 0 ]; then
  all=()
  for r in "${runs[@]}"; do
    if [ "$r" = native ]; then all+=("$r"); else for s in "${settings[@]}"; do all+=("$r~${s%%:*}"); done; fi
  done
  runs=("${all[@]}")
fi
odbc_runs=("${runs[@]}")
url="jdbc:postgresql://127.0.0.1:$KRS_PG_PORT/$KRS_PG_DB"
# cmd_of <run> <mode> [args...]: the command line of a pattern for a run,
# as words in the array cmd.
cmd_of() {
  local r=$1 mode=$2; shift 2
  case $r in
    hello) cmd=(java -Xshare:auto -cp "$bdir/bench" JavaHello)
           if [ "$mode" = worker ]; then cmd+=(wait); fi ;;
    jdbc) cmd=(java -cp "$jar:$bdir/bench" JdbcProcess "$mode" "$url" "$KRS_PG_TRUST_USER" "$@") ;;
    *) cmd=("$bp" "$mode" "$(dsn_of "$r")" "$@") ;;
  esac
}
# rotated <turn> <runs...>: the runs, starting with another one each turn.
rotated() {
  local i=$1; shift
  local n=$# k
  local a=("$@")
  for ((k = 0; k < n; k++)); do echo "${a[$(( (k + i) % n ))]}"; done
}

out="$bdir/process"
mkdir -p "$out"
rm -f "$out"/*.txt
load0=$(cut -d' ' -f1-3 /proc/loadavg)
for i in $(seq 1 "$reps"); do
  if runs_pattern short; then
    for _ in $(seq 1 "$shorts"); do
      for r in $(rotated "$i" hello jdbc "${odbc_runs[@]}"); do
        cmd_of "$r" short
        with_vm "$r" "$bp" time short -- "${cmd[@]}" >> "$out/$r.txt" || true
      done
    done
  fi
  if runs_pattern idle; then
    for r in $(rotated "$i" hello jdbc "${odbc_runs[@]}"); do
      cmd_of "$r" worker "$table" "$lookups"
      with_vm "$r" "$bp" idle idle "$workers" "$settle" -- "${cmd[@]}" >> "$out/$r.txt" || true
    done
  fi
  for r in $(rotated "$i" jdbc "${odbc_runs[@]}"); do
    if runs_pattern cycles; then
      cmd_of "$r" cycles "$cycles"
      with_vm "$r" "${cmd[@]}" >> "$out/$r.txt" || echo "bench_process.sh: $r cycles failed" >&2
    fi
    if runs_pattern pooled && [ "$r" = jdbc ]; then
      cmd_of "$r" pooled "$cycles"
      "${cmd[@]}" >> "$out/$r.txt" || echo "bench_process.sh: $r pooled cycles failed" >&2
    elif runs_pattern pooled; then
      cmd_of "$r" cycles "$cycles"
      ODBCSYSINI=$pooled with_vm "$r" "${cmd[@]}" | sed 's/^cycles/pooled/' >> "$out/$r.txt" ||
        echo "bench_process.sh: $r pooled cycles failed" >&2
    fi
  done
  for r in $(rotated "$i" jdbc "${odbc_runs[@]}"); do
    if runs_pattern young; then
      cmd_of "$r" young "$table"
      with_vm "$r" "${cmd[@]}" >> "$out/$r.txt" || echo "bench_process.sh: $r young failed" >&2
    fi
    if runs_pattern array; then
      for m in young_array_ac young_array_mc; do
        psql_q "truncate ${table}_parr"
        cmd_of "$r" "$m" "$table"
        with_vm "$r" "${cmd[@]}" >> "$out/$r.txt" || echo "bench_process.sh: $r $m failed" >&2
      done
    fi
  done
  if runs_pattern memory; then
    for r in $(rotated "$i" "${odbc_runs[@]}"); do
      with_vm "$r" "$bdir/bench/bench_memory" "$(dsn_of "$r")" "$table" "$mem_settle" "$mem_statements" \
        >> "$out/$r.txt" || echo "bench_process.sh: $r memory failed" >&2
    done
  fi
done

# med <run> <figure> <column>: the median of a figure's column over the runs.
med() {
  [ -f "$out/$1.txt" ] || return 0
  awk -v w="$2" -v c="$3" '$1 == w {print $c}' "$out/$1.txt" | sort -g |
    awk '{l[NR] = $0} END {if (NR) print l[int((NR + 1) / 2)]}'
}
label() {
  local vm="" base=${1%%~*}
  [ "$1" != "${1#*~}" ] && vm=" ${1#*~}"
  [ "$base" != "${base#*@}" ] && { vm=" ${base#*@}$vm"; base=${base%@*}; }
  case $base in
    w) echo "quorvexw$vm" ;; a) echo "quorvexa$vm" ;; native) echo "native ODBC" ;;
    jdbc) echo "pgjdbc" ;; hello) echo "java hello" ;;
  esac
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "" && b > 0) printf "%.2f", a / b; else printf "-" }'; }

echo "runs: $reps (medians); load average before: $load0, after: $(cut -d' ' -f1-3 /proc/loadavg)"
if runs_pattern short; then
  echo
  echo "short process (connect, select 1, end), $((reps * shorts)) each: CPU ms (user+sys) and wall ms;" \
    "CPU as a multiple of the hello world's, of pgjdbc's and of the native driver's"
  printf '%-28s %9s %9s %9s %9s %9s\n' program cpu_ms wall_ms xhello xpgjdbc xnative
  hc=$(med hello short 3) jc=$(med jdbc short 3) nc=$(med native short 3)
  for r in hello jdbc "${odbc_runs[@]}"; do
    c=$(med "$r" short 3) w=$(med "$r" short 2)
    [ -n "$c" ] || continue
    printf '%-28s %9.1f %9.1f %9s %9s %9s\n' "$(label "$r")" "$(awk -v x="$c" 'BEGIN{print x*1000}')" \
      "$(awk -v x="$w" 'BEGIN{print x*1000}')" "$(ratio "$c" "$hc")" "$(ratio "$c" "$jc")" "$(ratio "$c" "$nc")"
  done
  echo "short process: the Java VM's compiler threads' CPU ms and share of the process's CPU (%)"
  printf '%-28s %9s %9s\n' program comp_ms comp_%
  for r in hello jdbc "${odbc_runs[@]}"; do
    c=$(med "$r" short_compiler 3)
    [ -n "$c" ] || continue
    printf '%-28s %9.1f %9s\n' "$(label "$r")" "$(awk -v x="$c" 'BEGIN{print x*1000}')" "$(med "$r" short_compiler 2)"
  done
fi
if runs_pattern idle; then
  echo
  echo "$workers idle workers after $lookups look-ups (java hello: bare VMs), $settle s after the last got ready:" \
    "MB per process (median) and for all"
  printf '%-28s %9s %9s %9s %9s\n' program pss pss_all uss rss
  for r in hello jdbc "${odbc_runs[@]}"; do
    p=$(med "$r" idle_pss_kb 3)
    [ -n "$p" ] || continue
    printf '%-28s %9.1f %9.1f %9.1f %9.1f\n' "$(label "$r")" "$(awk -v x="$p" 'BEGIN{print x/1024}')" \
      "$(awk -v x="$(med "$r" idle_pss_kb 2)" 'BEGIN{print x/1024}')" \
      "$(awk -v x="$(med "$r" idle_uss_kb 3)" 'BEGIN{print x/1024}')" \
      "$(awk -v x="$(med "$r" idle_rss_kb 3)" 'BEGIN{print x/1024}')"
  done
  echo "the same workers' first $(( settle < 10 ? settle : 10 )) s of rest after ready: CPU ms per process" \
    "(median), of it the compiler threads' and the native-heap trimmer's (medians), and their shares of all" \
    "the workers' CPU (%)"
  printf '%-28s %9s %9s %9s %9s %9s\n' program cpu_ms comp_ms trim_ms comp_% trim_%
  for r in hello jdbc "${odbc_runs[@]}"; do
    p=$(med "$r" idle_rest_cpu_ms 3)
    [ -n "$p" ] || continue
    printf '%-28s %9s %9s %9s %9s %9s\n' "$(label "$r")" "$p" "$(med "$r" idle_rest_compiler_ms 3)" \
      "$(med "$r" idle_rest_trimmer_ms 3)" "$(med "$r" idle_rest_share 2)" "$(med "$r" idle_rest_share 3)"
  done
fi
if runs_pattern cycles || runs_pattern pooled; then
  echo
  echo "connect + select 1 + disconnect, $cycles cycles in a process: cycles per second, CPU us per cycle," \
    "CPU as a multiple of pgjdbc's, rate as a multiple of the native driver's"
  printf '%-28s %9s %9s %9s %9s\n' program per_s cpu_us xpgjdbc xnative
  jc=$(med jdbc cycles_cpu_us 2)
  for k in cycles pooled; do
    runs_pattern "$k" || continue
    nr=$(med native "$k" 3)
    for r in jdbc "${odbc_runs[@]}"; do
      v=$(med "$r" "$k" 3)
      [ -n "$v" ] || continue
      c=$(med "$r" "${k}_cpu_us" 2)
      printf '%-28s %9s %9s %9s %9s\n' "$(label "$r") $k" "$v" "$c" "$(ratio "$c" "$jc")" "$(ratio "$v" "$nr")"
    done
  done
  echo "the same cycles: the Java VM's compiler threads' share of the process's CPU (%)"
  printf '%-28s %9s\n' program comp_%
  for k in cycles pooled; do
    runs_pattern "$k" || continue
    for r in jdbc "${odbc_runs[@]}"; do
      c=$(med "$r" "${k}_compiler" 2)
      [ -n "$c" ] || continue
      printf '%-28s %9s\n' "$(label "$r") $k" "$c"
    done
  done
fi
if runs_pattern young || runs_pattern array; then
  echo
  echo "a young process: its first 2 000 look-ups (per second, rate as a multiple of the native driver's, CPU us" \
    "per look-up) and its first 1 000-row array (ms, time as a multiple of the native driver's)"
  printf '%-28s %9s %9s %9s %9s %9s %9s %9s\n' program lookup/s xnative cpu_us ac_ms xnative mc_ms xnative
  nl=$(med native young_lookups 3) nac=$(med native young_array_ac 2) nmc=$(med native young_array_mc 2)
  for r in jdbc "${odbc_runs[@]}"; do
    l=$(med "$r" young_lookups 3) ac=$(med "$r" young_array_ac 2) mc=$(med "$r" young_array_mc 2)
    ms() { [ -n "$1" ] && awk -v x="$1" 'BEGIN{printf "%.1f", x*1000}' || echo -; }
    printf '%-28s %9s %9s %9s %9s %9s %9s %9s\n' "$(label "$r")" "${l:--}" "$(ratio "$l" "$nl")" \
      "$(med "$r" young_lookups_cpu_us 2)" "$(ms "$ac")" "$(ratio "$ac" "$nac")" "$(ms "$mc")" "$(ratio "$mc" "$nmc")"
  done
fi
if runs_pattern young; then
  echo "the young process's first 2 000 look-ups: the Java VM's compiler threads' share of the process's CPU (%)"
  printf '%-28s %9s\n' program comp_%
  for r in jdbc "${odbc_runs[@]}"; do
    c=$(med "$r" young_lookups_compiler 2)
    [ -n "$c" ] || continue
    printf '%-28s %9s\n' "$(label "$r")" "$c"
  done
fi
if runs_pattern memory; then
  echo
  echo "what a process holds (RSS, MB; $mem_settle s after each step): after a connect, with 100 prepared statements" \
    "kept (and kB each), per further connection (kB, 10 of them), after $mem_statements statements run directly" \
    "and as many prepared executions, each with the peak RSS so far"
  printf '%-28s %9s %9s %9s %9s %9s %9s %9s %9s\n' program connect kept kB/kept kB/conn direct peak prepared peak
  mb() { [ -n "$1" ] && awk -v x="$1" 'BEGIN{printf "%.1f", x/1024}' || echo -; }
  for r in "${odbc_runs[@]}"; do
    c=$(med "$r" mem_connect_rss_kb 2)
    [ -n "$c" ] || continue
    printf '%-28s %9s %9s %9s %9s %9s %9s %9s %9s\n' "$(label "$r")" "$(mb "$c")" "$(mb "$(med "$r" mem_kept_rss_kb 2)")" \
      "$(med "$r" mem_per_kept_kb 2)" "$(med "$r" mem_per_conn_kb 2)" \
      "$(mb "$(med "$r" mem_direct_rss_kb 2)")" "$(mb "$(med "$r" mem_direct_hwm_kb 2)")" \
      "$(mb "$(med "$r" mem_prepared_rss_kb 2)")" "$(mb "$(med "$r" mem_prepared_hwm_kb 2)")"
  done
fi
