#!/usr/bin/env bash
# Installs the Debian packages one use of the tree needs, when any is
# missing.  Safe to run again.
#
#   scripts/deps.sh [demo|package|test]   default: test
#   scripts/deps.sh --list [demo|package|test]   only prints the packages
#
#   demo      the build of the libraries and tools (compiler, make, cmake,
#             bison, flex, the JDK, unixODBC's headers) and what they run
#             with: unixODBC, the JDBC driver, a PostgreSQL server for the
#             demo's throwaway database (scripts/demo.sh; scripts/install.sh
#             needs no more)
#   package   the build and debhelper, lintian (scripts/package.sh)
#   test      all of these and the test suite's tools: GoogleTest, Google
#             Benchmark, clang, clang-tidy, clang-format, PHP and pyodbc as
#             other ODBC clients, git (scripts/test.sh, so CI)
set -euo pipefail

BUILD=(g++ make cmake bison flex openjdk-17-jdk-headless unixodbc-dev)
RUN=(unixodbc odbcinst libpostgresql-jdbc-java postgresql-15 postgresql-client-15)
PACKAGE=(build-essential dpkg-dev debhelper lintian)
TEST=(
  pkg-config locales git
  libgtest-dev googletest libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-tidy clang-format
  php8.2-cli php8.2-odbc python3-pyodbc
)

list=0
if [ "${1:-}" = --list ]; then
  list=1
  shift
fi
set_name=${1:-test}
case $set_name in
  demo) PKGS=("${BUILD[@]}" "${RUN[@]}") ;;
  package) PKGS=("${BUILD[@]}" "${PACKAGE[@]}") ;;
  test) PKGS=("${BUILD[@]}" "${RUN[@]}" "${PACKAGE[@]}" "${TEST[@]}") ;;
  -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
  *) echo "deps.sh: unknown set '$set_name' (demo, package or test)" >&2; exit 2 ;;
esac
if [ $list = 1 ]; then
  echo "${PKGS[*]}"
  exit 0
fi

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=
[ "$(id -u)" = 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
echo "deps: ${#missing[@]} of the ${#PKGS[@]} packages for '$set_name' are missing: ${missing[*]}"
echo "deps: apt-get update"
$SUDO apt-get update
# The postgresql package would create and start a cluster of its own: we only
# want the binaries, the tests and the demo start their own server.
if [[ " ${missing[*]} " == *" postgresql-15 "* ]]; then
  $SUDO mkdir -p /etc/postgresql-common/createcluster.d
  echo "create_main_cluster = false" | $SUDO tee /etc/postgresql-common/createcluster.d/krs.conf >/dev/null
fi
# apt-get says how many packages it installs with what they depend on, then
# a line for each one it fetches, unpacks and sets up.
echo "deps: apt-get install"
progress=()
[ -t 1 ] && progress=(-o Dpkg::Progress-Fancy=1)
$SUDO apt-get install -y --no-install-recommends "${progress[@]}" "${missing[@]}"
echo "deps: done"
