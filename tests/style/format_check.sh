#!/usr/bin/env bash
# Checks the format check of the style gate (scripts/style.sh format, which
# CI runs) in throwaway git repositories: the last commit's badly formatted
# line fails it, a well formatted commit after a bad one passes, a branch
# ahead of its upstream is judged since the merge base, a missing
# git clang-format fails it, and so does a history with no previous commit.
# Exits non-zero when any case gives another answer.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export GIT_AUTHOR_NAME=check GIT_AUTHOR_EMAIL=check@localhost GIT_COMMITTER_NAME=check GIT_COMMITTER_EMAIL=check@localhost
export GIT_CONFIG_NOSYSTEM=1 HOME="$tmp"
git config --global init.defaultBranch main
git config --global advice.detachedHead false

failed=0
# expect <name> <wanted status> <repo> [style.sh format arguments]
expect()
{
    local name=$1 want=$2 repo=$3
    shift 3
    local got=0
    (cd "$repo" && bash scripts/style.sh format "$@") > "$tmp/out" 2>&1 || got=$?
    if [ "$got" -ne "$want" ]; then
        echo "FAILED: $name: status $got, wanted $want" >&2
        sed 's/^/    /' "$tmp/out" >&2
        failed=1
    else
        echo "ok: $name (status $got)"
    fi
}

# addWellFormatted <repo> <name> <value>: a well formatted function at the
# end of the repository's one source.
addWellFormatted()
{
    printf '\nint %s()\n{\n    return %s;\n}\n' "$2" "$3" >> "$1/exec/unit.cpp"
}

# A repository with the gate's script and layout, one well formatted file.
repo="$tmp/repo"
mkdir -p "$repo/scripts" "$repo/exec"
cp "$here/scripts/style.sh" "$repo/scripts/"
cp "$here/.clang-format" "$repo/"
cat > "$repo/exec/unit.cpp" <<'EOF'
int UnitFirst(int a)
{
    return a + 1;
}
EOF
git -C "$repo" init -q
git -C "$repo" add -A
git -C "$repo" commit -q -m "first"
expect "a history of one commit has no previous commit" 2 "$repo"

cat >> "$repo/exec/unit.cpp" <<'EOF'

int UnitSecond(int a)
{
    return a * 2;
}
EOF
git -C "$repo" commit -q -am "well formatted"
expect "a well formatted last commit" 0 "$repo"

cat >> "$repo/exec/unit.cpp" <<'EOF'

int UnitThird(int a)
{
  if(a>0) return   a;
    return -a;
}
EOF
git -C "$repo" commit -q -am "badly formatted"
expect "a badly formatted line in the last commit" 1 "$repo"

# Uncommitted lines are not CI's change; with a base given they count.
sed -i 's/return a \* 2;/return a  *  2;/' "$repo/exec/unit.cpp"
git -C "$repo" commit -q -am "badly formatted again"
git -C "$repo" checkout -q HEAD -- exec/unit.cpp
cat >> "$repo/exec/unit.cpp" <<'EOF'
int   UnitFourth( ) { return 4; }
EOF
expect "a badly formatted line in the work tree, with a base" 1 "$repo" HEAD
git -C "$repo" checkout -q -- exec/unit.cpp

addWellFormatted "$repo" UnitFourth 4
git -C "$repo" commit -q -am "well formatted after badly formatted ones"
expect "a well formatted commit after badly formatted ones" 0 "$repo"

# A clone whose branch tracks its upstream and is two commits ahead: the
# badly formatted first of the two counts.
git clone -q "$repo" "$tmp/clone"
clone="$tmp/clone"
sed -i 's/return 4;/return  4 ;/' "$clone/exec/unit.cpp"
git -C "$clone" commit -q -am "badly formatted, ahead of the upstream"
addWellFormatted "$clone" UnitFifth 5
git -C "$clone" commit -q -am "well formatted, ahead of the upstream"
expect "a badly formatted commit since the merge base with the upstream" 1 "$clone"
expect "the same lines since the previous commit alone" 0 "$clone" HEAD~1

# No git clang-format on the PATH: the check fails instead of passing.
shim="$tmp/bin"
mkdir -p "$shim"
for d in /usr/local/bin /usr/bin /bin; do
    for f in "$d"/*; do
        n=${f##*/}
        case "$n" in clang-format* | git-clang-format*) continue ;; esac
        [ -e "$shim/$n" ] || ln -s "$f" "$shim/$n"
    done
done
got=0
(cd "$repo" && PATH="$shim" bash scripts/style.sh format) > "$tmp/out" 2>&1 || got=$?
if [ "$got" -eq 0 ] || ! grep -q 'git clang-format not found' "$tmp/out"; then
    echo "FAILED: without git clang-format: status $got" >&2
    sed 's/^/    /' "$tmp/out" >&2
    failed=1
else
    echo "ok: without git clang-format (status $got)"
fi

[ $failed -eq 0 ] && echo "format_check: all cases passed" || echo "format_check: FAILED" >&2
exit $failed
