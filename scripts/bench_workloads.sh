#!/usr/bin/env bash
# The application workloads through unixODBC with both libraries beside the
# same workloads written over pgjdbc alone and through Debian's native
# PostgreSQL ODBC driver (odbc-postgresql's psqlodbcw.so, installed here when
# missing; left out when it cannot be),
# against a throwaway PostgreSQL: items per second of each, each driver's
# time as a multiple of pgjdbc's, and the peak RSS of the process while it
# fetched; then the cold first query: a new process that connects, runs
# "select 1", reads its row and ends, timed whole (the Java library
# directory gets the class archive the install step makes; the driver's
# libraries are also timed without it).  Not run by CI.
# The scroll workload (random moves over a table of 50 000 rows in rowsets of
# 10, for each cursor type) is printed in moves per second beside the native
# driver's, where that driver has the cursor type.
# The catalog (catalog): SQLTables (a table name, types 'TABLE','VIEW'),
# SQLPrimaryKeys and SQLStatistics, each 200 calls after 200 of warm-up on
# one connection (tables, primarykeys, statistics, in calls per second).
# Small statements one at a time: 10 000 "SELECT <n>" each with a text of its
# own (direct), and one prepared look-up by key executed 10 000 times
# (prepared).
# Threads sharing one connection (threads): 1 000 rounds of mixed small work
# (a statement allocated, "SELECT <n>" run and read, the statement freed; a
# prepared look-up; SQLGetInfo), by 8 threads on one connection and by one
# thread alone, in calls per second, and the 8 threads' total as a multiple
# of the one thread's (pgjdbc: one Connection shared the same way, each use
# synchronized on it).
# The application patterns: PowerDNS's record look-up (lookup_text: by type
# and name, both text parameters; lookup_int: by id, one integer parameter;
# each by one thread and, as lookup_text_4 and lookup_int_4, by 4 threads with
# a connection each), for KRS_BENCH_LOOKUP_SECONDS (20) seconds each, in
# executions per second, with the process's RSS at the end of each and 20 and
# 60 seconds after its start where it ran that long; and 1 000-row parameter
# arrays of (int, text) under autocommit (array_ac) and manual commit
# (array_mc), KRS_BENCH_ARRAYS (10) of them, in rows per second (pgjdbc: the
# same over a PreparedStatement with setString/setInt, addBatch/executeBatch).
# They are also printed as multiples of the native driver's.
# Beside the rates (and beside the scroll table), the CPU time of the whole
# process over each measured part (every thread, the Java VM's among them;
# getrusage in the ODBC program, the VM's process CPU time over pgjdbc) per
# item as the rate counts them (row, statement, call, cycle, execution,
# move), in microseconds, and in brackets the share of it, in %, that the
# VM's compiler threads ("C1/C2 CompilerThread<n>", their user + system
# time from /proc/self/task/*/stat, read at the start and the end) took: 0
# for the native driver, which has no VM.  A compiler thread that ends
# during a workload takes its time in it out of the share; a line after the
# table names the workloads where one did.  Medians of each figure over
# the runs, as for the rates.
# KRS_BENCH_REPEAT=n runs every program n times, taking turns, and prints
# the median of each figure (for a machine with other work on it).
# KRS_BENCH_SCROLL_ANALYSE=0 leaves the scroll table as filled, never
# analysed (autovacuum off for it), as a freshly loaded table stands before
# the server has statistics.
# KRS_BENCH_VMOPTS='name:options|name:options|...' runs each library once
# per named VM setting in every turn (KRS_JVM_OPTS set to its options; an
# empty one keeps the driver's defaults), each a column of its own, so that
# settings are compared in alternating runs.  KRS_BENCH_WORKLOADS=fetch,array
# (a comma list) runs only those workloads.
# KRS_BENCH_LIBDIRS='name:dir|name:dir|...' runs the two libraries of each
# named directory (an earlier build, say) as columns of their own beside
# the build's, in every turn.
# KRS_BENCH_LIBS=w (or a) runs only that library of the build, and
# KRS_BENCH_NATIVE=0 leaves the native driver out.
#   bash scripts/bench_workloads.sh [build dir]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bdir=$(realpath -m "${1:-$here/build-bench}")
rows=${KRS_BENCH_ROWS:-1000000}
reps=${KRS_BENCH_REPEAT:-1}
scroll_stats="analyze bench_src_scroll"
[ "${KRS_BENCH_SCROLL_ANALYSE:-1}" = 0 ] && scroll_stats="alter table bench_src_scroll set (autovacuum_enabled = off)"
only=${KRS_BENCH_WORKLOADS:-}
settings=()
[ -n "${KRS_BENCH_VMOPTS:-}" ] && IFS='|' read -ra settings <<<"$KRS_BENCH_VMOPTS"
libdirs=()
[ -n "${KRS_BENCH_LIBDIRS:-}" ] && IFS='|' read -ra libdirs <<<"$KRS_BENCH_LIBDIRS"

# shellcheck source=scripts/bench_setup.sh
. "$here/scripts/bench_setup.sh"
bench_build bench_workloads.sh "$bdir" bench_workloads krscds quorvexw quorvexa
javac -d "$bdir/bench" "$here/bench/JdbcWorkloads.java" "$here/bench/ProcessCpu.java"
jar=/usr/share/java/postgresql.jar

bench_start_pg "$bdir/pgstate-workloads" "$bdir/lib"
bench_psql \
  "create table bench_src (id int4, name text, amount numeric(12,2), created timestamp);
   insert into bench_src select g, 'name ' || g, (g % 100000) / 7.0, timestamp '2024-01-01' + g * interval '1 second'
     from generate_series(1, $rows) g;
   analyze bench_src;
   create table bench_src_scroll (id int4 primary key, n int4, name varchar(40));
   insert into bench_src_scroll select g, g % 1000, 'scroll row ' || g || ' ' || left(md5(g::text), 20)
     from generate_series(1, 50000) g;
   $scroll_stats;
   create table bench_src_small (id int4 primary key, v text);
   insert into bench_src_small select g, 'value ' || g from generate_series(1, 1000) g;
   analyze bench_src_small;
   $bench_records_sql;
   create index bench_src_records_nametype on bench_src_records (name, type);
   create index bench_src_records_domain on bench_src_records (domain_id);
   analyze bench_src_records"

# The class archive of the installed driver, made as the install step makes it.
archive=$state/javalib/kestrune-classes.jsa
"$bdir/lib/krscds" "$archive" "$state/javalib/" >/dev/null 2>&1 ||
  echo "bench_workloads.sh: krscds made no class archive" >&2

# The data sources: both libraries, the native driver, further library
# directories.
bench_add_drivers bench_workloads.sh

out="$bdir/workloads"
mkdir -p "$out"
rm -f "$out"/*.txt
url="jdbc:postgresql://127.0.0.1:$KRS_PG_PORT/$KRS_PG_DB"
# A library run with a VM setting is named <library>~<setting>.
if [ ${#settings[@]} -gt 0 ]; then
  all=()
  for r in "${runs[@]}"; do
    if [ "$r" = native ]; then all+=("$r"); else for s in "${settings[@]}"; do all+=("$r~${s%%:*}"); done; fi
  done
  runs=("${all[@]}")
fi
# timed <name> <command...>: one line "<name> <seconds> <per second>" of the
# whole command's wall time.
timed() {
  local name=$1; shift
  local t0=$EPOCHREALTIME
  "$@" >/dev/null || { echo "bench_workloads.sh: $name failed" >&2; return 1; }
  awk -v n="$name" -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%s %.3f %.2f\n", n, b - a, 1 / (b - a) }'
}
first_runs=(jdbc "${runs[@]/#/odbc_}")
for r in w a; do first_runs+=("odbc_$r-nocds"); done
load0=$(cut -d' ' -f1-3 /proc/loadavg)
for i in $(seq 1 "$reps"); do
  java -cp "$jar:$bdir/bench" JdbcWorkloads "$url" "$KRS_PG_TRUST_USER" bench_src $only > "$out/jdbc.$i.txt"
  # Each turn starts with another program, so that none is always the one
  # that runs right after pgjdbc's.
  for k in "${!runs[@]}"; do
    r=${runs[$(( (k + i - 1) % ${#runs[@]} ))]}
    with_vm "$r" "$bdir/bench/bench_workloads" "$(dsn_of "$r")" bench_src $only > "$out/odbc_$r.$i.txt"
  done
  # The cold first query, each program in turn; the runs without the class
  # archive last, with it set aside.
  for f in "${first_runs[@]}"; do
    case $f in
      jdbc) timed first java -cp "$jar:$bdir/bench" JdbcWorkloads "$url" "$KRS_PG_TRUST_USER" bench_src first ;;
      *-nocds) mv "$archive" "$archive.aside" 2>/dev/null || true
               timed first "$bdir/bench/bench_workloads" "$(dsn_of "${f#odbc_}")" bench_src first
               mv "$archive.aside" "$archive" 2>/dev/null || true ;;
      *) with_vm "${f#odbc_}" timed first "$bdir/bench/bench_workloads" "$(dsn_of "${f#odbc_}")" bench_src first ;;
    esac > "$out/first_$f.$i.txt"
  done
done
scrolls="scroll_static_mem scroll_static_6k scroll_static_50k scroll_keyset_6k scroll_mixed100_6k scroll_dynamic_6k"
lookups="lookup_text lookup_int lookup_text_4 lookup_int_4"
rss_lines=""
for w in $lookups; do rss_lines+=" ${w}_rss_kb ${w}_rss20_kb ${w}_rss60_kb"; done
# The median over the runs of each line's figures: by the first figure (the
# seconds), or for the timed look-ups and scroll moves by the second (per
# second).
median() {
  local key=1
  case $2 in lookup_*_kb) ;; lookup_* | scroll_*) key=2 ;; esac
  cat "$out/$1".*.txt | awk -v w="$2" '$1 == w {print $2, $3}' | sort -g -k"$key,$key" |
    awk '{l[NR] = $0} END {if (NR) print l[int((NR + 1) / 2)]}'
}
for f in jdbc "${runs[@]/#/odbc_}"; do
  for w in fetch getdata insert array connect columns columns_warm tables primarykeys statistics direct prepared \
           threads_1 threads_8 threads_ratio threads_8_switches \
           array_ac array_mc $lookups $rss_lines $scrolls peak_rss_kb end_rss_kb; do
    median "$f" "$w" | sed "s/^/$w /"
  done > "$out/$f.txt"
done
for f in "${first_runs[@]}"; do median "first_$f" first | sed "s/^/first /" > "$out/first_$f.txt"; done
# The process CPU of each workload: the median of each figure over the runs,
# figure by figure, and of the compiler threads that ended, the most.
cpu_workloads="fetch getdata insert array connect columns columns_warm tables primarykeys statistics direct prepared
               threads_1 threads_8 array_ac
               array_mc $lookups $scrolls"
cpu_median() {
  local k line=$2 v
  grep -qs "^$2 " "$out/$1".*.txt || return 0
  for k in 2 3 4 5; do
    v=$(cat "$out/$1".*.txt | awk -v w="$2" -v k=$k '$1 == w {print $k}' | sort -g |
      awk '{l[NR] = $0} END {if (NR) print l[int((NR + 1) / 2)]}')
    line+=" $v"
  done
  echo "$line $(cat "$out/$1".*.txt | awk -v w="$2" '$1 == w && $6 > m {m = $6} END {print m + 0}')"
}
for f in jdbc "${runs[@]/#/odbc_}"; do
  for w in $cpu_workloads; do cpu_median "$f" "${w}_process_cpu"; done >> "$out/$f.txt"
done

label() {
  local vm="" base=${1%%~*}
  [ "$1" != "${1#*~}" ] && vm=" ${1#*~}"
  [ "$base" != "${base#*@}" ] && { vm=" ${base#*@}$vm"; base=${base%@*}; }
  case $base in w) echo "quorvexw$vm" ;; a) echo "quorvexa$vm" ;; w-nocds) echo "quorvexw, no archive" ;; a-nocds) echo "quorvexa, no archive" ;; *) echo "native ODBC" ;; esac
}
echo "rows fetched: $rows; runs: $reps (medians); load average before: $load0, after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "items per second (time as a multiple of pgjdbc's)"
head=$(printf '%-12s %14s' workload pgjdbc)
for r in "${runs[@]}"; do head+=$(printf ' %22s' "$(label "$r")"); done
echo "$head"
# The time of one item as a multiple of another's, from "<seconds> <per second>"
# pairs: the seconds' ratio, or for the timed look-ups the inverse of the
# rates'.
time_ratio() {
  case $1 in
    lookup_*) awk -v a="${2#* }" -v b="${3#* }" 'BEGIN { printf "%.2f", (a > 0 ? b / a : 0) }' ;;
    *) awk -v a="${2% *}" -v b="${3% *}" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }' ;;
  esac
}
for w in fetch getdata insert array connect columns columns_warm tables primarykeys statistics direct prepared \
         threads_1 threads_8 array_ac array_mc \
         $lookups; do
  j=$(awk -v w=$w '$1 == w {print $2, $3}' "$out/jdbc.txt")
  [ -n "$j" ] || continue
  line=$(printf '%-13s %13s' "$w" "${j#* }")
  for r in "${runs[@]}"; do
    o=$(awk -v w=$w '$1 == w {print $2, $3}' "$out/odbc_$r.txt")
    line+=$(printf ' %14s (%5sx)' "${o#* }" "$(time_ratio "$w" "$o" "$j")")
  done
  echo "$line"
done
# cpu_table <pgjdbc column: 1 or 0> <prefix left out of the names> <name width> <workloads...>:
# the process CPU per item of each workload and the compiler threads' share.
cpu_table() {
  local jdbc=$1 prefix=$2 width=$3 w f v line head files=()
  shift 3
  [ "$jdbc" = 1 ] && files+=("$out/jdbc.txt")
  for r in "${runs[@]}"; do files+=("$out/odbc_$r.txt"); done
  head=$(printf "%-${width}s" workload)
  [ "$jdbc" = 1 ] && head+=$(printf ' %21s' pgjdbc)
  for r in "${runs[@]}"; do head+=$(printf ' %21s' "$(label "$r")"); done
  echo "$head"
  for w in "$@"; do
    grep -qs "^${w}_process_cpu " "${files[@]}" || continue
    line=$(printf "%-${width}s" "${w#"$prefix"}")
    for f in "${files[@]}"; do
      v=$(awk -v w="${w}_process_cpu" '$1 == w {printf "%s (%5s%%)", $2, $3}' "$f")
      line+=$(printf ' %21s' "${v:--}")
    done
    echo "$line"
  done
}
# ended_note <workloads...>: where compiler threads ended during a workload.
ended_note() {
  local w f n name t line=""
  for w in "$@"; do
    for f in jdbc "${runs[@]}"; do
      t=$out/odbc_$f.txt name=$(label "$f")
      [ "$f" = jdbc ] && { t=$out/jdbc.txt; name=pgjdbc; }
      n=$(awk -v w="${w}_process_cpu" '$1 == w {print $6}' "$t")
      if [ "${n:-0}" -gt 0 ]; then line+=" $w $name $n,"; fi
    done
  done
  [ -z "$line" ] || echo "compiler threads that ended during a workload (the most in a run; what they did after its start is not in the share):${line%,}"
}
echo "process CPU per item, us, every thread of the process (the Java VM's compiler threads' share of it)"
# shellcheck disable=SC2086
cpu_table 1 "" 13 fetch getdata insert array connect columns columns_warm tables primarykeys statistics direct prepared \
  threads_1 threads_8 array_ac \
  array_mc $lookups
# shellcheck disable=SC2086
ended_note fetch getdata insert array connect columns columns_warm tables primarykeys statistics direct prepared \
  threads_1 threads_8 array_ac array_mc \
  $lookups
if [ -n "$native" ] && [ -n "$(awk '$1 ~ /^(array_ac|array_mc|lookup_)/' "$out/odbc_native.txt")" ]; then
  echo "application patterns as a multiple of the native ODBC driver's: look-ups in executions per second," \
    "arrays in time"
  head=$(printf '%-13s' workload)
  for r in "${runs[@]}"; do [ "$r" = native ] || head+=$(printf ' %22s' "$(label "$r")"); done
  echo "$head"
  for w in array_ac array_mc $lookups; do
    n=$(awk -v w=$w '$1 == w {print $2, $3}' "$out/odbc_native.txt")
    [ -n "$n" ] || continue
    line=$(printf '%-13s' "$w")
    for r in "${runs[@]}"; do
      [ "$r" = native ] && continue
      o=$(awk -v w=$w '$1 == w {print $2, $3}' "$out/odbc_$r.txt")
      case $w in
        lookup_*) ratio=$(awk -v a="${o#* }" -v b="${n#* }" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }') ;;
        *) ratio=$(time_ratio "$w" "$o" "$n") ;;
      esac
      line+=$(printf ' %21sx' "$ratio")
    done
    echo "$line"
  done
fi
for w in $lookups; do
  grep -q "^${w}_rss_kb " "$out"/jdbc.txt "$out"/odbc_*.txt || continue
  line="RSS of the $w process, kB at its end (after 20 s, after 60 s):"
  for f in jdbc "${runs[@]}"; do
    t=$out/odbc_$f.txt name=$(label "$f")
    [ "$f" = jdbc ] && { t=$out/jdbc.txt; name=pgjdbc; }
    v() { local x; x=$(awk -v w="$1" '$1 == w {print $2}' "$t"); echo "${x:--}"; }
    line+=" $name $(v "${w}_rss_kb") ($(v "${w}_rss20_kb"), $(v "${w}_rss60_kb")),"
  done
  echo "${line%,}"
done
if [ -n "$(awk '$1 == "threads_ratio" {print $2}' "$out/jdbc.txt")" ]; then
  line="8 threads on one connection, calls per second as a multiple of one thread's: pgjdbc $(awk '$1 == "threads_ratio" {print $2}' "$out/jdbc.txt")"
  for r in "${runs[@]}"; do
    line+=", $(label "$r") $(awk '$1 == "threads_ratio" {print $2}' "$out/odbc_$r.txt")"
  done
  echo "$line"
  line="8 threads on one connection, voluntary context switches per call:"
  for r in "${runs[@]}"; do
    line+=" $(label "$r") $(awk '$1 == "threads_8_switches" {print $2}' "$out/odbc_$r.txt"),"
  done
  echo "${line%,}"
fi
echo "peak RSS while fetching, pgjdbc: $(awk '$1 == "peak_rss_kb" {print $2}' "$out/jdbc.txt") kB"
for r in "${runs[@]}"; do
  echo "peak RSS while fetching, $(label "$r"): $(awk '$1 == "peak_rss_kb" {print $2}' "$out/odbc_$r.txt") kB," \
    "at the end: $(awk '$1 == "end_rss_kb" {print $2}' "$out/odbc_$r.txt") kB"
done
echo "cold first query: seconds from the process's start to its end (time as a multiple of pgjdbc's)"
jf=$(awk '$1 == "first" {print $2}' "$out/first_jdbc.txt")
line=$(printf '%-10s %14s' first "${jf}s")
for f in "${first_runs[@]:1}"; do
  o=$(awk '$1 == "first" {print $2}' "$out/first_$f.txt")
  line+=$(printf '  %s %ss (%sx)' "$(label "${f#odbc_}"):" "$o" "$(awk -v a="$o" -v b="$jf" 'BEGIN { printf "%.2f", a / b }')")
done
echo "$line"
echo
echo "scroll: random moves per second, rowsets of 10 (- where the driver has no such cursor)"
head=$(printf '%-20s' case)
for r in "${runs[@]}"; do head+=$(printf ' %12s' "$(label "$r")"); done
echo "$head"
for w in $scrolls; do
  line=$(printf '%-20s' "${w#scroll_}")
  for r in "${runs[@]}"; do
    o=$(awk -v w="$w" '$1 == w {print $3}' "$out/odbc_$r.txt")
    line+=$(printf ' %12s' "${o:--}")
  done
  echo "$line"
done
if grep -qs "^scroll_.*_process_cpu " "$out"/odbc_*.txt; then
  echo "scroll: process CPU per move, us, every thread of the process (the Java VM's compiler threads' share of it)"
  # shellcheck disable=SC2086
  cpu_table 0 scroll_ 20 $scrolls
  # shellcheck disable=SC2086
  ended_note $scrolls
fi
