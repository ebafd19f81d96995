// Writes through the quorvane-files command against the fake server: the
// whole round of editing, creating, moving, renaming, saving an automation
// and deleting, with the server's state checked after each step.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

#include "Extension/FilesSupport.hpp"
#include "QuorvaneKit/Transport/Socket/detail/SocketConnection.hpp"

namespace {

using namespace quorvane;
using namespace quorvane::testing;

struct CommandRun {
  int status = -1;
  std::string out, err;
};

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class WriteCommandTest : public ::testing::Test {
 protected:
  WriteCommandTest() {
    server.seedSample();
    server.writeCredential(group.path(), "default");
    work = 1;
  }

  // Starts quorvane-files on this test's group and runtime folder with the
  // given descriptors; -1 when it could not be started.
  pid_t spawnFiles(std::vector<std::string> args, const posix_spawn_file_actions_t& actions) {
    std::vector<std::string> all{QUORVANE_FILES_COMMAND, "--group", group.path().string()};
    all.insert(all.end(), args.begin(), args.end());
    return spawnProgram(std::move(all), {"XDG_RUNTIME_DIR=" + runtime.path().string()}, &actions);
  }

  // Starts quorvane-files with `input` as its standard input; output goes
  // to files (read by finish), so that nothing can block.
  pid_t start(std::vector<std::string> args, const std::string& input = {}) {
    std::ofstream(scratch.path() / "in", std::ios::binary) << input;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, (scratch.path() / "in").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (scratch.path() / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (scratch.path() / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = spawnFiles(std::move(args), actions);
    posix_spawn_file_actions_destroy(&actions);
    if (pid == -1) throw std::runtime_error("spawn");
    return pid;
  }
  // Waits for the command `start` started; `status` gets its wait status.
  CommandRun finish(pid_t pid, int* status = nullptr) {
    int s = 0;
    std::string stuck;
    if (!endsWithin(pid, s, commandLimit, &stuck)) ADD_FAILURE() << "the command did not end; killed:\n" << stuck;
    if (status) *status = s;
    return CommandRun{WIFEXITED(s) ? WEXITSTATUS(s) : -1, slurp(scratch.path() / "out"), slurp(scratch.path() / "err")};
  }
  // Runs quorvane-files with `input` as its standard input.
  CommandRun files(std::vector<std::string> args, const std::string& input = {}) { return finish(start(std::move(args), input)); }

  std::int64_t documentNamed(std::string_view title) { return server.findDocument(work, title).value_or(-1); }
  std::optional<std::int64_t> folderOf(std::int64_t document) {
    auto r = server.documentRecord(document);
    if (!r.contains("folder_id")) return std::nullopt;
    return r.at("folder_id").as_int64();
  }

  // Far beyond what a command takes, even thread-checked on a loaded
  // machine, and beyond a held call's release.
  static constexpr std::chrono::seconds commandLimit{120};

  TemporaryFolder group, runtime, scratch;
  FakeServer server;
  std::int64_t work;
};

// Holds the server's first call of one method once it is answered (and so,
// for a write, done) until released, as a slow server holds its reply.
class HeldCall {
 public:
  HeldCall(FakeServer& server, const std::string& method) : server_(server) {
    // The server's thread keeps the state for as long as it is held.
    server_.afterAnswer([state = state_, method](std::string_view called) {
      std::unique_lock lock(state->mutex);
      if (called != method || state->held) return;
      state->held = true;
      // Bounded, should a test end without letting it go.
      state->changed.wait_for(lock, std::chrono::seconds(60), [&] { return state->released; });
    });
  }
  ~HeldCall() {
    release();
    server_.afterAnswer(nullptr);
  }
  bool reached() const {
    std::lock_guard lock(state_->mutex);
    return state_->held;
  }
  void release() {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, released = false;
  };
  FakeServer& server_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

#if defined(__SANITIZE_THREAD__)
constexpr bool underThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool underThreadSanitizer = true;
#else
constexpr bool underThreadSanitizer = false;
#endif
#else
constexpr bool underThreadSanitizer = false;
#endif

// Whether one of the process's threads waits to write into a full pipe.
bool waitsOnAPipe(pid_t pid) {
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
    if (slurp(task.path() / "wchan").find("pipe_write") != std::string::npos) return true;  // "anon_pipe_write" too
  return false;
}

TEST_F(WriteCommandTest, ARoundOfEditsReachesTheServer) {
  std::string anchor = files({"anchor"}).out;
  anchor.pop_back();
  std::int64_t notes = *server.findFolder(work, "Notes");

  // Edit a document.
  std::int64_t plan = documentNamed("Plan");
  auto put = files({"put", "Work/Notes/Plan.md"}, "# Plan\n\nShipped.\n");
  ASSERT_EQ(put.status, 0) << put.err;
  EXPECT_EQ(put.out, "Plan.md\n");
  EXPECT_EQ(server.text(plan), "# Plan\n\nShipped.\n");
  EXPECT_EQ(files({"cat", "Work/Notes/Plan.md"}).out, "# Plan\n\nShipped.\n");
  // The poll sees that the server moved on.
  auto polled = files({"changes", anchor});
  EXPECT_EQ(polled.status, 3);
  EXPECT_EQ(polled.out, "expired\n");

  // A folder, and a document in it.
  auto mkdir = files({"mkdir", "Work/Drafts"});
  ASSERT_EQ(mkdir.status, 0) << mkdir.err;
  EXPECT_EQ(mkdir.out, "Drafts/\n");
  auto drafts = server.findFolder(work, "Drafts");
  ASSERT_TRUE(drafts);
  EXPECT_FALSE(server.folderRecord(*drafts).contains("parent_id"));
  auto created = files({"put", "Work/Drafts/Idea.md"}, "An idea.\n");
  ASSERT_EQ(created.status, 0) << created.err;
  std::int64_t idea = documentNamed("Idea");
  ASSERT_GT(idea, 0);
  EXPECT_EQ(server.text(idea), "An idea.\n");
  EXPECT_EQ(folderOf(idea), *drafts);
  EXPECT_EQ(files({"ls", "Work/Drafts"}).out, "Idea.md\n");

  // Moved into an existing folder: the name stays as it is.
  server.resetCalls();
  auto moved = files({"mv", "Work/Drafts/Idea.md", "Work/Notes"});
  ASSERT_EQ(moved.status, 0) << moved.err;
  EXPECT_EQ(folderOf(idea), notes);
  EXPECT_EQ(server.calls("moveDocument"), 1);
  EXPECT_EQ(server.calls("renameDocument"), 0);
  // Renamed in place: only the title changes.
  auto renamed = files({"mv", "Work/Notes/Idea.md", "Work/Notes/Big idea.md"});
  ASSERT_EQ(renamed.status, 0) << renamed.err;
  EXPECT_EQ(renamed.out, "Big idea.md\n");
  EXPECT_EQ(server.documentRecord(idea).at("title"), "Big idea");
  EXPECT_EQ(server.calls("moveDocument"), 1);
  // A folder moved and renamed in one go.
  auto both = files({"mv", "Work/Drafts", "Work/Notes/Old drafts"});
  ASSERT_EQ(both.status, 0) << both.err;
  auto folder = server.folderRecord(*drafts);
  EXPECT_EQ(folder.at("title"), "Old drafts");
  EXPECT_EQ(folder.at("parent_id"), notes);
  // Onto another item never.
  auto onto = files({"mv", "Work/Notes/Big idea.md", "Work/Notes/Plan.md"});
  EXPECT_EQ(onto.status, 1);
  EXPECT_EQ(server.documentRecord(idea).at("title"), "Big idea");

  // An automation saved twice as it was read: nothing reaches the server.
  std::int64_t tidy = *server.findAutomation(work, "Tidy up");
  std::string script = server.script(tidy);
  std::string file = files({"cat", "Work/Automations/Tidy up.ts"}).out;
  ASSERT_EQ(file, std::string(referenceLine) + script);
  server.resetCalls();
  for (int i = 0; i < 2; ++i) {
    auto saved = files({"put", "Work/Automations/Tidy up.ts"}, file);
    ASSERT_EQ(saved.status, 0) << saved.err;
  }
  EXPECT_EQ(server.script(tidy), script);
  EXPECT_EQ(server.calls("updateAutomation"), 0);
  // An edited script is stored without the reference line, and saving
  // the same file again changes nothing.
  std::string edited = "export default async function run() { return 1; }\n";
  for (int i = 0; i < 2; ++i) ASSERT_EQ(files({"put", "Work/Automations/Tidy up.ts"}, std::string(referenceLine) + edited).status, 0);
  EXPECT_EQ(server.script(tidy), edited);
  EXPECT_EQ(server.calls("updateAutomation"), 1);
  EXPECT_EQ(files({"cat", "Work/Automations/Tidy up.ts"}).out, std::string(referenceLine) + edited);

  // A tree: refused without -r, deleted with it.
  auto refused = files({"rm", "Work/Notes"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "quorvane-files: rm Work/Notes: NSFileProviderErrorDomain -1007: The folder isn’t empty. (rm -r deletes a "
                         "folder with everything in it)\n");
  EXPECT_EQ(server.calls("deleteDocument") + server.calls("deleteDocumentFolder"), 0);
  auto removed = files({"rm", "-r", "Work/Notes"});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_TRUE(server.folderRecord(notes).at("deleted").as_bool());
  EXPECT_TRUE(server.folderRecord(*drafts).at("deleted").as_bool());
  EXPECT_TRUE(server.documentRecord(idea).at("deleted").as_bool());
  EXPECT_TRUE(server.documentRecord(plan).at("deleted").as_bool());
  EXPECT_EQ(files({"ls", "Work"}).out, "Automations/\nProjects/\nWelcome.md\n");
}

TEST_F(WriteCommandTest, RefusalsKeepTheServerAsItWas) {
  std::int64_t welcome = documentNamed("Welcome");
  std::string text = server.text(welcome);
  struct Case {
    std::vector<std::string> args;
    std::string input, err;
  };
  const std::vector<Case> cases = {
      {{"put", "Work/Welcome.md"}, "\xff\xfe", "NSFileProviderErrorDomain -2005: Documents and automations must be UTF-8 text.\n"},
      {{"mv", "Work/Welcome.md", "Home"}, "",
       "NSFileProviderErrorDomain -2005: Documents can’t move to another workspace here. Move it in Quorvane.\n"},
      {{"mv", "Work/Notes", "Home/Notes"}, "",
       "NSFileProviderErrorDomain -2005: Folders can’t move to another workspace here. Move it in Quorvane.\n"},
      // The command says why a name it knows is not synced.
      {{"put", "Work/notes.txt"}, "x", "NSFileProviderErrorDomain -2010: only .md documents and .ts automations can be made here\n"},
      {{"put", "Work/.hidden.md"}, "x", "NSFileProviderErrorDomain -2010: a name beginning with “.” isn’t synchronized\n"},
      {{"put", "Work/Automations/.hidden.ts"}, "x",
       "NSFileProviderErrorDomain -2010: a name beginning with “.” isn’t synchronized\n"},
      {{"put", "Work/Notes/report.ts"}, "x",
       "NSFileProviderErrorDomain -2010: a .ts automation can be made only in an Automations folder\n"},
      {{"put", "Work/Automations/notes.md"}, "x",
       "NSFileProviderErrorDomain -2010: only .ts automations can be made in an Automations folder\n"},
      {{"put", "Work/Automations/types.d.ts"}, "x",
       "NSFileProviderErrorDomain -2010: a .d.ts file isn’t synchronized: automations are the other .ts files\n"},
      // The root is a folder to move into; only workspaces may be there.
      {{"mv", "Work/Welcome.md", "/"}, "", "NSFileProviderErrorDomain -2005: Only workspaces can be here.\n"},
      {{"mv", "Work/Notes", "/"}, "", "NSFileProviderErrorDomain -2005: Only workspaces can be here.\n"},
      {{"mv", "Work/Notes/Plan.md", ""}, "", "NSFileProviderErrorDomain -2005: Only workspaces can be here.\n"},
      {{"mv", "Work/Automations/Tidy up.ts", "/"}, "",
       "NSFileProviderErrorDomain -2005: Automations stay in an Automations folder.\n"},
      {{"mkdir", "Work/Notes"}, "", "NSFileProviderErrorDomain -1001: The file name is already taken.\n"},
      {{"mkdir", "Work/Automations/Scripts"}, "",
       "NSFileProviderErrorDomain -2005: Only automations can be in an Automations folder.\n"},
      {{"rm", "Work/Automations/tsconfig.json"}, "", "NSFileProviderErrorDomain -2005: This can’t be deleted here.\n"},
      {{"mv", "Work", "Workplace"}, "", "NSFileProviderErrorDomain -2005: This can’t be changed here.\n"},
      {{"put", "Work/Notes"}, "x", "NSPOSIXErrorDomain 21: is a folder\n"},
  };
  for (const auto& c : cases) {
    std::string what = c.args[0];
    for (std::size_t i = 1; i < c.args.size(); ++i) what += " " + c.args[i];
    SCOPED_TRACE(what);
    auto r = files(c.args, c.input);
    EXPECT_EQ(r.status, 1);
    // The message is the extension's (or the command's); the description
    // of codes without one is the platform's.
    std::string prefix = "quorvane-files: " + what + ": ";
    if (c.err.find("-1001") == std::string::npos) EXPECT_EQ(r.err, prefix + c.err);
    else EXPECT_EQ(r.err.substr(0, r.err.rfind(':')), prefix + c.err.substr(0, c.err.find(':')));
  }
  EXPECT_EQ(server.text(welcome), text);
  EXPECT_FALSE(server.documentRecord(welcome).contains("folder_id"));
  for (const char* m : {"saveDocumentFile", "moveDocument", "moveDocumentFolder", "createDocumentFolder", "deleteDocument",
                        "renameDocumentFolder", "createAutomation", "moveAutomation", "updateAutomation"})
    EXPECT_EQ(server.calls(m), 0) << m;

  // A locked document: the lock message, and the text stays.
  server.setLocked(welcome, true);
  auto locked = files({"put", "Work/Welcome.md"}, "changed");
  EXPECT_EQ(locked.status, 1);
  EXPECT_EQ(locked.err, "quorvane-files: put Work/Welcome.md: NSFileProviderErrorDomain -2005: \u201cWelcome\u201d is locked. Unlock "
                        "it in Quorvane to change it here.\n");
  EXPECT_EQ(server.text(welcome), text);
  // Usage.
  for (std::vector<std::string> bad : {std::vector<std::string>{"put"}, {"mv", "a"}, {"rm"}, {"rm", "-r"}, {"mkdir", "a", "b"}})
    EXPECT_EQ(files(bad).status, 2) << bad[0];
}

TEST_F(WriteCommandTest, DotNamesAndEmptyNamesAreRefusedBeforeAnyCall) {
  server.resetCalls();
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  const std::vector<Case> cases = {
      {{"mkdir", "Work/.."}, "\u201c..\u201d can\u2019t be the name of an item"},
      {{"mkdir", "Work/."}, "\u201c.\u201d can\u2019t be the name of an item"},
      {{"mkdir", "Work/Notes/../"}, "\u201c..\u201d can\u2019t be the name of an item"},
      {{"mkdir", ""}, "a name is needed at the end of the path"},
      {{"mkdir", "/"}, "a name is needed at the end of the path"},
      {{"mv", "Work/Welcome.md", "Work/."}, "\u201c.\u201d can\u2019t be the name of an item"},
      {{"mv", "Work/Notes/Archive", "Work/.."}, "\u201c..\u201d can\u2019t be the name of an item"},
      {{"put", "Work/.."}, "\u201c..\u201d can\u2019t be the name of an item"},
  };
  for (const auto& c : cases) {
    std::string what = c.args[0];
    for (std::size_t i = 1; i < c.args.size(); ++i) what += " " + c.args[i];
    SCOPED_TRACE(what);
    auto r = files(c.args, "text");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quorvane-files: " + what + ": NSPOSIXErrorDomain 22: " + c.said + "\n");
  }
  EXPECT_EQ(server.totalCalls(), 0);
  EXPECT_FALSE(server.findFolder(work, ".."));
  EXPECT_TRUE(server.findDocument(work, "Welcome"));
}

TEST_F(WriteCommandTest, ATextWhoseAnswerCouldNotBeReadIsRefusedBeforeItIsSent) {
  // The answer to a save repeats the text: one of the reply limit's size
  // could be stored but never read back.
  std::int64_t welcome = documentNamed("Welcome");
  std::string before = server.text(welcome);
  server.resetCalls();
  std::string text(replyHeaderLimit, 'a');
  for (const char* path : {"Work/Welcome.md", "Work/Big.md"}) {
    SCOPED_TRACE(path);
    auto r = files({"put", path}, text);
    EXPECT_EQ(r.status, 1);
    std::string limit = replyHeaderLimit % (1u << 20) == 0 ? std::to_string(replyHeaderLimit >> 20) + " MiB"
                                                            : std::to_string(replyHeaderLimit) + " bytes";
    EXPECT_NE(r.err.find("quorvane-files: put " + std::string(path) + ": NSPOSIXErrorDomain 27: the text is too large"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("at most " + limit), std::string::npos) << r.err;
  }
  EXPECT_EQ(server.totalCalls(), 0);
  EXPECT_EQ(server.text(welcome), before);
  // Escapes count: half the limit of quotes is as long as the limit once sent.
  auto quoted = files({"put", "Work/Welcome.md"}, std::string(replyHeaderLimit / 2, '"'));
  EXPECT_EQ(quoted.status, 1);
  EXPECT_EQ(server.totalCalls(), 0);
  // A text well inside the limit is stored and answered.
  std::string large(1u << 20, 'b');
  auto stored = files({"put", "Work/Welcome.md"}, large);
  EXPECT_EQ(stored.status, 0) << stored.err;
  EXPECT_EQ(server.text(welcome), large);
}

TEST_F(WriteCommandTest, AnInterruptedPutLeavesNoContentsCopy) {
  auto folder = runtime.path() / "quorvane-files" / "host";
  auto copies = [&] {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    return names;
  };
  for (int signo : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signo);
    // Standard input stays open, so the put waits for more of it with its copy made.
    int input[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = spawnFiles({"put", "Work/Welcome.md"}, actions);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_NE(pid, -1);
    ::close(input[0]);
    ASSERT_EQ(::write(input[1], "partial", 7), 7);
    bool made = eventually([&] { return copies().size() == 1; }, std::chrono::milliseconds(20000));
    ::kill(pid, signo);
    int status = 0;
    std::string stuck;
    const bool ended = endsWithin(pid, status, commandLimit, &stuck);
    ::close(input[1]);
    ASSERT_TRUE(ended) << stuck;
    ASSERT_TRUE(made);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signo) << status;
    EXPECT_EQ(copies(), std::vector<std::string>{});
  }
  EXPECT_EQ(server.calls("saveDocumentFile"), 0);

  // Copies of processes that have ended are swept at the next put; those of
  // a process that still runs stay.
  pid_t gone = spawnProgram({"/bin/true"});
  ASSERT_NE(gone, -1);
  int trueStatus = 0;
  ASSERT_TRUE(endsWithin(gone, trueStatus, commandLimit));
  std::string stale = std::to_string(gone) + "-0C6D2A50-0000-4000-8000-000000000000";
  std::string live = std::to_string(::getpid()) + "-0C6D2A50-0000-4000-8000-000000000001";
  std::ofstream(folder / stale) << "left behind";
  std::ofstream(folder / live) << "still handed over";
  ASSERT_EQ(files({"put", "Work/Welcome.md"}, "swept\n").status, 0);
  EXPECT_EQ(copies(), std::vector<std::string>{live});
  EXPECT_EQ(server.text(documentNamed("Welcome")), "swept\n");
}

// An interrupted write says whether the server may have it: before the
// request could be sent, nothing changed; once it may have been, the server
// may have acted, and the line says how to look. The process still ends as
// the signal ends it (a shell's 130 or 143).
TEST_F(WriteCommandTest, AnInterruptedWriteSaysWhetherTheServerMayHaveIt) {
  const std::int64_t welcome = documentNamed("Welcome");
  const std::int64_t notes = *server.findFolder(work, "Notes");
  const std::string before = server.text(welcome);
  const std::string self = "quorvane-files --group " + group.path().string();
  const std::string mayHave = "Interrupted after the request may have reached the server: it may have ";
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string heldMethod;  // the call the signal comes during
    int signo;
    std::string said;
    std::function<bool()> changed;  // whether the server made the change
  };
  const std::vector<Case> cases = {
      // Held while the command looks the path up: nothing was asked for.
      {{"put", "Work/Welcome.md"}, "saved\n", "listWorkspaces", SIGINT, "Interrupted before the text was sent: nothing was saved.",
       [&] { return server.text(welcome) != before; }},
      {{"mkdir", "Work/Drafts"}, "", "listWorkspaces", SIGINT, "Interrupted before the request was sent: no folder was made.",
       [&] { return server.findFolder(work, "Drafts").has_value(); }},
      {{"mv", "Work/Welcome.md", "Work/Notes"}, "", "listWorkspaces", SIGTERM,
       "Interrupted before the request was sent: nothing was moved or renamed.", [&] { return folderOf(welcome) == notes; }},
      {{"rm", "Work/Welcome.md"}, "", "listWorkspaces", SIGINT, "Interrupted before the request was sent: nothing was deleted.",
       [&] { return server.documentRecord(welcome).at("deleted").as_bool(); }},
      // Held once the server has made the change, before it answers.
      {{"put", "Work/Welcome.md"}, "saved\n", "saveDocumentFile", SIGINT,
       "Interrupted after the text may have reached the server: it may have saved it (check with " + self +
           " stat Work/Welcome.md).",
       [&] { return server.text(welcome) == "saved\n"; }},
      // A new file may have been named otherwise: its folder shows it.
      {{"put", "Work/Idea.md"}, "new\n", "saveDocumentFile", SIGINT,
       "Interrupted after the text may have reached the server: it may have saved it (check with " + self + " ls Work).",
       [&] { return server.findDocument(work, "Idea").has_value(); }},
      {{"mkdir", "Work/Drafts"}, "", "createDocumentFolder", SIGTERM,
       mayHave + "made the folder (check with " + self + " ls Work).",
       [&] { return server.findFolder(work, "Drafts").has_value(); }},
      {{"mv", "Work/Welcome.md", "Work/Notes"}, "", "moveDocument", SIGINT,
       mayHave + "moved or renamed it (check with " + self + " ls Work and " + self + " ls Work/Notes).",
       [&] { return folderOf(welcome) == notes; }},
      {{"rm", "Work/Welcome.md"}, "", "deleteDocument", SIGINT, mayHave + "deleted it (check with " + self + " stat Work/Welcome.md).",
       [&] { return server.documentRecord(welcome).at("deleted").as_bool(); }},
  };
  for (const auto& c : cases) {
    std::string what = c.args[0];
    for (std::size_t i = 1; i < c.args.size(); ++i) what += " " + c.args[i];
    SCOPED_TRACE(what + " during " + c.heldMethod);
    // Each case starts from the sample as it was.
    server.setText(welcome, before);
    if (auto drafts = server.findFolder(work, "Drafts")) server.deleteFolder(*drafts);
    if (auto idea = server.findDocument(work, "Idea")) server.deleteDocument(*idea);
    server.moveDocument(welcome, std::nullopt);
    server.resetCalls();
    std::optional<bool> changed;
    {
      HeldCall held(server, c.heldMethod);
      pid_t pid = start(c.args, c.input);
      const bool reached = eventually([&] { return held.reached(); }, std::chrono::milliseconds(20000));
      ::kill(pid, c.signo);
      int status = 0;
      auto r = finish(pid, &status);
      changed = c.changed();
      ASSERT_TRUE(reached) << r.err;
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signo) << status;
      EXPECT_EQ(r.err, "quorvane-files: " + c.said + "\nquorvane-files: " + what +
                           ": NSCocoaErrorDomain 3072: The operation was cancelled.\n");
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(*changed, c.heldMethod != "listWorkspaces");
  }
}

// Interrupted once the server has answered (here while the name it gave is
// still being printed, into a full pipe), the command says the server did it.
TEST_F(WriteCommandTest, AnInterruptAfterTheAnswerSaysTheServerDidIt) {
  const std::int64_t welcome = documentNamed("Welcome");
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(fcntl(out[1], F_SETFL, O_NONBLOCK), 0);
  std::string filler(4096, 'x');
  while (::write(out[1], filler.data(), filler.size()) > 0) {
  }
  ASSERT_EQ(fcntl(out[1], F_SETFL, 0), 0);
  std::ofstream(scratch.path() / "in") << "done\n";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, (scratch.path() / "in").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, (scratch.path() / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = spawnFiles({"put", "Work/Welcome.md"}, actions);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ASSERT_NE(pid, -1);
  const bool printing = eventually([&] { return waitsOnAPipe(pid); }, std::chrono::milliseconds(20000));
  ::kill(pid, SIGINT);
  int status = 0;
  std::string stuck;
  const bool ended = endsWithin(pid, status, commandLimit, &stuck);
  ::close(out[0]);
  ASSERT_TRUE(ended) << stuck;
  ASSERT_TRUE(printing);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_EQ(slurp(scratch.path() / "err"), "quorvane-files: Interrupted after the server saved the text.\n"
                                           "quorvane-files: put Work/Welcome.md: NSCocoaErrorDomain 3072: The operation was cancelled.\n");
  EXPECT_EQ(server.text(welcome), "done\n");
}

// Words that can't be written (a standard error nobody reads) never keep
// the process alive: the second signal ends it, even while put still reads
// its input on its one thread, and its contents copy is gone.
TEST_F(WriteCommandTest, ASecondInterruptEndsItWhenTheWordsCannotBeWritten) {
  if (underThreadSanitizer)
    GTEST_SKIP() << "ThreadSanitizer holds back a signal that comes while a handler runs, so the second one never arrives";
  const auto copies = runtime.path() / "quorvane-files" / "host";
  auto copyCount = [&] {
    std::error_code ec;
    auto it = std::filesystem::directory_iterator(copies, ec);
    return ec ? 0 : std::distance(it, std::filesystem::directory_iterator());
  };
  {
    int input[2], err[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
    // Full before the command starts, and blocking again for its writes.
    ASSERT_EQ(fcntl(err[1], F_SETFL, O_NONBLOCK), 0);
    std::string filler(4096, 'x');
    while (::write(err[1], filler.data(), filler.size()) > 0) {
    }
    ASSERT_EQ(fcntl(err[1], F_SETFL, 0), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = spawnFiles({"put", "Work/Drafts.md"}, actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(err[1]);
    ASSERT_NE(pid, -1);
    // Standard input stays open: the put waits for more of it.
    ASSERT_EQ(::write(input[1], "partial", 7), 7);
    const bool reading = eventually([&] { return copyCount() == 1; }, std::chrono::milliseconds(20000));
    ::kill(pid, SIGINT);
    const bool stuck = eventually([&] { return waitsOnAPipe(pid); }, std::chrono::milliseconds(20000));
    ::kill(pid, SIGINT);
    int status = 0;
    const bool ended = endsWithin(pid, status, std::chrono::milliseconds(20000));
    ::close(input[1]);
    ::close(err[0]);
    EXPECT_TRUE(reading);
    EXPECT_TRUE(stuck);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(copyCount(), 0);
  }
  EXPECT_EQ(server.calls("saveDocumentFile"), 0);
}

// A signal the command was started to ignore, as a script's background job
// is, ends nothing.
TEST_F(WriteCommandTest, AnInterruptTheShellIgnoresEndsNothing) {
  // Ignored by the shell that starts it, for put (which has its contents
  // copy to remove) as for the others.
  for (std::vector<std::string> args : {std::vector<std::string>{"put", "Work/Drafts.md"}, {"mkdir", "Work/Drafts"}}) {
    SCOPED_TRACE(args[0]);
    HeldCall held(server, "listWorkspaces");
    std::vector<std::string> command{"/bin/sh", "-c", "trap '' INT; exec \"$@\"", "sh", QUORVANE_FILES_COMMAND, "--group",
                                     group.path().string()};
    command.insert(command.end(), args.begin(), args.end());
    std::ofstream(scratch.path() / "in") << "text\n";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, (scratch.path() / "in").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (scratch.path() / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (scratch.path() / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = spawnProgram(command, {"XDG_RUNTIME_DIR=" + runtime.path().string()}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_NE(pid, -1);
    const bool reached = eventually([&] { return held.reached(); }, std::chrono::milliseconds(20000));
    ::kill(pid, SIGINT);
    held.release();
    auto r = finish(pid);
    ASSERT_TRUE(reached);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  EXPECT_TRUE(server.findDocument(work, "Drafts"));
  EXPECT_TRUE(server.findFolder(work, "Drafts"));
}

}  // namespace
