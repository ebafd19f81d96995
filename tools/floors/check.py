#!/usr/bin/env python3
"""Fails when a source includes a header of a floor above its own (see cmake/floors.txt), and
when a public header of the library brings a heavy header or an internal (detail/) one, itself
or through the other public headers it includes. The public headers that may bring Boost.JSON
are the ones README.md names, no more and no fewer."""

import argparse
import collections
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
SOURCES = (".hpp", ".cpp", ".h", ".ipp")
HEADERS = (".hpp", ".h", ".ipp")
# What a user's program should not parse unless it asks for it: Boost.JSON,
# Beast, OpenSSL and the internals of Asio (sockets, TLS, its detail and impl
# folders). Internal headers, under a detail/ folder, may include them.
HEAVY = ("boost/json", "boost/beast", "openssl/", "boost/asio.hpp", "boost/asio/ssl", "boost/asio/ip/",
         "boost/asio/local/", "boost/asio/posix/", "boost/asio/detail/", "boost/asio/impl/")
JSON = "boost/json"
# README.md says which public headers bring Boost.JSON in the sentence that
# holds these words; its `...hpp` names (below QuorvaneKit/ unless they say
# otherwise) are the headers allowed to. Only Boost.JSON is allowed to them.
JSON_PROMISE = "brings Boost.JSON"
BACKTICKED_HEADER = re.compile(r"`([^`\s]+\.(?:hpp|h|ipp))`")


def json_allowed(readme):
    """The public headers README.md says bring Boost.JSON."""
    try:
        with open(readme, encoding="utf-8") as f:
            text = f.read()
    except OSError:
        raise SystemExit("%s: missing; it says which public headers bring Boost.JSON" % readme)
    # Paragraphs, then sentences: a full stop before a space and a capital.
    for paragraph in re.split(r"\n\s*\n|\n\s*- ", text):
        for sentence in re.split(r"(?<=\.)\s+(?=[A-Z`])", " ".join(paragraph.split())):
            if JSON_PROMISE in sentence:
                names = BACKTICKED_HEADER.findall(sentence)
                if names:
                    return {n if n.startswith("QuorvaneKit/") else "QuorvaneKit/" + n for n in names}
    raise SystemExit("%s: no sentence says which public headers bring Boost.JSON (\"... %s ...\" naming them)"
                     % (readme, JSON_PROMISE))


class Floors:
    """The floor file: each folder's floor, and which floors keep their folders apart."""

    def __init__(self, path):
        self.floor = {}  # folder -> index, bottom up
        self.apart = set()  # indices of floors whose folders must not include each other
        index = 0
        with open(path, encoding="utf-8") as f:
            for raw in f:
                line = raw.split("#", 1)[0].split()
                if not line:
                    continue
                if line[0] == "apart":
                    self.apart.add(index)
                    line = line[1:]
                for folder in line:
                    if folder in self.floor:
                        raise SystemExit("%s: %s is on two floors" % (path, folder))
                    self.floor[folder] = index
                index += 1
        # Folders nest (QuorvaneKit is no floor, QuorvaneKit/Wire is): the
        # deepest listed folder holding a path is its folder.
        self.deepest_first = sorted(self.floor, key=lambda f: -f.count("/"))
        self.kit_roots = {f.split("/", 1)[0] for f in self.floor if "/" in f}

    def folder_of(self, rel):
        """The listed folder of a path relative to the root; '?' for an area of a listed
        root on no floor (QuorvaneKit/Unknown/...); None for what the floors do not cover."""
        for folder in self.deepest_first:
            if rel.startswith(folder + "/"):
                return folder
        parts = rel.split("/")
        if len(parts) > 2 and parts[0] in self.kit_roots:
            return "?"
        return None

    def is_public_header(self, rel):
        """A header the library installs for its users: under a listed root such as
        QuorvaneKit, outside every detail/ folder."""
        parts = rel.split("/")
        return (len(parts) > 2 and parts[0] in self.kit_roots and rel.endswith(HEADERS)
                and "detail" not in parts[:-1])

    def is_internal_header(self, rel):
        parts = rel.split("/")
        return self.folder_of(rel) is not None and "detail" in parts[:-1]


def sources(root, generated, floors):
    """(shown path, path as included) of every source the floors cover."""
    bases = [(root, "")] + ([(generated, "(generated) ")] if generated and os.path.isdir(generated) else [])
    tops = sorted({f.split("/", 1)[0] for f in floors.floor})
    for base, tag in bases:
        for top in tops:
            for dirpath, dirnames, filenames in os.walk(os.path.join(base, top)):
                dirnames.sort()
                for name in sorted(filenames):
                    if name.endswith(SOURCES):
                        path = os.path.join(dirpath, name)
                        yield path, tag, os.path.relpath(path, base).replace(os.sep, "/")


def includes_of(path):
    """(line number, included name) of each include of a file."""
    found = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                found.append((number, m.group(1)))
    return found


def check(root, floors_file, generated=None, readme=None):
    floors = Floors(floors_file)
    readme = readme or os.path.join(root, "README.md")
    allowed = json_allowed(readme)
    faults = []
    files = {}  # path as included -> (tag, its includes)
    for path, tag, rel in sources(root, generated, floors):
        own = floors.folder_of(rel)
        if own is None:
            continue
        if own == "?":
            faults.append("%s%s: %s is on no floor; give it its place in %s"
                          % (tag, rel, "/".join(rel.split("/")[:2]), os.path.relpath(floors_file, root)))
            continue
        includes = includes_of(path)
        files.setdefault(rel, (tag, includes))
        public = floors.is_public_header(rel)
        for number, included in includes:
            if public:
                heavy = heavy_fault(rel, included, allowed)
                if heavy:
                    faults.append("%s%s:%d: the public header includes %s; %s" % (tag, rel, number, included, heavy))
                    continue
                if floors.is_internal_header(included):
                    faults.append("%s%s:%d: the public header includes %s, an internal header"
                                  % (tag, rel, number, included))
                    continue
            other = floors.folder_of(included)
            if other is None or other == own:
                continue
            where = "%s%s:%d: %s includes %s" % (tag, rel, number, own, included)
            if other == "?":
                faults.append(where + ", of a folder on no floor")
            elif floors.floor[other] > floors.floor[own]:
                faults.append(where + ", of a floor above its own")
            elif floors.floor[other] == floors.floor[own] and floors.floor[own] in floors.apart:
                faults.append(where + ", which stands beside it and must stay apart")
    faults += transitive_faults(files, floors, allowed)
    faults += promise_faults(files, floors, allowed, os.path.relpath(readme, root))
    return faults


def heavy_fault(header, included, allowed):
    """Why a public header may not bring `included`; None when it may."""
    if not included.startswith(HEAVY) or (included.startswith(JSON) and header in allowed):
        return None
    if included.startswith(JSON):
        return "keep it in a detail/ header, or name the header in README.md among those that bring Boost.JSON"
    return "keep it in a detail/ header"


def public_includes(files, floors, rel):
    """(line number, included name) of the includes of a public header that are heavy, internal,
    or other public headers of the library this tree holds."""
    for number, included in files[rel][1]:
        if (included.startswith(HEAVY) or floors.is_internal_header(included)
                or (included in files and floors.is_public_header(included))):
            yield number, included


def first_reach(files, floors, start, stop):
    """The shortest chain of public headers from `start` to a heavy or internal header that
    `stop` accepts, as a list of names ending in that header; None when there is none."""
    parent = {start: None}
    queue = collections.deque([start])
    while queue:
        rel = queue.popleft()
        for _, included in public_includes(files, floors, rel):
            if included.startswith(HEAVY) or floors.is_internal_header(included):
                if stop(included):
                    chain = [included]
                    at = rel
                    while at is not None:
                        chain.append(at)
                        at = parent[at]
                    return chain[::-1]
            elif included not in parent:
                parent[included] = rel
                queue.append(included)
    return None


def transitive_faults(files, floors, allowed):
    """A public header that brings, through another public header, what it may not include."""
    faults = []
    for rel, (tag, _) in files.items():
        if not floors.is_public_header(rel):
            continue
        for number, included in public_includes(files, floors, rel):
            if included.startswith(HEAVY) or floors.is_internal_header(included):
                continue  # a direct include, named above
            chain = first_reach(files, floors, included,
                                lambda end: floors.is_internal_header(end) or heavy_fault(rel, end, allowed))
            if chain is None:
                continue
            end = chain[-1]
            why = ("an internal header" if floors.is_internal_header(end)
                   else "a heavy header; " + heavy_fault(rel, end, allowed))
            faults.append("%s%s:%d: the public header brings %s (%s), %s"
                          % (tag, rel, number, end, " -> ".join([rel] + chain), why))
    return faults


def promise_faults(files, floors, allowed, readme):
    """README.md names no header that is not a public one bringing Boost.JSON."""
    faults = []
    for rel in sorted(allowed):
        if rel not in files or not floors.is_public_header(rel):
            faults.append("%s names %s among the public headers that bring Boost.JSON, and there is no such "
                          "public header" % (readme, rel))
        elif first_reach(files, floors, rel, lambda end: end.startswith(JSON)) is None:
            faults.append("%s names %s among the public headers that bring Boost.JSON, and it brings none"
                          % (readme, rel))
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--root", required=True)
    parser.add_argument("--floors", help="the floor file; cmake/floors.txt under the root by default")
    parser.add_argument("--generated", help="the folder of generated sources, checked as well when it exists")
    parser.add_argument("--readme", help="the README that names the headers bringing Boost.JSON; README.md under "
                        "the root by default")
    args = parser.parse_args()
    floors_file = args.floors or os.path.join(args.root, "cmake", "floors.txt")
    faults = check(args.root, floors_file, args.generated, args.readme)
    for fault in faults:
        print(fault)
    if faults:
        print("%d include(s) against the floors of %s" % (len(faults), floors_file))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
