#!/usr/bin/env python3
"""The mock table's check fails when the checked-in text or its sources drift.

Runs the generator's check on a scratch copy of the tree: untouched it passes;
a hand edit of the generated text, a model change the text does not follow,
and a method without its place in the order each make it fail, saying where.
"""

import os
import shutil
import subprocess
import sys
import tempfile


def run(root):
    script = os.path.join(root, "tools", "mockgen", "mockgen.py")
    p = subprocess.run([sys.executable, script, "--root", root, "--check"], capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


def edit(path, old, new):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if old not in text:
        raise SystemExit("%s does not hold %r" % (path, old))
    with open(path, "w", encoding="utf-8") as f:
        f.write(text.replace(old, new, 1))


def main():
    source = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        def fresh():
            root = os.path.join(scratch, "tree")
            shutil.rmtree(root, ignore_errors=True)
            shutil.copytree(os.path.join(source, "tools"), os.path.join(root, "tools"),
                            ignore=shutil.ignore_patterns("__pycache__"))
            shutil.copytree(os.path.join(source, "QuorvaneKit"), os.path.join(root, "QuorvaneKit"))
            shutil.copytree(os.path.join(source, "tests", "Mock", "CallRows"), os.path.join(root, "tests", "Mock", "CallRows"))
            return root

        def expect(name, root, code, words):
            got, text = run(root)
            if got != code or any(w not in text for w in words):
                failures.append("%s: exit %d, wanted %d with %s:\n%s" % (name, got, code, words, text))

        root = fresh()
        expect("untouched", root, 0, [])

        root = fresh()
        edit(os.path.join(root, "QuorvaneKit", "Transport", "MockReplyText.cpp"),
             '"about":{"hostname":"mock"', '"about":{"hostname":"edited"')
        expect("a hand edit", root, 1, ["QuorvaneKit/Transport/MockReplyText.cpp", "edited"])

        root = fresh()
        edit(os.path.join(root, "QuorvaneKit", "Core", "About.schema"), '"hostname"', '"host_name"')
        expect("a changed record", root, 1, ["QuorvaneKit/Transport/MockReplyText.cpp", "host_name"])

        root = fresh()
        edit(os.path.join(root, "tools", "mockgen", "replies.order"), "\nlistTasks\n", "\n")
        expect("a method without its place", root, 1, ["listTasks has no place"])

    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
