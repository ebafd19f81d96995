// Saving through the mounted folder with the programs people save with:
// quorvane-files mount runs as a process over the fake server, and vim,
// sed, the shell, dd, cp, mv, rm and mkdir run against it as processes.
// Each test checks the text on the server, the document's identifier before
// and after, and the calls the server saw.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "Extension/FilesSupport.hpp"
#include "support/MountChecks.hpp"

namespace {

using namespace quorvane;
using namespace quorvane::testing;
using namespace std::chrono_literals;

struct Ran {
  int status = -1;
  std::string out, err;
};

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = fuseUnavailable()) {
      if (fuseRequired()) FAIL() << *why;
      GTEST_SKIP() << *why;
    }
    w = server.addWorkspace("Work");
    notes = server.addFolder(w, "Notes");
    other = server.addFolder(w, "Other");
    plan = server.addDocument(w, "Plan", "# Plan\n\nOne.\n", notes);
    server.addAutomation(w, "Tidy", "export default async function run() {}\n");
    server.writeCredential(group.path(), "default");
    mountPoint = scratch.path() / "mnt";
    std::filesystem::create_directory(mountPoint);
    if (auto why = startMount()) {
      if (fuseRequired()) FAIL() << *why;
      GTEST_SKIP() << *why;
    }
  }

  void TearDown() override { stopMount(); }

  // Why the folder could not be mounted, or none.
  std::optional<std::string> startMount() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (scratch.path() / "mount.out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (scratch.path() / "mount.err").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    mounter = spawnProgram({QUORVANE_FILES_COMMAND, "--group", group.path().string(), "mount", mountPoint.string()},
                           {"XDG_RUNTIME_DIR=" + runtime.path().string()}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (mounter <= 0) return "quorvane-files could not be started";
    bool up = eventually([&] {
      struct stat info {};
      if (::waitpid(mounter, nullptr, WNOHANG) == mounter) {
        mounter = -1;
        return true;
      }
      return isMounted(mountPoint) && ::stat((mountPoint / "Work").c_str(), &info) == 0;
    });
    if (!up || mounter == -1) return "the folder could not be mounted: " + mountErrors();
    server.resetCalls();
    return std::nullopt;
  }

  // SIGTERM, as a user stops it; then the mount point is cleared whatever
  // happened. Gives the mount's exit status.
  int stopMount() {
    int status = -1;
    if (mounter > 0) {
      ::kill(mounter, SIGTERM);
      bool ended = eventually([&] {
        pid_t done = ::waitpid(mounter, &status, WNOHANG);
        return done == mounter;
      }, 20s);
      if (!ended) {
        ::kill(mounter, SIGKILL);
        ::waitpid(mounter, &status, 0);
      }
      mounter = -1;
    }
    if (!mountPoint.empty() && isMounted(mountPoint)) {
      run({"/usr/bin/fusermount3", "-u", mountPoint.string()});
      if (isMounted(mountPoint)) run({"/usr/bin/fusermount3", "-uz", mountPoint.string()});
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string mountErrors() { return readFile(scratch.path() / "mount.err"); }
  pid_t startWriter();

  // A Python program that goes on one step each time the test says so
  // (a line on its input), its output in a file; killed if the test ends
  // before it did.
  class Script {
   public:
    Script(const std::filesystem::path& scratch, const std::string& name, const std::string& code, std::vector<std::string> args)
        : out_(scratch / (name + ".out")) {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) return;
      go_ = fds[1];
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
      posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
      std::vector<std::string> argv{"/usr/bin/python3", "-c", "import os, subprocess, sys\n" + code};
      argv.insert(argv.end(), args.begin(), args.end());
      pid_ = spawnProgram(std::move(argv), {}, &actions);
      posix_spawn_file_actions_destroy(&actions);
      ::close(fds[0]);
    }
    ~Script() {
      if (go_ >= 0) ::close(go_);
      if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
    bool started() const { return pid_ > 0; }
    // Waits until its output holds `text`.
    bool said(const std::string& text) const {
      return eventually([&] { return readFile(out_).find(text) != std::string::npos; }, 20s);
    }
    void step() { (void)!::write(go_, "\n", 1); }
    // Its exit status once it ended, -1 when it did not.
    int ended() {
      int status = 0;
      if (pid_ <= 0 || !endsWithin(pid_, status, 60s)) return pid_ = -1, -1;
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string output() const { return readFile(out_); }

   private:
    std::filesystem::path out_;
    int go_ = -1;
    pid_t pid_ = -1;
  };

  // Runs a program to its end, its output in files, nothing on its input.
  Ran run(std::vector<std::string> argv, const std::string& input = {}) {
    const std::string argv0 = argv.empty() ? std::string() : argv[0];
    auto in = scratch.path() / "in", out = scratch.path() / "out", err = scratch.path() / "err";
    std::ofstream(in, std::ios::binary) << input;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = spawnProgram(std::move(argv), {"HOME=" + scratch.path().string()}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (pid == -1) return {};
    int status = 0;
    std::string stuck;
    // A program stuck on the mount fails its test instead of the run.
    if (!endsWithin(pid, status, std::chrono::seconds(120), &stuck)) ADD_FAILURE() << argv0 << " did not end; killed:\n" << stuck;
    return Ran{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(err)};
  }
  Ran sh(const std::string& script) { return run({"/bin/sh", "-c", script}); }

  std::string at(const std::string& path) { return (mountPoint / path).string(); }
  // The calls that change something, in order.
  std::vector<std::string> writes() const {
    std::vector<std::string> found;
    for (const auto& m : server.callOrder())
      if (!m.starts_with("list") && m != "getDocumentFile" && m != "documentation") found.push_back(m);
    return found;
  }
  using Calls = std::vector<std::string>;

  TemporaryFolder group, runtime, scratch;
  FakeServer server;
  std::filesystem::path mountPoint;
  pid_t mounter = -1;
  std::int64_t w = 0, notes = 0, other = 0, plan = 0;
};

TEST_F(EditorTest, VimsDefaultSaveIsOneSaveOfTheSameDocument) {
  // backupskip emptied, so that the backup is made even under /tmp.
  auto vim = run({"/usr/bin/vim.tiny", "-u", "NONE", "-N", "-es", "-c", "set backupskip= writebackup", "-c", "%s/One/Two/",
                  "-c", "wq", at("Work/Notes/Plan.md")});
  ASSERT_EQ(vim.status, 0) << vim.err << mountErrors();
  EXPECT_EQ(server.text(plan), "# Plan\n\nTwo.\n");
  EXPECT_EQ(server.findDocument(w, "Plan"), plan);
  EXPECT_EQ(writes(), Calls{"saveDocumentFile"});
  // Neither its swap file nor its backup stayed.
  auto listed = sh("ls -A '" + at("Work/Notes") + "'");
  EXPECT_EQ(listed.out, "Plan.md\n");
  EXPECT_EQ(readFile(at("Work/Notes/Plan.md")), "# Plan\n\nTwo.\n");
  // The next poll of changes neither undoes nor repeats it.
  int polls = server.calls("listChanges");
  ASSERT_TRUE(eventually([&] { return server.calls("listChanges") > polls + 1; }, 20s));
  EXPECT_EQ(writes(), Calls{"saveDocumentFile"});
  EXPECT_EQ(readFile(at("Work/Notes/Plan.md")), "# Plan\n\nTwo.\n");
  EXPECT_EQ(sh("ls -A '" + at("Work/Notes") + "'").out, "Plan.md\n");
}

// A rename to a name that stays local waits a moment for an editor's new
// file, then is carried out as the rename it was.
TEST_F(EditorTest, ARenameToALocalNameIsCarriedOutWhenNoSaveFollows) {
  ASSERT_EQ(run({"/bin/mv", at("Work/Notes/Plan.md"), at("Work/Notes/Plan.txt")}).status, 0) << mountErrors();
  EXPECT_TRUE(writes().empty());
  ASSERT_TRUE(eventually([&] { return server.calls("renameDocument") == 1; }, 20s));
  EXPECT_EQ(server.findDocument(w, "Plan.txt"), plan);
  EXPECT_TRUE(eventually([&] { return sh("ls '" + at("Work/Notes") + "'").out == "Plan.txt.md\n"; }, 20s));
  EXPECT_EQ(server.text(plan), "# Plan\n\nOne.\n");
}

// An editor's fchmod after its save, or a user's touch, chmod or chown,
// never fails and sends nothing.
TEST_F(EditorTest, TouchChmodAndChownOfADocumentSendNothing) {
  const std::string plan = at("Work/Notes/Plan.md");
  for (std::vector<std::string> argv : {std::vector<std::string>{"/usr/bin/touch", plan},
                                        {"/bin/chmod", "600", plan},
                                        {"/bin/chown", std::to_string(::getuid()) + ":" + std::to_string(::getgid()), plan}}) {
    auto done = run(argv);
    EXPECT_EQ(done.status, 0) << argv[0] << ": " << done.err;
  }
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(server.calls("getDocumentFile"), 0);
  EXPECT_EQ(server.text(this->plan), "# Plan\n\nOne.\n");
}

TEST_F(EditorTest, SavesByTemporaryAndInPlace) {
  struct Case {
    std::string what, script, text;
  } cases[] = {
      {"a temporary renamed over (gedit)",
       "printf '# Plan\\n\\nGedit.\\n' > '" + at("Work/Notes/.goutputstream-AB12CD") + "' && mv -f '" +
           at("Work/Notes/.goutputstream-AB12CD") + "' '" + at("Work/Notes/Plan.md") + "'",
       "# Plan\n\nGedit.\n"},
      {"sed -i", "sed -i 's/Gedit/Sed/' '" + at("Work/Notes/Plan.md") + "'", "# Plan\n\nSed.\n"},
      {"echo >", "echo 'Echo.' > '" + at("Work/Notes/Plan.md") + "'", "Echo.\n"},
      {"echo >>", "echo 'More.' >> '" + at("Work/Notes/Plan.md") + "'", "Echo.\nMore.\n"},
      {"dd conv=notrunc in the middle", "printf 'XY' | dd of='" + at("Work/Notes/Plan.md") + "' bs=1 seek=2 conv=notrunc status=none",
       "EcXY.\nMore.\n"},
      {"cp onto it", "printf 'Copied.\\n' > '" + scratch.path().string() + "/c' && cp '" + scratch.path().string() + "/c' '" +
                         at("Work/Notes/Plan.md") + "'",
       "Copied.\n"},
  };
  for (const auto& c : cases) {
    server.resetCalls();
    auto done = sh(c.script);
    ASSERT_EQ(done.status, 0) << c.what << ": " << done.err << mountErrors();
    EXPECT_EQ(server.text(plan), c.text) << c.what;
    EXPECT_EQ(server.findDocument(w, "Plan"), plan) << c.what;
    EXPECT_EQ(writes(), Calls{"saveDocumentFile"}) << c.what;
  }
  EXPECT_EQ(sh("ls -A '" + at("Work/Notes") + "'").out, "Plan.md\n");
}

TEST_F(EditorTest, NewDocumentsAndFolders) {
  // A new document: one create with its whole text.
  ASSERT_EQ(sh("printf '# New\\n\\nText.\\n' > '" + at("Work/Notes/New.md") + "'").status, 0) << mountErrors();
  auto made = server.findDocument(w, "New");
  ASSERT_TRUE(made);
  EXPECT_EQ(server.text(*made), "# New\n\nText.\n");
  EXPECT_EQ(writes(), Calls{"saveDocumentFile"});
  EXPECT_EQ(readFile(at("Work/Notes/New.md")), "# New\n\nText.\n");
  // cp of a new file into the mount.
  server.resetCalls();
  std::ofstream(scratch.path() / "copied.md") << "Copied in.\n";
  ASSERT_EQ(run({"/bin/cp", (scratch.path() / "copied.md").string(), at("Work/Notes/")}).status, 0) << mountErrors();
  ASSERT_TRUE(server.findDocument(w, "copied"));
  EXPECT_EQ(server.text(*server.findDocument(w, "copied")), "Copied in.\n");
  EXPECT_EQ(writes(), Calls{"saveDocumentFile"});
  // mkdir: one folder.
  server.resetCalls();
  ASSERT_EQ(run({"/bin/mkdir", at("Work/Notes/Sub")}).status, 0) << mountErrors();
  EXPECT_TRUE(server.findFolder(w, "Sub"));
  EXPECT_EQ(writes(), Calls{"createDocumentFolder"});
}

TEST_F(EditorTest, MovesRenamesAndDeletions) {
  // Within a folder: one rename; across folders: one move, the name kept.
  auto renamed = run({"/bin/mv", at("Work/Notes/Plan.md"), at("Work/Notes/Ideas.md")});
  ASSERT_EQ(renamed.status, 0) << renamed.err << mountErrors();
  EXPECT_EQ(writes(), Calls{"renameDocument"}) << mountErrors();
  EXPECT_EQ(server.findDocument(w, "Ideas"), plan);
  server.resetCalls();
  ASSERT_EQ(run({"/bin/mv", at("Work/Notes/Ideas.md"), at("Work/Other/")}).status, 0) << mountErrors();
  EXPECT_EQ(writes(), Calls{"moveDocument"});
  EXPECT_EQ(server.documentRecord(plan).at("folder_id"), other);
  // --no-clobber onto a taken name changes nothing.
  auto second = server.addDocument(w, "Second", "2\n", other);
  // Made elsewhere: seen through the mount within the poll.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(at("Work/Other/Second.md")); }, 20s));
  server.resetCalls();
  run({"/bin/mv", "--no-clobber", at("Work/Other/Ideas.md"), at("Work/Other/Second.md")});
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(server.text(second), "2\n");
  EXPECT_EQ(server.findDocument(w, "Ideas"), plan);
  // A rename onto a synced item fails plainly and leaves both.
  auto onto = run({"/bin/mv", "-f", at("Work/Other/Ideas.md"), at("Work/Other/Second.md")});
  EXPECT_NE(onto.status, 0);
  EXPECT_NE(onto.err.find("File exists"), std::string::npos) << onto.err;
  EXPECT_TRUE(writes().empty());
  // rmdir of a folder that is not empty; rm; rm -r.
  auto rmdir = run({"/bin/rmdir", at("Work/Other")});
  EXPECT_NE(rmdir.status, 0);
  EXPECT_NE(rmdir.err.find("Directory not empty"), std::string::npos) << rmdir.err;
  server.resetCalls();
  ASSERT_EQ(run({"/bin/rm", at("Work/Other/Second.md")}).status, 0) << mountErrors();
  EXPECT_EQ(writes(), Calls{"deleteDocument"});
  server.resetCalls();
  ASSERT_EQ(run({"/bin/rm", "-r", at("Work/Other")}).status, 0) << mountErrors();
  EXPECT_EQ(writes(), (Calls{"deleteDocument", "deleteDocumentFolder"}));
  EXPECT_FALSE(server.findFolder(w, "Other"));
}

TEST_F(EditorTest, WhatTheWriteRulesRefuseFailsWithItsSentenceInTheLog) {
  auto locked = server.addDocument(w, "Locked", "Kept.\n", notes);
  server.setLocked(locked, true);
  struct Case {
    std::string what, script, sentence;
  } cases[] = {
      {"a folder in the root", "mkdir '" + at("New workspace") + "'", "Only workspaces can be here."},
      {"a folder in Automations", "mkdir '" + at("Work/Automations/Folder") + "'",
       "Only automations can be in an Automations folder."},
      {"a document into Automations", "mv '" + at("Work/Notes/Plan.md") + "' '" + at("Work/Automations/") + "'",
       "Only automations can be in an Automations folder."},
      {"a locked document", "rm -f '" + at("Work/Notes/Locked.md") + "'", "is locked. Unlock it in Quorvane to change it here."},
      {"the support files", "rm -f '" + at("Work/Automations/tsconfig.json") + "'", "This can\u2019t be deleted here."},
  };
  for (const auto& c : cases) {
    server.resetCalls();
    auto done = sh(c.script);
    EXPECT_NE(done.status, 0) << c.what;
    EXPECT_NE(done.err.find("Operation not permitted"), std::string::npos) << c.what << ": " << done.err;
    EXPECT_TRUE(writes().empty()) << c.what;
    EXPECT_NE(mountErrors().find(c.sentence), std::string::npos) << c.what;
  }
  EXPECT_EQ(server.text(locked), "Kept.\n");
  // What may be written is told as the modes tell it.
  EXPECT_NE(sh("test -w '" + at("Work/Notes/Locked.md") + "'").status, 0);
  EXPECT_EQ(sh("test -w '" + at("Work/Notes/Plan.md") + "'").status, 0);
}

TEST_F(EditorTest, AFailedSaveIsSeenByTheWriterAtClose) {
  server.failNext("saveDocumentFile", "internal", "The disk is full.");
  // cp reports what its close says (a shell's redirection does not).
  std::ofstream(scratch.path() / "lost") << "Lost?\n";
  auto done = run({"/bin/cp", (scratch.path() / "lost").string(), at("Work/Notes/Plan.md")});
  EXPECT_NE(done.status, 0);
  EXPECT_NE(done.err.find("Input/output error"), std::string::npos) << done.err;
  EXPECT_EQ(server.text(plan), "# Plan\n\nOne.\n");
  EXPECT_EQ(server.calls("saveDocumentFile"), 1);
  EXPECT_NE(mountErrors().find("The disk is full."), std::string::npos);
}

// A writer that appended to Plan.md and keeps it open; -1 when its write
// did not reach the mount (the staged copy is larger then).
pid_t EditorTest::startWriter() {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // One process that writes and never closes: no close has saved it.
  pid_t writer = spawnProgram({"/usr/bin/python3", "-c",
                               "import os, sys, time\n"
                               "fd = os.open(sys.argv[1], os.O_WRONLY | os.O_APPEND)\n"
                               "os.write(fd, b'Open.\\n')\n"
                               "time.sleep(60)\n",
                               at("Work/Notes/Plan.md")},
                              {}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  if (writer <= 0) return -1;
  bool written = eventually([&] {
    struct stat info {};
    return ::stat(at("Work/Notes/Plan.md").c_str(), &info) == 0 && info.st_size == 19;
  });
  if (written) return writer;
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  return -1;
}

// A writer still holding the document at the stop had not finished: its
// copy is kept here and named, never sent; a failing server changes nothing.
TEST_F(EditorTest, SigtermWithADocumentOpenKeepsItHereAndFails) {
  pid_t writer = startWriter();
  ASSERT_GT(writer, 0) << mountErrors();
  server.failNext("saveDocumentFile", "internal", "The disk is full.", 5);
  EXPECT_EQ(stopMount(), 1);
  EXPECT_NE(mountErrors().find("\u201cWork/Notes/Plan.md\u201d was open for writing when the mount stopped, so it wasn\u2019t saved"),
            std::string::npos)
      << mountErrors();
  EXPECT_EQ(server.text(plan), "# Plan\n\nOne.\n");
  EXPECT_EQ(server.calls("saveDocumentFile"), 0);
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
}

// A reader of a file that a program is writing sees what was written so far,
// as on a disk, and its close neither sends that unfinished copy nor fails.
TEST_F(EditorTest, AReaderDuringAWriteSeesItAndSavesNothing) {
  Script writer(scratch.path(), "writer",
                "fd = os.open(sys.argv[1], os.O_WRONLY | os.O_TRUNC)\n"
                "os.write(fd, b'# part one\\n')\n"
                "print('one', flush=True)\n"
                "sys.stdin.readline()\n"
                "os.write(fd, b'# part two\\n')\n"
                "os.close(fd)\n",
                {at("Work/Notes/Plan.md")});
  ASSERT_TRUE(writer.started());
  ASSERT_TRUE(writer.said("one")) << writer.output() << mountErrors();
  struct Case {
    std::string what;
    std::vector<std::string> argv;
    std::string out;
  } readers[] = {
      {"cat", {"/bin/cat", at("Work/Notes/Plan.md")}, "# part one\n"},
      {"grep -r", {"/bin/grep", "-r", "part", at("Work/Notes")}, at("Work/Notes/Plan.md") + ":# part one\n"},
      {"a reader that asks to write", {"/usr/bin/python3", "-c", "import sys; f = open(sys.argv[1], 'r+'); print(f.read(), end='')",
                                       at("Work/Notes/Plan.md")}, "# part one\n"},
  };
  for (const auto& c : readers) {
    auto done = run(c.argv);
    EXPECT_EQ(done.status, 0) << c.what << ": " << done.err << mountErrors();
    EXPECT_EQ(done.out, c.out) << c.what;
  }
  // The last one opened it for writing too, but wrote nothing: its close is
  // no save either.
  EXPECT_EQ(server.calls("saveDocumentFile"), 0) << mountErrors();
  EXPECT_EQ(server.text(plan), "# Plan\n\nOne.\n");
  writer.step();
  ASSERT_EQ(writer.ended(), 0) << writer.output();
  EXPECT_EQ(server.text(plan), "# part one\n# part two\n");
  EXPECT_EQ(writes(), Calls{"saveDocumentFile"});
}

// A program that runs another between its writes: the child's close of the
// descriptor it inherited is no save, and the writer's own close saves its
// whole text, over a save made elsewhere meanwhile (the last close wins).
TEST_F(EditorTest, AChildProcessBetweenWritesSavesNothing) {
  Script writer(scratch.path(), "writer",
                "fd = os.open(sys.argv[1], os.O_WRONLY | os.O_TRUNC)\n"
                "os.set_inheritable(fd, True)\n"
                "os.write(fd, b'# part one\\n')\n"
                "subprocess.run(['/bin/true'], close_fds=False)\n"
                "print('ran', flush=True)\n"
                "sys.stdin.readline()\n"
                "os.write(fd, b'# part two\\n')\n"
                "subprocess.run(['/bin/true'])\n"
                "print('ran again', flush=True)\n"
                "sys.stdin.readline()\n"
                "os.close(fd)\n",
                {at("Work/Notes/Plan.md")});
  ASSERT_TRUE(writer.started());
  ASSERT_TRUE(writer.said("ran")) << writer.output() << mountErrors();
  EXPECT_EQ(server.calls("saveDocumentFile"), 0) << mountErrors();
  EXPECT_EQ(server.text(plan), "# Plan\n\nOne.\n");
  writer.step();
  ASSERT_TRUE(writer.said("ran again")) << writer.output() << mountErrors();
  EXPECT_EQ(server.calls("saveDocumentFile"), 0) << mountErrors();
  server.setText(plan, "# Saved elsewhere\n");
  writer.step();
  ASSERT_EQ(writer.ended(), 0) << writer.output();
  EXPECT_EQ(server.text(plan), "# part one\n# part two\n");
  EXPECT_EQ(server.calls("saveDocumentFile"), 1);
}

// What a child wrote after the writer closed its own descriptor is saved
// when the last descriptor goes.
TEST_F(EditorTest, WhatNoCloseOfTheWriterSentIsSavedAtTheLastClose) {
  auto done = run({"/usr/bin/python3", "-c",
                   "import os, subprocess, sys\n"
                   "fd = os.open(sys.argv[1], os.O_WRONLY | os.O_TRUNC)\n"
                   "if fd != 3: os.dup2(fd, 3); os.close(fd)\n"
                   "child = subprocess.Popen(['/bin/sh', '-c', 'read x; printf \"# from the child\\\\n\" >&3'],\n"
                   "                         stdin=subprocess.PIPE, pass_fds=(3,))\n"
                   "os.close(3)\n"
                   "child.communicate(b'\\n')\n"
                   "sys.exit(child.returncode)\n",
                   at("Work/Notes/Plan.md")});
  ASSERT_EQ(done.status, 0) << done.err << mountErrors();
  EXPECT_TRUE(eventually([&] { return server.text(plan) == "# from the child\n"; })) << server.text(plan) << mountErrors();
  EXPECT_EQ(server.calls("saveDocumentFile"), 1);
}

// Any thread of the program that opened the file is that program: its
// close is the save, and a failed save reaches it there.
TEST_F(EditorTest, AnotherThreadOfTheWriterSavesByClosing) {
  server.failNext("saveDocumentFile", "internal", "The disk is full.");
  auto done = run({"/usr/bin/python3", "-c",
                   "import os, sys, threading\n"
                   "fd = os.open(sys.argv[1], os.O_WRONLY | os.O_TRUNC)\n"
                   "os.write(fd, b'# Threads\\n')\n"
                   "def close():\n"
                   "    try: os.close(fd)\n"
                   "    except OSError as e: print('close', e.errno)\n"
                   "t = threading.Thread(target=close)\n"
                   "t.start()\n"
                   "t.join()\n",
                   at("Work/Notes/Plan.md")});
  EXPECT_EQ(done.out, "close 5\n") << done.err << mountErrors();
  EXPECT_EQ(server.text(plan), "# Plan\n\nOne.\n");
  EXPECT_EQ(server.calls("saveDocumentFile"), 1);
}

// The staging folder on a small tmpfs: a write that does not fit fails
// with ENOSPC, and the cut copy is never saved, until the program writes
// it again from its start.
class FullStagingTest : public EditorTest {
 protected:
  void SetUp() override {
    staging = runtime.path() / "quorvane-files" / "default" / "staged";
    std::filesystem::create_directories(staging);
    std::filesystem::permissions(runtime.path() / "quorvane-files", std::filesystem::perms::owner_all);
    std::filesystem::permissions(runtime.path() / "quorvane-files" / "default", std::filesystem::perms::owner_all);
    if (::mount("tmpfs", staging.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0700") != 0)
      GTEST_SKIP() << "a tmpfs can\u2019t be mounted here: " << std::strerror(errno);
    tmpfs = true;
    EditorTest::SetUp();
  }
  void TearDown() override {
    EditorTest::TearDown();
    if (tmpfs && ::umount2(staging.c_str(), 0) != 0) ::umount2(staging.c_str(), MNT_DETACH);
  }
  // Every staged copy is gone: the space is free again.
  bool stagingEmpty() const {
    return eventually([&] {
      struct statvfs info {};
      return ::statvfs(staging.c_str(), &info) == 0 && info.f_bfree == info.f_blocks;
    });
  }
  std::filesystem::path staging;
  bool tmpfs = false;
};

TEST_F(FullStagingTest, AWriteThatDoesNotFitIsNeverSaved) {
  // A cut text is shown by its start and its size.
  auto text = [&] {
    std::string t = server.text(plan);
    return t.size() > 40 ? t.substr(0, 40) + "... (" + std::to_string(t.size()) + " bytes)" : t;
  };
  const std::string big = scratch.path() / "big";
  std::ofstream(big) << std::string(3 << 20, 'a');
  // dd over a document: the document keeps its text.
  auto dd = run({"/bin/dd", "if=" + big, "of=" + at("Work/Notes/Plan.md"), "bs=64k", "status=none"});
  EXPECT_NE(dd.status, 0);
  EXPECT_NE(dd.err.find("No space left on device"), std::string::npos) << dd.err;
  EXPECT_EQ(text(), "# Plan\n\nOne.\n");
  ASSERT_TRUE(stagingEmpty());
  // A program that sees the failure and closes: its close fails with it,
  // and no document is made.
  const std::string program =
      "fd = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT | os.O_TRUNC)\n"
      "try:\n"
      "    data = memoryview(b'a' * (3 << 20))\n"
      "    while data: data = data[os.write(fd, data):]\n"
      "except OSError as e: print('write', e.errno)\n"
      "if sys.argv[2] == 'again':\n"
      "    os.ftruncate(fd, 0)\n"
      "    os.lseek(fd, 0, os.SEEK_SET)\n"
      "    os.write(fd, b'# Small\\n')\n"
      "try: os.close(fd)\n"
      "except OSError as e: print('close', e.errno)\n";
  auto gaveUp = run({"/usr/bin/python3", "-c", "import os, sys\n" + program, at("Work/Notes/New.md"), "close"});
  EXPECT_EQ(gaveUp.out, "write 28\nclose 28\n") << gaveUp.err << mountErrors();
  EXPECT_FALSE(server.findDocument(w, "New"));
  ASSERT_TRUE(stagingEmpty());
  // Written again from its start, it is saved.
  auto again = run({"/usr/bin/python3", "-c", "import os, sys\n" + program, at("Work/Notes/Plan.md"), "again"});
  EXPECT_EQ(again.out, "write 28\n") << again.err << mountErrors();
  EXPECT_EQ(text(), "# Small\n");
  EXPECT_NE(mountErrors().find("\u201cWork/Notes/Plan.md\u201d wasn\u2019t saved: writing it failed (No space left on device)"),
            std::string::npos) << mountErrors();
  // Nothing else was sent, not even when the last descriptors went.
  stopMount();
  EXPECT_EQ(server.calls("saveDocumentFile"), 1);
  EXPECT_EQ(text(), "# Small\n");
  EXPECT_FALSE(server.findDocument(w, "New"));
}

}  // namespace
