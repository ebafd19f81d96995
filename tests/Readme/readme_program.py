#!/usr/bin/env python3
"""The C++ program of README.md, kept true.

    readme_program.py extract README.md OUT.cpp   # the README's one ```cpp block, as a source
    readme_program.py run PROGRAM                 # runs it as a user would, without a server

The source begins with a #line that points into the README, so that a
compiler error names the README's own line. Without a server the program
must fail as the README says: exit 1, the library's error printed with its
cause; without an argument it shows its usage and exits 2.
"""

import os
import subprocess
import sys
import tempfile

FENCE = "```cpp"


def extract(readme, out):
    with open(readme, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks = []
    for i, line in enumerate(lines):
        if line.strip() == FENCE:
            end = next((j for j in range(i + 1, len(lines)) if lines[j].strip() == "```"), None)
            if end is None:
                raise SystemExit("%s:%d: the C++ block does not end" % (readme, i + 1))
            blocks.append((i + 2, lines[i + 1:end]))
    if len(blocks) != 1:
        raise SystemExit("%s: %d C++ blocks, wanted the one program" % (readme, len(blocks)))
    first, body = blocks[0]
    text = '#line %d "%s"\n' % (first, os.path.abspath(readme).replace("\\", "\\\\")) + "\n".join(body) + "\n"
    old = open(out, encoding="utf-8").read() if os.path.exists(out) else None
    if old != text:
        with open(out, "w", encoding="utf-8") as f:
            f.write(text)
    return 0


def run(program):
    failures = []
    usage = subprocess.run([program], capture_output=True, text=True, timeout=60)
    if usage.returncode != 2 or "usage:" not in usage.stderr:
        failures.append("without an argument: exit %d, stderr %r" % (usage.returncode, usage.stderr))
    with tempfile.TemporaryDirectory() as folder:
        credential = os.path.join(folder, "credential.json")
        fd = os.open(credential, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write('{"type":"local","socket":"%s","key":"k","name":"README"}' % os.path.join(folder, "quorvaned.sock"))
        p = subprocess.run([program, credential], capture_output=True, text=True, timeout=120)
        # The library's error, with its cause: the missing socket.
        caused = "underlying" in p.stderr or "No such file or directory" in p.stderr
        if p.returncode != 1 or not p.stderr.startswith("workspaces: ") or not caused or p.stdout:
            failures.append("without a server: exit %d, stdout %r, stderr %r" % (p.returncode, p.stdout, p.stderr))
    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "extract":
        sys.exit(extract(sys.argv[2], sys.argv[3]))
    if len(sys.argv) == 3 and sys.argv[1] == "run":
        sys.exit(run(sys.argv[2]))
    print(__doc__, file=sys.stderr)
    sys.exit(2)
