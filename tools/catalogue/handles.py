"""The handles of QuorvaneKit/Commands, from handles.table (see its head and README.md).
tools/generate.py runs it with every other generator."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tables  # noqa: E402
import wiregen  # noqa: E402  (on the path through tables)
# The handles forward to the typed calls and write their C++ alike.
from catalogue import SENDER_REF, by_value, comment, cpp, type_headers, wrap  # noqa: E402

SENDER = "CommandSender"


class HandleError(Exception):
    pass


# ---------------------------------------------------------------- the table

class Own:
    def __init__(self, name, type_):
        self.name = name
        self.type = type_


class HandleMethod:
    def __init__(self, handle, name, params, result, call, args, notes, where):
        self.handle = handle
        self.name = name
        self.params = params  # [Own]
        self.result = result  # wiregen.T or "nothing"
        self.call = call      # the typed call's name
        self.args = args      # [("held", param, source) | ("own", label) | ("rest",)]
        self.notes = notes
        self.where = where
        self.typed = None     # the typed call, once checked
        self.bound = None     # [("held", param, source) | ("own", Own)] in the call's order

    @property
    def member(self):
        return wiregen.ident(self.name)


class Handle:
    def __init__(self, name, maker, factory, summary, where):
        self.name = name
        self.maker = maker
        self.factory = factory
        self.summary = summary
        self.where = where
        self.parent = None
        self.children = []
        self.items = []       # ("section", text) or ("method", HandleMethod)
        self.file = None

    @property
    def methods(self):
        return [m for kind, m in self.items if kind == "method"]

    @property
    def root(self):
        return self.parent is None

    @property
    def field(self):
        """The name under which a child keeps this handle."""
        base = self.name[:-len("Handle")]
        return base[:1].lower() + base[1:]

    @property
    def sources(self):
        """The held identifiers, outermost first."""
        if self.root:
            return ["id"]
        return ["%s.%s" % (self.parent.field, s) for s in self.parent.sources] + ["id"]

    def made(self, sender, ids):
        """The C++ expression that makes this handle from `sender`, with the ids outermost first."""
        if self.root:
            return "%s(%s, %d)" % (self.factory, sender, ids[0])
        return "%s.%s(%d)" % (self.parent.made(sender, ids[:-1]), self.factory, ids[-1])


class HandleFile:
    def __init__(self, name, summary, where):
        self.name = name
        self.summary = summary
        self.where = where
        self.handles = []


ROW = re.compile(r"(\w+)\((.*?)\)\s*->\s*(\S+)\s*=\s*(\w+)\((.*)\)$")


def parse_table(path=tables.HANDLES):
    files = []
    handles = {}
    notes = []
    with open(path, encoding="utf-8") as f:
        for where, line in tables.table_lines(f):
            if line.startswith("file "):
                m = re.fullmatch(r"file (\w+): (.+)", line)
                if not m:
                    raise HandleError("%s: file Name: summary" % where)
                files.append(HandleFile(m.group(1), m.group(2), where))
                continue
            if not files:
                raise HandleError("%s: a line before the first file" % where)
            if line.startswith("handle "):
                m = re.fullmatch(r"handle (\w+Handle) from (\w+)\.(\w+): (.+)", line)
                if not m:
                    raise HandleError("%s: handle NameHandle from Maker.factory: summary" % where)
                h = Handle(m.group(1), m.group(2), m.group(3), m.group(4), where)
                if h.name in handles:
                    raise HandleError("%s: %s is already at %s" % (where, h.name, handles[h.name].where))
                if h.maker != SENDER:
                    if h.maker not in handles:
                        raise HandleError("%s: %s is made by %s, which is not a handle above" % (where, h.name, h.maker))
                    h.parent = handles[h.maker]
                    h.parent.children.append(h)
                h.file = files[-1]
                handles[h.name] = h
                files[-1].handles.append(h)
                continue
            if not files[-1].handles:
                raise HandleError("%s: a method before the first handle of its file" % where)
            handle = files[-1].handles[-1]
            if tables.section_or_note(line, handle.items, notes):
                continue
            m = ROW.match(line)
            if not m:
                raise HandleError("%s: method(label: Type, ...) -> Result = call(argument, ...)" % where)
            name, plist, result, call, alist = m.groups()
            params = tables.parameter_list(plist, where, HandleError,
                                           lambda _, pname, ptype: Own(pname, wiregen.parse_type(ptype, where)))
            if result != "nothing":
                result = wiregen.parse_type(result, where)
            args = []
            for item in [a.strip() for a in alist.split(",") if a.strip()]:
                if item == "...":
                    args.append(("rest",))
                    continue
                am = re.fullmatch(r"(\w+) = ([\w.]+)", item)
                if am:
                    args.append(("held", am.group(1), am.group(2)))
                elif re.fullmatch(r"\w+", item):
                    args.append(("own", item))
                else:
                    raise HandleError("%s: bad argument %r" % (where, item))
            handle.items.append(("method", HandleMethod(handle, name, params, result, call, args, notes, where)))
            notes = []
    return files


# ---------------------------------------------------------------- checks against the calls

def check(files, areas):
    """Every row against its typed call: labels, types, order and result; the held identifiers."""
    calls = {m.name: (a, m) for a in areas for m in a.methods}
    problems = []
    for f in files:
        for h in f.handles:
            names = {}
            factories = {}
            for c in h.children:
                if c.factory in factories:
                    problems.append("%s: %s.%s already makes %s" % (c.where, h.name, c.factory, factories[c.factory]))
                factories[c.factory] = c.name
            for m in h.methods:
                problems += check_method(h, m, calls, names, factories)
    roots = {}
    for f in files:
        for h in f.handles:
            if h.root:
                if h.factory in roots:
                    problems.append("%s: %s.%s already makes %s" % (h.where, SENDER, h.factory, roots[h.factory]))
                roots[h.factory] = h.name
    if problems:
        raise HandleError("\n".join(problems))


def check_method(h, m, calls, names, factories):
    where = "%s: %s.%s" % (m.where, h.name, m.name)
    problems = []
    if m.name in names:
        problems.append("%s is already at %s" % (where, names[m.name]))
    names[m.name] = m.where
    if m.name in factories or m.name in ("client", "id", h.parent.field if h.parent else "client"):
        problems.append("%s: the name is taken by a property or factory" % where)
    if m.call not in calls:
        return problems + ["%s: no typed call %s" % (where, m.call)]
    area, typed = calls[m.call]
    m.typed = (area, typed)
    if typed.uploads or typed.downloads or typed.passes_record:
        return problems + ["%s: %s does not send a plain request record" % (where, m.call)]
    seen = set()
    for p in m.params:
        if p.name in seen:
            problems.append("%s: parameter %s twice" % (where, p.name))
        seen.add(p.name)
    # The arguments in the call's order.
    bound = []
    rest = list(m.params)
    for a in m.args:
        if a[0] == "held":
            bound.append(a)
        elif a[0] == "own":
            if not rest or rest[0].name != a[1]:
                problems.append("%s: %s is not the method's next parameter (%s)" % (
                    where, a[1], rest[0].name if rest else "none left"))
                return problems
            bound.append(("own", rest.pop(0)))
        else:
            bound += [("own", p) for p in rest]
            rest = []
    if rest:
        problems.append("%s: parameters %s are not passed" % (where, ", ".join(p.name for p in rest)))
        return problems
    wanted = [(p.name, repr(p.type)) for p in typed.members]
    got = [(b[1].name, repr(b[1].type)) if b[0] == "own" else (b[1], "held") for b in bound]
    if [n for n, _ in got] != [n for n, _ in wanted]:
        problems.append("%s: %s takes %s; the row passes %s" % (
            where, m.call, ", ".join(n for n, _ in wanted) or "nothing", ", ".join(n for n, _ in got) or "nothing"))
        return problems
    for (name, t), (_, want) in zip(got, wanted):
        if t == "held":
            if want not in ("Int", "Int?"):
                problems.append("%s: %s is %s, not an identifier" % (where, name, want))
        elif t != want:
            problems.append("%s: %s is %s in %s, %s in the row" % (where, name, want, m.call, t))
    want_result = "nothing" if typed.result == "nothing" else repr(typed.result)
    got_result = "nothing" if m.result == "nothing" else repr(m.result)
    if want_result != got_result:
        problems.append("%s: %s returns %s, the row %s" % (where, m.call, want_result, got_result))
    held = [b[2] for b in bound if b[0] == "held"]
    if held != h.sources:
        problems.append("%s: holds %s, the row passes %s" % (where, ", ".join(h.sources), ", ".join(held) or "none"))
    m.bound = bound
    plain = [b[0] for b in bound[:len(held)]] == ["held"] * len(held) and all(
        want != "Int?" for (name, t), (_, want) in zip(got, wanted) if t == "held")
    if not plain and not m.notes:
        problems.append("%s: its held identifiers are not simply first: the row needs a note" % where)
    return problems


# ---------------------------------------------------------------- C++ text

def param_list(m):
    return ["%s %s" % (cpp(p.type), wiregen.ident(p.name)) for p in m.params]


def result_cpp(m):
    return "void" if m.result == "nothing" else cpp(m.result)


def held_cpp(source):
    """The expression, inside the handle, for a held identifier."""
    parts = source.split(".")
    if len(parts) == 1:
        return "id_"
    return parts[0] + "_" + "".join(".%s()" % p for p in parts[1:])


def emit_header(f, model):
    types = []
    for h in f.handles:
        for m in h.methods:
            types += [p.type for p in m.params]
            if m.result != "nothing":
                types.append(m.result)
    std, headers = type_headers(model, types)
    std |= {"<cstdint>", "<memory>"}
    parents = {h.parent.file.name for h in f.handles if h.parent and h.parent.file is not f}
    headers |= {"QuorvaneKit/Async/Async.hpp"} | {"QuorvaneKit/Commands/%s.hpp" % p for p in parents}
    if any(h.root for h in f.handles):
        headers.add(SENDER_REF)
    if any(h.name == PAGED for h in f.handles):
        headers.add("QuorvaneKit/Commands/TaskPaging.hpp")
    roots = [h for h in f.handles if h.root]
    out = ["// Written by tools/catalogue from handles.table. Do not edit.", "#pragma once", ""]
    out += comment(f.summary + " A handle is an immutable value that keeps the sender (or the handle that made it) "
                   "and an id; each method makes one typed call with the identifiers it holds and returns that call's "
                   "result, checking nothing and passing every failure on unchanged. A method's operation keeps the "
                   "sender alive, so it may outlive the handle."
                   + ("" if not roots else " The sender a handle is made from may be a temporary "
                      "(`%s(client->keyed(\"k\"), id)`): the handle keeps its own copy." % roots[0].factory))
    out.append("")
    out += ["#include %s" % x for x in sorted(std)]
    out.append("")
    out += ['#include "%s"' % x for x in sorted(headers)]
    out += ["", "namespace quorvane {", "", "class %s;" % SENDER]
    ahead = sorted({c.name for h in f.handles for c in h.children} | {h.name for h in f.handles})
    out += ["class %s;" % n for n in ahead]
    for h in f.handles:
        out.append("")
        out += emit_class(h)
    out += ["", "}  // namespace quorvane", ""]
    return "\n".join(out)


# The one handle that also offers the task paging sequence over its workspace.
PAGED = "WorkspaceHandle"


def factory_decl(h):
    return "%s %s(SenderRef sender, std::int64_t id)" % (h.name, h.factory)


def emit_class(h):
    made = ("%s(sender, id)" % h.factory) if h.root else ("%s::%s(id)" % (h.parent.name, h.factory))
    out = comment("%s Made by %s; holds %s." % (h.summary, made, ", ".join("`%s`" % s for s in h.sources)))
    out += ["class %s {" % h.name, " public:"]
    if h.root:
        out += ["  // The sender every call goes through (shared with every handle made from this one).",
                "  std::shared_ptr<%s> client() const { return client_; }" % SENDER]
    else:
        out += ["  std::shared_ptr<%s> client() const { return %s_.client(); }" % (SENDER, h.parent.field),
                "  %s %s() const { return %s_; }" % (h.parent.name, h.parent.field, h.parent.field)]
    out.append("  std::int64_t id() const { return id_; }")
    if h.children:
        out += ["", "  // The handles of what it holds; making one sends nothing."]
        out += ["  %s %s(std::int64_t id) const;" % (c.name, c.factory) for c in h.children]
    if h.items and h.items[0][0] != "section":
        out.append("")
    for kind, item in h.items:
        if kind == "section":
            out += ["", "  // %s." % item]
            continue
        for note in item.notes:
            out += comment(note, "  ")
        head = "awaitable<%s> %s(" % (result_cpp(item), item.member)
        out += wrap(head, param_list(item), ") const;", "  ")
    if h.name == PAGED:
        out += ["", "  // Every task the request selects in this workspace (its workspaceID is replaced), fetched",
                "  // page by page as the consumer pulls; sends nothing until the first pull.",
                "  AsyncStream<QuorvaneTask> allTasks(ListTasksRequest request) const;"]
    out += ["", " private:"]
    if h.root:
        out.append("  friend %s;" % factory_decl(h))
        out.append("  %s(std::shared_ptr<%s> client, std::int64_t id) : client_(std::move(client)), id_(id) {}" % (
            h.name, SENDER))
        out += ["", "  std::shared_ptr<%s> client_;" % SENDER]
    else:
        p = h.parent
        out.append("  friend class %s;" % p.name)
        out += wrap("%s(" % h.name, ["%s %s" % (p.name, p.field), "std::int64_t id"],
                    ") : %s_(std::move(%s)), id_(id) {}" % (p.field, p.field), "  ")
        out += ["", "  %s %s_;" % (p.name, p.field)]
    out += ["  std::int64_t id_;", "};"]
    if h.root:
        out += ["", "// A handle of `id` that keeps its own copy of `sender`; sends nothing.", factory_decl(h) + ";"]
    return out


def emit_source(f, model):
    areas = sorted({m.typed[0].name for h in f.handles for m in h.methods})
    children = sorted({c.file.name for h in f.handles for c in h.children if c.file is not f})
    includes = {"QuorvaneKit/Commands/HandleSupport.hpp"} | {"QuorvaneKit/Commands/%s.hpp" % a for a in areas}
    includes |= {"QuorvaneKit/Commands/%s.hpp" % c for c in children}
    out = ["// Written by tools/catalogue from handles.table. Do not edit.", ""]
    out.append('#include "QuorvaneKit/Commands/%s.hpp"' % f.name)
    out.append("")
    out += ['#include "%s"' % x for x in sorted(includes)]
    out += ["", "namespace quorvane {"]
    for h in f.handles:
        if h.root:
            out += ["", factory_decl(h) + " {", "  return %s(sender->retained(), id);" % h.name, "}"]
        for c in h.children:
            out += ["", "%s %s::%s(std::int64_t id) const {" % (c.name, h.name, c.factory),
                    "  return %s(*this, id);" % c.name, "}"]
        for m in h.methods:
            out.append("")
            head = "awaitable<%s> %s::%s(" % (result_cpp(m), h.name, m.member)
            out += wrap(head, param_list(m), ") const {")
            args = ["*sender"]
            for b in m.bound:
                if b[0] == "held":
                    args.append(held_cpp(b[2]))
                else:
                    name = wiregen.ident(b[1].name)
                    args.append(name if by_value(b[1].type) else "std::move(%s)" % name)
            out.append("  auto sender = client();")
            out += wrap("auto call = quorvane::%s(" % m.call, args, ");", "  ")
            out.append("  return holding(std::move(sender), std::move(call));")
            out.append("}")
        if h.name == PAGED:
            out += ["", "AsyncStream<QuorvaneTask> %s::allTasks(ListTasksRequest request) const {" % h.name,
                    "  request.workspaceID = id_;", "  return quorvane::allTasks(client(), std::move(request));", "}"]
    out += ["", "}  // namespace quorvane", ""]
    return "\n".join(out)


def emit_umbrella(files):
    out = ["// Written by tools/catalogue from handles.table. Do not edit.", "#pragma once", ""]
    out += comment("Every handle: workspace(sender, id) and the other factories of a sender, and the handles they make.")
    out.append("")
    out += ['#include "QuorvaneKit/Commands/%s.hpp"' % f.name for f in files]
    out.append("")
    return "\n".join(out)


# ---------------------------------------------------------------- the generated test

def sample(t, i):
    """A value for the i-th own parameter: (C++ expression, JSON text or None when only known at run time)."""
    if t.kind == "optional":
        return sample(t.arg, i)
    if t.kind == "builtin" and t.name == "Int":
        return "%d" % (100 + i), "%d" % (100 + i)
    if t.kind == "builtin" and t.name == "String":
        return '"a%d"' % i, '"a%d"' % i
    if t.kind == "builtin" and t.name == "Bool":
        word = "true" if i % 2 else "false"
        return word, word
    if t.kind == "builtin" and t.name == "Double":
        return "%d.5" % i, "%d.5" % i
    if t.kind == "list" and t.arg.kind == "builtin" and t.arg.name in ("Int", "String"):
        value, text = sample(t.arg, i)
        return "list<%s>{%s}" % (cpp(t.arg), value), "[%s]" % text
    return "sample<%s>()" % cpp(t), None


def raw(text):
    return 'R"(%s)"' % text


def header_cpp(pieces):
    """The expected header: literal text, with toJSON of the values known only at run time."""
    out = []
    for literal, value in pieces:
        if literal:
            out.append(raw(literal))
        if value is not None:
            out.append("toJSON(%s)" % value)
    if len(out) == 1:
        return out[0]
    return "std::string(%s) + %s" % (out[0], " + ".join(out[1:]))


def test_row(h, m, model):
    ids = []
    depth = len(h.sources)
    ids = [2, 5, 9][:depth]
    held_value = dict(zip(h.sources, ids))
    values = []
    expected = []
    record = model.decls[m.typed[1].record]
    keys = {f.name: f.key for f in record.fields}
    own_index = 0
    for b in m.bound:
        if b[0] == "held":
            expected.append((keys[b[1]], str(held_value[b[2]]), None))
        else:
            own_index += 1
            value, text = sample(b[1].type, own_index)
            values.append(value)
            expected.append((keys[b[1].name], text, value if text is None else None))
    pieces = []
    lead = '{"type":"%s","args":{' % m.call
    for n, (key, text, runtime) in enumerate(expected):
        sep = "" if n == 0 else ","
        if runtime is None:
            lead += '%s"%s":%s' % (sep, key, text)
        else:
            pieces.append((lead + '%s"%s":' % (sep, key), runtime))
            lead = ""
    pieces.append((lead + "}}", None))
    made = h.made("s", ids)
    call = "%s.%s(%s)" % (made, m.member, ", ".join(values))
    result = "void" if m.result == "nothing" else cpp(m.result)
    out = []
    for note in m.notes:
        out.append("      // %s.%s: %s" % (h.name, m.name, note))
    if m.result == "nothing":
        out.append("      // %s.%s returns nothing." % (h.name, m.name))
    lam = "[](RecordingSender& s) { return %s; }" % call
    head = "row<%s>(" % result
    out += wrap(head, [lam, header_cpp(pieces)], "),", "      ")
    return out


def emit_test(f, model):
    out = ["// Written by tools/catalogue from handles.table. Do not edit.", ""]
    out += ["// Every method of the handles of %s, through the recording sender: the header it" % f.name,
            "// sends (held identifiers 2, 5 and 9, outermost first; its own arguments 101, \"a2\", ...",
            "// by position) and the result it gives.", ""]
    out += ['#include "HandleRows.hpp"', '#include "QuorvaneKit/Commands/%s.hpp"' % f.name]
    out += ["", "namespace quorvane::testing {", ""]
    out.append("std::vector<CallRow> %sRows() {" % lower(f.name))
    out.append("  return {")
    for h in f.handles:
        out.append("      // %s." % h.name)
        for m in h.methods:
            out += test_row(h, m, model)
    out += ["  };", "}", "", "}  // namespace quorvane::testing", ""]
    return "\n".join(out)


def lower(name):
    return name[:1].lower() + name[1:]


def emit_test_header(files):
    out = ["// Written by tools/catalogue from handles.table. Do not edit.", "#pragma once", ""]
    out += ["// The generated tables of the handle methods, one per handle file.", ""]
    out += ['#include "CallRows.hpp"', "", "namespace quorvane::testing {", ""]
    out += ["std::vector<CallRow> %sRows();" % lower(f.name) for f in files]
    out += ["", "// Every table by its file of handles.", "inline std::vector<CallTable> allHandleTables() {",
            "  return {"]
    out += ['      {"%s", %sRows()},' % (f.name, lower(f.name)) for f in files]
    out += ["  };", "}", "", "}  // namespace quorvane::testing", ""]
    return "\n".join(out)


def outputs(files, model):
    """Every file the handles give: {path below the repository: text}."""
    out = {}
    for f in files:
        out["QuorvaneKit/Commands/%s.hpp" % f.name] = emit_header(f, model)
        out["QuorvaneKit/Commands/%s.cpp" % f.name] = emit_source(f, model)
        out["tests/Commands/%sRows.cpp" % f.name] = emit_test(f, model)
    out["QuorvaneKit/Commands/Handles.hpp"] = emit_umbrella(files)
    out["tests/Commands/HandleRows.hpp"] = emit_test_header(files)
    return out
