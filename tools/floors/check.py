#!/usr/bin/env python3
"""Fails when a source includes a header of a floor above its own (see cmake/floors.txt), and
when a public header of the library includes a heavy header or an internal (detail/) one."""

import argparse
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
# Public headers whose own signatures are a heavy library's: the coding
# runtime reads and writes Boost.JSON values.
HEAVY_ALLOWED = {"QuorvaneKit/Wire/Coding.hpp"}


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


def check(root, floors_file, generated=None):
    floors = Floors(floors_file)
    faults = []
    for path, tag, rel in sources(root, generated, floors):
        own = floors.folder_of(rel)
        if own is None:
            continue
        if own == "?":
            faults.append("%s%s: %s is on no floor; give it its place in %s"
                          % (tag, rel, "/".join(rel.split("/")[:2]), os.path.relpath(floors_file, root)))
            continue
        public = floors.is_public_header(rel)
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                included = m.group(1)
                if public:
                    if included.startswith(HEAVY) and rel not in HEAVY_ALLOWED:
                        faults.append("%s%s:%d: the public header includes %s; keep it in a detail/ header"
                                      % (tag, rel, number, included))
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
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--root", required=True)
    parser.add_argument("--floors", help="the floor file; cmake/floors.txt under the root by default")
    parser.add_argument("--generated", help="the folder of generated sources, checked as well when it exists")
    args = parser.parse_args()
    floors_file = args.floors or os.path.join(args.root, "cmake", "floors.txt")
    faults = check(args.root, floors_file, args.generated)
    for fault in faults:
        print(fault)
    if faults:
        print("%d include(s) against the floors of %s" % (len(faults), floors_file))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
