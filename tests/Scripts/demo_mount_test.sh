#!/usr/bin/env bash
# scripts/demo mount DIR, started as a script or CI starts it (in the
# background, standard input from /dev/null, no terminal), mounts the kept
# demo server's workspaces: a program reads there what `scripts/demo cat`
# reads, and SIGTERM unmounts and ends it with exit 0, leaving the folder
# as it was and the kept server running. The kept server's stop leaves the
# files kept by a mount that still runs on it. Interrupted as Ctrl-C
# interrupts it, with a server of its own, it ends the same way, says that
# its changes are gone, and leaves nothing.
#
#   demo_mount_test.sh SOURCE_DIR BUILD_DIR
#
# Exits 77 (skipped, with the reason) where FUSE cannot be used here, or
# where this build's quorvane-files has no mount command.
set -euo pipefail
root=$1
build=$2

skip() {
  echo "skipped: $*"
  exit 77
}
command -v fusermount3 >/dev/null || skip "fusermount3 is not installed (Debian's fuse3)"
{ : 3<>/dev/fuse; } 2>/dev/null || skip "/dev/fuse cannot be opened by this user"
"$build/Host/quorvane-files" --help 2>&1 | grep -qw mount || skip "this build's quorvane-files has no mount command"

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-demo-mount-test-XXXXXX")
serving=
mounting=
stopProcess() {
  kill -TERM "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {
  if [ -n "$mounting" ]; then stopProcess "$mounting"; fi
  if mountpoint -q "$work/mnt" 2>/dev/null; then fusermount3 -u "$work/mnt" || fusermount3 -uz "$work/mnt" || true; fi
  if [ -n "$serving" ]; then stopProcess "$serving"; fi
  # Nothing is removed below a folder that is still mounted.
  mountpoint -q "$work/mnt" 2>/dev/null || rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  for f in "$work"/*.out; do [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }; done
  exit 1
}
demo() { DEMO_BUILD=0 BUILD_DIR="$build" DEMO_DIR="$work/kept" "$root/scripts/demo" "$@"; }
# Waits (at most 30 s) until the command succeeds.
waitFor() {
  local what=$1
  shift
  for _ in $(seq 300); do
    "$@" && return 0
    sleep 0.1
  done
  fail "$what"
}

# Each started as a program of its own, so that $! is the demo's.
DEMO_BUILD=0 BUILD_DIR="$build" DEMO_DIR="$work/kept" "$root/scripts/demo" serve </dev/null >"$work/serve.out" 2>&1 &
serving=$!
waitFor "serve did not start" grep -q "one server keeps its data" "$work/serve.out"

mkdir "$work/mnt"
# A relative DIR is taken from where the demo was started.
(cd "$work" && DEMO_BUILD=0 BUILD_DIR="$build" DEMO_DIR="$work/kept" exec "$root/scripts/demo" mount mnt </dev/null >"$work/mount.out" 2>&1) &
mounting=$!
waitFor "the demo did not say it mounted" grep -q "mounted at $work/mnt" "$work/mount.out"
mountpoint -q "$work/mnt" || fail "nothing is mounted at $work/mnt"

ls "$work/mnt/Work" >"$work/ls.out" 2>&1 || fail "ls of the mounted workspace failed"
document=$(grep '\.md$' "$work/ls.out" | head -n 1)
[ -n "$document" ] || fail "the mounted workspace holds no document"
demo cat "Work/$document" >"$work/expected.out" 2>/dev/null || fail "scripts/demo cat failed"
cmp -s "$work/mnt/Work/$document" "$work/expected.out" || fail "the mounted $document is not what scripts/demo cat reads"

# SIGTERM ends the mount and the demo, which exits 0 within a few seconds.
kill -TERM "$mounting"
status=0
for _ in $(seq 100); do kill -0 "$mounting" 2>/dev/null || break; sleep 0.1; done
kill -0 "$mounting" 2>/dev/null && fail "the demo did not end within 10 s of SIGTERM"
wait "$mounting" || status=$?
mounting=
[ "$status" -eq 0 ] || fail "the demo ended with exit $status after SIGTERM"
mountpoint -q "$work/mnt" && fail "$work/mnt is still mounted"
[ -z "$(ls -A "$work/mnt")" ] || fail "$work/mnt is not left empty"
kill -0 "$serving" 2>/dev/null || fail "the kept server stopped with the mount"
grep -q "thrown away" "$work/mount.out" && fail "a mount of the kept server said its changes are thrown away"

# The kept server stops while a mount still runs on its group folder: the
# files that mount keeps only on this computer stay, and the demo says so;
# the next serve, with no mount left, removes them and says that.
: >"$work/mount.out"
(DEMO_BUILD=0 BUILD_DIR="$build" DEMO_DIR="$work/kept" exec "$root/scripts/demo" mount "$work/mnt" </dev/null >"$work/mount.out" 2>&1) &
mounting=$!
waitFor "the demo did not say it mounted again" grep -q "mounted at $work/mnt" "$work/mount.out"
echo "my notes" >"$work/mnt/Work/notes.txt" || fail "notes.txt could not be written through the mount"
[ -n "$(find "$work/kept/group/Local" -name notes.txt)" ] || fail "notes.txt is not kept in the group folder's private part"
grep -q "removes what it keeps in $work/kept" "$work/serve.out" || fail "serve did not say what its stop removes"
stopProcess "$serving"
serving=
grep -q "kept $work/kept/group/Local" "$work/serve.out" || fail "serve's stop did not say what it kept"
[ -e "$work/kept/quorvaned.sock" ] && fail "serve's stop left its socket"
[ -n "$(find "$work/kept/group/Local" -name notes.txt)" ] || fail "serve's stop removed the running mount's kept files"
[ "$(cat "$work/mnt/Work/notes.txt")" = "my notes" ] || fail "the running mount lost notes.txt"
stopProcess "$mounting"
mounting=
mountpoint -q "$work/mnt" && fail "$work/mnt is still mounted"
DEMO_BUILD=0 BUILD_DIR="$build" DEMO_DIR="$work/kept" "$root/scripts/demo" serve </dev/null >"$work/serve.out" 2>&1 &
serving=$!
waitFor "serve did not start again" grep -q "one server keeps its data" "$work/serve.out"
grep -q "removed the files a mount kept only on this computer in $work/kept/group/Local" "$work/serve.out" ||
  fail "serve did not say it removed the kept files of a mount that ended"
[ -z "$(find "$work/kept/group" -name notes.txt)" ] || fail "notes.txt of a mount that ended is still kept"
stopProcess "$serving"
serving=
[ ! -e "$work/kept" ] || fail "serve's stop left $work/kept with no mount on it"

# Ctrl-C in a terminal: SIGINT to the whole foreground group, the demo, the
# server it started for itself and the mount, none of which ignores it (as
# a shell's background command would). The demo ends with exit 0, unmounted,
# and removes its server's folder.
mkdir "$work/tmp"
TMPDIR="$work/tmp" DEMO_BUILD=0 BUILD_DIR="$build" DEMO_DIR="$work/none" python3 -c '
import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setpgid(0, 0)
os.execv(sys.argv[1], sys.argv[1:])' "$root/scripts/demo" mount "$work/mnt" </dev/null >"$work/interrupted.out" 2>&1 &
mounting=$!
waitFor "the demo did not say it mounted" grep -q "mounted at $work/mnt" "$work/interrupted.out"
kill -INT -- "-$mounting"
for _ in $(seq 100); do kill -0 "$mounting" 2>/dev/null || break; sleep 0.1; done
kill -0 "$mounting" 2>/dev/null && fail "the demo did not end within 10 s of an interrupt"
status=0
wait "$mounting" || status=$?
mounting=
[ "$status" -eq 0 ] || fail "the demo ended with exit $status after an interrupt"
mountpoint -q "$work/mnt" && fail "$work/mnt is still mounted after an interrupt"
# Its own server's changes go with it, as it said when it started and stopped.
grep -q "every change made in $work/mnt, and every file kept there only on this computer, is thrown away when it stops" \
  "$work/interrupted.out" || fail "the demo did not say at its start that the changes are thrown away"
grep -q "the changes made in $work/mnt are thrown away" "$work/interrupted.out" ||
  fail "the demo did not say at its stop that the changes are thrown away"
# The presenter's own private folder (where contents are handed over and
# writes staged, its files unlinked) is the platform's and stays, as after
# any quorvane-files command; nothing else may.
left=$(ls -A "$work/tmp" | grep -vx "quorvane-files-$(id -u)" || true)
[ -z "$left" ] || fail "the demo left its server's folder: $left"
echo "demo mount test: passed"
