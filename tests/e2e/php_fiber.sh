#!/usr/bin/env bash
# PHP's Fibers run their code on stacks of their own: the driver's calls made
# inside a Fiber, through PHP's ODBC extension and unixODBC, with both
# libraries.  A connect and a query inside the Fiber (the process's first
# connect, so the Java VM starts from there); a connection made outside and
# used inside; one made inside, used outside while the Fiber is suspended and
# inside again after it resumes.  Each prints 42 per query and exits 0; each
# run is killed after 120 s, so that a hang fails.  Skipped (SKIP, exit 0)
# where PHP or its ODBC extension is missing.
set -euo pipefail
. "$KRS_TEST_STATE/pg.env"

if ! command -v php > /dev/null || ! php -r 'exit(function_exists("odbc_connect") ? 0 : 1);'; then
  echo "SKIP: PHP with its ODBC extension is missing (php8.2-cli php8.2-odbc; scripts/deps.sh installs them)"
  exit 0
fi
php -r 'exit(class_exists("Fiber") ? 0 : 1);' || { echo "FAIL: this PHP has no Fibers (PHP 8.1 or later)" >&2; exit 1; }

tmp=$(mktemp -d /tmp/krs-phpfiber-XXXXXX)
trap 'rm -rf "$tmp"' EXIT

cat > "$tmp/common.php" <<'PHP'
<?php
function connect_or_die($dsn) {
  $c = odbc_connect($dsn, "postgres", "");
  if (!$c) { fwrite(STDERR, "connect: " . odbc_error() . " " . odbc_errormsg() . "\n"); exit(3); }
  return $c;
}
function answer($c) {
  $r = odbc_exec($c, "select 40+2");
  if (!$r) { fwrite(STDERR, "exec: " . odbc_error($c) . " " . odbc_errormsg($c) . "\n"); exit(4); }
  odbc_fetch_row($r);
  echo odbc_result($r, 1), "\n";
}
PHP

# Connect and query inside the Fiber.
cat > "$tmp/inside.php" <<'PHP'
<?php
require __DIR__ . "/common.php";
$dsn = $argv[1];
$f = new Fiber(function() use ($dsn) {
  $c = connect_or_die($dsn);
  answer($c);
  odbc_close($c);
});
$f->start();
PHP

# Connect outside, query inside.
cat > "$tmp/outside.php" <<'PHP'
<?php
require __DIR__ . "/common.php";
$dsn = $argv[1];
$c = connect_or_die($dsn);
$f = new Fiber(function() use ($c) { answer($c); });
$f->start();
odbc_close($c);
PHP

# Connect inside; query outside while the Fiber is suspended, and inside after.
cat > "$tmp/suspended.php" <<'PHP'
<?php
require __DIR__ . "/common.php";
$dsn = $argv[1];
$f = new Fiber(function() use ($dsn) {
  $c = connect_or_die($dsn);
  Fiber::suspend($c);
  answer($c);
  odbc_close($c);
});
$c = $f->start();
answer($c);
$f->resume();
PHP

# script, the output it must give
cases=(
  "inside 42"
  "outside 42"
  "suspended 42 42"
)

failures=0
bad() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
for dsn in krs_w krs_a; do
  for c in "${cases[@]}"; do
    read -r script want <<< "$c"
    want=$(tr ' ' '\n' <<< "$want")
    what="$script.php with $dsn"
    set +e
    out=$(timeout -s KILL 120 php "$tmp/$script.php" "$dsn" 2> "$tmp/err")
    rc=$?
    set -e
    err=$(cat "$tmp/err")
    if [ $rc = 124 ] || [ $rc = 137 ]; then
      bad "$what hung and was killed after 120 s: $err"
    elif [ $rc -gt 128 ]; then
      bad "$what was killed by signal $((rc - 128)) ($(kill -l $((rc - 128)))): $err"
    elif [ $rc != 0 ]; then
      bad "$what exited with $rc: $err $out"
    elif [ "$out" != "$want" ]; then
      bad "$what printed '$out', not '$want': $err"
    elif [ -n "$err" ]; then
      bad "$what wrote to standard error: $err"
    else
      echo "ok: $what"
    fi
  done
done
[ $failures = 0 ] || exit 1
