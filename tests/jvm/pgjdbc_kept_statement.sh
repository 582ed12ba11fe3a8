#!/usr/bin/env bash
# The kept-statement checks (drv_jdbc/stmt/j-reprepare.cpp) tell a kept statement
# gone stale by private members of the JDBC driver (preparedQuery and what
# hangs from it) and by the server's English text for a result that changed
# its columns; a JDBC driver or server that renamed one would make every
# such statement look "not stale" and fail again on each run.  This runs
# tests/jvm/PgjdbcKeptStatement.java against the jar the tests' driver loads
# and the fixture's server, and fails naming whatever it no longer finds.
set -euo pipefail
: "${KRS_TEST_STATE:?the state directory of the PostgreSQL fixture}"
# shellcheck disable=SC1091
. "$KRS_TEST_STATE/pg.env"
here=$(cd "$(dirname "$0")" && pwd)
jar="$KRS_TEST_STATE/javalib/postgresql.jar"
java=java
[ -n "${JAVA_HOME:-}" ] && [ -x "$JAVA_HOME/bin/java" ] && java="$JAVA_HOME/bin/java"
out=$("$java" -cp "$jar" "$here/PgjdbcKeptStatement.java" "jdbc:postgresql://127.0.0.1:$KRS_PG_PORT/$KRS_PG_DB" \
    "$KRS_PG_TRUST_USER" 2>&1) && rc=0 || rc=$?
echo "$out"
if [ $rc -ne 0 ] || echo "$out" | grep -q '^MISSING' || [ "$(echo "$out" | grep -c '^ok: ')" -ne 8 ]; then
    echo "pgjdbc_kept_statement: the kept-statement checks would no longer find what they read (status $rc)" >&2
    exit 1
fi
echo "pgjdbc_kept_statement: all found"
