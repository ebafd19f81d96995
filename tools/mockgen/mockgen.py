#!/usr/bin/env python3
"""The mock transport's built-in reply table and the mock's call rows (see README.md beside this
file). tools/generate.py runs it with every other generator."""

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "catalogue"))
import tables  # noqa: E402
import wiregen  # noqa: E402  (on the path through tables)

OUTPUT = "QuorvaneKit/Transport/Mock/MockReplyText.cpp"
# The order of the text's members.
ORDER = os.path.join(HERE, "order.txt")
ROWS = "tests/Transport/Mock/CallRows"
# The two samples that are no method's reply, after the methods.
VOCABULARY = "$vocabulary"
SESSION_MESSAGE = "$sessionMessage"
SPECIAL = {VOCABULARY: "Vocabulary", SESSION_MESSAGE: "SessionMessage"}

# Lists that hold more than one element: the colour gradient of a colour
# wording is a gradient only with two stops.
LIST_LENGTH = {("ColorWording", "gradient"): 2}


class MockError(Exception):
    pass


class Recursion(Exception):
    """A sample would hold a value of a type it is already inside."""


class Sampler:
    def __init__(self, model):
        self.model = model
        self.stack = []
        self.freeform = 0      # free-form JSON members written as null
        self.cut = set()       # members left out or emptied to end a recursion

    # Hand-written types: their sample follows the same rule, by hand.
    def extern(self, name):
        if name == "WorkflowBlockBox":
            return self.named("WorkflowBlock")
        if name == "SessionMessageContent":
            return dict([("sender", "service")] + list(self.named("SessionAgentContent").items()))
        if name == "SessionUpdate":
            return dict([("id", 1), ("session_id", 1), ("subagent", "mock")] + list(self.named("SessionReport").items()))
        if name == "IntelligenceEndpointPreset":
            return {"preset": self.named("IntelligenceProvider")}
        fixed = {
            "TaskViewScope": "inbox",
            "TaskFolderFilter": "any",
            "TaskSize": 1,
            "DayFilter": "mock",
            "AutomationTrigger": "manual",
            "ArticleFilter": {"feed": 1},
            "MemoryFilter": {"seenBy": 1},
        }
        if name not in fixed:
            raise MockError("no sample for the hand-written type %s: add one to tools/mockgen/mockgen.py" % name)
        return fixed[name]

    def sample(self, t, owner=None, field=None):
        if t.kind == "builtin":
            if t.name in ("JSONValue", "Ignored", "AcceptedResponse"):
                self.freeform += 1
                return None
            return {"Int": 1, "Double": 1.0, "Bool": False, "String": "mock"}[t.name]
        if t.kind == "optional":
            return self.sample(t.arg, owner, field)
        if t.kind == "list":
            return [self.sample(t.arg) for _ in range(LIST_LENGTH.get((owner, field), 1))]
        if t.kind == "map":
            return {"mock": self.sample(t.arg)}
        if t.kind == "generic":
            if t.name == "Box":
                return self.sample(t.arg)
            out = {"kind": self.sample(t.arg)}
            if t.name == "Described":
                out.update(title="mock", description="mock")
            else:
                out["label"] = "mock"
            return out
        return self.named(t.name)

    def named(self, name):
        d = self.model.decls[name]
        if d.kind == "enum":
            return d.cases[0][1]
        if d.kind == "extern":
            return self.extern(name)
        if name in self.stack:
            raise Recursion(name)
        self.stack.append(name)
        try:
            return self.record(d) if d.kind == "record" else self.union(d)
        finally:
            self.stack.pop()

    def record(self, d):
        out = {}
        for f in d.fields:
            try:
                value = self.sample(f.type, d.name, f.name)
            except Recursion:
                # A member that would hold its own record again: an optional
                # one is left out, a list one left empty.
                if f.type.kind == "optional":
                    self.cut.add("%s.%s" % (d.name, f.name))
                    continue
                if f.type.kind == "list":
                    self.cut.add("%s.%s" % (d.name, f.name))
                    value = []
                else:
                    raise
            if f.flatten:
                if not isinstance(value, dict):
                    raise MockError("%s: %s.%s flattens a value that is not an object" % (f.where, d.name, f.name))
                for k, v in value.items():
                    out.setdefault(k, v)
            else:
                out[f.key] = value
        return out

    def union(self, d):
        # The first case whose sample ends.
        for cname, word, payload in d.cases:
            try:
                if d.mode == "tag":
                    out = {d.keys[0]: word}
                    if payload is not None:
                        for k, v in self.sample(payload).items():
                            out.setdefault(k, v)
                    return out
                out = {d.keys[0]: word}
                if payload is not None:
                    out[d.keys[1]] = self.sample(payload)
                return out
            except Recursion:
                continue
        raise Recursion(d.name)


def read_order(path=ORDER):
    """The method names of order.txt, in its order."""
    names = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            name = line.strip()
            if not name or name.startswith("#"):
                continue
            if name in names:
                raise MockError("%s:%d: %s is named twice" % (path, number, name))
            names.append(name)
    return names


def text_order(methods, listed):
    """The members of the text: the methods in the order listed, then those
    not listed in the order of calls.table, then the two special samples."""
    known = [m.name for m in methods]
    stale = [n for n in listed if n not in known]
    if stale:
        raise MockError("%s names %s, which calls.table does not hold" % (ORDER, ", ".join(stale)))
    return listed + [n for n in known if n not in listed] + list(SPECIAL)


def build(areas, model):
    """The members of the table in the order of its text (text_order), and
    their samples."""
    methods = tables.methods_of(areas)
    order = text_order(methods, read_order())
    sampler = Sampler(model)
    table = {}
    for m in methods:
        if m.result == tables.NOTHING:
            table[m.name] = None
        elif m.result == tables.PAYLOAD:
            # A download answers with the announcement of its bytes.
            table[m.name] = sampler.named("BinaryHeader")
        else:
            table[m.name] = sampler.sample(m.result)
    for name, type_name in SPECIAL.items():
        table[name] = sampler.named(type_name)
    return order, table, sampler


def emit(order, table):
    lines = []
    for i, name in enumerate(order):
        text = json.dumps({name: table[name]}, ensure_ascii=True, separators=(",", ":"))[1:-1]
        lines.append(text + ("," if i + 1 < len(order) else ""))
    body = "{\n" + "\n".join(lines) + "\n}"
    if ')json"' in body:
        raise MockError("a sample holds the end of the raw string")
    out = [
        "// Written by tools/mockgen from the wire model and calls.table. Do not edit.",
        "",
        '#include "QuorvaneKit/Transport/Mock/MockReplyTable.hpp"',
        "",
        "namespace quorvane {",
        "",
        "// One member per line, in the order of tools/mockgen/order.txt.",
        'const std::string_view mockReplyText = R"json(' + body + ')json";',
        "",
        "}  // namespace quorvane",
        "",
    ]
    return "\n".join(out)


def emit_rows(area):
    """One row per typed call of an area: the call made with default arguments."""
    out = [
        "// Written by tools/mockgen from calls.table. Do not edit.",
        "",
        '#include "Transport/Mock/MockCallRows.hpp"',
        "",
        '#include "QuorvaneKit/Commands/%s.hpp"' % area.name,
        "",
        "namespace quorvane::testing {",
        "",
        "std::vector<MockCallRow> mock%sRows() {" % area.name,
        "  return {",
    ]
    for m in area.methods:
        args = ["s"] + ["uploadedBytes()" if p.type is None else "{}" for p in m.params]
        out.append('      {"%s", [](CommandSender& s) { return shown(quorvane::%s(%s)); }},' % (
            m.name, wiregen.ident(m.name), ", ".join(args)))
    out += ["  };", "}", "", "}  // namespace quorvane::testing", ""]
    return "\n".join(out)


def emit_row_list(areas):
    out = [
        "// Written by tools/mockgen from calls.table. Do not edit.",
        "#pragma once",
        "",
        '#include "Transport/Mock/MockCallRows.hpp"',
        "",
        "namespace quorvane::testing {",
        "",
    ]
    out += ["std::vector<MockCallRow> mock%sRows();" % a.name for a in areas]
    out += ["", "// Every typed call, area by area.", "inline std::vector<MockCallRow> allMockCallRows() {",
            "  std::vector<MockCallRow> all;"]
    for a in areas:
        out.append("  for (auto& r : mock%sRows()) all.push_back(std::move(r));" % a.name)
    out += ["  return all;", "}", "", "}  // namespace quorvane::testing", ""]
    return "\n".join(out)


def outputs(areas, model):
    """Every file of the mock: {path below the repository: text}, and the table
    and sampler behind them (for a report)."""
    order, table, sampler = build(areas, model)
    files = {OUTPUT: emit(order, table)}
    for a in areas:
        files["%s/%sRows.cpp" % (ROWS, a.name)] = emit_rows(a)
    files["%s/AllRows.hpp" % ROWS] = emit_row_list(areas)
    return files, table, sampler


def report(table, sampler):
    """What the sampling rule had to decide, as lines."""
    kinds = {}
    for v in table.values():
        k = type(v).__name__
        kinds[k] = kinds.get(k, 0) + 1
    return ["members: %d %s" % (len(table), kinds),
            "free-form members written as null: %d" % sampler.freeform,
            "members cut to end a recursion: %s" % (", ".join(sorted(sampler.cut)) or "none")]


if __name__ == "__main__":
    # No output is written alone: this runs every generator.
    generate = os.path.join(HERE, "..", "generate.py")
    os.execv(sys.executable, [sys.executable, generate] + sys.argv[1:])
