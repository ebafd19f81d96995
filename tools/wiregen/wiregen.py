#!/usr/bin/env python3
"""Generates the C++ wire model from the .schema files (see README.md beside this file)."""

import argparse
import os
import re
import sys

CPP_KEYWORDS = set("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
co_return co_yield decltype default delete do double dynamic_cast else enum explicit export
extern false float for friend goto if inline int long mutable namespace new noexcept not not_eq
nullptr operator or or_eq private protected public register reinterpret_cast requires return
short signed sizeof static static_assert static_cast struct switch template this thread_local
throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t while
xor xor_eq
major minor makedev errno stdin stdout stderr EOF NULL assert unix linux DOMAIN TRUE FALSE
OVERFLOW UNDERFLOW SING TLOSS PLOSS
""".split())

# Names the generated union and enum structs use for themselves.
UNION_RESERVED = {"Variant", "Case", "value", "get", "kind", "as"}
ENUM_RESERVED = {"unrecognized", "init", "rawValue", "known", "kase", "isKnown", "Case", "words", "typeName"}

BUILTIN = {
    "Int": "std::int64_t",
    "Double": "double",
    "Bool": "bool",
    "String": "::quorvane::qstring",
    "JSONValue": "::quorvane::JSONValue",
    "Ignored": "::quorvane::Ignored",
    "AcceptedResponse": "::quorvane::AcceptedResponse",
}
GENERICS = {"Box", "Described", "Labeled"}


class SchemaError(Exception):
    pass


def ident(name):
    return name + "_" if name in CPP_KEYWORDS else name


def pascal(name):
    return name[:1].upper() + name[1:]


# ---------------------------------------------------------------- types

class T:
    def __init__(self, kind, arg=None, name=None):
        self.kind = kind      # builtin, named, list, map, optional, generic
        self.arg = arg        # inner T
        self.name = name      # builtin or declared name, or generic name

    def __repr__(self):
        if self.kind == "list":
            return "[%r]" % self.arg
        if self.kind == "map":
            return "{%r}" % self.arg
        if self.kind == "optional":
            return "%r?" % self.arg
        if self.kind == "generic":
            return "%s<%r>" % (self.name, self.arg)
        return self.name

    def names(self):
        if self.kind == "named":
            return [self.name]
        if self.arg is not None:
            return self.arg.names()
        return []


def parse_type(text, where):
    pos = 0

    def parse():
        nonlocal pos
        if pos >= len(text):
            raise SchemaError("%s: incomplete type %r" % (where, text))
        c = text[pos]
        if c == "[":
            pos += 1
            inner = parse()
            expect("]")
            t = T("list", inner)
        elif c == "{":
            pos += 1
            inner = parse()
            expect("}")
            t = T("map", inner)
        else:
            m = re.match(r"[A-Za-z_][A-Za-z0-9_.]*", text[pos:])
            if not m:
                raise SchemaError("%s: bad type %r" % (where, text))
            name = m.group(0)
            pos += len(name)
            if pos < len(text) and text[pos] == "<":
                if name not in GENERICS:
                    raise SchemaError("%s: unknown generic %s" % (where, name))
                pos += 1
                inner = parse()
                expect(">")
                t = T("generic", inner, name)
            elif name in BUILTIN:
                t = T("builtin", name=name)
            else:
                t = T("named", name=name)
        while pos < len(text) and text[pos] == "?":
            pos += 1
            t = T("optional", t)
        return t

    def expect(ch):
        nonlocal pos
        if pos >= len(text) or text[pos] != ch:
            raise SchemaError("%s: expected %r in type %r" % (where, ch, text))
        pos += 1

    t = parse()
    if pos != len(text):
        raise SchemaError("%s: trailing text in type %r" % (where, text))
    return t


# ---------------------------------------------------------------- declarations

class Field:
    def __init__(self, name, type_, key, secret, flatten, where):
        self.name, self.type, self.key, self.secret, self.flatten, self.where = name, type_, key, secret, flatten, where


class SkeletonCase:
    """A case of a hand-written union: its name, its payload (T or None), the
    member that holds the payload (None: the payload is held as itself when it
    is a declared type, else in `value`) and whether the union also names a
    payload held as itself after the case."""

    def __init__(self, name, payload, member, alias, where):
        self.name, self.payload, self.member, self.alias, self.where = name, payload, member, alias, where


class Decl:
    def __init__(self, kind, name, file, where):
        self.kind = kind          # enum, record, union, extern
        self.name = name          # full dotted name
        self.file = file
        self.where = where
        self.fields = []          # records
        self.cases = []           # enums: (cname, word); unions: (cname, word, T or None)
        self.case_where = []      # the line of each case, beside `cases`
        self.mode = None          # unions: tag | adjacent
        self.keys = []            # unions: [K] or [K, V]
        self.boxed = False
        self.printed = False      # its text form is hand-written
        self.header = None        # extern
        self.shape = None         # extern: object | value
        self.nested = []
        self.skeleton = None      # extern: the cases of a hand-written union, [SkeletonCase]

    @property
    def local(self):
        return self.name.split(".")[-1]

    @property
    def parent(self):
        return ".".join(self.name.split(".")[:-1]) or None

    def cpp(self):
        return "::quorvane::" + "::".join(ident_type(p) for p in self.name.split("."))

    def object_shaped(self):
        if self.kind == "record":
            return True
        if self.kind == "union":
            return True
        if self.kind == "extern":
            return self.shape == "object"
        return False


def ident_type(name):
    return name + "_" if name in CPP_KEYWORDS else name


def tokenize(line, where):
    out = []
    for m in re.finditer(r'"((?:[^"\\]|\\.)*)"|(\S+)', line):
        if m.group(1) is not None:
            out.append(("str", m.group(1)))
        else:
            out.append(("word", m.group(2)))
    return out


def parse_file(path, rel):
    decls = []
    cur = None
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            where = "%s:%d" % (rel, n)
            line = raw.split("#", 1)[0].rstrip() if '"' not in raw else strip_comment(raw)
            if not line.strip():
                continue
            indented = line[0] in " \t"
            toks = tokenize(line, where)
            if not indented:
                head = toks[0][1]
                if head == "enum":
                    cur = Decl("enum", toks[1][1], rel, where)
                elif head == "record":
                    cur = Decl("record", toks[1][1], rel, where)
                    for t in toks[2:]:
                        if t[1] != "printed":
                            raise SchemaError("%s: unknown record flag %s" % (where, t[1]))
                        cur.printed = True
                elif head == "union":
                    cur = Decl("union", toks[1][1], rel, where)
                    rest = toks[2:]
                    if not rest or rest[0][1] not in ("tag", "adjacent"):
                        raise SchemaError("%s: union needs tag or adjacent" % where)
                    cur.mode = rest[0][1]
                    i = 1
                    need = 1 if cur.mode == "tag" else 2
                    for _ in range(need):
                        if i >= len(rest) or rest[i][0] != "str":
                            raise SchemaError("%s: union keys must be quoted" % where)
                        cur.keys.append(rest[i][1])
                        i += 1
                    for t in rest[i:]:
                        if t[1] == "boxed":
                            cur.boxed = True
                        else:
                            raise SchemaError("%s: unknown union flag %s" % (where, t[1]))
                elif head == "extern":
                    cur = Decl("extern", toks[1][1], rel, where)
                    if len(toks) != 4 or toks[2][0] != "str" or toks[3][1] not in ("object", "value"):
                        raise SchemaError('%s: extern Name "header" object|value' % where)
                    cur.header = toks[2][1]
                    cur.shape = toks[3][1]
                else:
                    raise SchemaError("%s: unknown declaration %s" % (where, head))
                if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*(\.[A-Za-z_][A-Za-z0-9_]*)*", cur.name):
                    raise SchemaError("%s: bad name %s" % (where, cur.name))
                decls.append(cur)
                continue
            if cur is None:
                raise SchemaError("%s: indented line outside a declaration" % where)
            if cur.kind == "extern":
                cur.skeleton = (cur.skeleton or []) + [skeleton_case(toks, where)]
                continue
            if cur.kind == "enum":
                cname = toks[0][1]
                word = toks[1][1] if len(toks) > 1 else cname
                if len(toks) > 2 or (len(toks) > 1 and toks[1][0] != "str"):
                    raise SchemaError('%s: enum case: name ["word"]' % where)
                cur.cases.append((cname, word))
                cur.case_where.append(where)
            elif cur.kind == "record":
                if toks[0][1] == "flatten":
                    if len(toks) != 3:
                        raise SchemaError("%s: flatten name Type" % where)
                    cur.fields.append(Field(toks[1][1], parse_type(toks[2][1], where), None, False, True, where))
                    continue
                if len(toks) < 3 or toks[2][0] != "str":
                    raise SchemaError('%s: field: name Type "key" [secret]' % where)
                flags = [t[1] for t in toks[3:]]
                for fl in flags:
                    if fl != "secret":
                        raise SchemaError("%s: unknown field flag %s" % (where, fl))
                cur.fields.append(Field(toks[0][1], parse_type(toks[1][1], where), toks[2][1], "secret" in flags, False, where))
            elif cur.kind == "union":
                if len(toks) < 2 or toks[1][0] != "str" or len(toks) > 3:
                    raise SchemaError('%s: union case: name "word" [Payload]' % where)
                payload = parse_type(toks[2][1], where) if len(toks) == 3 else None
                cur.cases.append((toks[0][1], toks[1][1], payload))
                cur.case_where.append(where)
    return decls


def skeleton_case(toks, where):
    """A case line of a hand-written union: name [Payload [alias | member name]]."""
    words = [t[1] for t in toks]
    shapes = {1: True, 2: True, 3: words[2:3] == ["alias"], 4: words[2:3] == ["member"]}
    if any(t[0] != "word" for t in toks) or not shapes.get(len(words)):
        raise SchemaError("%s: hand-written union case: name [Payload [alias | member name]]" % where)
    payload = parse_type(words[1], where) if len(words) > 1 else None
    member = words[3] if len(words) == 4 else None
    return SkeletonCase(words[0], payload, member, len(words) == 3, where)


def strip_comment(raw):
    out = []
    inq = False
    i = 0
    while i < len(raw):
        c = raw[i]
        if c == '"' and (i == 0 or raw[i - 1] != "\\"):
            inq = not inq
        if c == "#" and not inq:
            break
        out.append(c)
        i += 1
    return "".join(out).rstrip()


# ---------------------------------------------------------------- model checks

class Model:
    def __init__(self):
        self.decls = {}
        self.files = {}

    def add(self, decls, rel):
        self.files[rel] = decls
        for d in decls:
            if d.name in self.decls:
                raise SchemaError("%s: %s already declared at %s" % (d.where, d.name, self.decls[d.name].where))
            self.decls[d.name] = d

    def check(self):
        for d in self.decls.values():
            if d.parent:
                p = self.decls.get(d.parent)
                if p is None or p.file != d.file or p.kind not in ("record", "union"):
                    raise SchemaError("%s: parent %s must be a record or union in the same file" % (d.where, d.parent))
                p.nested.append(d)
            # An unknown type is reported at the line that names it.
            for t, where in self.types_with_lines(d):
                for n in t.names():
                    if n not in self.decls:
                        raise SchemaError("%s: unknown type %s" % (where, n))
            if d.kind == "record":
                seen = {}
                keys = {}
                for f in d.fields:
                    if f.name in seen:
                        raise SchemaError("%s: duplicate field %s (first at %s)" % (f.where, f.name, seen[f.name]))
                    seen[f.name] = f.where
                    if f.key is not None:
                        if f.key in keys:
                            raise SchemaError('%s: duplicate key "%s" (first at %s)' % (f.where, f.key, keys[f.key]))
                        keys[f.key] = f.where
                    if f.flatten:
                        if f.type.kind != "named" or not self.decls[f.type.name].object_shaped():
                            raise SchemaError("%s: a flattened field must be a record or union" % f.where)
            if d.kind == "enum":
                if not d.cases:
                    raise SchemaError("%s: an enumeration needs cases" % d.where)
                self.check_cases(d)
                for c, where in zip((c[0] for c in d.cases), d.case_where):
                    if c in ENUM_RESERVED:
                        raise SchemaError("%s: case name %s is reserved" % (where, c))
            if d.kind == "union":
                self.check_cases(d)
                for (cname, word, payload), where in zip(d.cases, d.case_where):
                    if d.mode == "tag" and payload is not None:
                        if payload.kind != "named" or not self.decls[payload.name].object_shaped():
                            raise SchemaError("%s: payload of %s must be a record or union" % (where, cname))
            if d.kind == "extern" and d.skeleton:
                self.skeleton_alternatives(d)

    # A case name or a word given twice: the second would never be read.
    def check_cases(self, d):
        names, words = {}, {}
        for case, where in zip(d.cases, d.case_where):
            cname, word = case[0], case[1]
            if cname in names:
                raise SchemaError("%s: duplicate case %s (first at %s)" % (where, cname, names[cname]))
            if word in words:
                raise SchemaError('%s: duplicate word "%s" (first at %s)' % (where, word, words[word]))
            names[cname] = where
            words[word] = where

    def types_with_lines(self, d):
        if d.kind == "record":
            return [(f.type, f.where) for f in d.fields]
        if d.kind == "union":
            return [(c[2], where) for c, where in zip(d.cases, d.case_where) if c[2] is not None]
        if d.kind == "extern" and d.skeleton:
            return [(c.payload, c.where) for c in d.skeleton if c.payload is not None]
        return []

    # A hand-written union's types are named in its own header, so the
    # generated files that only include it never depend on them.
    def types_of(self, d):
        if d.kind == "record":
            return [f.type for f in d.fields]
        if d.kind == "union":
            return [c[2] for c in d.cases if c[2] is not None]
        return []

    def skeleton_alternatives(self, d):
        """The alternatives of a hand-written union, one per case and, unless its
        last case is its own `unrecognized`, the kept JSON value after them:
        (how, C++ name, payload, member), how being empty, wrap (the payload in
        `member` of the case's struct), direct (the payload held as itself; an
        alias names it after the case) or kept (the JSON value kept whole)."""
        alts = []
        names, structs, held = {}, {}, {}
        for i, c in enumerate(d.skeleton):
            if c.name in names:
                raise SchemaError("%s: duplicate case %s (first at %s)" % (c.where, c.name, names[c.name]))
            names[c.name] = c.where
            sname = pascal(c.name)
            while sname in UNION_RESERVED:
                sname += "Case"
            direct = c.payload is not None and c.member is None and c.payload.kind == "named"
            if c.name == "unrecognized" and (i + 1 != len(d.skeleton) or c.payload is None or direct):
                raise SchemaError("%s: unrecognized, the value kept as it came, is the last case and holds its "
                                  "payload in a member" % c.where)
            if c.alias and not direct:
                raise SchemaError("%s: only a payload held as itself takes an alias" % c.where)
            if direct:
                t = self.decls[c.payload.name].cpp()
                if t in held:
                    raise SchemaError("%s: %s is held as itself by two cases (first at %s): give one a member" % (
                        c.where, c.payload.name, held[t]))
                held[t] = c.where
                alts.append(("direct", sname if c.alias else t, c.payload, None))
            elif c.payload is None:
                alts.append(("empty", sname, None, None))
            else:
                alts.append(("wrap", sname, c.payload, c.member or "value"))
            if alts[-1][0] != "direct" or c.alias:
                if sname in structs:
                    raise SchemaError("%s: two cases make the struct %s (first at %s)" % (c.where, sname, structs[sname]))
                structs[sname] = c.where
        if d.skeleton[-1].name != "unrecognized":
            alts.append(("kept", "::quorvane::Unrecognized", None, "value"))
        return alts

    # The C++ alternative of each union case: (struct name or None, wraps, payload cpp)
    def alternatives(self, d):
        counts = {}
        for cname, word, payload in d.cases:
            if payload is not None and payload.kind == "named" and self.decls[payload.name].kind in ("record", "union", "extern"):
                counts[payload.name] = counts.get(payload.name, 0) + 1
        alts = []
        used = set()
        for cname, word, payload in d.cases:
            wrapper = pascal(cname)
            while wrapper in UNION_RESERVED or wrapper in [n.local for n in d.nested]:
                wrapper += "Case"
            if payload is None:
                alts.append(("empty", wrapper, None))
            elif payload.kind == "named" and counts.get(payload.name) == 1 and self.decls[payload.name].kind != "enum" \
                    and self.decls[payload.name].name != d.name:
                alts.append(("direct", self.decls[payload.name].cpp(), payload))
            else:
                alts.append(("wrap", wrapper, payload))
            key = alts[-1][1]
            if alts[-1][0] != "direct" and key in used:
                raise SchemaError("%s: two cases make the struct %s" % (d.where, key))
            used.add(key)
        return alts


# ---------------------------------------------------------------- C++ emission

def cpp_type(model, t):
    if t.kind == "builtin":
        return BUILTIN[t.name]
    if t.kind == "named":
        return model.decls[t.name].cpp()
    if t.kind == "list":
        return "std::vector<%s>" % cpp_type(model, t.arg)
    if t.kind == "map":
        return "std::map<::quorvane::qstring, %s>" % cpp_type(model, t.arg)
    if t.kind == "optional":
        return "std::optional<%s>" % cpp_type(model, t.arg)
    if t.kind == "generic":
        return "::quorvane::%s<%s>" % (t.name, cpp_type(model, t.arg))
    raise AssertionError(t)


def initializer(model, t):
    """Every member starts as its type's default (scalars at zero, texts, optionals and containers
    empty, an enumeration at its first word, a record at its members' defaults), so that a
    designated initialiser may leave any of them out without -Wmissing-field-initializers. A Box is
    left without one: its default allocates a value of a type that may not be complete yet."""
    if t.kind == "generic" and t.name == "Box":
        return ""
    return "{}"


def strong_deps(model, t):
    """Types that must be complete before a member of type t is declared."""
    if t.kind == "named":
        return [t.name]
    if t.kind == "optional":
        return strong_deps(model, t.arg)
    if t.kind == "generic" and t.name != "Box":
        return strong_deps(model, t.arg)
    return []


def weak_deps(t):
    return t.names()


def top(name):
    return name.split(".")[0]


def order_decls(model, decls, rel):
    """Top-level declarations of one file in an order that compiles."""
    tops = [d for d in decls if d.parent is None]
    by_name = {d.name: d for d in tops}

    def deps(d, strong):
        out = []
        stack = [d]
        while stack:
            x = stack.pop()
            stack.extend(x.nested)
            for t in model.types_of(x):
                for n in (strong_deps(model, t) if strong else weak_deps(t)):
                    tn = top(n)
                    if tn != d.name and tn in by_name and model.decls[tn].file == rel:
                        out.append(tn)
        return out

    order, state = [], {}

    def visit(d, path):
        st = state.get(d.name)
        if st == "done":
            return
        if st == "active":
            raise SchemaError("%s: %s holds itself through %s; use a list or Box<>" % (d.where, d.name, " -> ".join(path)))
        state[d.name] = "active"
        for n in deps(d, True):
            visit(by_name[n], path + [n])
        for n in deps(d, False):
            if state.get(n) is None:
                visit_weak(by_name[n], path + [n])
        state[d.name] = "done"
        order.append(d)

    def visit_weak(d, path):
        try:
            visit(d, path)
        except SchemaError:
            raise

    # enums and externs have no dependencies: first
    for d in tops:
        if d.kind == "enum":
            visit(d, [d.name])
    for d in tops:
        visit(d, [d.name])
    return order


def order_nested(model, parent):
    names = {n.name: n for n in parent.nested}
    order, state = [], {}

    def visit(d):
        if state.get(d.name) == "done":
            return
        if state.get(d.name) == "active":
            raise SchemaError("%s: nested types hold each other" % d.where)
        state[d.name] = "active"
        for t in model.types_of(d):
            for n in strong_deps(model, t):
                if n in names and n != d.name:
                    visit(names[n])
        state[d.name] = "done"
        order.append(d)

    for d in parent.nested:
        visit(d)
    return order


# ---------------- pieces every union shares, generated or written by hand

def case_struct(ind, sname, member_type=None, member="value"):
    """The struct of one union case: empty, or holding its payload in `member`."""
    out = ["%sstruct %s {" % (ind, sname)]
    if member_type is not None:
        out.append("%s  %s %s;" % (ind, member_type, member))
    out.append("%s  bool operator==(const %s&) const = default;" % (ind, sname))
    out.append("%s};" % ind)
    return out


def union_members(ind, name, alt_names, case_names):
    """The members of a union that holds its variant itself (not boxed): the
    variant and its cases, the value, the constructors and the accessors."""
    return [
        "%susing Variant = std::variant<%s>;" % (ind, ", ".join(alt_names)),
        "%senum class Case : std::uint8_t { %s };" % (ind, ", ".join(ident(c) for c in case_names)),
        "%sVariant value;" % ind,
        "%s%s() = default;" % (ind, name),
        "%stemplate <class C, std::enable_if_t<std::conjunction_v<std::negation<std::is_same<std::remove_cvref_t<C>, %s>>,"
        % (ind, name),
        "%s                                                       std::is_constructible<Variant, C&&>>, int> = 0>" % ind,
        "%s%s(C&& c) : value(Variant(std::forward<C>(c))) {}" % (ind, name),
        "%sconst Variant& get() const { return value; }" % ind,
        "%sCase kind() const { return static_cast<Case>(get().index()); }" % ind,
        "%stemplate <class C> const C* as() const { return std::get_if<C>(&get()); }" % ind,
        "%sbool operator==(const %s&) const = default;" % (ind, name),
    ]


def declarations(q, object_shaped, reader=True):
    """The declarations of the coding of a type: writing, reading, hashing, printing."""
    out = ["void encode(wire::Writer&, const %s&);" % q]
    if object_shaped:
        out.append("void encodeMembers(wire::Writer&, const %s&);" % q)
    out.append("void decode(wire::In, %s&);" % q)
    if reader:
        out.append("void decode(wire::Reader&, %s&);" % q)
    out.append("void hashInto(wire::Hasher&, const %s&);" % q)
    out.append("std::ostream& operator<<(std::ostream&, const %s&);" % q)
    return out


def hash_specialization(q):
    return ["template <> struct std::hash<%s> {" % q,
            "  std::size_t operator()(const %s& x) const noexcept;" % q,
            "};"]


def hash_definition(q):
    return ["std::size_t std::hash<%s>::operator()(const %s& x) const noexcept {" % (q, q),
            "  return ::quorvane::wire::hashOf(x);",
            "}"]


def union_hash(q, held):
    """hashInto of a union: its case, then what the case holds; `held` gives,
    for each case that holds something, (its index, the expression of it in v)."""
    out = ["void hashInto(wire::Hasher& h, const %s& x) {" % q,
           "  const auto& v = x.get();",
           "  h.combine(v.index());",
           "  switch (v.index()) {"]
    out += ["    case %d: hashInto(h, %s); break;" % (i, expr) for i, expr in held]
    out += ["    default: break;", "  }", "}", ""]
    return out


def print_definition(q):
    return "std::ostream& operator<<(std::ostream& os, const %s& x) { return wire::print(os, x); }" % q


class Emitter:
    def __init__(self, model, rel):
        self.model = model
        self.rel = rel
        self.decls = model.files[rel]
        self.h = []
        self.c = []
        self.complete = set()  # records and unions whose definition is closed
        self.late_equality = []  # records whose == is defined after all types
        self.keeps = False  # the source keeps a flattened union as written

    # ---------------- header

    def header(self):
        m = self.model
        includes = set()
        for d in self.decls:
            for t in m.types_of(d):
                for n in t.names():
                    od = m.decls[n]
                    if od.kind == "extern":
                        includes.add(od.header)
                    elif od.file != self.rel:
                        includes.add(header_of(od.file))
        includes.discard(header_of(self.rel))
        out = self.h
        out.append("// Generated by tools/wiregen from %s. Do not edit." % self.rel)
        out.append("#pragma once")
        out.append("")
        out.append('#include "QuorvaneKit/Wire/Model.hpp"')
        for inc in sorted(includes):
            out.append('#include "%s"' % inc)
        out.append("")
        out.append("namespace quorvane {")
        out.append("")
        records = [d for d in self.decls if d.kind in ("record", "union") and d.parent is None]
        for d in records:
            out.append("struct %s;" % ident_type(d.name))
        if records:
            out.append("")
        for d in order_decls(m, self.decls, self.rel):
            if d.kind == "extern":
                continue
            self.emit_decl(d, "")
            out.append("")
        for d in self.late_equality:
            full = d.cpp()[len("::quorvane::"):]
            same = " && ".join("%s == o.%s" % (ident(f.name), ident(f.name)) for f in d.fields)
            out.append("inline bool %s::operator==(const %s& o) const { return %s; }" % (full, ident_type(d.local), same))
        if self.late_equality:
            out.append("")
        for d in self.decls:
            if d.kind in ("record", "union"):
                out.extend(declarations(d.cpp(), d.object_shaped()))
        out.append("")
        out.append("}  // namespace quorvane")
        out.append("")
        for d in self.decls:
            if d.kind in ("record", "union"):
                out.extend(hash_specialization(d.cpp()))
        return "\n".join(out) + "\n"

    def emit_decl(self, d, ind, qual=None):
        out = self.h
        m = self.model
        sname = qual or ident_type(d.local)
        if d.kind == "enum":
            if d.parent:
                pass
            out.append("%sstruct %sWords {" % (ind, d.local))
            out.append("%s  static constexpr std::string_view typeName = \"%s\";" % (ind, d.name))
            out.append("%s  enum Case : std::uint16_t {" % ind)
            for cname, word in d.cases:
                out.append("%s    %s," % (ind, ident(cname)))
            out.append("%s    unrecognized" % ind)
            out.append("%s  };" % ind)
            out.append("%s  static constexpr std::string_view words[] = {" % ind)
            for cname, word in d.cases:
                out.append("%s      %s," % (ind, cstr(word)))
            out.append("%s  };" % ind)
            out.append("%s};" % ind)
            out.append("%susing %s = ::quorvane::OpenEnum<%sWords>;" % (ind, ident_type(d.local), d.local))
            return
        if d.kind == "record":
            out.append("%sstruct %s {" % (ind, sname))
            for n in order_nested(m, d):
                self.emit_decl(n, ind + "  ")
            def incomplete(f, itself=False):
                """The records and unions of this file that f's type holds and that are not complete here."""
                return [n for n in f.type.names()
                        if (itself or n != d.name) and m.decls[n].kind in ("record", "union")
                        and m.decls[n].file == self.rel and n not in self.complete]
            # Nested types get no default member initialisers: the compiler
            # would not see them as default-constructible inside the parent.
            # Nor does a member that holds a type still incomplete here (a
            # list of a union declared further down): clang makes its
            # container's constructor at the initialiser.
            for f in d.fields:
                init = "" if d.parent or incomplete(f, itself=True) else initializer(m, f.type)
                out.append("%s  %s %s%s;" % (ind, cpp_type(m, f.type), ident(f.name), init))
            # A member that holds a type still incomplete here (a map of a
            # record declared further down) cannot be compared yet: clang
            # looks into the map's element pair at a defaulted ==. It is
            # compared member by member once every type is complete.
            pending = [n for f in d.fields for n in incomplete(f)]
            if pending:
                out.append("%s  bool operator==(const %s&) const;" % (ind, ident_type(d.local)))
                self.late_equality.append(d)
            else:
                out.append("%s  bool operator==(const %s&) const = default;" % (ind, ident_type(d.local)))
            out.append("%s};" % ind)
            self.complete.add(d.name)
            return
        if d.kind == "union":
            name = ident_type(d.local)
            out.append("%sstruct %s {" % (ind, sname))
            later = []
            for n in order_nested(m, d):
                if d.boxed and n.kind in ("record", "union"):
                    # defined after the union, so that they may hold it
                    out.append("%s  struct %s;" % (ind, ident_type(n.local)))
                    later.append(n)
                else:
                    self.emit_decl(n, ind + "  ")
            alts = m.alternatives(d)
            for (how, sname, payload) in alts:
                if how != "direct":
                    out.extend(case_struct(ind + "  ", sname, payload and cpp_type(m, payload)))
            alt_names = [a[1] for a in alts] + ["::quorvane::Unrecognized"]
            case_names = [c[0] for c in d.cases] + ["unrecognized"]
            if not d.boxed:
                out.extend(union_members(ind + "  ", name, alt_names, case_names))
                out.append("%s};" % ind)
                self.complete.add(d.name)
                return
            # A boxed union: its value lives in a shared box.
            out.append("%s  using Variant = std::variant<%s>;" % (ind, ", ".join(alt_names)))
            out.append("%s  enum class Case : std::uint8_t { %s };" % (ind, ", ".join(ident(c) for c in case_names)))
            out.append("%s  ::quorvane::Box<Variant> value;" % ind)
            out.append("%s  %s() = default;" % (ind, name))
            # Made from a value of one of its cases, and defined below,
            # once the cases are complete: asking whether the variant is
            # constructible, or naming it in a body, here would look into
            # it while its cases are incomplete (clang refuses that).
            same = ", ".join("std::is_same<std::remove_cvref_t<C>, %s>" % a for a in alt_names)
            out.append("%s  template <class C, std::enable_if_t<std::disjunction_v<%s>, int> = 0>" % (ind, same))
            out.append("%s  %s(C&& c);" % (ind, name))
            out.append("%s  const Variant& get() const { return value.get(); }" % ind)
            out.append("%s  Case kind() const;" % ind)
            out.append("%s  template <class C> const C* as() const;" % ind)
            out.append("%s  bool operator==(const %s&) const;" % (ind, name))
            out.append("%s};" % ind)
            self.complete.add(d.name)
            full = d.cpp()[len("::quorvane::"):]
            for n in later:
                self.emit_decl(n, ind, qual=n.cpp()[len("::quorvane::"):])
            same = ", ".join("std::is_same<std::remove_cvref_t<C>, %s>" % (a if a.startswith("::") else full + "::" + a)
                             for a in alt_names)
            out.append("%stemplate <class C, std::enable_if_t<std::disjunction_v<%s>, int>>" % (ind, same))
            out.append("%sinline %s::%s(C&& c) : value(Variant(std::forward<C>(c))) {}" % (ind, full, name))
            out.append("%sinline %s::Case %s::kind() const { return static_cast<Case>(get().index()); }" % (ind, full, full))
            out.append("%sinline bool %s::operator==(const %s& o) const { return value == o.value; }" % (ind, full, name))
            out.append("%stemplate <class C> inline const C* %s::as() const { return std::get_if<C>(&get()); }" % (ind, full))

    # ---------------- source

    def source(self):
        m = self.model
        out = self.c
        out.append("// Generated by tools/wiregen from %s. Do not edit." % self.rel)
        out.append('#include "%s"' % header_of(self.rel))
        out.append("")
        out.append('#include "QuorvaneKit/Wire/Coding.hpp"')
        out.append("")
        out.append("namespace quorvane {")
        out.append("")
        for d in self.decls:
            if d.kind == "record":
                self.record_source(d)
            elif d.kind == "union":
                self.union_source(d)
        out.append("}  // namespace quorvane")
        out.append("")
        if self.keeps:
            out.insert(out.index('#include "QuorvaneKit/Wire/Coding.hpp"') + 1, '#include "QuorvaneKit/Wire/KeptAsWritten.hpp"')
        for d in self.decls:
            if d.kind in ("record", "union"):
                out.extend(hash_definition(d.cpp()))
        return "\n".join(out) + "\n"

    def common_tail(self, d):
        q = d.cpp()
        out = self.c
        if d.printed:
            return
        out.append(print_definition(q))
        out.append("")

    def record_source(self, d):
        m = self.model
        q = d.cpp()
        out = self.c
        own = [f for f in d.fields if not f.flatten]
        flat = [f for f in d.fields if f.flatten]
        # writing
        out.append("void encodeMembers(wire::Writer& w, const %s& x) {" % q)
        for f in own:
            fn = ident(f.name)
            if f.type.kind == "optional":
                out.append("  if (x.%s) {" % fn)
                out.append("    w.literalKey(%s);" % key_literal(f.key))
                if f.secret:
                    out.append("    if (w.describing()) w.redacted(); else encode(w, *x.%s);" % fn)
                else:
                    out.append("    encode(w, *x.%s);" % fn)
                out.append("  }")
            else:
                out.append("  w.literalKey(%s);" % key_literal(f.key))
                if f.secret:
                    out.append("  if (w.describing()) w.redacted(); else encode(w, x.%s);" % fn)
                else:
                    out.append("  encode(w, x.%s);" % fn)
        for f in flat:
            keys = ", ".join(cstr(o.key) for o in own)
            if own:
                out.append("  {")
                out.append("    static constexpr std::string_view own[] = {%s};" % keys)
                out.append("    wire::SkipKeys skip(w, own);")
                out.append("    encodeMembers(w, x.%s);" % ident(f.name))
                out.append("  }")
            else:
                out.append("  encodeMembers(w, x.%s);" % ident(f.name))
        if not d.fields:
            out.append("  (void)w;")
            out.append("  (void)x;")
        out.append("}")
        out.append("")
        out.append("void encode(wire::Writer& w, const %s& x) {" % q)
        out.append("  std::size_t level = w.beginObject();")
        out.append("  encodeMembers(w, x);")
        out.append("  w.endObject(level);")
        out.append("}")
        out.append("")
        # reading
        out.append("void decode(wire::In in, %s& x) {" % q)
        if not d.fields:
            out.append("  (void)in;")
            out.append("  (void)x;")
        else:
            if own:
                out.append("  static constexpr std::string_view keys[] = {%s};" % ", ".join(cstr(f.key) for f in own))
                out.append("  const boost::json::value* m[%d];" % len(own))
                out.append("  wire::collect(in, keys, m);")
                for i, f in enumerate(own):
                    fn = ident(f.name)
                    if f.type.kind == "optional":
                        out.append("  wire::optional(in, m[%d], keys[%d], x.%s);" % (i, i, fn))
                    else:
                        out.append("  wire::required(in, m[%d], keys[%d], x.%s, %s);" % (i, i, fn, cstr(d.cpp()[len("::quorvane::"):])))
            else:
                out.append("  wire::expectObject(in);")
            for f in flat:
                out.append("  decode(in, x.%s);" % ident(f.name))
                if own and f.type.kind == "named" and m.decls[f.type.name].kind in ("union", "extern"):
                    out.append("  wire::keepAsWritten(x, x.%s);" % ident(f.name))
                    self.keeps = True
        out.append("}")
        out.append("")
        self.record_reader(d, own, flat)
        # hashing
        out.append("void hashInto(wire::Hasher& h, const %s& x) {" % q)
        if not d.fields:
            out.append("  (void)h;")
            out.append("  (void)x;")
        for f in d.fields:
            out.append("  hashInto(h, x.%s);" % ident(f.name))
        out.append("}")
        out.append("")
        self.common_tail(d)

    def record_reader(self, d, own, flat):
        """The direct reader of a record: one pass over the object's members;
        each flattened field reads the same object again."""
        q = d.cpp()
        out = self.c
        out.append("void decode(wire::Reader& r, %s& x) {" % q)
        if not d.fields:
            out.append("  (void)x;")
            out.append("  r.skipValue();")
            out.append("}")
            out.append("")
            return
        if flat:
            out.append("  const wire::Reader::Mark start = r.mark();")
        if own:
            n = len(own)
            words = (n + 63) // 64
            out.append("  static constexpr std::string_view keys[] = {%s};" % ", ".join(cstr(f.key) for f in own))
            # Each key as compact text has it, for the reader's comparison
            # of the key expected next.
            out.append("  static constexpr std::string_view texts[] = {%s};" % ", ".join(
                cstr(json_text(f.key) + ":") for f in own))
            needed = [0] * words
            for i, f in enumerate(own):
                if f.type.kind != "optional":
                    needed[i // 64] |= 1 << (i % 64)
            out.append("  static constexpr std::uint64_t needed[%d] = {%s};" % (words, ", ".join("0x%xull" % w for w in needed)))
            out.append("  std::uint64_t seen[%d] = {};" % words)
            out.append("  if (r.enterObject()) {")
            out.append("    std::size_t cursor = 0;")
            out.append("    do {")
            out.append("      switch (r.member(keys, texts, %d, cursor)) {" % n)
            for i, f in enumerate(own):
                fn = ident(f.name)
                how = "optional" if f.type.kind == "optional" else "required"
                out.append("        case %d: wire::markSeen(seen, %d); wire::%s(r, x.%s); break;" % (i, i, how, fn))
            out.append("        default: r.skipValue();")
            out.append("      }")
            out.append("    } while (r.nextMember());")
            out.append("  }")
            out.append("  wire::checkSeen(seen, needed);")
            for i, f in enumerate(own):
                if f.type.kind == "optional":
                    out.append("  if (!wire::wasSeen(seen, %d)) x.%s.reset();" % (i, ident(f.name)))
        else:
            out.append("  if (r.peek() != '{') wire::bail();")
        for f in flat:
            out.append("  r.rewind(start);")
            out.append("  decode(r, x.%s);" % ident(f.name))
            if own and f.type.kind == "named" and self.model.decls[f.type.name].kind in ("union", "extern"):
                out.append("  wire::keepAsWritten(x, x.%s);" % ident(f.name))
                self.keeps = True
        out.append("}")
        out.append("")

    def union_reader(self, d, alts):
        """The direct reader of a union: the discriminator is looked for in
        the whole object first, then the object is read again as the case."""
        m = self.model
        q = d.cpp()
        out = self.c
        n = len(d.cases)
        K = d.keys[0]
        V = d.keys[1] if d.mode == "adjacent" else None
        words = ", ".join(cstr(c[1]) for c in d.cases)
        out.append("void decode(wire::Reader& r, %s& x) {" % q)
        out.append("  static constexpr std::string_view words[] = {%s};" % words)
        out.append("  const wire::Reader::Mark start = r.mark();")
        if d.mode == "tag":
            out.append("  wire::Reader::TagScope scope(r);")
            out.append("  const int tag = scope.tag(%s, words, %d);" % (cstr(K), n))
        else:
            out.append("  const int tag = r.tagIndex(%s, words, %d);" % (cstr(K), n))
        if d.mode == "adjacent":
            out.append("  const wire::Reader::Mark end = r.mark();")
        out.append("  switch (tag) {")
        for i, ((cname, word, payload), (how, sname, _)) in enumerate(zip(d.cases, alts)):
            out.append("    case %d: {" % i)
            if payload is None:
                if d.mode == "tag":
                    out.append("      if (scope.leading()) r.skipValue();")
                out.append("      x.value = %s::Variant(std::in_place_index<%d>);" % (q, i))
            elif d.mode == "tag":
                if how == "direct":
                    out.append("      %s p;" % sname)
                    out.append("      r.rewind(start);")
                    out.append("      decode(r, p);")
                else:
                    out.append("      %s::%s p;" % (q, sname))
                    out.append("      r.rewind(start);")
                    out.append("      decode(r, p.value);")
                out.append("      x.value = %s::Variant(std::in_place_index<%d>, std::move(p));" % (q, i))
            else:
                target = "p" if how == "direct" else "p.value"
                ptype = sname if how == "direct" else "%s::%s" % (q, sname)
                out.append("      %s p;" % ptype)
                out.append("      r.rewind(start);")
                out.append("      if (const char* at = r.memberValue(%s)) {" % cstr(V))
                out.append("        r.enterAt(start, at);")
                if payload.kind == "optional":
                    out.append("        wire::optional(r, %s);" % target)
                    out.append("      } else {")
                    out.append("        %s.reset();" % target)
                else:
                    out.append("        wire::required(r, %s);" % target)
                    out.append("      } else {")
                    out.append("        wire::bail();")
                out.append("      }")
                out.append("      r.rewind(end);")
                out.append("      x.value = %s::Variant(std::in_place_index<%d>, std::move(p));" % (q, i))
            out.append("      return;")
            out.append("    }")
        out.append("    default: {")
        out.append("      ::quorvane::Unrecognized u;")
        out.append("      r.rewind(start);")
        out.append("      decode(r, u.value);")
        if d.mode == "adjacent":
            out.append("      r.rewind(end);")
        out.append("      x.value = %s::Variant(std::in_place_index<%d>, std::move(u));" % (q, n))
        out.append("    }")
        out.append("  }")
        out.append("}")
        out.append("")

    def union_source(self, d):
        m = self.model
        q = d.cpp()
        out = self.c
        alts = m.alternatives(d)
        n = len(d.cases)
        K = d.keys[0]
        V = d.keys[1] if d.mode == "adjacent" else None
        words = ", ".join(cstr(c[1]) for c in d.cases)
        # writing members
        out.append("void encodeMembers(wire::Writer& w, const %s& x) {" % q)
        out.append("  const auto& v = x.get();")
        out.append("  switch (v.index()) {")
        for i, ((cname, word, payload), (how, sname, _)) in enumerate(zip(d.cases, alts)):
            out.append("    case %d:" % i)
            out.append("      w.literalKey(%s);" % key_literal(K, word))
            if payload is not None:
                if d.mode == "tag":
                    pd = m.decls[payload.name]
                    inner = "std::get<%d>(v)" % i if how == "direct" else "std::get<%d>(v).value" % i
                    if pd.kind == "union" or (pd.kind == "extern"):
                        out.append("      {")
                        out.append("        static constexpr std::string_view outer[] = {%s};" % cstr(K))
                        out.append("        wire::SkipKeys skip(w, outer);")
                        out.append("        encodeMembers(w, %s);" % inner)
                        out.append("      }")
                    else:
                        out.append("      encodeMembers(w, %s);" % inner)
                else:
                    inner = "std::get<%d>(v)" % i if how == "direct" else "std::get<%d>(v).value" % i
                    if payload.kind == "optional":
                        out.append("      if (%s) {" % inner)
                        out.append("        w.literalKey(%s);" % key_literal(V))
                        out.append("        encode(w, *%s);" % inner)
                        out.append("      }")
                    else:
                        out.append("      w.literalKey(%s);" % key_literal(V))
                        out.append("      encode(w, %s);" % inner)
            out.append("      break;")
        out.append("    default:")
        out.append("      w.unrecognizedMembers(std::get<%d>(v).value);" % n)
        out.append("  }")
        out.append("}")
        out.append("")
        out.append("void encode(wire::Writer& w, const %s& x) {" % q)
        out.append("  if (const auto* u = std::get_if<%d>(&x.get())) {" % n)
        out.append("    encode(w, u->value);")
        out.append("    return;")
        out.append("  }")
        out.append("  std::size_t level = w.beginObject();")
        out.append("  encodeMembers(w, x);")
        out.append("  w.endObject(level);")
        out.append("}")
        out.append("")
        # reading
        out.append("void decode(wire::In in, %s& x) {" % q)
        out.append("  static constexpr std::string_view words[] = {%s};" % words)
        out.append("  const auto& object = wire::expectObject(in);")
        out.append("  switch (wire::tagIndex(in, object, %s, words)) {" % cstr(K))
        for i, ((cname, word, payload), (how, sname, _)) in enumerate(zip(d.cases, alts)):
            out.append("    case %d: {" % i)
            if payload is None:
                out.append("      x.value = %s::Variant(std::in_place_index<%d>);" % (q, i))
            elif d.mode == "tag":
                if how == "direct":
                    out.append("      %s p;" % sname)
                    out.append("      decode(in, p);")
                else:
                    out.append("      %s::%s p;" % (q, sname))
                    out.append("      decode(in, p.value);")
                out.append("      x.value = %s::Variant(std::in_place_index<%d>, std::move(p));" % (q, i))
            else:
                target = "p" if how == "direct" else "p.value"
                ptype = sname if how == "direct" else "%s::%s" % (q, sname)
                out.append("      %s p;" % ptype)
                if payload.kind == "optional":
                    out.append("      wire::optional(in, wire::member(object, %s), %s, %s);" % (cstr(V), cstr(V), target))
                else:
                    out.append("      wire::required(in, wire::member(object, %s), %s, %s);" % (cstr(V), cstr(V), target))
                out.append("      x.value = %s::Variant(std::in_place_index<%d>, std::move(p));" % (q, i))
            out.append("      return;")
            out.append("    }")
        out.append("    default:")
        out.append("      x.value = %s::Variant(std::in_place_index<%d>, ::quorvane::Unrecognized{wire::toJSONValue(in)});" % (q, n))
        out.append("  }")
        out.append("}")
        out.append("")
        self.union_reader(d, alts)
        # hashing
        held = [(i, "std::get<%d>(v)" % i if how == "direct" else "std::get<%d>(v).value" % i)
                for i, ((cname, word, payload), (how, sname, _)) in enumerate(zip(d.cases, alts)) if payload is not None]
        out.extend(union_hash(q, held + [(n, "std::get<%d>(v).value" % n)]))
        self.common_tail(d)



# ---------------------------------------------------------------- hand-written unions

# A hand-written union (an extern with cases) keeps its coding by hand; its
# skeleton is written into its header and source, between marks, from the
# same pieces as a generated union.
BEGIN = "// Written by tools/wiregen from "
END = "// End of what tools/wiregen writes."


def skeleton_texts(model, d):
    """The three written parts of a hand-written union: the members of its
    struct (from the first mark of its header down to the end mark), the
    declarations after its struct (from the second mark to the end of the
    header) and its hashing and printing (from the mark of its source to the end)."""
    q = d.cpp()
    name = ident_type(d.local)
    alts = model.skeleton_alternatives(d)
    ind = "  "
    members = [ind + BEGIN + "%s down to its end mark. Do not edit." % d.file]
    for (how, sname, payload, member), c in zip(alts, d.skeleton):
        if how == "direct" and c.alias:
            members.append("%susing %s = %s;" % (ind, sname, cpp_type(model, payload)))
        elif how != "direct":
            members.extend(case_struct(ind, sname, payload and cpp_type(model, payload), member))
    case_names = [c.name for c in d.skeleton] + ([] if alts[-1][0] != "kept" else ["unrecognized"])
    members.extend(union_members(ind, name, [a[1] for a in alts], case_names))
    members.append(ind + END)

    tail = [BEGIN + "%s to the end of the file. Do not edit." % d.file]
    tail.extend(declarations(q, d.shape == "object", reader=False))
    tail += ["", "}  // namespace quorvane", ""]
    tail.extend(hash_specialization(q))

    source = [BEGIN + "%s to the end of the file. Do not edit." % d.file]
    held = [(i, "std::get<%d>(v)" % i if how == "direct" else "std::get<%d>(v).%s" % (i, member))
            for i, (how, _, payload, member) in enumerate(alts) if how != "empty"]
    source.extend(union_hash(q, held))
    source += [print_definition(q), "", "}  // namespace quorvane", ""]
    source.extend(hash_definition(q))
    return members, tail, source


def marks(lines):
    return [i for i, line in enumerate(lines) if line.lstrip().startswith(BEGIN)]


def splice_header(text, members, tail, where):
    lines = text.split("\n")
    begins = marks(lines)
    ends = [i for i, line in enumerate(lines) if line.strip() == END]
    if len(begins) != 2 or len(ends) != 1 or not begins[0] < ends[0] < begins[1]:
        raise SchemaError('%s: wants a mark "%s..." in its struct with "%s" below it, and one more "%s..." after '
                          "the struct (see tools/wiregen/README.md)" % (where, BEGIN, END, BEGIN))
    indent = lines[begins[0]][:len(lines[begins[0]]) - len(lines[begins[0]].lstrip())]
    members = [indent + line[2:] if line else line for line in members]
    return "\n".join(lines[:begins[0]] + members + lines[ends[0] + 1:begins[1]] + tail) + "\n"


def splice_source(text, source, where):
    lines = text.split("\n")
    begins = marks(lines)
    if len(begins) != 1:
        raise SchemaError('%s: wants one mark "%s...", after its coding (see tools/wiregen/README.md)' % (where, BEGIN))
    return "\n".join(lines[:begins[0]] + source) + "\n"


def skeleton_files(root, model):
    """The header and source of every hand-written union with its skeleton
    written in: {path below root: text}."""
    files = {}
    for d in sorted(model.decls.values(), key=lambda d: d.name):
        if d.kind != "extern" or not d.skeleton:
            continue
        members, tail, source = skeleton_texts(model, d)
        header = d.header
        for rel in (header, header[: -len(".hpp")] + ".cpp"):
            path = os.path.join(root, rel)
            where = "%s (the union of %s)" % (rel, d.where)
            if not os.path.exists(path):
                raise SchemaError("%s: no such file" % where)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            if rel == header:
                files[rel] = splice_header(text, members, tail, where)
            else:
                files[rel] = splice_source(text, source, where)
    return files


# ---------------------------------------------------------------- schema tracing

def traced_base(rel):
    """Where the tracing routines of one schema file go, beside the live floor
    that runs them, so that the model itself never depends on them."""
    base = rel[: -len(".schema")]
    if base.startswith("QuorvaneKit/"):
        return "QuorvaneKit/Live/Traced/" + base[len("QuorvaneKit/"):]
    return "Traced/" + base


class TraceEmitter:
    """The routines that tell served functions the JSON shape of each record:
    the same description as the coding, read once more. Plain functions over
    a small non-template runtime, so that they cost little to compile."""

    def __init__(self, model, rel):
        self.model = model
        self.rel = rel
        self.decls = model.files[rel]
        # The record or union whose routine is being written.
        self.tracing = None

    def traced(self):
        return [d for d in self.decls if d.kind in ("record", "union", "extern")]

    def header(self):
        out = []
        out.append("// Generated by tools/wiregen from %s. Do not edit." % self.rel)
        out.append("#pragma once")
        out.append("")
        incs = {header_of(self.rel), "QuorvaneKit/Sessions/ServiceTypes.hpp"}
        for d in self.decls:
            if d.kind == "extern":
                incs.add(d.header)
        for inc in sorted(incs):
            out.append('#include "%s"' % inc)
        out.append("")
        out.append("namespace quorvane {")
        out.append("namespace tracing {")
        out.append("class Tracer;")
        out.append("}  // namespace tracing")
        out.append("")
        for d in self.traced():
            out.append("ServiceType traceSchema(tracing::Tracer&, const %s*);" % d.cpp())
        out.append("")
        out.append("}  // namespace quorvane")
        return "\n".join(out) + "\n"

    def source(self):
        m = self.model
        out = []
        out.append("// Generated by tools/wiregen from %s. Do not edit." % self.rel)
        out.append('#include "%s.hpp"' % traced_base(self.rel))
        out.append("")
        out.append('#include "QuorvaneKit/Live/TracingCore.hpp"')
        incs = set()
        for d in self.decls:
            for t in m.types_of(d):
                for n in t.names():
                    od = m.decls[n]
                    if od.file != self.rel and od.kind != "enum":
                        incs.add(traced_base(od.file) + ".hpp")
        for inc in sorted(incs):
            out.append('#include "%s"' % inc)
        out.append("")
        out.append("namespace quorvane {")
        out.append("")
        for d in self.decls:
            if d.kind not in ("record", "union"):
                continue
            q = d.cpp()
            self.tracing = d
            out.append("ServiceType traceSchema(tracing::Tracer& t, const %s*) {" % q)
            out.append("  tracing::Level level(t, typeid(%s), %s);" % (q, cstr(d.local)))
            if d.kind == "record":
                self.record_body(d, out)
            else:
                self.union_body(d, out)
            out.append("}")
            out.append("")
        out.append("}  // namespace quorvane")
        return "\n".join(out) + "\n"

    def expr(self, t):
        m = self.model
        if t.kind == "builtin":
            return {"Int": "tracing::integer()", "Double": "tracing::number()", "Bool": "tracing::boolean()",
                    "String": "tracing::string()", "JSONValue": "tracing::unknown()",
                    "Ignored": "tracing::unknown()", "AcceptedResponse": "tracing::unknown()"}[t.name]
        if t.kind == "list":
            return "tracing::array(%s)" % self.expr(t.arg)
        if t.kind == "map":
            return "tracing::record(%s)" % self.expr(t.arg)
        if t.kind == "optional":
            return "tracing::nullable(%s)" % self.expr(t.arg)
        if t.kind == "generic":
            if t.name == "Box":
                return self.expr(t.arg)
            return "tracing::%s(%s)" % (t.name.lower(), self.expr(t.arg))
        d = m.decls[t.name]
        if d.kind == "enum":
            # It keeps words it does not know: any text is one of its values.
            return "tracing::string()"
        if d is self.tracing:
            return "tracing::itself(%s)" % cstr(d.local)
        return "traceSchema(t, static_cast<const %s*>(nullptr))" % d.cpp()

    def record_body(self, d, out):
        out.append("  tracing::Fields f;")
        for fl in d.fields:
            if fl.flatten:
                out.append("  f.flatten(%s);" % self.expr(fl.type))
            elif fl.type.kind == "optional":
                out.append("  f.optional(%s, %s);" % (cstr(fl.key), self.expr(fl.type.arg)))
            else:
                out.append("  f.required(%s, %s);" % (cstr(fl.key), self.expr(fl.type)))
        out.append("  return std::move(f).schema();")

    def union_body(self, d, out):
        out.append("  tracing::Cases c;")
        K = d.keys[0]
        for cname, word, payload in d.cases:
            if payload is None:
                out.append("  c.tagged(%s, %s);" % (cstr(K), cstr(word)))
            elif d.mode == "tag":
                out.append("  c.tagged(%s, %s, %s);" % (cstr(K), cstr(word), self.expr(payload)))
            else:
                V = d.keys[1]
                if payload.kind == "optional":
                    out.append("  c.adjacent(%s, %s, %s, %s, true);" % (cstr(K), cstr(V), cstr(word), self.expr(payload.arg)))
                else:
                    out.append("  c.adjacent(%s, %s, %s, %s, false);" % (cstr(K), cstr(V), cstr(word), self.expr(payload)))
        out.append("  return std::move(c).schema();")


def cstr(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def json_text(s):
    """Text as the writer writes it: quoted, with the same escapes."""
    out = []
    for ch in s:
        o = ord(ch)
        if ch in '"\\/':
            out.append("\\" + ch)
        elif ch in "\b\f\n\r\t":
            out.append({"\b": "\\b", "\f": "\\f", "\n": "\\n", "\r": "\\r", "\t": "\\t"}[ch])
        elif o < 0x20:
            out.append("\\u%04x" % o)
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def key_literal(key, word=None):
    """A constant key for Writer::literalKey: `,"key":`, and the word after it."""
    text = "," + json_text(key) + ":"
    if word is not None:
        text += json_text(word)
    return cstr(text)


def header_of(rel):
    return rel[: -len(".schema")] + ".hpp"


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--traced", action="store_true",
                    help="also write the schema-tracing routines of every file")
    ap.add_argument("schemas", nargs="+")
    a = ap.parse_args()
    # A faulty schema file must not stop the others from being generated:
    # its outputs become an #error that names the fault, so the build still
    # fails, but only where that file is used.
    parsed = {}
    broken = {}
    rels = []
    for s in a.schemas:
        rel = os.path.relpath(os.path.abspath(s), os.path.abspath(a.root)).replace(os.sep, "/")
        rels.append(rel)
        try:
            parsed[rel] = parse_file(s, rel)
        except SchemaError as err:
            broken[rel] = str(err)
    while True:
        model = Model()
        traced = []
        try:
            for rel in rels:
                if rel in parsed:
                    model.add(parsed[rel], rel)
            model.check()
            outputs = []
            for rel in rels:
                if rel in parsed:
                    e = Emitter(model, rel)
                    outputs.append((rel, e.header(), e.source()))
                    if a.traced:
                        t = TraceEmitter(model, rel)
                        traced.append((rel, t.header(), t.source()))
            break
        except SchemaError as err:
            msg = str(err)
            culprit = msg.split(":", 1)[0]
            if culprit not in parsed:
                print("wiregen: %s" % msg, file=sys.stderr)
                return 1
            broken[culprit] = msg
            del parsed[culprit]
    for rel, msg in broken.items():
        print("wiregen: %s" % msg, file=sys.stderr)
        text = "#error %s\n" % cstr("wiregen: " + msg)
        base = os.path.join(a.out, rel[: -len(".schema")])
        write_if_changed(base + ".hpp", text)
        write_if_changed(base + ".cpp", text)
        if a.traced:
            tbase = os.path.join(a.out, traced_base(rel))
            write_if_changed(tbase + ".hpp", text)
            write_if_changed(tbase + ".cpp", text)
    for rel, h, c in outputs:
        base = os.path.join(a.out, rel[: -len(".schema")])
        write_if_changed(base + ".hpp", h)
        write_if_changed(base + ".cpp", c)
    for rel, h, c in traced:
        base = os.path.join(a.out, traced_base(rel))
        write_if_changed(base + ".hpp", h)
        write_if_changed(base + ".cpp", c)
    return 0


if __name__ == "__main__":
    sys.exit(main())
