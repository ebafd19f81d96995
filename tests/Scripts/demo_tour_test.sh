#!/usr/bin/env bash
# scripts/demo says what it shows: its tour ends with what the answer of
# `changes` means and with where the mount is, and a save larger than the
# fake server reads is refused in words that name its size, not by a
# closed connection.
#
#   demo_tour_test.sh SOURCE_DIR BUILD_DIR
#
# The demo runs with DEMO_BUILD=0, on the quorvane-files and fake server of
# BUILD_DIR, each run with a server of its own.
set -euo pipefail
root=$1
build=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-demo-tour-test-XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAILED: $*" >&2
  for f in "$work"/*.out; do [ -f "$f" ] && { echo "--- $f" >&2; tail -c 4000 "$f" >&2; }; done
  exit 1
}
# DEMO_DIR names a folder that does not exist: no kept server is used.
demo() { DEMO_BUILD=0 BUILD_DIR="$build" DEMO_DIR="$work/none" "$root/scripts/demo" "$@"; }

demo >"$work/tour.out" 2>&1 || fail "the tour failed"
anchor=$(grep -A1 '^\$ quorvane-files anchor$' "$work/tour.out" | tail -n 1)
[ -n "$anchor" ] || fail "the tour shows no anchor"
grep -qx "\$ quorvane-files changes $anchor" "$work/tour.out" || fail "the tour does not ask for the changes since $anchor"
tail -n 2 "$work/tour.out" >"$work/end.out"
head -n 1 "$work/end.out" | grep -q "the same anchor, $anchor: nothing changed on the server" ||
  fail "the tour's end does not say what the same anchor means"
tail -n 1 "$work/end.out" | grep -qF "scripts/demo mount DIR" || fail "the tour's end does not name the mount"

# 79 MiB of text: within what the client lets a save carry, beyond the
# 64 MiB of a call header that the fake server reads.
head -c $((79 << 20)) /dev/zero | tr '\0' a >"$work/big.md"
status=0
demo put Work/Big.md <"$work/big.md" >"$work/put.out" 2>&1 || status=$?
rm -f "$work/big.md"
[ "$status" -eq 1 ] || fail "the oversized save exited $status, not 1"
grep -q "The request is too large for the server: its header is 79\.0 MiB (82,83[0-9],[0-9]* bytes), and the server reads at most 64 MiB\." \
  "$work/put.out" || fail "the oversized save's error does not name its size"
! grep -q "closed the connection" "$work/put.out" || fail "the oversized save ended in a closed connection"
echo "demo tour test: passed"
