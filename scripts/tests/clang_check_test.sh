#!/usr/bin/env bash
# The clang pass over a build's translation units: a unit that gcc takes and clang 14
# refuses (parenthesised initialisation of an aggregate) fails the pass and is named;
# without it the pass succeeds; a unit that compiled is skipped until it or a header it
# reads changes.
set -uo pipefail
script="$(cd "$(dirname "$0")/.." && pwd)/clang-check"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export QM_CLANG_CHECK_CACHE="$dir/record"
printf 'struct P { int x, y; };\n' > "$dir/p.h"
printf '#include "p.h"\nint f() { return P{1, 2}.y; }\n' > "$dir/good.cpp"
printf 'struct P { int x, y; };\nint g() { return P(1, 2).y; }\n' > "$dir/parens.cpp"
units() {
  local sep="" out="["
  for f in "$@"; do
    out+="$sep{\"directory\": \"$dir\", \"command\": \"/usr/bin/c++ -std=c++20 -O2 -o $f.o -c $dir/$f\", \"file\": \"$dir/$f\"}"
    sep=","
  done
  echo "$out]" > "$dir/compile_commands.json"
}
fail() { echo "FAIL: $1"; echo "--- output:"; echo "$out"; exit 1; }

units good.cpp parens.cpp
out=$("$script" -j2 --build "$dir" 2>&1)
[ $? -eq 1 ] || fail "a unit clang refuses did not fail the pass"
grep -q "FAILED .*parens.cpp" <<<"$out" || fail "the refused unit is not named"
grep -q "FAILED .*good.cpp" <<<"$out" && fail "the good unit is named"

units good.cpp
out=$("$script" -j2 --build "$dir" 2>&1)
[ $? -eq 0 ] || fail "a pass without errors failed"
grep -q "1 of 1 translation units compile" <<<"$out" || fail "no summary"

out=$("$script" -j2 --build "$dir" 2>&1)
grep -q "(0 compiled, 1 unchanged" <<<"$out" || fail "an unchanged unit was compiled again"
printf 'struct P { int x, y, z; };\n' > "$dir/p.h"
out=$("$script" -j2 --build "$dir" 2>&1)
grep -q "(1 compiled, 0 unchanged" <<<"$out" || fail "a unit whose header changed was skipped"
out=$("$script" -j2 --all --build "$dir" 2>&1)
grep -q "(1 compiled, 0 unchanged" <<<"$out" || fail "--all skipped a unit"
echo "ok"
