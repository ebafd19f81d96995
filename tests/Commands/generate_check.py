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
FOLDERS = ["tools", "QuorvaneKit", os.path.join("tests", "Commands"), os.path.join("tests", "Mock", "CallRows")]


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


def main():
    source = sys.argv[1]
    with tempfile.TemporaryDirectory() as scratch:
        tree = Scratch(source, scratch)
        fresh, expect = tree.fresh, tree.expect

        root = fresh()
        expect("untouched", root, 0, [])

        root = fresh()
        edit(os.path.join(root, "QuorvaneKit", "Commands", "DocumentCalls.cpp"),
             'sender.call<QuorvaneDocument>("renameDocument"', 'sender.call<QuorvaneDocument>("renameDoc"')
        expect("a hand edit", root, 1, ["QuorvaneKit/Commands/DocumentCalls.cpp", "renameDoc"])

        root = fresh()
        table = os.path.join(root, "tools", "catalogue", "calls.table")
        edit(table, "renameDocument(workspaceID: Int, documentID: Int, title: String)",
             "renameDocument(documentID: Int, workspaceID: Int, title: String)")
        expect("parameters out of order", root, 1, ["renameDocument", "RenameDocumentRequest has members"])

        root = fresh()
        table = os.path.join(root, "tools", "catalogue", "calls.table")
        edit(table, "getDocument(workspaceID: Int, documentID: Int) -> QuorvaneDocument",
             "getDocument(workspaceID: Int, documentID: Int) -> QuorvaneDocument\n"
             "getDocument(workspaceID: Int, documentID: Int) -> QuorvaneDocument")
        expect("a name twice", root, 1, ["getDocument is already at"])

        # The read marks: the list the socket lanes consult follows the table.
        root = fresh()
        table = os.path.join(root, "tools", "catalogue", "calls.table")
        edit(table, "createWorkspace(title: String, emoji: String?, color: PaletteColor?) -> Workspace",
             "createWorkspace(title: String, emoji: String?, color: PaletteColor?) -> Workspace  reads")
        expect("a new read mark", root, 1, ["QuorvaneKit/Transport/ReadMethods.hpp", '+    "createWorkspace",'])

        root = fresh()
        edit(os.path.join(root, "QuorvaneKit", "Transport", "ReadMethods.hpp"), '    "listWorkspaces",\n', "")
        expect("a read mark dropped by hand", root, 1, ["QuorvaneKit/Transport/ReadMethods.hpp", '+    "listWorkspaces",'])

        root = fresh()
        table = os.path.join(root, "tools", "catalogue", "calls.table")
        edit(table, "uploadImage(payload: BinaryPayload) -> UploadedImage",
             "uploadImage(payload: BinaryPayload) -> UploadedImage  reads")
        expect("an upload marked as a read", root, 1, ["uploadImage", "doesn't only read"])

        # The handles: their generated sources and tests, and their table against the calls.
        root = fresh()
        edit(os.path.join(root, "QuorvaneKit", "Commands", "TaskHandles.cpp"),
             "renameTask(*sender, workspace_.id(), id_,", "renameTask(*sender, id_, workspace_.id(),")
        expect("a handle's hand edit", root, 1, ["QuorvaneKit/Commands/TaskHandles.cpp", "renameTask(*sender, id_"])

        root = fresh()
        edit(os.path.join(root, "tests", "Commands", "TaskHandlesRows.cpp"), '"task_id":5,"title"', '"title"')
        expect("a generated test's hand edit", root, 1, ["tests/Commands/TaskHandlesRows.cpp"])

        handles = os.path.join("tools", "catalogue", "handles.table")
        rows = [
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
        for name, old, new, words in rows:
            root = fresh()
            edit(os.path.join(root, handles), old, new)
            expect("handle row: " + name, root, 1 if words else 0, words)

        # Placing a held identifier later than the rule says needs a note.
        root = fresh()
        edit(os.path.join(root, handles),
             "// The workspace id goes second, after directive.\n", "")
        expect("a special placement without its note", root, 1, ["WorkspaceHandle.turnOnAgent", "needs a note"])

        # The hand-written unions: the skeleton follows the schema, the rest is left alone.
        root = fresh()
        edit(os.path.join(root, "QuorvaneKit", "Tasks", "TaskViewScope.hpp"), "  struct Done {", "  struct Finished {")
        expect("a skeleton's hand edit", root, 1, ["QuorvaneKit/Tasks/TaskViewScope.hpp", "-  struct Finished {"])

        root = fresh()
        edit(os.path.join(root, "QuorvaneKit", "Tasks", "SavedTaskViews.schema"), "  cancelled\n", "  cancelled\n  archived\n")
        expect("a new case of a hand-written union", root, 1,
               ["QuorvaneKit/Tasks/TaskViewScope.hpp", "+  struct Archived {", "archived, id, unrecognized };"])

        root = fresh()
        edit(os.path.join(root, "QuorvaneKit", "Wire", "Handwritten.schema"), "  seenBy Int\n", "  seenBy Int member id\n")
        expect("a payload's member", root, 1,
               ["QuorvaneKit/Agents/MemoryFilter.hpp", "+    std::int64_t id;", "QuorvaneKit/Agents/MemoryFilter.cpp",
                "+    case 0: hashInto(h, std::get<0>(v).id); break;"])

        root = fresh()
        edit(os.path.join(root, "QuorvaneKit", "Tasks", "TaskViewScope.hpp"), "// What a saved task view covers",
             "// Which tasks a saved task view covers")
        edit(os.path.join(root, "QuorvaneKit", "Tasks", "TaskViewScope.cpp"), "// An integer names a folder",
             "// A number names a folder")
        expect("an edit of a hand-written union's own part", root, 0, [])

        root = fresh()
        edit(os.path.join(root, "QuorvaneKit", "Tasks", "TaskViewScope.hpp"), "  // End of what tools/wiregen writes.\n", "")
        expect("a skeleton without its end mark", root, 1, ["QuorvaneKit/Tasks/TaskViewScope.hpp", "wants a mark"])

    return tree.report()


if __name__ == "__main__":
    sys.exit(main())
