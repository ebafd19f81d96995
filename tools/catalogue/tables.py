"""Reading the tables of tools/catalogue and the wire model they name.

calls.table (the typed calls) and handles.table (the handles) share one line
syntax: comments, `## section` lines, `// note` lines and `name: Type, ...`
parameter lists. Their lines are read here; this module also reads
calls.table itself, checks it against the model and loads the model from the
.schema files, for every generator that starts from them (the catalogue, the
handles, the mock's replies).
"""

import glob
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wiregen"))
import wiregen  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
CALLS = os.path.join(HERE, "calls.table")
HANDLES = os.path.join(HERE, "handles.table")

PAYLOAD = "BinaryPayload"
NOTHING = "nothing"


class TableError(Exception):
    pass


# ---------------------------------------------------------------- lines of either table

def table_lines(f):
    """(where, line) for each line of an open table that holds something: blank
    lines and comments (# ..., but not a ## section) are skipped; `where` is
    file:line."""
    for n, raw in enumerate(f, 1):
        line = raw.rstrip()
        if not line or (line.startswith("#") and not line.startswith("##")):
            continue
        yield "%s:%d" % (os.path.basename(f.name), n), line


def section_or_note(line, items, notes):
    """Takes a `## section` line into items, or a `// note` line into notes (for
    the row that follows it); whether the line was either."""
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


# ---------------------------------------------------------------- calls.table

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


METHOD = re.compile(r"(\w+)\((.*)\)\s*->\s*(\S+)(?:\s+via\s+(\w+))?(?:\s+(reads))?$")


def parse_calls(path=CALLS):
    """The areas of calls.table, each with its sections and methods in order."""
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


def methods_of(areas):
    """Every method of the table, in its order."""
    return [m for a in areas for m in a.methods]


def check_calls(areas, model):
    """Every call against the model: its types exist, its request record has
    exactly its parameters, and its payloads and read marks make sense."""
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


# ---------------------------------------------------------------- the model

def load_model(root):
    """The wire model of every .schema file of the library, checked."""
    model = wiregen.Model()
    for path in sorted(glob.glob(os.path.join(root, "QuorvaneKit", "**", "*.schema"), recursive=True)):
        rel = os.path.relpath(path, root).replace(os.sep, "/")
        model.add(wiregen.parse_file(path, rel), rel)
    model.check()
    return model
