# shellcheck shell=bash
# What the benchmark scripts share, sourced by them (not run on its own);
# they set `here` to the tree's top first.
# shellcheck disable=SC2154,SC2034

# bench_build <script> <build dir> <target ...>: the build's and the tests'
# packages (Google Benchmark among them), Debian's odbc-postgresql as the
# other driver, which only the benchmarks use (left out with a warning when it
# cannot be installed), then the targets built with RelWithDebInfo.
bench_build() {
  local script=$1 dir=$2
  shift 2
  bash "$here/scripts/deps.sh"
  if ! dpkg-query -W -f='${Status}' odbc-postgresql 2>/dev/null | grep -q 'install ok installed'; then
    local SUDO=
    [ "$(id -u)" = 0 ] || SUDO=sudo
    echo "$script: installing odbc-postgresql" >&2
    { $SUDO apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends odbc-postgresql >/dev/null; } ||
      echo "$script: could not install odbc-postgresql" >&2
  fi
  local jobs
  jobs=$(nproc 2>/dev/null || echo 2)
  cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKRS_BUILD_BENCH=ON -DKRS_BUILD_TESTS=OFF >/dev/null
  cmake --build "$dir" -j "$jobs" --target "$@" >/dev/null
}

# bench_start_pg <state dir> <lib dir>: a throwaway PostgreSQL (the tests'
# fixture) stopped when the script ends, its settings in the environment.
bench_start_pg() {
  state=$1
  fixture="$here/tests/pg/pg_fixture.sh"
  trap 'bash "$fixture" stop "$state" || true' EXIT
  bash "$fixture" start "$state" "$2" >/dev/null
  # shellcheck disable=SC1091
  . "$state/env.sh"
  # shellcheck disable=SC1091
  . "$state/pg.env"
}

# bench_psql <sql>: runs statements as the fixture's trusted user.
bench_psql() {
  "$KRS_PG_BIN/psql" -q -h 127.0.0.1 -p "$KRS_PG_PORT" -U "$KRS_PG_TRUST_USER" -d "$KRS_PG_DB" -v ON_ERROR_STOP=1 -c "$1"
}

# The SQL making PowerDNS's records table (its PostgreSQL schema with
# `disabled` and `auth` as integers) as bench_src_records, 5 000 records of
# 500 zones, indexed by name.
bench_records_sql="create table bench_src_records (id bigserial primary key, domain_id int default null,
     name varchar(255) default null, type varchar(10) default null, content varchar(65535) default null,
     ttl int default null, prio int default null, disabled int default 0, ordername varchar(255), auth int default 1);
   create index bench_src_records_name on bench_src_records (name);
   insert into bench_src_records (id, domain_id, name, type, content, ttl, prio, disabled, ordername, auth)
     select g + 1, g / 10 + 1, 'host' || (g % 10) || '.zone' || (g / 10 + 1) || '.example',
            (array['A', 'AAAA', 'MX', 'TXT', 'NS'])[g % 5 + 1], '192.0.2.' || (g % 250), 3600,
            case when g % 5 = 2 then 10 else 0 end, (g % 97 = 0)::int, 'host' || (g % 10), 1
       from generate_series(0, 4999) g"

# bench_add_drivers <script>: the data sources the benchmarks run, in `runs`:
# both libraries (krs_w, krs_a; KRS_BENCH_LIBS="w" runs only those named,
# KRS_BENCH_NATIVE=0 leaves the native driver out); the native driver, when
# installed, as a driver of odbcinst.ini (so that a pool finds its CPTimeout) with the data
# source pg_native; and both drivers of each further library directory of
# `libdirs` (name:dir) as <library>@<name>, data sources krs_<library>_<name>.
bench_add_drivers() {
  read -ra runs <<<"${KRS_BENCH_LIBS:-w a}"
  native=""
  local d
  for d in /usr/lib/x86_64-linux-gnu/odbc /usr/lib/odbc /usr/local/lib; do
    [ -f "$d/psqlodbcw.so" ] && { native=$d/psqlodbcw.so; break; }
  done
  if [ "${KRS_BENCH_NATIVE:-1}" = 0 ]; then
    native=""
  elif [ -n "$native" ]; then
    printf '\n[PostgreSQL native]\nDriver = %s\nFileUsage = 1\n' "$native" >> "$ODBCSYSINI/odbcinst.ini"
    printf '\n[pg_native]\nDriver = PostgreSQL native\nServername = 127.0.0.1\nPort = %s\nDatabase = %s\nUsername = %s\n' \
      "$KRS_PG_PORT" "$KRS_PG_DB" "$KRS_PG_TRUST_USER" >> "$ODBCSYSINI/odbc.ini"
    runs+=(native)
  else
    echo "$1: odbc-postgresql is not installed; the native driver is left out" >&2
  fi
  local url_string l name dir r
  url_string=$(awk -F' = ' '$1 == "URLString" {print $2; exit}' "$ODBCSYSINI/odbc.ini")
  for l in "${libdirs[@]}"; do
    name=${l%%:*} dir=${l#*:}
    for r in w a; do
      printf '\n[Kestrune %s %s]\nDriver = %s\nFileUsage = 1\n' "$r" "$name" "$dir/libquorvex$r.so" >> "$ODBCSYSINI/odbcinst.ini"
      printf '\n[krs_%s_%s]\nDriver = Kestrune %s %s\nURLString = %s\nUID = %s\n' \
        "$r" "$name" "$r" "$name" "$url_string" "$KRS_PG_TRUST_USER" >> "$ODBCSYSINI/odbc.ini"
      runs+=("$r@$name")
    done
  done
}

# dsn_of <run>: the data source of a run (w, a, native, <library>@<name>,
# each perhaps with ~<VM setting> or -nocds after it).
dsn_of() {
  local r=${1%-nocds}; r=${r%%~*}
  if [ "$r" = native ]; then echo pg_native; elif [ "$r" != "${r#*@}" ]; then echo "krs_${r%@*}_${r#*@}"; else echo "krs_$r"; fi
}
# with_vm <run> <command...>: the command with the run's VM setting (from
# `settings`, name:options).
with_vm() {
  local r=$1 s; shift
  if [ "$r" != "${r#*~}" ]; then
    for s in "${settings[@]}"; do
      if [ "${s%%:*}" = "${r#*~}" ]; then KRS_JVM_OPTS="${s#*:}" "$@"; return; fi
    done
  fi
  "$@"
}
