#!/usr/bin/env python3
"""The typed calls of QuorvaneKit/Commands, from calls.table (see README.md beside this file), and
the C++ text the handles share. tools/generate.py runs it with every other generator."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tables import NOTHING, PAYLOAD, load_model  # noqa: E402,F401  (load_model: for the fuzz table's writer)
import wiregen  # noqa: E402  (on the path through tables)

COLUMNS = 120

# The parameter type of every call's and handle factory's sender, which binds a temporary too.
SENDER_REF = "QuorvaneKit/Transport/SenderRef.hpp"


# ---------------------------------------------------------------- C++ text

def cpp(t):
    if t.kind == "builtin":
        return {"Int": "std::int64_t", "Double": "double", "Bool": "bool", "String": "qstring"}.get(t.name, t.name)
    if t.kind == "named":
        return "::".join(wiregen.ident_type(p) for p in t.name.split("."))
    if t.kind == "list":
        return "std::vector<%s>" % cpp(t.arg)
    if t.kind == "map":
        return "std::map<qstring, %s>" % cpp(t.arg)
    if t.kind == "optional":
        return "std::optional<%s>" % cpp(t.arg)
    if t.kind == "generic":
        return "%s<%s>" % (t.name, cpp(t.arg))
    raise AssertionError(t)


def result_cpp(m):
    if m.result == NOTHING:
        return "void"
    if m.result == PAYLOAD:
        return PAYLOAD
    return cpp(m.result)


def param_cpp(p):
    return PAYLOAD if p.type is None else cpp(p.type)


def by_value(t):
    """Scalars, also optional ones, are copied rather than moved."""
    if t is not None and t.kind == "optional":
        t = t.arg
    return t is not None and t.kind == "builtin" and t.name in ("Int", "Double", "Bool")


def signature(m, end):
    head = "awaitable<%s> %s(" % (result_cpp(m), m.name)
    params = ["SenderRef sender"] + ["%s %s" % (param_cpp(p), wiregen.ident(p.name)) for p in m.params]
    return wrap(head, params, ")" + end)


def wrap(head, items, tail, indent=""):
    """One line when it fits; else the items filled after the parenthesis, aligned with it."""
    line = indent + head + ", ".join(items) + tail
    if len(line) <= COLUMNS:
        return [line]
    lines = []
    current = indent + head
    pad = " " * len(current)
    for i, item in enumerate(items):
        piece = item + ("," if i + 1 < len(items) else tail)
        if current.strip() and current != indent + head and len(current) + 1 + len(piece) > COLUMNS:
            lines.append(current)
            current = pad + piece
        elif current == indent + head or current == pad:
            current += piece
        else:
            current += " " + piece
    lines.append(current)
    return lines


def argument(p):
    name = wiregen.ident(p.name)
    return name if by_value(p.type) else "std::move(%s)" % name


def body(m):
    """The statement that sends the call."""
    if m.downloads:
        verb, template = "download", ""
    elif m.uploads:
        verb, template = "upload", "<%s>" % ("Ignored" if m.result == NOTHING else result_cpp(m))
    else:
        verb, template = "call", "<%s>" % ("Ignored" if m.result == NOTHING else result_cpp(m))
    payload = [p for p in m.params if p.type is None]
    inits = [".%s = %s" % (wiregen.ident(p.name), argument(p)) for p in m.members]

    def send(record):
        args = ['"%s"' % m.name] + ([record] if record else [])
        if payload:
            args.append("std::move(%s)" % payload[0].name)
        call = "sender->%s%s(%s)" % (verb, template, ", ".join(args))
        if m.result == NOTHING:
            call = "discardResult(%s)" % call
        return "  return %s;" % call

    if m.passes_record:
        record = m.params[0].name
    elif m.record:
        record = "%s{%s}" % (m.record, ", ".join(inits))
    else:
        record = None
    line = send(record)
    if len(line) <= COLUMNS:
        return [line]
    # Too long: name the record first.
    # The sender writes the record before it returns: it takes it by reference.
    return wrap("%s request{" % m.record, inits, "};", "  ") + [send("request")]


def header_of(model, name):
    d = model.decls[name.split(".")[0]]
    if d.kind == "extern":
        return d.header
    return wiregen.header_of(d.file)


def type_headers(model, types):
    headers = set()
    std = set()
    for t in types:
        stack = [t]
        while stack:
            x = stack.pop()
            if x.kind == "list":
                std.add("<vector>")
            elif x.kind == "optional":
                std.add("<optional>")
            elif x.kind == "map":
                std.add("<map>")
            elif x.kind == "builtin":
                if x.name == "Int":
                    std.add("<cstdint>")
                elif x.name == "String":
                    headers.add("QuorvaneKit/Wire/Text.hpp")
                elif x.name == "JSONValue":
                    headers.add("QuorvaneKit/Wire/JSONValue.hpp")
            elif x.kind == "named":
                headers.add(header_of(model, x.name))
            if x.arg is not None:
                stack.append(x.arg)
    return std, headers


def comment(text, indent=""):
    words = text.split()
    lines, current = [], indent + "//"
    for w in words:
        if len(current) + 1 + len(w) > 100:
            lines.append(current)
            current = indent + "//"
        current += " " + w
    lines.append(current)
    return lines


def emit_header(area, model):
    types = []
    for m in area.methods:
        types += [p.type for p in m.members]
        if m.result not in (NOTHING, PAYLOAD):
            types.append(m.result)
    std, headers = type_headers(model, types)
    payload = any(m.uploads or m.downloads for m in area.methods)
    out = ["// Written by tools/catalogue from calls.table. Do not edit.", "#pragma once", ""]
    out += comment(area.summary + " Each call sends the server method of its own name and returns the reply's "
                   "data decoded as its result; it checks nothing and passes every failure on unchanged. "
                   "The sender is needed only while the call is made: its operation holds what it uses "
                   "from then on (the client, and a keyed sender's key), so a temporary sender "
                   "(`%s(client->keyed(\"k\")%s)`), or one dropped before the operation is awaited, "
                   "is safe." % (area.methods[0].name, ", …" if area.methods[0].params else ""))
    out.append("")
    out += ["#include %s" % h for h in sorted(std)]
    if std:
        out.append("")
    out += ['#include "%s"' % h for h in sorted(headers | {"QuorvaneKit/Async/Async.hpp", SENDER_REF})]
    out += ["", "namespace quorvane {"]
    if payload:
        out.append("struct %s;" % PAYLOAD)
    for kind, item in area.items:
        if kind == "section":
            out += ["", "// %s." % item]
            continue
        for note in item.notes:
            out += comment(note)
        out += signature(item, ";")
    out += ["", "}  // namespace quorvane", ""]
    return "\n".join(out)


def emit_source(area, model):
    records = sorted({header_of(model, m.record) for m in area.methods if m.record})
    out = ["// Written by tools/catalogue from calls.table. Do not edit.", ""]
    out.append('#include "QuorvaneKit/Commands/%s.hpp"' % area.name)
    out.append("")
    out += ['#include "%s"' % h for h in sorted(set(records) | {"QuorvaneKit/Commands/detail/CallSupport.hpp"})]
    out += ["", "namespace quorvane {"]
    for m in area.methods:
        out.append("")
        out += signature(m, " {")
        out += body(m)
        out.append("}")
    out += ["", "}  // namespace quorvane", ""]
    return "\n".join(out)


def emit_names(areas):
    methods = [m for a in areas for m in a.methods]
    out = ["// Written by tools/catalogue from calls.table. Do not edit.", "#pragma once", ""]
    out += comment("The server methods that have a typed call, one per call, in the order of the table.")
    out += ["", "#include <array>", "#include <string_view>", "", "namespace quorvane {", ""]
    out.append("inline constexpr std::array<std::string_view, %d> catalogueMethodNames = {" % len(methods))
    out += ['    "%s",' % m.name for m in methods]
    out += ["};", "", "}  // namespace quorvane", ""]
    return "\n".join(out)


def emit_reads(areas):
    names = sorted(m.name for a in areas for m in a.methods if m.reads)
    out = ["// Written by tools/catalogue from calls.table. Do not edit.", "#pragma once", ""]
    out += comment("The server methods that only read (marked `reads` in calls.table): sending one of them again "
                   "changes nothing on the server, so a call whose reply was lost may be sent again. Every other "
                   "method, and every method the table doesn't know, may change something.")
    out += ["", "#include <algorithm>", "#include <array>", "#include <string_view>", "", "namespace quorvane {", ""]
    out.append("// In byte order, for a binary search.")
    out.append("inline constexpr std::array<std::string_view, %d> readMethodNameList = {" % len(names))
    out += ['    "%s",' % n for n in names]
    out += ["};", ""]
    out += comment("Whether `method` only reads, by exact, case-sensitive equality of its name.")
    out += ["constexpr bool onlyReads(std::string_view method) {",
            "  return std::binary_search(readMethodNameList.begin(), readMethodNameList.end(), method);",
            "}", "", "}  // namespace quorvane", ""]
    return "\n".join(out)


# ---------------------------------------------------------------- the tests' view of the table

def lower(name):
    return name[:1].lower() + name[1:]


def rows_function(area):
    """The hand-written function that gives the rows of an area's calls:
    serverCallRows() for ServerCalls, in ServerCallTests.cpp."""
    base = area.name[:-1] if area.name.endswith("Calls") else area.name
    return lower(base) + "Rows"


def rows_file(area):
    base = area.name[:-1] if area.name.endswith("Calls") else area.name
    return base + "Tests.cpp"


def emit_call_tables(areas):
    out = ["// Written by tools/catalogue from calls.table. Do not edit.", "#pragma once", ""]
    out += comment("The rows of each area's typed calls, written by hand: one function per area of calls.table, "
                   "defined in the test file named beside it.")
    out += ["", '#include "CallRows.hpp"', "", "namespace quorvane::testing {", ""]
    width = max(len(rows_function(a)) for a in areas) + len("std::vector<CallRow> ();")
    for a in areas:
        decl = "std::vector<CallRow> %s();" % rows_function(a)
        out.append("%s  // %s" % (decl.ljust(width), rows_file(a)))
    out += ["", "// Every table by its area, in the order of calls.table.", "inline std::vector<CallTable> allCallTables() {",
            "  return {"]
    out += ['      {"%s", %s()},' % (a.name, rows_function(a)) for a in areas]
    out += ["  };", "}", "", "}  // namespace quorvane::testing", ""]
    return "\n".join(out)


def reply_kind(m, model):
    """What a call's reply carries: "nothing" (its data is ignored), "bytes" (an
    announcement, then the bytes), or the JSON kind of its data."""
    if m.result == NOTHING:
        return "nothing"
    if m.result == PAYLOAD:
        return "bytes"
    t = m.result
    while t.kind == "optional" or (t.kind == "generic" and t.name == "Box"):
        t = t.arg
    if t.kind == "list":
        return "array"
    if t.kind in ("map", "generic"):
        return "object"
    if t.kind == "builtin":
        return {"String": "string", "Int": "number", "Double": "number", "Bool": "bool"}.get(t.name, "any")
    d = model.decls[t.name]
    if d.kind == "enum":
        return "string"
    if d.kind == "extern":
        return "object" if d.shape == "object" else "any"
    return "object"


def emit_call_shapes(areas, model):
    out = ["// Written by tools/catalogue from calls.table. Do not edit.", "#pragma once", ""]
    out += comment("What calls.table says of each typed call, in its order: the tests compare the calls and the "
                   "mock's replies with it, rather than with a copy of the table.")
    out += ["", "#include <string_view>", "", "namespace quorvane::testing {", ""]
    out += ["struct CallShape {",
            "  std::string_view method;",
            "  std::string_view area;",
            "  bool sendsArguments;  // its header carries \"args\"",
            "  bool uploads;         // bytes follow its header",
            "  // What its reply carries: \"nothing\" (its data is ignored), \"bytes\" (announced, then sent), or the",
            "  // JSON kind of its data: \"array\", \"object\", \"string\", \"number\", \"bool\" or \"any\".",
            "  std::string_view reply;",
            "};",
            "",
            "inline constexpr CallShape callShapes[] = {"]
    for a in areas:
        for m in a.methods:
            out.append('    {"%s", "%s", %s, %s, "%s"},' % (
                m.name, a.name, "true" if m.record else "false",
                "true" if m.uploads else "false", reply_kind(m, model)))
    out += ["};", "", "}  // namespace quorvane::testing", ""]
    return "\n".join(out)


def outputs(areas, model):
    """Every file the calls give: {path below the repository: text}."""
    files = {}
    for area in areas:
        files["QuorvaneKit/Commands/%s.hpp" % area.name] = emit_header(area, model)
        files["QuorvaneKit/Commands/%s.cpp" % area.name] = emit_source(area, model)
    files["QuorvaneKit/Commands/CatalogueMethods.hpp"] = emit_names(areas)
    files["QuorvaneKit/Transport/ReadMethods.hpp"] = emit_reads(areas)
    files["tests/Commands/CallTables.hpp"] = emit_call_tables(areas)
    files["tests/Commands/CallShapes.hpp"] = emit_call_shapes(areas, model)
    return files


if __name__ == "__main__":
    # No output is written alone: this runs every generator.
    generate = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "generate.py")
    os.execv(sys.executable, [sys.executable, generate] + sys.argv[1:])
