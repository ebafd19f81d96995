#!/usr/bin/env python3
"""Writes the record fuzzer's table of every type of the wire model, and its
seeds: the mock transport's sample of each type (tools/mockgen).

    tests/fuzz/model_table.py --root . --out <dir>

<dir>/ModelTable.cpp holds one row per record, union and hand-written type:
its name and its round-trip check. <dir>/seeds/records/ holds one seed per
type that has a sample, "Name" and a line feed before its JSON text.
"""

import argparse
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "tools")
sys.path.insert(0, os.path.join(TOOLS, "wiregen"))
sys.path.insert(0, os.path.join(TOOLS, "catalogue"))
sys.path.insert(0, os.path.join(TOOLS, "mockgen"))
import wiregen  # noqa: E402
import catalogue  # noqa: E402
import mockgen  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    model = catalogue.load_model(args.root)
    names = sorted(n for n, d in model.decls.items() if d.kind in ("record", "union", "extern"))
    headers = set()
    for n in names:
        d = model.decls[n]
        headers.add(d.header if d.kind == "extern" else wiregen.header_of(d.file))

    out = ["// Written by tests/fuzz/model_table.py from the wire model. Do not edit.",
           '#include "fuzz/RoundTrip.hpp"', ""]
    out += ['#include "%s"' % h for h in sorted(headers)]
    out += ["", "namespace quorvane::fuzz {", "", "const ModelEntry modelEntries[] = {"]
    for n in names:
        out.append('    {"%s", &roundTrip<%s>},' % (n, model.decls[n].cpp()))
    out += ["};", "", "const std::size_t modelEntryCount = sizeof modelEntries / sizeof modelEntries[0];", "",
            "}  // namespace quorvane::fuzz", ""]
    os.makedirs(args.out, exist_ok=True)
    wiregen.write_if_changed(os.path.join(args.out, "ModelTable.cpp"), "\n".join(out))

    seeds = os.path.join(args.out, "seeds", "records")
    os.makedirs(seeds, exist_ok=True)
    sampler = mockgen.Sampler(model)
    for n in names:
        try:
            sample = sampler.named(n)
        except (mockgen.Recursion, mockgen.MockError):
            continue
        text = n + "\n" + json.dumps(sample, ensure_ascii=False, separators=(",", ":"))
        wiregen.write_if_changed(os.path.join(seeds, n), text)


if __name__ == "__main__":
    main()
