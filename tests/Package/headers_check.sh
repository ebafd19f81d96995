#!/usr/bin/env bash
# The installed package in a user's build is quiet: one source including
# every installed header, each program of examples/, the README's program
# and records written with designated initialisers compile with -Wall
# -Wextra -Wshadow -Werror, by g++ 12 and by clang 14. The headers
# come from an install of BUILD_DIR into a temporary prefix, included with
# -I as pkg-config gives them (not as system headers, whose warnings a
# compiler would hold back).
#
#   headers_check.sh SOURCE_DIR BUILD_DIR
#
# A compiler that is not installed is skipped; with neither, the check is
# skipped (exit 77).
set -euo pipefail
root=$1
build=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-headers-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" --component QuorvaneKit >/dev/null

source=$work/every-header.cpp
(cd "$prefix/include" && find . -name '*.hpp' | sed 's|^\./||' | LC_ALL=C sort | sed 's|.*|#include "&"|') >"$source"
count=$(wc -l <"$source")
[ "$count" -gt 100 ] || { echo "headers_check: only $count headers installed" >&2; exit 1; }
echo 'int main() {}' >>"$source"

compilers=()
command -v g++-12 >/dev/null && compilers+=(g++-12)
command -v clang++-14 >/dev/null && compilers+=(clang++-14)
[ ${#compilers[@]} -gt 0 ] || { echo "headers_check: neither g++-12 nor clang++-14 is installed"; exit 77; }

# The README's program, as a user copies it out, and records written with
# designated initialisers in the README's style.
readme=$work/readme-program.cpp
python3 "$root/tests/Readme/readme_program.py" extract "$root/README.md" "$readme"
programs=("$root"/examples/*.cpp "$readme" "$root/tests/Package/designated_records.cpp")

# g++ generates code for every program, at -O2 and at -O3 (CMake's Release
# level, where g++ inlines deeper and warns of more), in one source with
# every header: the headers are read and their templates made once per level
# instead of once per program. Each program goes into a namespace of its
# own, its includes moved to the top (where every header is already
# included) and its main renamed, with its own file and line numbers kept.
# clang's warnings all come from its front end, the same at every level: it
# checks that source, and each program alone as a user compiles it (which
# shows a header that does not include what it uses), without generating
# code.
together=$work/every-program.cpp
{
  sed '$d' "$source"
  grep -h -E '^[[:space:]]*#[[:space:]]*include' "${programs[@]}" | LC_ALL=C sort -u
  index=0
  for src in "${programs[@]}"; do
    index=$((index + 1))
    echo "namespace program$index {"
    echo "#line 1 \"$src\""
    sed -E 's/^[[:space:]]*#[[:space:]]*include.*$//; s/\bmain\(/programMain(/g' "$src"
    echo '}'
  done
  echo 'int main() {}'
} >"$together"
runs=("-O2 $together" "-O3 $together")
for src in "${programs[@]}"; do runs+=("alone $src"); done

status=0
for cxx in "${compilers[@]}"; do
  for run in "${runs[@]}"; do
    level=${run%% *}
    src=${run#* }
    output=(-c -o "$work/out.o")
    case $cxx in
      clang*)
        [ "$level" = -O3 ] && continue
        [ "$level" = alone ] && level=-O2
        output=(-fsyntax-only)
        ;;
      *) [ "$level" = alone ] && continue ;;
    esac
    if ! "$cxx" -std=c++20 "$level" -Wall -Wextra -Wshadow -Werror -I"$prefix/include" "${output[@]}" "$src" 2>"$work/err"; then
      echo "headers_check: $cxx $level warns or fails on $(basename "$src"):" >&2
      # The installed headers' paths read as the source tree's.
      sed "s|$prefix/include/||g" "$work/err" | head -n 60 >&2
      status=1
    fi
  done
  echo "headers_check: $cxx: $count headers and ${#programs[@]} programs"
done
exit $status
