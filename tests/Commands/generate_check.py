#!/usr/bin/env python3
"""tools/generate.py --check fails when a checked-in generated file or a table drifts.

Runs the check on a scratch copy of the tree: untouched it passes; a hand
edit of a generated file, a call whose parameters no longer match its record,
a name that appears twice, a handle row that no longer matches its call
(labels, types, order, result, held identifiers), and a hand-written union
whose skeleton no longer follows its schema each make it fail with a message
that says where; an edit of a hand-written union's own part passes.
"""

import os
import shutil
import subprocess
import sys
import tempfile


GENERATE = os.path.join("tools", "generate.py")
# Where the checked-in generated files live, besides the library.
FOLDERS = ["tools", "QuorvaneKit", os.path.join("tests", "Commands"), os.path.join("tests", "Transport", "Mock", "CallRows")]


def run(root, script=GENERATE):
    """The generator's check on the tree at root: its exit code and what it printed."""
    p = subprocess.run([sys.executable, os.path.join(root, script), "--root", root, "--check"],
                       capture_output=True, text=True)
    return p.returncode, p.stdout + p.stderr


def edit(path, old, new):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if old not in text:
        raise SystemExit("%s does not hold %r" % (path, old))
    with open(path, "w", encoding="utf-8") as f:
        f.write(text.replace(old, new, 1))


class Scratch:
    """Fresh copies of some folders of the tree, and the generator's check run on them."""

    def __init__(self, source, scratch, folders=FOLDERS, script=GENERATE):
        self.source = source
        self.scratch = scratch
        self.folders = folders
        self.script = script
        self.failures = []

    def fresh(self):
        root = os.path.join(self.scratch, "tree")
        shutil.rmtree(root, ignore_errors=True)
        for folder in self.folders:
            shutil.copytree(os.path.join(self.source, folder), os.path.join(root, folder),
                            ignore=shutil.ignore_patterns("__pycache__"))
        return root

    def expect(self, name, root, code, words):
        got, text = run(root, self.script)
        if got != code or any(w not in text for w in words):
            self.failures.append("%s: exit %d, wanted %d with %s:\n%s" % (name, got, code, words, text))

    def report(self):
        for f in self.failures:
            print(f, file=sys.stderr)
        return 1 if self.failures else 0


def check_drift(source, cases, folders=FOLDERS, script=GENERATE):
    """Runs the check once a case on a fresh scratch copy of the tree at source. A case is
    (name, edits, exit code, words the output must hold), an edit (path in the tree, old
    text, new text). Prints what did not hold; 0 when every case held."""
    with tempfile.TemporaryDirectory() as scratch:
        tree = Scratch(source, scratch, folders, script)
        for name, edits, code, words in cases:
            root = tree.fresh()
            for path, old, new in edits:
                edit(os.path.join(root, path), old, new)
            tree.expect(name, root, code, words)
        return tree.report()


CALLS = "tools/catalogue/calls.table"
HANDLES = "tools/catalogue/handles.table"

# Each handle row's edit, which the check notices with these words (none: it passes).
HANDLE_ROWS = [
    ("a label", "rename(title: String) -> QuorvaneTask = renameTask(",
     "rename(name: String) -> QuorvaneTask = renameTask(", ["TaskHandle.rename", "renameTask takes"]),
    ("a type", "setPinned(pinned: Bool) -> Workflow", "setPinned(pinned: Bool?) -> Workflow",
     ["WorkflowHandle.setPinned", "pinned is Bool in setWorkflowPinned, Bool? in the row"]),
    ("an order", "moveOption(optionID: Int, beforeID: Int?)", "moveOption(beforeID: Int?, optionID: Int)",
     ["PropertyHandle.moveOption", "movePropertyOption takes"]),
    ("a result", "revoke() -> ApiKey", "revoke() -> nothing", ["revokeApiKey returns ApiKey, the row nothing"]),
    ("a held identifier", "delete() -> Tag = deleteTag(workspaceID = workspace.id, tagID = id)",
     "delete() -> Tag = deleteTag(workspaceID = id, tagID = workspace.id)",
     ["TagHandle.delete", "holds workspace.id, id"]),
    ("a call", "listAgenda() -> [AgentAgendaItemSummary] = listAgentAgenda(",
     "listAgenda() -> [AgentAgendaItemSummary] = listAgendaOfAgent(", ["no typed call listAgendaOfAgent"]),
    ("an own label written out instead of ...", "getRow(documentID: Int) -> TableRow = getTableRow(workspaceID = workspace.id, folderID = id, ...)",
     "getRow(documentID: Int) -> TableRow = getTableRow(workspaceID = workspace.id, folderID = id, documentID)",
     []),
]

CASES = [
    ("untouched", [], 0, []),
    ("a hand edit",
     [("QuorvaneKit/Commands/DocumentCalls.cpp",
       'sender->call<QuorvaneDocument>("renameDocument"', 'sender->call<QuorvaneDocument>("renameDoc"')],
     1, ["QuorvaneKit/Commands/DocumentCalls.cpp", "renameDoc"]),
    ("parameters out of order",
     [(CALLS, "renameDocument(workspaceID: Int, documentID: Int, title: String)",
       "renameDocument(documentID: Int, workspaceID: Int, title: String)")],
     1, ["renameDocument", "RenameDocumentRequest has members"]),
    ("a name twice",
     [(CALLS, "getDocument(workspaceID: Int, documentID: Int) -> QuorvaneDocument",
       "getDocument(workspaceID: Int, documentID: Int) -> QuorvaneDocument\n"
       "getDocument(workspaceID: Int, documentID: Int) -> QuorvaneDocument")],
     1, ["getDocument is already at"]),
    # The read marks: the list the socket lanes consult follows the table.
    ("a new read mark",
     [(CALLS, "createWorkspace(title: String, emoji: String?, color: PaletteColor?) -> Workspace",
       "createWorkspace(title: String, emoji: String?, color: PaletteColor?) -> Workspace  reads")],
     1, ["QuorvaneKit/Transport/ReadMethods.hpp", '+    "createWorkspace",']),
    ("a read mark dropped by hand", [("QuorvaneKit/Transport/ReadMethods.hpp", '    "listWorkspaces",\n', "")],
     1, ["QuorvaneKit/Transport/ReadMethods.hpp", '+    "listWorkspaces",']),
    ("an upload marked as a read",
     [(CALLS, "uploadImage(payload: BinaryPayload) -> UploadedImage",
       "uploadImage(payload: BinaryPayload) -> UploadedImage  reads")],
     1, ["uploadImage", "doesn't only read"]),
    # The handles: their generated sources and tests, and their table against the calls.
    ("a handle's hand edit",
     [("QuorvaneKit/Commands/TaskHandles.cpp", "renameTask(*sender, workspace_.id(), id_,",
       "renameTask(*sender, id_, workspace_.id(),")],
     1, ["QuorvaneKit/Commands/TaskHandles.cpp", "renameTask(*sender, id_"]),
    ("a generated test's hand edit", [("tests/Commands/TaskHandlesRows.cpp", '"task_id":5,"title"', '"title"')],
     1, ["tests/Commands/TaskHandlesRows.cpp"]),
] + [("handle row: " + name, [(HANDLES, old, new)], 1 if words else 0, words)
     for name, old, new, words in HANDLE_ROWS] + [
    # Placing a held identifier later than the rule says needs a note.
    ("a special placement without its note", [(HANDLES, "// The workspace id goes second, after directive.\n", "")],
     1, ["WorkspaceHandle.turnOnAgent", "needs a note"]),
    # The hand-written unions: the skeleton follows the schema, the rest is left alone.
    ("a skeleton's hand edit", [("QuorvaneKit/Tasks/TaskViewScope.hpp", "  struct Done {", "  struct Finished {")],
     1, ["QuorvaneKit/Tasks/TaskViewScope.hpp", "-  struct Finished {"]),
    ("a new case of a hand-written union",
     [("QuorvaneKit/Tasks/SavedTaskViews.schema", "  cancelled\n", "  cancelled\n  archived\n")],
     1, ["QuorvaneKit/Tasks/TaskViewScope.hpp", "+  struct Archived {", "archived, id, unrecognized };"]),
    ("a payload's member", [("QuorvaneKit/Wire/Handwritten.schema", "  seenBy Int\n", "  seenBy Int member id\n")],
     1, ["QuorvaneKit/Agents/MemoryFilter.hpp", "+    std::int64_t id;", "QuorvaneKit/Agents/MemoryFilter.cpp",
         "+    case 0: hashInto(h, std::get<0>(v).id); break;"]),
    ("an edit of a hand-written union's own part",
     [("QuorvaneKit/Tasks/TaskViewScope.hpp", "// What a saved task view covers", "// Which tasks a saved task view covers"),
      ("QuorvaneKit/Tasks/TaskViewScope.cpp", "// An integer names a folder", "// A number names a folder")],
     0, []),
    ("a skeleton without its end mark",
     [("QuorvaneKit/Tasks/TaskViewScope.hpp", "  // End of what tools/wiregen writes.\n", "")],
     1, ["QuorvaneKit/Tasks/TaskViewScope.hpp", "wants a mark"]),
]


if __name__ == "__main__":
    sys.exit(check_drift(sys.argv[1], CASES))
