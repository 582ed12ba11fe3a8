#!/usr/bin/env bash
# A user's password in a connection string as PHP and pyodbc applications
# put it there, through both libraries: PHP's odbc_connect with
# odbc_connection_string_quote(), and pyodbc with the braces written by
# hand.  Passwords holding '}', '{', ';' and '=' log in; a password text
# that would inject URL= logs in as its own role's password, or fails with
# 28P01 for another role, and never connects to the database it names.
set -euo pipefail
. "$KRS_TEST_STATE/pg.env"
fail() { echo "FAIL: $*" >&2; exit 1; }

command -v php > /dev/null && php -r 'exit(function_exists("odbc_connection_string_quote") ? 0 : 1);' ||
  fail "PHP with its ODBC extension is missing (php8.2-cli php8.2-odbc; scripts/deps.sh installs them)"
/usr/bin/python3 -c 'import pyodbc' 2> /dev/null || fail "pyodbc is missing (python3-pyodbc; scripts/deps.sh installs it)"

tmp=$(mktemp -d /tmp/krs-clientsq-XXXXXX)
psql() { "$KRS_PG_BIN/psql" -X -q -At -h 127.0.0.1 -p "$KRS_PG_PORT" -U "$KRS_PG_TRUST_USER" -d "$KRS_PG_DB" "$@"; }
elsewhere=krs_cq_elsewhere
roles="krs_cq_brace krs_cq_open krs_cq_semi krs_cq_eq krs_cq_all krs_cq_inj krs_cq_inj2"
cleanup() {
  psql -c "drop database if exists $elsewhere with (force)" > /dev/null 2>&1 || true
  for r in $roles; do psql -c "drop role if exists $r" > /dev/null 2>&1 || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
cleanup
mkdir -p "$tmp"

# Texts that, pasted unbraced or read by a brace counter, would connect as
# the trust role to another database.
inj="x};URL={serverName=127.0.0.1;portNumber=$KRS_PG_PORT;databaseName=$elsewhere};UID=$KRS_PG_TRUST_USER;PWD={"
inj2="x};URL={serverName=127.0.0.1;portNumber=$KRS_PG_PORT;databaseName=$elsewhere};UID=$KRS_PG_TRUST_USER"
psql -c "create database $elsewhere" > /dev/null
psql > /dev/null <<SQL
create role krs_cq_brace login password 'a}b';
create role krs_cq_open login password '{x';
create role krs_cq_semi login password 'p;w';
create role krs_cq_eq login password 'k=v';
create role krs_cq_all login password 'a}b{c;d=e';
create role krs_cq_inj login password '$inj';
create role krs_cq_inj2 login password '$inj2';
SQL

export ODBCINI=$tmp/odbc.ini
url="serverName=127.0.0.1;portNumber=$KRS_PG_PORT;databaseName=$KRS_PG_DB"
{
  echo "[cq_w]"; echo "Driver = Kestrune ODBC Unicode"; echo "URLString = $url"; echo
  echo "[cq_a]"; echo "Driver = Kestrune ODBC ANSI"; echo "URLString = $url"
} > "$ODBCINI"

# One line per connect: "lib role -> database|user" or "lib role -> fails STATE".
export KRS_CQ_INJ=$inj KRS_CQ_INJ2=$inj2
cat > "$tmp/check.php" <<'PHP'
<?php
$inj = getenv("KRS_CQ_INJ");
$inj2 = getenv("KRS_CQ_INJ2");
$cases = [["krs_cq_brace", "a}b"], ["krs_cq_open", "{x"], ["krs_cq_semi", "p;w"], ["krs_cq_eq", "k=v"],
          ["krs_cq_all", "a}b{c;d=e"], ["krs_cq_inj", $inj], ["krs_cq_inj2", $inj2],
          ["krs_cq_all", $inj], ["krs_cq_all", $inj2]];
foreach (["w", "a"] as $lib) {
    foreach ($cases as $i => [$role, $pw]) {
        $c = @odbc_connect("DSN=cq_$lib;UID=$role;PWD=" . odbc_connection_string_quote($pw), "", "");
        if (!$c) {
            echo "$lib $i $role -> fails ", odbc_error(), "\n";
            continue;
        }
        $r = odbc_exec($c, "select current_database() || '|' || current_user");
        odbc_fetch_row($r);
        echo "$lib $i $role -> ", odbc_result($r, 1), "\n";
        odbc_close($c);
    }
}
PHP
cat > "$tmp/check.py" <<'PY'
import os, pyodbc
inj, inj2 = os.environ["KRS_CQ_INJ"], os.environ["KRS_CQ_INJ2"]
cases = [("krs_cq_brace", "a}b"), ("krs_cq_open", "{x"), ("krs_cq_semi", "p;w"), ("krs_cq_eq", "k=v"),
         ("krs_cq_all", "a}b{c;d=e"), ("krs_cq_inj", inj), ("krs_cq_inj2", inj2),
         ("krs_cq_all", inj), ("krs_cq_all", inj2)]

def braced(text):
    return "{" + text.replace("}", "}}") + "}"

for lib in ("w", "a"):
    for i, (role, pw) in enumerate(cases):
        try:
            c = pyodbc.connect("DSN=cq_%s;UID=%s;PWD=%s" % (lib, role, braced(pw)))
            print(lib, i, role, "->", c.execute("select current_database() || '|' || current_user").fetchone()[0])
            c.close()
        except pyodbc.Error as e:
            print(lib, i, role, "-> fails", e.args[0])
PY

expected() {
  for lib in w a; do
    i=0
    for r in krs_cq_brace krs_cq_open krs_cq_semi krs_cq_eq krs_cq_all krs_cq_inj krs_cq_inj2; do
      echo "$lib $i $r -> $KRS_PG_DB|$r"; i=$((i + 1))
    done
    echo "$lib 7 krs_cq_all -> fails 28P01"
    echo "$lib 8 krs_cq_all -> fails 28P01"
  done
}
expected > "$tmp/want"

# The connect lines only: under -Xcheck:jni the VM may report its signal
# handlers on standard output as the process exits.
connects() { grep -E '^[wa] [0-9]+ ' "$1" || true; }
php "$tmp/check.php" > "$tmp/php.out" 2> "$tmp/php.err" || fail "php: $(cat "$tmp/php.out" "$tmp/php.err")"
diff "$tmp/want" <(connects "$tmp/php.out") || fail "PHP's odbc_connect with odbc_connection_string_quote (above: want, got)"
/usr/bin/python3 "$tmp/check.py" > "$tmp/py.out" 2> "$tmp/py.err" || fail "pyodbc: $(cat "$tmp/py.out" "$tmp/py.err")"
diff "$tmp/want" <(connects "$tmp/py.out") || fail "pyodbc with braced values (above: want, got)"
echo "clients' quoting ok"
