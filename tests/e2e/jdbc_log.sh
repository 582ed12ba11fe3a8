#!/usr/bin/env bash
# The JDBC driver's own log lines (java.util.logging) never reach the
# application's standard error: a TLS connect whose server certificate names
# another host than the one connected to makes the JDBC driver log at
# SEVERE.  Through isql with both libraries the connect answers 08006; its
# standard error holds none of those lines, which go to the driver's trace
# when one is open.  A server of its own offers TLS, with a certificate for
# "localhost" that the connect to 127.0.0.1 trusts but cannot match.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }

tmp=$(mktemp -d /tmp/krs-jdbclog-XXXXXX)
state=$tmp/state
fixture=$KRS_TEST_SRCDIR/tests/pg/pg_fixture.sh
trap '"$fixture" stop "$state" >/dev/null 2>&1 || true; rm -rf "$tmp"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=krs-test-ca \
  -keyout "$tmp/ca.key" -out "$tmp/ca.crt" > "$tmp/openssl.log" 2>&1 || { cat "$tmp/openssl.log"; fail "no CA"; }
openssl req -newkey rsa:2048 -nodes -subj /CN=localhost \
  -keyout "$tmp/server.key" -out "$tmp/server.csr" >> "$tmp/openssl.log" 2>&1 || fail "no certificate request"
openssl x509 -req -days 2 -in "$tmp/server.csr" -CA "$tmp/ca.crt" -CAkey "$tmp/ca.key" -CAcreateserial \
  -out "$tmp/server.crt" >> "$tmp/openssl.log" 2>&1 || fail "no server certificate"
KRS_PG_SSL_DIR=$tmp "$fixture" start "$state" "$KRS_TEST_LIBDIR" > "$tmp/fixture.log" 2>&1 ||
  { cat "$tmp/fixture.log"; fail "no TLS server"; }
port=$(sed -n 's/^KRS_PG_PORT=//p' "$state/pg.env")

export ODBCINI=$tmp/odbc.ini
url="serverName=127.0.0.1;portNumber=$port;databaseName=krs_test;sslmode=verify-full;sslrootcert=$tmp/ca.crt"
{
  echo "[tls_w]"; echo "Driver = Kestrune ODBC Unicode"; echo "URLString = $url"; echo "UID = krs_trust"; echo
  echo "[tls_a]"; echo "Driver = Kestrune ODBC ANSI"; echo "URLString = $url"; echo "UID = krs_trust"
} > "$ODBCINI"

# Under -Xcheck:jni the VM's signal check may report "SIGSEGV handler
# modified!" while the process exits: that report is not the JDBC driver's.
java_lines() { sed '/^Warning: SIG[A-Z0-9]* handler modified!$/,$d' "$1" | grep -E 'SEVERE|WARNING|org\.postgresql' || true; }

for dsn in tls_w tls_a; do
  for trace in none file; do
    out=$tmp/out-$dsn-$trace
    err=$tmp/err-$dsn-$trace
    log=$tmp/trace-$dsn.log
    rc=0
    if [ "$trace" = file ]; then
      echo "select 1" | KRS_DEBUGFILE=$log timeout -s KILL 120 isql -b -v "$dsn" > "$out" 2> "$err" || rc=$?
    else
      echo "select 1" | timeout -s KILL 120 isql -b -v "$dsn" > "$out" 2> "$err" || rc=$?
    fi
    [ "$rc" != 0 ] || fail "$dsn: connected to a server whose certificate names another host: $(cat "$out")"
    grep -q '08006' "$out" || fail "$dsn ($trace): isql answered: $(cat "$out" "$err")"
    spoken=$(java_lines "$err")
    [ -z "$spoken" ] || fail "$dsn ($trace): the JDBC driver's log reached standard error: $spoken"
    if [ "$trace" = file ]; then
      grep -q 'JDBC driver SEVERE org.postgresql.ssl' "$log" || fail "$dsn: the trace lacks the JDBC driver's log: $(cat "$log")"
    fi
  done
done
echo "JDBC driver's log ok"
