#!/usr/bin/env bash
# Every file of the tree's tools, scripts and checks that starts with "#!"
# runs by its name, as the README writes the commands: it is executable.
#
#   executable_check.sh SOURCE_DIR
set -euo pipefail
cd "$1"
# The first two bytes of every file are read by one process: a process per
# file took most of this check's time.
find tools scripts .ci tests -type f ! -perm -u+x -print0 | python3 -c '
import sys
status = 0
for name in sys.stdin.buffer.read().split(b"\0"):
    if not name:
        continue
    with open(name, "rb") as f:
        if f.read(2) == b"#!":
            sys.stderr.write("not executable, though it starts with #!: %s\n" % name.decode(errors="replace"))
            status = 1
sys.exit(status)
'
