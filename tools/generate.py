#!/usr/bin/env python3
"""Writes every generated file that is checked in, from the wire model (the .schema files) and
the tables of tools/catalogue: the typed calls and the handles with their test rows, the mock's
replies and call rows, and the skeletons of the hand-written unions.

    tools/generate.py --root .            # rewrite what differs
    tools/generate.py --root . --check    # only compare, showing each difference (a ctest test runs this)
    tools/generate.py --root . --report   # also say what the mock's sampling rule decided

The model's own code is not checked in: the build writes it (tools/wiregen/wiregen.py).
docs/decisions/0007-generated-code.md says which is which, and why.
"""

import argparse
import difflib
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "wiregen"))
sys.path.insert(0, os.path.join(HERE, "catalogue"))
sys.path.insert(0, os.path.join(HERE, "mockgen"))
import wiregen  # noqa: E402
import tables  # noqa: E402
import catalogue  # noqa: E402
import handles  # noqa: E402
import mockgen  # noqa: E402

FAULTS = (wiregen.SchemaError, tables.TableError, handles.HandleError, mockgen.MockError, mockgen.Recursion)


def outputs(root):
    """Every checked-in generated file, {path below root: text}, and the mock's
    table and sampler (for the report)."""
    model = tables.load_model(root)
    areas = tables.parse_calls()
    tables.check_calls(areas, model)
    handle_files = handles.parse_table()
    handles.check(handle_files, areas)
    files = catalogue.outputs(areas, model)
    files.update(handles.outputs(handle_files, model))
    mock, table, sampler = mockgen.outputs(areas, model)
    files.update(mock)
    files.update(wiregen.skeleton_files(root, model))
    return files, table, sampler


def write_or_check(root, files, check):
    """Writes each file that differs from its text, or with `check` only shows
    each difference as a diff. Gives the paths that differed."""
    stale = []
    for rel, text in sorted(files.items()):
        path = os.path.join(root, rel)
        old = open(path, encoding="utf-8").read() if os.path.exists(path) else ""
        if old == text:
            continue
        stale.append(rel)
        if check:
            sys.stdout.writelines(difflib.unified_diff(old.splitlines(True), text.splitlines(True), rel,
                                                       "%s (generated)" % rel))
        else:
            wiregen.write_if_changed(path, text)
            print("wrote %s" % rel)
    return stale


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--root", required=True, help="the repository")
    ap.add_argument("--check", action="store_true", help="only compare with the files in the repository")
    ap.add_argument("--report", action="store_true", help="print what the mock's sampling rule decided")
    args = ap.parse_args(argv)
    try:
        files, table, sampler = outputs(args.root)
    except FAULTS as e:
        print("generate: %s" % e, file=sys.stderr)
        return 1
    if args.report:
        print("\n".join(mockgen.report(table, sampler)))
    stale = write_or_check(args.root, files, args.check)
    if stale and args.check:
        print("generate: %d checked-in files differ from what the schema and the tables give; run tools/generate.py --root ."
              % len(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
