#!/usr/bin/env python3
"""The check of the generated files fails when the mock's text or its sources drift.

Runs tools/generate.py --check on a scratch copy of the tree: untouched it
passes; a hand edit of the generated text, two of its members swapped, a
model change the text does not follow, a method moved in order.txt, whose
order the text keeps, and a name there that is no method each make it fail,
saying where. A method moved in calls.table leaves the text as it is.
"""

import os
import sys
import tempfile

# The catalogue's check of the same kind runs the cases.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Commands"))
from generate_check import CALLS, Scratch, check_drift, edit, run  # noqa: E402

MOCK_TEXT = "QuorvaneKit/Transport/Mock/MockReplyText.cpp"
ORDER = "tools/mockgen/order.txt"

CASES = [
    ("untouched", [], 0, []),
    ("a hand edit", [(MOCK_TEXT, '"about":{"hostname":"mock"', '"about":{"hostname":"edited"')],
     1, [MOCK_TEXT, "edited"]),
    ("a changed record", [("QuorvaneKit/Core/About.schema", '"hostname"', '"host_name"')], 1, [MOCK_TEXT, "host_name"]),
    # Two members of the text swapped by hand: the order is compared too.
    ("members swapped",
     [(MOCK_TEXT, '"webBundleHash":{"hash":"mock"},\n', ""),
      (MOCK_TEXT, '"about":{', '"webBundleHash":{"hash":"mock"},\n"about":{')],
     1, [MOCK_TEXT, '-"webBundleHash":']),
    ("a method moved in order.txt",
     [(ORDER, "listFeedRulesRuns\n", ""), (ORDER, "about\n", "listFeedRulesRuns\nabout\n")],
     1, [MOCK_TEXT, '+"listFeedRulesRuns":']),
    ("a name in order.txt that is no method",
     [(ORDER, "about\n", "about\nnoSuchMethod\n")], 1, ["order.txt", "noSuchMethod"]),
]


# The last method of calls.table put first: the calls and their lists follow,
# the text keeps the order of order.txt.
MOVED_IN_CALLS = [
    (CALLS, "listFeedRulesRuns(limit: Int?, failedOnly: Bool?) -> [FeedRulesRun]  reads\n", ""),
    (CALLS, "## Server, API keys and session messages\n",
     "## Server, API keys and session messages\n"
     "listFeedRulesRuns(limit: Int?, failedOnly: Bool?) -> [FeedRulesRun]  reads\n"),
]


def text_stays(source):
    with tempfile.TemporaryDirectory() as scratch:
        tree = Scratch(source, scratch)
        root = tree.fresh()
        for path, old, new in MOVED_IN_CALLS:
            edit(os.path.join(root, path), old, new)
        code, out = run(root)
        if code != 1 or "CatalogueMethods.hpp" not in out or MOCK_TEXT in out:
            print("a method moved in calls.table: exit %d, wanted 1 with the text unchanged:\n%s" % (code, out),
                  file=sys.stderr)
            return 1
        return 0


if __name__ == "__main__":
    sys.exit(check_drift(sys.argv[1], CASES) | text_stays(sys.argv[1]))
