#!/usr/bin/env python3
"""wiregen's output for EveryConstruct.schema matches golden/, the skeletons it
writes into the hand-written unions of handwritten/ are those checked in, and
faulty schemas are refused with the file and line of the fault.

    tools/wiregen/tests/wiregen_test.py               # check
    tools/wiregen/tests/wiregen_test.py --regenerate  # rewrite golden/ and handwritten/ after a deliberate change

The generator is run as the build runs it: every file of golden/ is one
output of the schema, so a new output kind only needs --regenerate.
"""

import argparse
import difflib
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
WIREGEN = os.path.join(os.path.dirname(HERE), "wiregen.py")
SCHEMA = "EveryConstruct.schema"
GOLDEN = os.path.join(HERE, "golden")
HANDWRITTEN = os.path.join(HERE, "handwritten")

sys.path.insert(0, os.path.dirname(HERE))
import wiregen  # noqa: E402


def generate(root, schemas, out):
    """Runs wiregen on `schemas` (names below `root`); gives (exit code, stderr)."""
    p = subprocess.run([sys.executable, WIREGEN, "--root", root, "--out", out] + [os.path.join(root, s) for s in schemas],
                       capture_output=True, text=True)
    return p.returncode, p.stderr


def outputs(out):
    found = {}
    for folder, _, files in os.walk(out):
        for name in files:
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                found[os.path.relpath(path, out).replace(os.sep, "/")] = f.read()
    return found


def differences(made, golden):
    """What differs between two sets of files, as readable lines."""
    lines = []
    for name in sorted(set(made) | set(golden)):
        if name not in golden:
            lines.append("%s: made, but not in golden/" % name)
        elif name not in made:
            lines.append("%s: in golden/, but no longer made" % name)
        elif made[name] != golden[name]:
            diff = difflib.unified_diff(golden[name].splitlines(), made[name].splitlines(), "golden/" + name, name,
                                        lineterm="", n=1)
            lines.extend(list(diff)[:40])
    return lines


def check_golden(failures):
    with tempfile.TemporaryDirectory() as out:
        code, err = generate(HERE, [SCHEMA], out)
        if code != 0 or err:
            failures.append("%s: exit %d: %s" % (SCHEMA, code, err))
            return
        made = outputs(out)
    golden = outputs(GOLDEN)
    diff = differences(made, golden)
    if diff:
        failures.append("the output of %s is not golden/ (if the change is meant, run %s --regenerate):\n%s" %
                        (SCHEMA, os.path.relpath(__file__), "\n".join(diff)))
        return
    # The comparison itself notices a changed line and a missing file.
    name = sorted(golden)[0]
    tampered = dict(golden)
    tampered[name] = tampered[name].replace("\n", "\n// edited\n", 1)
    if not differences(made, tampered):
        failures.append("a changed golden file went unnoticed")
    del tampered[name]
    if not differences(made, tampered):
        failures.append("a missing golden file went unnoticed")


def model():
    m = wiregen.Model()
    m.add(wiregen.parse_file(os.path.join(HERE, SCHEMA), SCHEMA), SCHEMA)
    m.check()
    return m


def without_skeletons(text):
    """A hand-written union's file with only the marks of what wiregen writes."""
    lines = text.split("\n")
    out, skipping = [], False
    for line in lines:
        if line.lstrip().startswith(wiregen.BEGIN):
            out.append(line[:len(line) - len(line.lstrip())] + wiregen.BEGIN)
            skipping = True
        elif line.strip() == wiregen.END:
            out.append(line)
            skipping = False
        elif not skipping:
            out.append(line)
    return "\n".join(out)


def check_skeletons(failures):
    """Written into copies of handwritten/ that hold only their marks, the
    skeletons give handwritten/ again: its hand-written parts kept, the rest
    from the schema. A file without its marks is refused by name."""
    golden = outputs(HANDWRITTEN)
    with tempfile.TemporaryDirectory() as root:
        for name, text in golden.items():
            path = os.path.join(root, "handwritten", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(without_skeletons(text))
        made = {os.path.relpath(k, "handwritten"): v for k, v in wiregen.skeleton_files(root, model()).items()}
        diff = differences(made, golden)
        if diff:
            failures.append("the skeletons written into handwritten/ are not those checked in (if the change is meant, "
                            "run %s --regenerate):\n%s" % (os.path.relpath(__file__), "\n".join(diff)))
        for name, broken in (("Pick.hpp", lambda t: t.replace(wiregen.END, "// End.")),
                             ("Word.cpp", lambda t: t.replace(wiregen.BEGIN, "// Written by hand from "))):
            path = os.path.join(root, "handwritten", name)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            with open(path, "w", encoding="utf-8") as f:
                f.write(broken(text))
            try:
                wiregen.skeleton_files(root, model())
                failures.append("handwritten/%s without its marks went unnoticed" % name)
            except wiregen.SchemaError as e:
                if not str(e).startswith("handwritten/%s (the union of %s:" % (name, SCHEMA)) or "wants" not in str(e):
                    failures.append("handwritten/%s without its marks: %s" % (name, e))
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)


def regenerate():
    with tempfile.TemporaryDirectory() as out:
        code, err = generate(HERE, [SCHEMA], out)
        if code != 0 or err:
            raise SystemExit("%s: exit %d: %s" % (SCHEMA, code, err))
        made = outputs(out)
    for name in outputs(GOLDEN):
        if name not in made:
            os.remove(os.path.join(GOLDEN, name))
    for name, text in made.items():
        path = os.path.join(GOLDEN, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    print("wrote %d files to %s" % (len(made), os.path.relpath(GOLDEN)))
    for rel, text in wiregen.skeleton_files(HERE, model()).items():
        wiregen.write_if_changed(os.path.join(HERE, rel), text)
    print("wrote the skeletons of %s" % os.path.relpath(HANDWRITTEN))


# Faulty schemas: (what, text of Bad.schema, the words the refusal must hold,
# the first being the file and line).
REFUSALS = [
    ("an enumeration's word twice",
     "enum Tone\n  light\n  pale \"light\"\n",
     ["Bad.schema:3:", 'duplicate word "light"', "first at Bad.schema:2"]),
    ("an enumeration's case twice",
     "enum Tone\n  light\n  dark\n  light \"bright\"\n",
     ["Bad.schema:4:", "duplicate case light"]),
    ("a tagged union's word twice",
     "union Shape tag \"kind\"\n  circle \"circle\" Circle\n  round \"circle\" Circle\n"
     "record Circle\n  r Int \"r\"\n",
     ["Bad.schema:3:", 'duplicate word "circle"']),
    ("an adjacent union's word twice",
     "union Value adjacent \"type\" \"value\"\n  text \"text\" String\n  none \"none\"\n  words \"text\" [String]\n",
     ["Bad.schema:4:", 'duplicate word "text"']),
    ("a union's case twice",
     "union Value adjacent \"type\" \"value\"\n  text \"text\" String\n  text \"words\" [String]\n",
     ["Bad.schema:3:", "duplicate case text"]),
    ("an unknown type of a field",
     "record Holder\n  id Int \"id\"\n\n  thing [Missing]? \"thing\"\n",
     ["Bad.schema:4:", "unknown type Missing"]),
    ("an unknown type of a union case",
     "union Value adjacent \"type\" \"value\"\n  text \"text\" String\n  other \"other\" Elsewhere\n",
     ["Bad.schema:3:", "unknown type Elsewhere"]),
    ("a field named twice",
     "record Holder\n  id Int \"id\"\n  name String \"name\"\n  id Int \"other_id\"\n",
     ["Bad.schema:4:", "duplicate field id", "first at Bad.schema:2"]),
    ("a key used twice",
     "record Holder\n  id Int \"id\"\n  other Int \"id\"\n",
     ["Bad.schema:3:", 'duplicate key "id"']),
    ("a tagged payload that is no object",
     "union Shape tag \"kind\"\n  circle \"circle\" Int\n",
     ["Bad.schema:2:", "payload of circle must be a record or union"]),
    ("a hand-written union's case twice",
     "extern Pick \"Pick.hpp\" value\n  none\n  count Int\n  none\n",
     ["Bad.schema:4:", "duplicate case none", "first at Bad.schema:2"]),
    ("a hand-written union's case of another form",
     "extern Pick \"Pick.hpp\" value\n  count Int value\n",
     ["Bad.schema:2:", "name [Payload [alias | member name]]"]),
    ("an unknown type of a hand-written union",
     "extern Pick \"Pick.hpp\" value\n  none\n  thing Missing\n",
     ["Bad.schema:3:", "unknown type Missing"]),
    ("a hand-written union's own unrecognized before another case",
     "extern Pick \"Pick.hpp\" value\n  unrecognized String\n  none\n",
     ["Bad.schema:2:", "unrecognized, the value kept as it came, is the last case"]),
    ("an alias of a payload in a member",
     "extern Pick \"Pick.hpp\" value\n  count Int alias\n",
     ["Bad.schema:2:", "only a payload held as itself takes an alias"]),
    ("one type held as itself by two cases",
     "record Dot\n  size Int \"size\"\nextern Pick \"Pick.hpp\" value\n  small Dot\n  large Dot\n",
     ["Bad.schema:5:", "Dot is held as itself by two cases (first at Bad.schema:4)"]),
]


def check_refusals(failures):
    good = "record Fine\n  id Int \"id\"\n"
    for what, text, words in REFUSALS:
        with tempfile.TemporaryDirectory() as root:
            for name, body in (("Bad.schema", text), ("Good.schema", good)):
                with open(os.path.join(root, name), "w", encoding="utf-8") as f:
                    f.write(body)
            out = os.path.join(root, "out")
            code, err = generate(root, ["Bad.schema", "Good.schema"], out)
            made = outputs(out)
        said = err.strip()
        if not said.startswith("wiregen: " + words[0]) or any(w not in said for w in words):
            failures.append("%s: wanted %s, got:\n%s" % (what, words, said or "(nothing)"))
        # The build fails where the faulty file is used, with the same words;
        # the other file is still generated.
        for name in ("Bad.hpp", "Bad.cpp"):
            if not made.get(name, "").startswith("#error") or words[0] not in made.get(name, ""):
                failures.append("%s: %s is not an #error naming %s" % (what, name, words[0]))
        if "struct Fine" not in made.get("Good.hpp", ""):
            failures.append("%s: the good file beside it was not generated" % what)
        if code != 0:
            failures.append("%s: exit %d" % (what, code))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--regenerate", action="store_true", help="rewrite golden/ from the current generator")
    if ap.parse_args().regenerate:
        regenerate()
        return 0
    failures = []
    check_golden(failures)
    check_skeletons(failures)
    check_refusals(failures)
    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
