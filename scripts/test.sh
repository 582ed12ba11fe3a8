#!/usr/bin/env bash
# Builds and runs the whole test suite:
#   build/       built with -Werror; clang-tidy's checks over its sources
#                (scripts/style.sh tidy) and clang-format's over the lines of
#                the last commit (scripts/style.sh format), with the checks of
#                both gates themselves (tests/style/); unit tests, Java VM
#                tests and end-to-end tests through unixODBC
#                against a PostgreSQL server the tests start themselves
#   build-asan/  the unit tests again under AddressSanitizer and UBSan (only
#                the programs they run are built there)
#   build-fuzz/  the SQL analyser's libFuzzer target (clang), run for a
#                bounded time from the seed statements
#   build-deb/   as root only: the Debian package (scripts/package.sh, with
#                lintian), installed, used through isql and removed again
#                (tests/package/package_check.sh), and scripts/install.sh
#                run from a fresh clone by a user who is not root
#                (tests/package/install_check.sh); both put back what they
#                change
# Exits non-zero when anything fails.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
bash scripts/deps.sh test
jobs=$(nproc 2>/dev/null || echo 2)

# Both builds stop at any compiler warning.
bash scripts/build.sh "$here/build" -DKRS_WERROR=ON -DKRS_BUILD_TESTS=ON
cmake -S "$here" -B "$here/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKRS_SANITIZE=ON -DKRS_WERROR=ON >/dev/null
cmake --build "$here/build-asan" -j "$jobs" --target krs_unit_tests

rc=0
# The style gate (doc/testing.md): clang-tidy over the driver's sources,
# clang-format over the lines the last commit changed (the previous commit,
# or the merge base with the upstream, is the base), and the checks that
# each can fail.
bash scripts/style.sh tidy "$here/build" || rc=1
bash scripts/style.sh format || rc=1
bash tests/style/format_check.sh || rc=1
bash tests/style/naming_check.sh || rc=1

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j "$jobs" -L unit) || rc=1
# Server tests share one PostgreSQL; the unit tests run beside them.
(cd build && ctest --output-on-failure -j "$jobs") || rc=1
bash scripts/fuzz.sh "$here/build-fuzz" 25 || rc=1
if [ "$(id -u)" = 0 ]; then
  bash tests/package/package_check.sh -j "$jobs" || rc=1
  bash tests/package/install_check.sh -j "$jobs" || rc=1
else
  echo "test.sh: the package and installation checks need root; not run"
fi

if [ $rc -ne 0 ]; then echo "test.sh: FAILED" >&2; else echo "test.sh: all tests passed"; fi
exit $rc
