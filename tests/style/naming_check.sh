#!/usr/bin/env bash
# Checks the naming rule of the style gate (scripts/style.sh tidy with the
# tree's .clang-tidy files): a scratch source that defines one function
# other files could call, put in a copy of a layer's folder, passes the gate
# when the name belongs to one of the folder's families and fails it when
# not (HStmtInExec in exec/, StmtSomething in odbc/).  A static function is
# the file's own and is not held to the families.
# Exits non-zero when any case gives another answer.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
command -v run-clang-tidy >/dev/null || { echo "naming_check: run-clang-tidy not found (Debian: clang-tidy)" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# folder, the scratch file's definition, whether the gate passes it.
cases=(
    "exec|int HStmtInExec(int a) { return a; }|fail"
    "exec|int SCS_InExec(int a) { return a; }|fail"
    "exec|int Helper(int a) { return a; }|fail"
    "exec|int StmtSomething(int a) { return a; }|pass"
    "exec|int ST_Something(int a) { return a; }|pass"
    "exec|int CharToThing(int a) { return a; }|pass"
    "exec|static int Helper(int a) { return a; }|pass"
    "odbc|int StmtSomething(int a) { return a; }|fail"
    "odbc|int StSomething(int a) { return a; }|fail"
    "odbc|int HStmtSomething(int a) { return a; }|pass"
    "odbc|int DescSomething(int a) { return a; }|pass"
    "odbc/contract|int StmtSomething(int a) { return a; }|fail"
    "odbc/contract|int RB_Something(int a) { return a; }|pass"
    "scrs|int StmtSomething(int a) { return a; }|fail"
    "scrs|int ScsSomething(int a) { return a; }|pass"
    "drv_jdbc|int StmtSomething(int a) { return a; }|fail"
    "drv_jdbc|int helperSomething(int a) { return a; }|fail"
    "drv_jdbc|int readValue(int a) { return a; }|fail"
    "drv_jdbc|int DrvSomething(int a) { return a; }|pass"
    "drv_jdbc|int drvSomething(int a) { return a; }|pass"
    "drv_jdbc|int jvmSomething(int a) { return a; }|pass"
    "util|int Something(int a) { return a; }|fail"
    "util|int STR_Something(int a) { return a; }|pass"
    "platform|int Something(int a) { return a; }|fail"
    "platform|int PL_Something(int a) { return a; }|pass"
    "api|int HStmtSomething(int a) { return a; }|fail"
    "api|int API_Something(int a) { return a; }|pass"
    "xa|int StmtSomething(int a) { return a; }|fail"
    "xa|int XAT_Something(int a) { return a; }|pass"
    "assembly|int Something(int a) { return a; }|fail"
    "assembly|int Dll_Something(int a) { return a; }|pass"
)

failed=0
n=0
for c in "${cases[@]}"; do
    IFS='|' read -r folder def want <<< "$c"
    n=$((n + 1))
    root="$tmp/$n"
    # The gate's script and configuration, the folder with one scratch file.
    mkdir -p "$root/scripts" "$root/build" "$root/$folder"
    cp "$here/scripts/style.sh" "$here/scripts/complexity-debt.txt" "$root/scripts/"
    cp "$here/.clang-tidy" "$root/"
    d=$folder
    while [ "$d" != . ]; do
        [ -f "$here/$d/.clang-tidy" ] && cp "$here/$d/.clang-tidy" "$root/$d/"
        d=$(dirname "$d")
    done
    printf '// scratch\n%s\n' "$def" > "$root/$folder/scratch.cpp"
    cat > "$root/build/compile_commands.json" <<EOF
[{"directory": "$root/build", "command": "c++ -std=c++17 -c $root/$folder/scratch.cpp", "file": "$root/$folder/scratch.cpp"}]
EOF
    got=pass
    (cd "$root" && bash scripts/style.sh tidy "$root/build") > "$root/out" 2>&1 || got=fail
    if [ "$got" = fail ] && ! grep -q 'readability-identifier-naming' "$root/out"; then
        got="fail, not by the naming rule"
    fi
    if [ "$got" != "$want" ]; then
        echo "FAILED: $folder/: '$def' gave $got, wanted $want" >&2
        sed 's/^/    /' "$root/out" >&2
        failed=1
    else
        echo "ok: $folder/: '$def': $got"
    fi
done

[ $failed -eq 0 ] && echo "naming_check: all $n cases passed" || echo "naming_check: FAILED" >&2
exit $failed
