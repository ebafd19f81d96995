#!/usr/bin/env python3
"""The check of the generated files fails when the mock's text or its sources drift.

Runs tools/generate.py --check on a scratch copy of the tree: untouched it
passes; a hand edit of the generated text, a model change the text does not
follow, and a method moved in calls.table, whose order the text follows, each
make it fail, saying where.
"""

import os
import sys
import tempfile

# The catalogue's check of the same kind: its scratch tree and expectations.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Commands"))
from generate_check import Scratch, edit  # noqa: E402


def main():
    source = sys.argv[1]
    with tempfile.TemporaryDirectory() as scratch:
        tree = Scratch(source, scratch)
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

        # The last method of calls.table put first: the text follows.
        root = fresh()
        table = os.path.join(root, "tools", "catalogue", "calls.table")
        edit(table, "listFeedRulesRuns(limit: Int?, failedOnly: Bool?) -> [FeedRulesRun]  reads\n", "")
        edit(table, "## Server, API keys and session messages\n",
             "## Server, API keys and session messages\n"
             "listFeedRulesRuns(limit: Int?, failedOnly: Bool?) -> [FeedRulesRun]  reads\n")
        expect("a method moved", root, 1, ["QuorvaneKit/Transport/MockReplyText.cpp", '+"listFeedRulesRuns":'])

    return tree.report()


if __name__ == "__main__":
    sys.exit(main())
