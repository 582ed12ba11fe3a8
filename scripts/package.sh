#!/usr/bin/env bash
# Makes the Debian package of the driver and checks it with lintian.
#
#   scripts/package.sh [-o DIR] [-j N]
#
# Builds kestrune-odbc_<version>_amd64.deb (the two driver libraries,
# libkrslogon.so, krscds and the Java library directory in /usr/lib/kestrune,
# the drivers' odbcinst.ini template, the documentation under
# /usr/share/doc/kestrune-odbc) and kestrune-odbc-dbgsym, which holds the
# debug information stripped from them, with debhelper from debian/ over a
# copy of this tree's sources; puts them, with the .changes and .buildinfo
# files, in DIR (default build-deb/ of the tree) and fails when lintian
# reports an error.  -j N: N compile jobs (default: every core).
# The build needs debhelper, cmake, openjdk-17-jdk-headless and unixodbc-dev,
# and lintian: it installs those missing (scripts/deps.sh package).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

out=$here/build-deb
jobs=$(nproc 2>/dev/null || echo 2)
while [ $# -gt 0 ]; do
  case $1 in
    -o) out=$2; shift 2 ;;
    -j) jobs=$2; shift 2 ;;
    -j[0-9]*) jobs=${1#-j}; shift ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    *) echo "package.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
bash "$here/scripts/deps.sh" package

version=$(sed -n 's/^project(kestrune_odbc VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
[ -n "$version" ] || { echo "package.sh: no project version in CMakeLists.txt" >&2; exit 1; }
mkdir -p "$out"
out=$(cd "$out" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/krs-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
src=$work/kestrune-odbc-$version
mkdir "$src"

# The sources as they are in the tree (new files too), without build trees.
if git -C "$here" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$here" && git ls-files -z --cached --others --exclude-standard |
     while IFS= read -r -d '' f; do
       if [ -e "$f" ] || [ -L "$f" ]; then printf '%s\0' "$f"; fi
     done | tar --null -T - -cf -) | tar -C "$src" -xf -
else
  tar -C "$here" --exclude=./.git --exclude='./build*' --exclude=./out -cf - . | tar -C "$src" -xf -
fi

# The package's version is the project's.
commit=$(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)
maintainer=$(sed -n 's/^Maintainer: //p' "$src/debian/control")
cat > "$src/debian/changelog" <<EOF
kestrune-odbc ($version) unstable; urgency=medium

  * Built from the sources of commit $commit.

 -- $maintainer  $(date -R)
EOF

echo "package.sh: building kestrune-odbc $version with $jobs jobs"
# terse: the compiler's lines without their command lines.
(cd "$src" && DEB_BUILD_OPTIONS="terse parallel=$jobs" dpkg-buildpackage -b -us -uc)

rm -f "$out"/kestrune-odbc*_"$version"_*
for f in "$work"/kestrune-odbc*_"$version"_*; do
  mv "$f" "$out/"
done
changes=$out/kestrune-odbc_${version}_amd64.changes
echo "package.sh: lintian $changes"
allow_root=()
[ "$(id -u)" = 0 ] && allow_root=(--allow-root)
lintian "${allow_root[@]}" --fail-on error --info "$changes"
echo "package.sh: packages in $out:"
ls -1 "$out"/kestrune-odbc*_"$version"_*.*deb
