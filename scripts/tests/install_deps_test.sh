#!/usr/bin/env bash
# install-deps with packages missing, run twice on a path of stand-ins:
# - by a user without root and without sudo: it prints the apt-get line to run as root
#   and exits non-zero;
# - as root (when the test runs as root): every apt-get install it runs keeps what is
#   installed as it is (--no-upgrade).
set -uo pipefail
script="$(cd "$(dirname "$0")/.." && pwd)/install-deps"
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
chmod 755 "$bin"
# Only these programs are on the path: no sudo, and a package query that finds nothing.
for tool in bash grep id cat env; do ln -s "$(command -v $tool)" "$bin/$tool"; done
printf '#!/bin/sh\nexit 1\n' > "$bin/dpkg-query"
chmod 755 "$bin/dpkg-query"
fail() { echo "FAIL: $1"; echo "--- output:"; echo "$out"; exit 1; }

run=(env -i PATH="$bin" bash "$script")
[ "$(id -u)" -eq 0 ] && run=(setpriv --reuid=nobody --regid=nogroup --clear-groups "${run[@]}")
out=$("${run[@]}" 2>&1)
status=$?
[ $status -ne 0 ] || fail "exit status 0"
grep -q '^  apt-get update && apt-get install -y --no-upgrade --no-install-recommends build-essential .*binutils' <<<"$out" ||
  fail "no apt-get line"
grep -qi 'sudo: command not found' <<<"$out" && fail "tried sudo"

if [ "$(id -u)" -eq 0 ]; then
  log="$bin/apt.log"
  printf '#!/bin/sh\necho "$*" >> %s\n' "$log" > "$bin/apt-get"
  chmod 755 "$bin/apt-get"
  out=$(env -i PATH="$bin" bash "$script" 2>&1)
  [ $? -eq 0 ] || fail "exit status as root"
  out=$(cat "$log")
  grep -q '^update' <<<"$out" || fail "lists not refreshed"
  installs=$(grep -c '^install' <<<"$out")
  [ "$installs" -ge 2 ] || fail "expected the main and the optional installs"
  [ "$(grep '^install' <<<"$out" | grep -c -- '--no-upgrade')" -eq "$installs" ] ||
    fail "an install may upgrade what is installed"
fi
echo "ok"
