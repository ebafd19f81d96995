#!/usr/bin/env bash
# scripts/demo serve removes only what it made: a DEMO_DIR of the user's is
# refused with every file in it kept; a new one is made, used, and at the
# end removed, except for a file the user put in it meanwhile.
#
#   demo_folder_test.sh SOURCE_DIR BUILD_DIR
#
# The demo runs with DEMO_BUILD=0, on the quorvane-files and fake server of
# BUILD_DIR.
set -euo pipefail
root=$1
build=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-demo-test-XXXXXX")
serving=
cleanup() {
  if [ -n "$serving" ]; then kill "$serving" 2>/dev/null || true; wait "$serving" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  for f in "$work"/*.out; do [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }; done
  exit 1
}
demo() {
  local dir=$1
  shift
  DEMO_BUILD=0 BUILD_DIR="$build" DEMO_DIR="$dir" "$root/scripts/demo" "$@"
}
# The user's files, as they were written.
userFiles() { (cd "$1" && find . -type f -exec sha256sum {} + | sort); }

# Folders that are not the demo's, each holding files of the user's (one
# of them where the demo keeps its server's data): each is refused and
# left as it was.
user=$work/user
mkdir -p "$user/mine/group/Files" "$user/target"
echo "the user's notes" >"$user/mine/notes.txt"
echo "the user's data" >"$user/mine/group/Files/default.json"
echo "the user's file" >"$user/target/kept.txt"
ln -s "$user/target" "$user/link"
echo "not a folder" >"$user/plain"
before=$(userFiles "$user")
for dir in "$user/mine" "$user/link" "$user/plain"; do
  DEMO_BUILD=0 BUILD_DIR="$build" DEMO_DIR="$dir" "$root/scripts/demo" serve >"$work/refused.out" 2>&1 &
  serving=$!
  while kill -0 "$serving" 2>/dev/null; do
    if grep -q "one server keeps its data" "$work/refused.out"; then
      kill -TERM "$serving"
      wait "$serving" || true
      serving=
      fail "DEMO_DIR=$dir: served from the user's folder"
    fi
    sleep 0.1
  done
  status=0
  wait "$serving" || status=$?
  serving=
  [ "$status" -eq 1 ] || fail "DEMO_DIR=$dir: exit $status, not 1"
  grep -q "is not a folder the demo made" "$work/refused.out" || fail "DEMO_DIR=$dir: no refusal"
  [ "$(userFiles "$user")" = "$before" ] || fail "DEMO_DIR=$dir: the user's files changed"
done

# Serves from a new folder until stopped; waits until it serves.
serve() {
  # Emptied first: the background start truncates it only once it runs, and
  # the last serve's line must not be taken for this one's.
  : >"$work/serve.out"
  # Started as a program of its own, so that $! is the demo's.
  DEMO_BUILD=0 BUILD_DIR="$build" DEMO_DIR="$work/new" "$root/scripts/demo" serve >"$work/serve.out" 2>&1 &
  serving=$!
  until grep -q "one server keeps its data" "$work/serve.out" 2>/dev/null; do
    kill -0 "$serving" 2>/dev/null || fail "serve ended before serving"
    sleep 0.1
  done
}
stop() {
  kill -TERM "$serving"
  status=0
  wait "$serving" || status=$?
  serving=
  [ "$status" -eq 0 ] || fail "serve stopped with exit $status"
}

serve
[ -f "$work/new/.quorvane-demo" ] || fail "the demo's folder has no mark"
[ "$(stat -c %a "$work/new")" = 700 ] || fail "the demo's folder is not private"
# A command meanwhile uses the kept server.
demo "$work/new" ls Work >"$work/ls.out" 2>&1 || fail "ls against the kept server failed"
grep -q "using the server kept in $work/new" "$work/ls.out" || fail "ls did not use the kept server"
echo "the user's draft" >"$work/new/draft.txt"
stop
[ "$(cat "$work/new/draft.txt")" = "the user's draft" ] || fail "the user's file in the demo's folder is gone"
left=$(cd "$work/new" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$left" = "./.quorvane-demo ./draft.txt " ] || fail "left in the demo's folder: $left"

# The folder it made is taken again; with nothing of the user's left in it,
# it is removed whole.
rm "$work/new/draft.txt"
serve
stop
[ ! -e "$work/new" ] || fail "the demo's own folder is still there"
[ "$(userFiles "$user")" = "$before" ] || fail "the user's files changed"
echo "demo folder test: passed"
