#!/usr/bin/env python3
"""The mock table's check fails when the checked-in text or its sources drift.

Runs the generator's check on a scratch copy of the tree: untouched it passes;
a hand edit of the generated text, a model change the text does not follow,
and a method without its place in the order each make it fail, saying where.
"""

import os
import sys
import tempfile

# The catalogue's check of the same kind: its scratch tree and expectations.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Commands"))
from catalogue_check import Scratch, edit  # noqa: E402


def main():
    source = sys.argv[1]
    with tempfile.TemporaryDirectory() as scratch:
        tree = Scratch(source, scratch, ["tools", "QuorvaneKit", os.path.join("tests", "Mock", "CallRows")],
                       os.path.join("tools", "mockgen", "mockgen.py"))
        fresh, expect = tree.fresh, tree.expect

        root = fresh()
        expect("untouched", root, 0, [])

        root = fresh()
        edit(os.path.join(root, "QuorvaneKit", "Transport", "MockReplyText.cpp"),
             '"about":{"hostname":"mock"', '"about":{"hostname":"edited"')
        expect("a hand edit", root, 1, ["QuorvaneKit/Transport/MockReplyText.cpp", "edited"])

        root = fresh()
        edit(os.path.join(root, "QuorvaneKit", "Core", "About.schema"), '"hostname"', '"host_name"')
        expect("a changed record", root, 1, ["QuorvaneKit/Transport/MockReplyText.cpp", "host_name"])

        root = fresh()
        edit(os.path.join(root, "tools", "mockgen", "replies.order"), "\nlistTasks\n", "\n")
        expect("a method without its place", root, 1, ["listTasks has no place"])

    return tree.report()


if __name__ == "__main__":
    sys.exit(main())
