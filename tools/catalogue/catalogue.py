#!/usr/bin/env python3
"""Writes the typed calls and the handles of QuorvaneKit/Commands from calls.table and handles.table (see README.md beside this file)."""

import argparse
import difflib
import glob
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wiregen"))
import wiregen  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import handles  # noqa: E402

COLUMNS = 120
PAYLOAD = "BinaryPayload"
NOTHING = "nothing"


class TableError(Exception):
    pass


# ---------------------------------------------------------------- the table

class Param:
    def __init__(self, label, name, type_):
        self.label = label    # "_" for the unlabelled record parameter
        self.name = name
        self.type = type_     # wiregen.T, or None for the payload


class Method:
    def __init__(self, name, params, result, record, notes, where, reads=False):
        self.name = name
        self.reads = reads    # only reads: safe to send again
        self.params = params
        self.result = result  # wiregen.T, NOTHING or PAYLOAD
        self.record = record  # the request record's name, or None
        self.notes = notes
        self.where = where

    @property
    def uploads(self):
        return any(p.type is None for p in self.params)

    @property
    def downloads(self):
        return self.result == PAYLOAD

    @property
    def passes_record(self):
        return len(self.params) == 1 and self.params[0].label == "_"

    @property
    def members(self):
        return [p for p in self.params if p.type is not None]


class Area:
    def __init__(self, name, summary, where):
        self.name = name
        self.summary = summary
        self.where = where
        self.items = []       # ("section", text) or ("method", Method)

    @property
    def methods(self):
        return [m for kind, m in self.items if kind == "method"]


def table_lines(f):
    """(where, line) for each line of an open table that holds something: blank
    lines and comments (# ..., but not a ## section) are skipped; `where` is
    file:line. handles.table reads alike."""
    for n, raw in enumerate(f, 1):
        line = raw.rstrip()
        if not line or (line.startswith("#") and not line.startswith("##")):
            continue
        yield "%s:%d" % (os.path.basename(f.name), n), line


def section_or_note(line, items, notes):
    """Takes a `## section` line into items, or a `// note` line into notes (for
    the row that follows it); whether the line was either. handles.table reads alike."""
    if line.startswith("## "):
        items.append(("section", line[3:]))
        return True
    if line.startswith("// "):
        notes.append(line[3:])
        return True
    return False


PARAMETER = re.compile(r"(?:(_) )?(\w+): (\S+)")


def parameter_list(text, where, error, make, unlabelled=False):
    """The parameters of a row's `name: Type, ...`, each made, in order, by
    make(label, name, type text): the label is the name, or "_" for one written
    `_ name: Type` where `unlabelled` allows it. A parameter of another form
    raises `error`."""
    params = []
    for item in [p.strip() for p in text.split(",") if p.strip()]:
        m = PARAMETER.fullmatch(item)
        if not m or (m.group(1) and not unlabelled):
            raise error("%s: bad parameter %r" % (where, item))
        params.append(make(m.group(1) or m.group(2), m.group(2), m.group(3)))
    return params


METHOD = re.compile(r"(\w+)\((.*)\)\s*->\s*(\S+)(?:\s+via\s+(\w+))?(?:\s+(reads))?$")


def parse_table(path):
    areas = []
    notes = []
    with open(path, encoding="utf-8") as f:
        for where, line in table_lines(f):
            if line.startswith("area "):
                m = re.fullmatch(r"area (\w+): (.+)", line)
                if not m:
                    raise TableError("%s: area Name: summary" % where)
                areas.append(Area(m.group(1), m.group(2), where))
                continue
            if not areas:
                raise TableError("%s: a method before the first area" % where)
            if section_or_note(line, areas[-1].items, notes):
                continue
            m = METHOD.match(line)
            if not m:
                raise TableError("%s: name(label: Type, ...) -> Result [via Record] [reads]" % where)
            name, plist, result, via, reads = m.groups()
            params = parameter_list(plist, where, TableError, lambda label, pname, ptype: Param(
                label, pname, None if ptype == PAYLOAD else wiregen.parse_type(ptype, where)), unlabelled=True)
            if result not in (NOTHING, PAYLOAD):
                result = wiregen.parse_type(result, where)
            method = Method(name, params, result, None, notes, where, reads=bool(reads))
            notes = []
            if method.passes_record:
                method.record = method.params[0].type.name
                if via:
                    raise TableError("%s: a record parameter names its record itself" % where)
            elif params:
                method.record = via or wiregen.pascal(name) + "Request"
            elif via:
                raise TableError("%s: a method without parameters has no record" % where)
            areas[-1].items.append(("method", method))
    return areas


# ---------------------------------------------------------------- checks against the model

def load_model(root):
    model = wiregen.Model()
    for path in sorted(glob.glob(os.path.join(root, "QuorvaneKit", "**", "*.schema"), recursive=True)):
        rel = os.path.relpath(path, root)
        model.add(wiregen.parse_file(path, rel), rel)
    model.check()
    return model


def check(areas, model):
    problems = []
    seen = {}
    for area in areas:
        for m in area.methods:
            if m.name in seen:
                problems.append("%s: %s is already at %s" % (m.where, m.name, seen[m.name]))
            seen[m.name] = m.where
            types = [p.type for p in m.members]
            if m.result not in (NOTHING, PAYLOAD):
                types.append(m.result)
            for t in types:
                for n in t.names():
                    if n not in model.decls:
                        problems.append("%s: %s: unknown type %s" % (m.where, m.name, n))
            if m.reads and m.uploads:
                problems.append("%s: %s: a method that sends bytes writes them, so it doesn't only read" % (m.where, m.name))
            if sum(1 for p in m.params if p.type is None) > 1 or (m.uploads and m.downloads):
                problems.append("%s: %s: one payload at most, in one direction" % (m.where, m.name))
            if m.record is None:
                continue
            decl = model.decls.get(m.record)
            if decl is None or decl.kind != "record":
                problems.append("%s: %s: no record %s" % (m.where, m.name, m.record))
                continue
            if m.passes_record:
                continue
            fields = [(f.name, repr(f.type)) for f in decl.fields]
            wanted = [(p.name, repr(p.type)) for p in m.members]
            if any(f.flatten for f in decl.fields) or fields != wanted:
                problems.append("%s: %s: %s has members %s, the parameters are %s" % (
                    m.where, m.name, m.record,
                    ", ".join("%s: %s" % f for f in fields) or "none",
                    ", ".join("%s: %s" % f for f in wanted) or "none"))
    if problems:
        raise TableError("\n".join(problems))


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
    params = ["CommandSender& sender"] + ["%s %s" % (param_cpp(p), wiregen.ident(p.name)) for p in m.params]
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
        call = "sender.%s%s(%s)" % (verb, template, ", ".join(args))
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
                   "data decoded as its result; it checks nothing and passes every failure on unchanged.")
    out.append("")
    out += ["#include %s" % h for h in sorted(std)]
    if std:
        out.append("")
    out += ['#include "%s"' % h for h in sorted(headers | {"QuorvaneKit/Transport/Async.hpp"})]
    out += ["", "namespace quorvane {", "", "class CommandSender;"]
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
    out += ['#include "%s"' % h for h in sorted(set(records) | {"QuorvaneKit/Commands/CallSupport.hpp"})]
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


def outputs(areas, model):
    files = {}
    for area in areas:
        files["QuorvaneKit/Commands/%s.hpp" % area.name] = emit_header(area, model)
        files["QuorvaneKit/Commands/%s.cpp" % area.name] = emit_source(area, model)
    files["QuorvaneKit/Commands/CatalogueMethods.hpp"] = emit_names(areas)
    files["QuorvaneKit/Transport/ReadMethods.hpp"] = emit_reads(areas)
    return files


def write_or_check(root, files, check, source):
    """Writes each generated file ({path relative to root: text}) that differs from its
    text, or with `check` only shows each difference as a diff, its new side named
    after `source`. Returns how many files differ."""
    stale = 0
    for rel, text in sorted(files.items()):
        path = os.path.join(root, rel)
        old = open(path, encoding="utf-8").read() if os.path.exists(path) else ""
        if old == text:
            continue
        stale += 1
        if check:
            sys.stdout.writelines(difflib.unified_diff(old.splitlines(True), text.splitlines(True), rel,
                                                       "%s (%s)" % (rel, source)))
        else:
            wiregen.write_if_changed(path, text)
            print("wrote %s" % rel)
    return stale if check else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--root", required=True, help="the repository")
    ap.add_argument("--check", action="store_true", help="only compare with the files in the repository")
    args = ap.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))
    try:
        areas = parse_table(os.path.join(here, "calls.table"))
        model = load_model(args.root)
        check(areas, model)
        handle_files = handles.parse_table(os.path.join(here, "handles.table"))
        handles.check(handle_files, areas)
    except (TableError, handles.HandleError, wiregen.SchemaError) as e:
        print("catalogue: %s" % e, file=sys.stderr)
        return 1
    files = outputs(areas, model)
    files.update(handles.outputs(handle_files, model, sys.modules[__name__]))
    stale = write_or_check(args.root, files, args.check, "table")
    if stale:
        print("catalogue: %d files differ from calls.table and handles.table; run tools/catalogue/catalogue.py --root ." % stale,
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
