#!/usr/bin/env python3
"""The generator's output is C++ that each given compiler takes: the golden
source of every construct, the hand-written unions around the skeletons it
writes, and one unit that includes every header of the library's model as
the build generated it.

    tools/wiregen/tests/compiles_check.py --root . --generated build/dev/generated clang++-14 g++
"""

import argparse
import glob
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--generated", required=True)
    ap.add_argument("compilers", nargs="+")
    args = ap.parse_args()
    headers = sorted(os.path.relpath(p, args.generated)
                     for p in glob.glob(os.path.join(args.generated, "QuorvaneKit", "*", "*.hpp")))
    if not headers:
        print("no generated headers in %s: build the library first" % args.generated)
        return 1
    failed = False
    with tempfile.TemporaryDirectory() as tmp:
        every = os.path.join(tmp, "EveryModelHeader.cpp")
        with open(every, "w", encoding="utf-8") as f:
            f.write("".join('#include "%s"\n' % h for h in headers))
        units = [every, os.path.join(HERE, "golden", "EveryConstruct.cpp")] + sorted(
            glob.glob(os.path.join(HERE, "handwritten", "*.cpp")))
        for cxx in args.compilers:
            for unit in units:
                cmd = [cxx, "-std=c++20", "-fsyntax-only", "-I", args.root, "-I", args.generated,
                       "-I", os.path.join(HERE, "golden"), "-I", HERE, unit]
                p = subprocess.run(cmd, capture_output=True, text=True)
                if p.returncode != 0:
                    failed = True
                    print("%s refuses %s:" % (cxx, os.path.basename(unit)))
                    print("\n".join(p.stderr.splitlines()[:30]))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
