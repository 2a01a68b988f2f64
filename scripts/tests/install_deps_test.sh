#!/usr/bin/env bash
# install-deps run by a user without root and without sudo, with packages missing:
# it prints the apt-get line to run as root and exits non-zero.
set -uo pipefail
script="$(cd "$(dirname "$0")/.." && pwd)/install-deps"
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
chmod 755 "$bin"
# Only these programs are on the path: no sudo, and a package query that finds nothing.
for tool in bash grep id cat env; do ln -s "$(command -v $tool)" "$bin/$tool"; done
printf '#!/bin/sh\nexit 1\n' > "$bin/dpkg-query"
chmod 755 "$bin/dpkg-query"

run=(env -i PATH="$bin" bash "$script")
[ "$(id -u)" -eq 0 ] && run=(setpriv --reuid=nobody --regid=nogroup --clear-groups "${run[@]}")
out=$("${run[@]}" 2>&1)
status=$?
fail() { echo "FAIL: $1"; echo "--- output:"; echo "$out"; exit 1; }
[ $status -ne 0 ] || fail "exit status 0"
grep -q '^  apt-get update && apt-get install -y --no-install-recommends build-essential .*binutils' <<<"$out" ||
  fail "no apt-get line"
grep -qi 'sudo: command not found' <<<"$out" && fail "tried sudo"
echo "ok"
