#!/usr/bin/env bash
# Every file of the tree's tools, scripts and checks that starts with "#!"
# runs by its name, as the README writes the commands: it is executable.
#
#   executable_check.sh SOURCE_DIR
set -euo pipefail
cd "$1"
status=0
while IFS= read -r -d '' f; do
  if head -c 2 "$f" | LC_ALL=C grep -qa '^#!$'; then
    echo "not executable, though it starts with #!: $f" >&2
    status=1
  fi
done < <(find tools scripts .ci tests -type f ! -perm -u+x -print0)
exit $status
