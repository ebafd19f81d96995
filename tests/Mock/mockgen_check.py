#!/usr/bin/env python3
"""The check of the generated files fails when the mock's text or its sources drift.

Runs tools/generate.py --check on a scratch copy of the tree: untouched it
passes; a hand edit of the generated text, a model change the text does not
follow, and a method moved in calls.table, whose order the text follows, each
make it fail, saying where.
"""

import os
import sys

# The catalogue's check of the same kind runs the cases.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Commands"))
from generate_check import CALLS, check_drift  # noqa: E402

MOCK_TEXT = "QuorvaneKit/Transport/MockReplyText.cpp"

CASES = [
    ("untouched", [], 0, []),
    ("a hand edit", [(MOCK_TEXT, '"about":{"hostname":"mock"', '"about":{"hostname":"edited"')],
     1, [MOCK_TEXT, "edited"]),
    ("a changed record", [("QuorvaneKit/Core/About.schema", '"hostname"', '"host_name"')], 1, [MOCK_TEXT, "host_name"]),
    # The last method of calls.table put first: the text follows.
    ("a method moved",
     [(CALLS, "listFeedRulesRuns(limit: Int?, failedOnly: Bool?) -> [FeedRulesRun]  reads\n", ""),
      (CALLS, "## Server, API keys and session messages\n",
       "## Server, API keys and session messages\n"
       "listFeedRulesRuns(limit: Int?, failedOnly: Bool?) -> [FeedRulesRun]  reads\n")],
     1, [MOCK_TEXT, '+"listFeedRulesRuns":']),
]


if __name__ == "__main__":
    sys.exit(check_drift(sys.argv[1], CASES))
