// The quorvane-files command against the fake server, as a separate process.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "Extension/FilesSupport.hpp"
#include "Platform/Container.hpp"

namespace {

using namespace quorvane::testing;
using namespace std::chrono_literals;

// Runs quorvane-files and quorvane-fake-server as child processes and checks their exit status and
// the text they write, often to the last character. In the fixture, files() adds the credential's
// folder and a private runtime folder, and runProgram() spawns the program, drains its pipes and
// waits for its end. Tests first set up the server, the credential file or folder modes, then run
// the command; what they changed stays in force for later runs in the same test. Where the command
// can explain a failure, the explanation comes on lines before the final error line. The
// FakeServerProgram tests do without the fixture.
struct ProgramRun {
  int status = -1;
  std::string out, err;
};

// Runs a program with extra environment entries, collecting what it writes
// (standard output goes to `output` instead when given).
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                      const char* output = nullptr) {
  // The output pipe is made even when output names a file. Nothing in the child then writes to it,
  // so it reports its end as soon as this process closes its own write end, and r.out stays empty.
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Opened without O_CREAT, so the file has to exist already, as /dev/full does.
  if (output)
    posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY, 0);
  else
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = spawnProgram(std::move(argv), env, &actions);
  posix_spawn_file_actions_destroy(&actions);
  // The write ends must be closed here before reading: a pipe reports its end only once no process
  // holds it open for writing.
  close(out[1]);
  close(err[1]);
  if (pid == -1) throw std::runtime_error("spawn " + program);
  ProgramRun r;
  // Watched together, so that a child writing much to one pipe isn't blocked while this process
  // waits on the other.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    // A timeout or error goes back to the deadline check, so a silent child can't hold the loop
    // past about 61 seconds.
    if (poll(fds, 2, 1000) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP alone can mark the end of a pipe, and the read then returns 0. A pipe already
      // finished has descriptor -1, which poll passes over.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? r.out : r.err).append(buffer, std::size_t(n));
      }
    }
  }
  // Only a run past its deadline leaves a pipe open here. It is killed so that the wait below
  // finds it ended.
  for (auto& f : fds)
    if (f.fd >= 0) {
      kill(pid, SIGKILL);
      close(f.fd);
    }
  int status = 0;
  std::string stuck;
  // A child can close its output and still not end, so this wait has a limit of its own.
  // ADD_FAILURE rather than FAIL, which can't be used in a function that returns a value.
  if (!endsWithin(pid, status, 60s, &stuck)) ADD_FAILURE() << program << " did not end; killed:\n" << stuck;
  // A child ended by a signal gives -1, which no test here expects.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Seeds the sample and writes the credential for the domain "default" before each test. A test
// that needs another credential overwrites that file or changes its mode.
class CommandTest : public ::testing::Test {
 protected:
  CommandTest() {
    server.seedSample();
    server.writeCredential(group.path(), "default");
  }
  // --group goes in front of the test's words, so {"--domain", "stranger", "ls"} runs as --group
  // DIR --domain stranger ls. With output given, the run's own out is empty.
  ProgramRun files(std::vector<std::string> args, const char* output = nullptr) {
    args.insert(args.begin(), {"--group", group.path().string()});
    return runProgram(QUORVANE_FILES_COMMAND, args, {"XDG_RUNTIME_DIR=" + runtime.path().string()}, output);
  }
  // The file the constructor had written; tests change its mode, move it or rewrite it to see it
  // refused.
  std::filesystem::path credential() const { return group.path() / "Files" / "default.json"; }
  // Declared before the server, so the folders outlive it: members are destroyed in reverse order.
  TemporaryFolder group, runtime;
  FakeServer server;
};

TEST_F(CommandTest, ListsFolders) {
  auto root = files({"ls"});
  EXPECT_EQ(root.status, 0) << root.err;
  // Workspaces are the folders of the root. A slash marks a folder in the listing, and the order
  // isn't by name.
  EXPECT_EQ(root.out, "Work/\nHome/\n");
  EXPECT_EQ(files({"ls", "/"}).out, root.out);
  EXPECT_EQ(files({"ls", "Work"}).out, "Automations/\nNotes/\nProjects/\nWelcome.md\n");
  // The slash at the end of the path changes nothing. The date's dashes in the name are U+2212,
  // which must come through as UTF-8.
  EXPECT_EQ(files({"ls", "Work/Notes/"}).out, "Archive/\nMeeting 2026\u221512\u221501.md\nPlan.md\n");
  EXPECT_EQ(files({"ls", "Work/Automations"}).out, "quorvane.d.ts\ntsconfig.json\nDaily digest.ts\nTidy up.ts\n");
  // A file lists as itself.
  EXPECT_EQ(files({"ls", "Work/Welcome.md"}).out, "Welcome.md\n");
}

TEST_F(CommandTest, ListsAsJSON) {
  auto r = files({"ls", "--json", "Work/Notes"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<boost::json::object> lines;
  std::size_t start = 0;
  while (start < r.out.size()) {
    std::size_t end = r.out.find('\n', start);
    lines.push_back(boost::json::parse(r.out.substr(start, end - start)).as_object());
    start = end + 1;
  }
  // An assertion, not an expectation: the lines below index up to 2 and would run past a shorter
  // list.
  ASSERT_EQ(lines.size(), 3u);
  const auto& folder = lines[0];
  EXPECT_EQ(folder.at("filename"), "Archive");
  EXPECT_EQ(folder.at("content_version"), "folder");
  EXPECT_EQ(folder.at("capabilities"), 111);
  EXPECT_EQ(folder.at("content_type"), "public.folder");
  // The folder leaves these keys out altogether, rather than giving them as null or zero.
  EXPECT_FALSE(folder.contains("size"));
  EXPECT_FALSE(folder.contains("modified"));
  EXPECT_FALSE(folder.contains("created"));
  const auto& plan = lines[2];
  EXPECT_EQ(plan.at("filename"), "Plan.md");
  EXPECT_TRUE(plan.at("identifier").as_string().starts_with("document/"));
  // Both items lie in Work/Notes, so they must name the same parent.
  EXPECT_EQ(plan.at("parent"), folder.at("parent"));
  EXPECT_TRUE(plan.at("size").is_int64());
  EXPECT_TRUE(plan.at("modified").is_int64());
  // The parsed object keeps the order of the text, so a reordered key fails here as much as a
  // missing one.
  std::vector<std::string> keys;
  for (const auto& kv : plan) keys.emplace_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"identifier", "parent", "filename", "capabilities", "content_version",
                                             "metadata_version", "size", "modified", "content_type"}));
}

TEST_F(CommandTest, StatAndCat) {
  auto stat = files({"stat", "Work/Automations/tsconfig.json"});
  ASSERT_EQ(stat.status, 0) << stat.err;
  EXPECT_NE(stat.out.find("filename: tsconfig.json\n"), std::string::npos);
  EXPECT_NE(stat.out.find("size: 129\n"), std::string::npos);
  EXPECT_NE(stat.out.find("capabilities: 65\n"), std::string::npos);
  auto cat = files({"cat", "Work/Notes/Plan.md"});
  EXPECT_EQ(cat.status, 0) << cat.err;
  EXPECT_EQ(cat.out, "# Plan\n\n- Ship the file presenter.\n- Write the README.\n");
  EXPECT_EQ(files({"cat", "Work/Automations/tsconfig.json"}).out, quorvane::configurationText);
  EXPECT_TRUE(files({"cat", "Work/Automations/Tidy up.ts"}).out.starts_with(quorvane::referenceLine));
  // The contents file was removed once read.
  auto folder = runtime.path() / "quorvane-files" / "default";
  // Checked first, since an absent folder would say nothing about clean-up, and is_empty would
  // throw on it.
  ASSERT_TRUE(std::filesystem::exists(folder));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// Reading needs no folder of its own: contents are handed over unnamed,
// in memory where the folder can't be had. A write stages its text there,
// and "The file couldn’t be saved." alone does not say which folder is
// wrong, nor how: the line before it does.
TEST_F(CommandTest, ReadingNeedsNoContentsFolderAndAWriteNamesTheOneItCannotUse) {
  const std::string missing = (runtime.path() / "gone").string();
  const std::string plan = "# Plan\n\n- Ship the file presenter.\n- Write the README.\n";
  // Goes through the shell to give the command an empty standard input. There $0 is the program
  // and $1 the group folder, while the command's words are pasted in unquoted, so they must need
  // no quoting. With exec, the status and messages are the command's own.
  auto withRuntime = [&](const std::string& folder, const std::string& command) {
    return runProgram("/bin/sh", {"-c", "exec \"$0\" --group \"$1\" " + command + " </dev/null", QUORVANE_FILES_COMMAND,
                                  group.path().string()},
                      {"XDG_RUNTIME_DIR=" + folder});
  };
  const std::string unsaved = "quorvane-files: put Work/Notes/Plan.md: NSCocoaErrorDomain 512: The file couldn’t be saved.\n";
  // The same folder must leave cat working and make put fail. The comparison is exact, so put's
  // output is the line about the folder, then the general error, and nothing more.
  auto check = [&](const std::string& folder, const std::string& named) {
    auto cat = withRuntime(folder, "cat Work/Notes/Plan.md");
    EXPECT_EQ(cat.status, 0) << cat.err;
    EXPECT_EQ(cat.out, plan);
    auto put = withRuntime(folder, "put Work/Notes/Plan.md");
    EXPECT_EQ(put.status, 1);
    EXPECT_EQ(put.err, named + unsaved);
  };
  // The runtime folder itself is absent here, and the message names that folder as well as the one
  // to be made in it.
  check(missing, "quorvane-files: The folder " + missing + "/quorvane-files can’t be made: there is no folder " + missing + ".\n");

  const std::filesystem::path root = runtime.path() / "quorvane-files";
  std::filesystem::create_directory(root);
  // Set with chmod because the mode given at creation is narrowed by the umask, which could hide
  // the case being tested.
  ASSERT_EQ(::chmod(root.c_str(), 0777), 0);
  check(runtime.path().string(), "quorvane-files: The folder " + root.string() + " can be changed by others (chmod 700 " +
                                     root.string() + " makes it this user’s alone).\n");

  // Another user's root, where only root can make one.
  if (::geteuid() == 0) {
    // Back to 0700 first, so that the owner is the only thing left to object to.
    ASSERT_EQ(::chmod(root.c_str(), 0700), 0);
    ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0);
    check(runtime.path().string(), "quorvane-files: The folder " + root.string() + " belongs to another user.\n");
  }
  // The input of each put was empty, so a write that got through would have emptied the document.
  EXPECT_EQ(server.text(server.findDocument(1, "Plan").value()), plan) << "no failed write reached the server";
}

TEST_F(CommandTest, AnchorsAndChanges) {
  auto anchor = files({"anchor"});
  ASSERT_EQ(anchor.status, 0) << anchor.err;
  // The anchor is the server's cursor behind a "c". With nothing changed, changes prints the same
  // anchor again and no items.
  EXPECT_EQ(anchor.out, "c" + server.cursor() + "\n");
  std::string a = anchor.out.substr(0, anchor.out.size() - 1);
  auto same = files({"changes", a});
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.out, anchor.out);
  // This moves the server on, so the anchor taken above is out of date.
  server.addDocument(1, "New", "");
  auto expired = files({"changes", a});
  EXPECT_EQ(expired.status, 3);
  EXPECT_EQ(expired.out, "expired\n");
  // An anchor that can't be understood ends like an outdated one, with 3, not as a usage error.
  EXPECT_EQ(files({"changes", "garbage"}).status, 3);
}

TEST_F(CommandTest, WorkingSetAsPaths) {
  auto r = files({"working-set"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("Work/\nHome/\nHome/Automations/\n")) << r.out;
  // The leading newline ties the match to the start of a line, so a path lacking its workspace
  // would not pass.
  EXPECT_NE(r.out.find("\nWork/Notes/Archive/Old ideas.md\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nWork/Projects/Atlas.md\n"), std::string::npos);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 22);
  // One line for an item in either form, so the counts must agree.
  auto json = files({"working-set", "--json"});
  EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 22);
}

TEST_F(CommandTest, ErrorsSayWhatTheyAreAbout) {
  auto missing = files({"cat", "Work/Nothing.md"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "quorvane-files: The folder “Work” holds no item named “Nothing.md”.\n"
                         "quorvane-files: cat Work/Nothing.md: NSFileProviderErrorDomain -1005: The item doesn’t exist.\n");
  // What the command knows says more than the extension's code.
  EXPECT_EQ(files({"cat", "Work"}).err, "quorvane-files: cat Work: NSPOSIXErrorDomain 21: is a folder\n");
  auto stranger = files({"--domain", "stranger", "ls"});
  EXPECT_EQ(stranger.status, 1);
  // Named after the domain given on the command line. The fixture wrote no such file, so the
  // message has to say which path was looked for.
  std::string looked = (group.path() / "Files" / "stranger.json").string();
  EXPECT_EQ(stranger.err, "quorvane-files: There is no credential file " + looked +
                              ".\nquorvane-files: The Quorvane app writes it (mode 0600) when it pairs this computer. For the fake "
                              "server, quorvane-fake-server --socket PATH --group DIR writes one.\nquorvane-files: ls: "
                              "NSFileProviderErrorDomain -1000: "
                              "Quorvane doesn’t trust this Mac any more. Pair with it again in the Quorvane app.\n");
  // Affects the next run only; the refusal is logged by the presenter and then reported by the
  // command, in that order.
  server.failNext("listWorkspaces", "internal", "The database is busy.");
  auto refused = files({"ls"});
  EXPECT_EQ(refused.status, 1);
  // The log line goes to standard error too.
  EXPECT_EQ(refused.err, "[files] Quorvane refused (internal): The database is busy.\n"
                         "quorvane-files: ls: NSFileProviderErrorDomain -1004: The database is busy.\n");
}

// The error line keeps the presenter's words; the line before it says what
// the command knows of why.
TEST_F(CommandTest, ARefusalSaysWhichPartIsMissingOrWhy) {
  const std::string missing = "NSFileProviderErrorDomain -1005: The item doesn’t exist.\n";
  // A failed run's two expected lines, without the parts the loop adds to them.
  struct Case {
    std::vector<std::string> args;
    std::string said;   // the line before the error line
    std::string error;  // the error line, after "COMMAND ARGS: "
  };
  // The explanation names the first part of the path that fails: for
  // Work/Notes/Gone/Deeper/Plan.md that is Gone in Work/Notes, and the parts after it aren't
  // mentioned.
  const std::vector<Case> cases = {
      {{"cat", "Nowhere/Plan.md"}, "The root holds no workspace named “Nowhere”.", missing},
      {{"stat", "Work/Notes/Gone/Deeper/Plan.md"}, "The folder “Work/Notes” holds no item named “Gone”.", missing},
      // Written with extra slashes, named as the names go.
      {{"ls", "/Work//Notes/Gone/"}, "The folder “Work/Notes” holds no item named “Gone”.", missing},
      {{"ls", "Work/Welcome.md/more"}, "“Work/Welcome.md” is a file, so nothing named “more” can be in it.", missing},
      // A new item's folder, found missing before anything is made.
      {{"mkdir", "Work/Nope/Sub"}, "The folder “Work” holds no item named “Nope”.", missing},
      {{"mkdir", "Work/Welcome.md/Sub"}, "“Work/Welcome.md” is a file, so nothing named “Sub” can be in it.", missing},
      {{"mv", "Work/Gone.md", "Work/Notes"}, "The folder “Work” holds no item named “Gone.md”.", missing},
      {{"mv", "Work/Welcome.md", "Work/Gone/Welcome.md"}, "The folder “Work” holds no item named “Gone”.", missing},
      {{"rm", "Work/Notes/Gone"}, "The folder “Work/Notes” holds no item named “Gone”.", missing},
      // A workspace isn't made here.
      {{"mkdir", "NewSpace"},
       "Workspaces are made on the server or in the Quorvane app; quorvane-files makes folders inside them.",
       "NSFileProviderErrorDomain -2005: Only workspaces can be here.\n"},
  };
  for (const auto& c : cases) {
    std::string what;
    // Joins the words as typed, as "ls /Work//Notes/Gone/". The error line repeats them unchanged,
    // while the explanation above it uses the tidied path.
    for (const auto& a : c.args) what += (what.empty() ? "" : " ") + a;
    SCOPED_TRACE(what);
    auto r = files(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quorvane-files: " + c.said + "\nquorvane-files: " + what + ": " + c.error);
  }
  // The refused mkdir runs must be turned down before the server is asked to make anything.
  EXPECT_EQ(server.calls("createDocumentFolder"), 0);
}

TEST_F(CommandTest, TheVersionAndTheGroupFolderFromTheEnvironment) {
  // Run without files(), so no group folder or credential is given: the version needs neither.
  // Options in front of --version don't disturb it.
  for (std::vector<std::string> args : {std::vector<std::string>{"--version"}, {"--domain", "other", "--version"}}) {
    auto version = runProgram(QUORVANE_FILES_COMMAND, args);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("quorvane-files ") + QUORVANE_PROJECT_VERSION + "\n");
    EXPECT_EQ(version.err, "");
  }
  // The usage text says where the group folder comes from.
  auto help = runProgram(QUORVANE_FILES_COMMAND, {"--help"});
  EXPECT_NE(help.out.find("quorvane-files --version\n"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("$QUORVANE_GROUP_DIR when it is set and not empty"), std::string::npos) << help.out;

  // One folder stands for a group folder without a credential, the other for the user's data
  // folder.
  TemporaryFolder other, data;
  const std::string runtimeDir = "XDG_RUNTIME_DIR=" + runtime.path().string();
  // Where the command looks when neither the option nor the variable names a folder: below
  // XDG_DATA_HOME, in a folder named by the app group.
  const std::string builtIn = (data.path() / std::string(quorvane::platform::appGroupIdentifier()) / "Files" / "default.json").string();
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string variable;     // QUORVANE_GROUP_DIR's value
    std::string credential;   // the file used: empty when it is this test's, which works
  };
  // The cases fix the order of choice: the option, then the variable if it isn't empty, then the
  // built-in folder. Where the chosen folder has no credential, the path in the message shows
  // which folder was taken.
  const std::vector<Case> cases = {
      {"the variable alone", {"ls"}, group.path().string(), ""},
      {"--group wins", {"--group", group.path().string(), "ls"}, other.path().string(), ""},
      {"the variable, with no credential there", {"ls"}, other.path().string(), (other.path() / "Files" / "default.json").string()},
      {"empty, as unset", {"ls"}, "", builtIn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Through env(1), whose settings replace any this process has.
    std::vector<std::string> args{runtimeDir, "XDG_DATA_HOME=" + data.path().string(), "QUORVANE_GROUP_DIR=" + c.variable,
                                  QUORVANE_FILES_COMMAND};
    // env(1) takes the settings first and the program after them, so the command and its words
    // come last.
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = runProgram("/usr/bin/env", args);
    if (c.credential.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "Work/\nHome/\n");
    } else {
      EXPECT_EQ(r.status, 1);
      // rfind with position 0 matches only at the start, so the credential line must be the first
      // thing written.
      EXPECT_EQ(r.err.rfind("quorvane-files: There is no credential file " + c.credential + ".\n", 0), 0u) << r.err;
    }
  }
}

TEST_F(CommandTest, UsageErrorsSayWhatWasWrong) {
  // The two texts are looked for separately, so a case can give only the end of a usage line.
  struct Case {
    std::vector<std::string> args;
    std::string said;  // in the message
    std::string line;  // the usage line shown
  };
  // Shown when no known command was found; a known command gets its own line instead.
  const std::string all = "usage: quorvane-files [--group DIR] [--domain ID] COMMAND [--] [ARGS]\n";
  const std::vector<Case> cases = {
      {{}, "no command", all},
      {{"frobnicate"}, "unknown command frobnicate", all},
      {{"--nope", "ls"}, "unknown option --nope", all},
      {{"--domain"}, "--domain needs a value", all},
      {{"stat"}, "stat: too few arguments (got 0, takes 1 argument)", "quorvane-files [--group DIR] [--domain ID] stat [--json] PATH\n"},
      {{"cat", "a", "b"}, "cat: too many arguments (got 2, takes 1 argument)", "quorvane-files [--group DIR] [--domain ID] cat PATH\n"},
      {{"changes"}, "changes: too few arguments", "changes ANCHOR\n"},
      {{"anchor", "extra"}, "anchor: too many arguments (got 1, takes 0 arguments)", "anchor\n"},
      {{"ls", "a", "b"}, "ls: too many arguments (got 2, takes at most 1 argument)", "ls [--json] [PATH]\n"},
      // An option after the command is an option, not a path.
      {{"ls", "--nope"}, "ls: unknown option --nope", "ls [--json] [PATH]\n"},
      {{"cat", "--json", "Work/Welcome.md"}, "cat: unknown option --json", "cat PATH\n"},
      {{"ls", "-r"}, "ls: unknown option -r", "ls [--json] [PATH]\n"},
  };
  for (const auto& c : cases) {
    // The first two words at most, which is enough to tell the cases apart.
    SCOPED_TRACE(c.args.empty() ? "(nothing)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    auto r = files(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("quorvane-files: " + c.said), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    // Usage errors go to standard error alone, so a reader of the output never takes them for a
    // listing.
    EXPECT_EQ(r.out, "");
  }
  // Help for one command, on standard output.
  auto help = files({"ls", "--help"});
  // Help that was asked for is a success and goes to standard output, unlike the same usage line
  // after a mistake.
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, "usage: quorvane-files [--group DIR] [--domain ID] ls [--json] [PATH]\n  list a folder (or show the item at PATH)\n");
  // "--" ends the options: what follows is a path.
  auto dashed = files({"cat", "--", "-x.md"});
  // Exit code 1, not 2: the word was taken as a path and looked up. The error line leaves out the
  // "--" itself.
  EXPECT_EQ(dashed.status, 1);
  EXPECT_EQ(dashed.err, "quorvane-files: The root holds no workspace named “-x.md”.\n"
                        "quorvane-files: cat -x.md: NSFileProviderErrorDomain -1005: The item doesn’t exist.\n");
  EXPECT_EQ(files({"ls", "--", "Work/Welcome.md"}).out, "Welcome.md\n");
}

TEST_F(CommandTest, AFullOutputIsAnError) {
  // Larger than any output buffer: written straight through, not at the flush.
  server.addDocument(1, "Big", std::string(1u << 18, 'x'));
  // The small outputs fit a buffer and fail only when it is flushed, while Big.md, 262144 bytes
  // long, fails during the writing. Both must be noticed.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"cat", "Work/Notes/Plan.md"}, {"cat", "Work/Big.md"}, {"ls", "Work"}, {"stat", "Work"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    // Opening /dev/full succeeds and writing to it fails with ENOSPC, which is error 28 on Linux.
    // The reading went well, yet the run has to end with 1.
    auto r = files(args, "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quorvane-files: " + args[0] + " " + args[1] +
                         ": NSPOSIXErrorDomain 28: standard output can’t be written: No space left on device\n");
  }
}

TEST_F(CommandTest, ACredentialFileOthersCouldReadIsNotUsed) {
  // Readable by others: refused, and the key goes nowhere.
  ASSERT_EQ(::chmod(credential().c_str(), 0644), 0);
  // The refusal has to name the file and the command that puts it right.
  auto open = files({"ls"});
  EXPECT_EQ(open.status, 1);
  EXPECT_NE(open.err.find("quorvane-files: The credential file " + credential().string() +
                          " can be read or changed by others, so it isn’t used.\nquorvane-files: Run: chmod 600 " +
                          credential().string() + "\n"),
            std::string::npos)
      << open.err;
  EXPECT_NE(open.err.find("-1000"), std::string::npos);
  // No run before this one has connected, so the count must still be zero: the mode is checked
  // before the server is approached.
  EXPECT_EQ(server.peer().handshakes().size(), 0u);
  // The same file with its mode put back works, which shows that the mode alone was the reason.
  ASSERT_EQ(::chmod(credential().c_str(), 0600), 0);
  EXPECT_EQ(files({"ls"}).status, 0);

  // A link in its place is not followed, even to a private file.
  TemporaryFolder elsewhere;
  // The file keeps its content and its private mode in the new place, so only the link can be what
  // is objected to.
  std::filesystem::rename(credential(), elsewhere.path() / "real.json");
  std::filesystem::create_symlink(elsewhere.path() / "real.json", credential());
  // The successful run above has connected, so from here the count is compared with its earlier
  // value instead of zero.
  std::size_t before = server.peer().handshakes().size();
  auto linked = files({"ls"});
  EXPECT_EQ(linked.status, 1);
  EXPECT_NE(linked.err.find("The credential file " + credential().string() + " is a symbolic link, so it isn’t used."),
            std::string::npos)
      << linked.err;
  EXPECT_EQ(server.peer().handshakes().size(), before);
}

// Another user who may change the group folder or its Files folder could
// remove the credential there or move another of this user's files into its
// place: the file in it is not used, and the line names the folder.
TEST_F(CommandTest, ACredentialInAFolderOthersCanChangeIsNotUsed) {
  // The underscore keeps it apart from the fixture's files(), which is called below.
  const std::filesystem::path files_ = credential().parent_path();
  // One folder opened up for one run; the credential file itself stays private throughout.
  struct Case {
    const char* name;
    std::filesystem::path folder;
    mode_t mode;
  };
  // The sticky bit in 01777 keeps others from removing files they don't own, but not from adding
  // their own, and the folder is refused all the same.
  const Case cases[] = {
      {"the Files folder open to all", files_, 0777},
      {"the Files folder open to its group", files_, 0770},
      {"the group folder open to all", group.path(), 0777},
      {"the group folder open to all but sticky", group.path(), 01777},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::chmod(c.folder.c_str(), c.mode), 0);
    // Taken anew for each case, so the comparison below covers this run alone.
    std::size_t handshakes = server.peer().handshakes().size();
    auto r = files({"ls"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("quorvane-files: The folder " + c.folder.string() +
                         " can be changed by others, so the credential file in it isn’t used.\nquorvane-files: Run: chmod 700 " +
                         c.folder.string() + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("-1000"), std::string::npos) << r.err;
    EXPECT_EQ(server.peer().handshakes().size(), handshakes);
    // Closed again before the next case, which would otherwise have two folders to complain about.
    ASSERT_EQ(::chmod(c.folder.c_str(), 0700), 0);
  }
  // Readable by others is not changeable by them.
  ASSERT_EQ(::chmod(files_.c_str(), 0755), 0);
  // Both folders are opened for reading at once and the credential is still used: the check is
  // about write permission.
  ASSERT_EQ(::chmod(group.path().c_str(), 0755), 0);
  auto r = files({"ls"});
  EXPECT_EQ(r.status, 0) << r.err;
}

// The error line keeps the extension's message; the lines before it say
// why the credential was refused, which file it is and what to do.
TEST_F(CommandTest, ARefusedCredentialIsExplainedBeforeTheExtensionsLine) {
  // The explanation must give the full path, since the user may have several group folders or
  // domains.
  const std::string file = credential().string();
  const std::string pairAgain =
      "quorvane-files: Pair this computer again in the Quorvane app, which writes a new one (mode 0600). For the fake server, "
      "quorvane-fake-server --socket PATH --group DIR writes one with its key.\n";
  // The last line is the same whatever the reason, so only the lines before it tell the cases
  // apart.
  const std::string extension =
      "quorvane-files: ls: NSFileProviderErrorDomain -1000: Quorvane doesn’t trust this Mac any more. Pair with it again in the "
      "Quorvane app.\n";
  // With no refusal text the server accepts the handshake, and the key is turned down at the first
  // call instead.
  struct Case {
    std::string name;
    std::optional<std::string> handshakeRefusal;  // none: the key is taken, the call refused
    std::string said;
  };
  // A server's reason is cut to 300 characters: of 4059, the first 299 are shown and an ellipsis
  // takes the last place.
  const std::vector<Case> cases = {
      {"a reason", "Go away.", "The server refused the credential in " + file + ": Go away."},
      {"no reason", std::nullopt, "The server refused the credential in " + file + ": The server refused this client."},
      {"a long reason", std::string(4059, 'x'),
       "The server refused the credential in " + file + ": " + std::string(299, 'x') + "\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sides are set before the run: the server asks for one key and the credential file holds
    // another.
    server.requireKey("the right key", c.handshakeRefusal);
    server.writeCredential(group.path(), "default", "a wrong key");
    auto r = files({"ls"});
    EXPECT_EQ(r.status, 1);
    // Compared as a whole, so the order is fixed too: what happened, what to do, then the
    // extension's line.
    EXPECT_EQ(r.err, "quorvane-files: " + c.said + "\n" + pairAgain + extension);
  }
  // A key the handshake takes, refused by the call.
  server.writeCredential(group.path(), "default");
  // This message isn't repeated in the expected text: a refusal of the call is explained without
  // the server's words.
  server.failNext("listWorkspaces", "unauthorized", "Go away.");
  auto unauthorized = files({"ls"});
  EXPECT_EQ(unauthorized.status, 1);
  EXPECT_EQ(unauthorized.err, "quorvane-files: The server refused the credential in " + file + ".\n" + pairAgain + extension);

  // The failure was used up by the run before, so the unchanged credential works again and no
  // refusal was remembered.
  auto right = files({"ls"});
  EXPECT_EQ(right.status, 0) << right.err;
  EXPECT_EQ(right.out, "Work/\nHome/\n");
}

TEST_F(CommandTest, ASocketOfAnotherUserIsReportedAsSuch) {
  // Only root can change to another user, as the listener has to.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  // A listener made by another user: the socket is bound here, and listened
  // on once the process has become "nobody", whose it then is.
  std::string path = (runtime.path() / "foreign.sock").string();
  // In a program of its own: a child forked from this threaded (and maybe
  // thread-checked) process could hang on a lock another thread held.
  const std::string listener =
      "import os, signal, socket, sys\n"
      "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
      "s.bind(sys.argv[1])\n"
      "os.setgid(65534)\n"
      "os.setuid(65534)\n"
      "s.listen(8)\n"
      "print('listening', flush=True)\n"
      "while True: signal.pause()\n";
  // Carries the listener's one line back, so that the command isn't started before there is a
  // socket to reach.
  int ready[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ready[1], 1);
  // The script binds while it is still root, because the temporary folder is closed to other
  // users. It gives up its group before its user, since setgid would be refused afterwards.
  pid_t child = spawnProgram({"/usr/bin/python3", "-c", listener, path}, {}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ready[1]);
  ASSERT_NE(child, -1);
  // Its line, however the pipe splits it, within a minute.
  std::string said;
  const auto saidBy = std::chrono::steady_clock::now() + 60s;
  // Ends at the first newline, at the deadline, or when the listener ends without having spoken.
  while (said.find('\n') == std::string::npos && std::chrono::steady_clock::now() < saidBy) {
    pollfd listening{ready[0], POLLIN, 0};
    if (::poll(&listening, 1, 1000) <= 0) continue;
    // Smaller reads than needed do no harm, as the pieces are joined until the newline arrives;
    // the expected line is 10 bytes long.
    char chunk[16];
    const ssize_t n = ::read(ready[0], chunk, sizeof chunk);
    if (n <= 0) break;
    said.append(chunk, std::size_t(n));
  }
  ::close(ready[0]);
  // The listener waits for ever, so it has to be killed, and then waited for so that no ended
  // process is left behind.
  auto endListener = [&] {
    ::kill(child, SIGKILL);
    int ignored = 0;
    endsWithin(child, ignored, 60s);
  };
  // Before the assertion, which returns from the test at once and would leave the listener
  // running.
  if (said != "listening\n") endListener();
  ASSERT_EQ(said, "listening\n") << "the listener of another user never said it listens";
  // The fake server's credential, pointed at the foreign socket.
  std::string text = "{\"type\":\"local\",\"socket\":\"" + path + "\",\"key\":\"k\",\"name\":\"quorvane-files\"}\n";
  {
    // Truncating an existing file keeps its mode, so the credential isn't refused for its
    // permissions. The block closes the stream, and so writes the text out, before the command
    // runs.
    std::ofstream out(credential(), std::ios::trunc);
    out << text;
  }
  auto r = files({"ls"});
  // After the run, which needs the socket, and before the expectations, so the listener is gone
  // whatever they find.
  endListener();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quorvane-files: The credential in " + credential().string() +
                       " isn’t used: The server’s socket belongs to another user, so this client’s key isn’t sent to it.\n"
                       "quorvane-files: Check that the socket it names is the server’s, and that the server runs as this user.\n"
                       "quorvane-files: ls: NSFileProviderErrorDomain -1000: Quorvane doesn’t trust this Mac any more. Pair "
                       "with it again in the Quorvane app.\n");
}

TEST_F(CommandTest, ServerTextIsCutWhereItIsShown) {
  auto repeat = [](std::string_view unit, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += unit;
    return s;
  };
  // The log record is held to 300 characters with its start: 29 for this, 270 of the message and 1
  // for the ellipsis. The error line grants the message all 300.
  const std::string refused = "Quorvane refused (internal): ";  // the log record's start, 29 characters
  struct Case {
    std::string name, message;
    std::string shown;     // on the error line
    std::string logged;    // in the log record, after its start
  };
  // A message of exactly 300 shows uncut on the error line but not in the log record. In the
  // escape case, 297 letters and the 4 characters of \x1b would make 301, so the escape goes as a
  // whole and the ellipsis follows the letters.
  const std::vector<Case> cases = {
      {"long", repeat("x", 4059), repeat("x", 299) + "\u2026", repeat("x", 270) + "\u2026"},
      {"as long as is shown", repeat("y", 300), repeat("y", 300), repeat("y", 270) + "\u2026"},
      // Characters count, not bytes.
      {"not ASCII", repeat("\u00e9", 400), repeat("\u00e9", 299) + "\u2026", repeat("\u00e9", 270) + "\u2026"},
      // An escape that would pass the length is left out whole.
      {"an escape at the end", repeat("a", 297) + "\x1b[2J", repeat("a", 297) + "\u2026", repeat("a", 270) + "\u2026"},
      {"short", "The database is busy.", "The database is busy.", "The database is busy."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.failNext("listWorkspaces", "internal", c.message);
    auto r = files({"ls"});
    EXPECT_EQ(r.status, 1);
    // Both lines are compared at once, so the two different cuts of one message are checked in the
    // same run.
    EXPECT_EQ(r.err, "[files] " + refused + c.logged + "\nquorvane-files: ls: NSFileProviderErrorDomain -1004: " + c.shown + "\n");
  }
  // Names are never cut, even where their escapes show longer than a
  // message may: they are what a path is made of.
  const std::string title = repeat("\x1b", 80) + "Escaped";
  server.addDocument(1, title, "text\n");
  EXPECT_NE(files({"ls", "Work"}).out.find("\n" + repeat("\\x1b", 80) + "Escaped.md\n"), std::string::npos);
  EXPECT_NE(files({"ls", "--json", "Work"}).out.find("\"filename\":\"" + repeat("\\u001b", 80) + "Escaped.md\""),
            std::string::npos);
  // The raw name finds the document; the escapes are only for showing.
  EXPECT_EQ(files({"cat", "Work/" + title + ".md"}).out, "text\n");
}

TEST_F(CommandTest, WhatTheServerNamesIsEscapedForTheTerminal) {
  // Holds terminal sequences, a bell, direction marks, a line break, DEL and, as the bytes C2 9B,
  // the control character U+009B.
  const std::string hostile = "Evil\x1b]0;owned\x07\u202e\u2066\r\nline\x7f\xc2\x9b";
  const std::string escaped = "Evil\\x1b]0;owned\\x07\\u202e\\u2066\\x0d\\x0aline\\x7f\\u009b";
  std::int64_t work = 1;
  server.addDocument(work, hostile, "raw \x1b[31m text\n");
  auto ls = files({"ls", "Work"});
  ASSERT_EQ(ls.status, 0) << ls.err;
  EXPECT_NE(ls.out.find("\n" + escaped + ".md\n"), std::string::npos) << ls.out;
  // The match above shows the name escaped once; this makes sure no raw escape character is left
  // elsewhere in the listing.
  EXPECT_EQ(ls.out.find('\x1b'), std::string::npos);
  // The path is given with the raw characters, so the lookup goes by the real name while the
  // output shows the escaped one.
  auto stat = files({"stat", "Work/" + hostile + ".md"});
  ASSERT_EQ(stat.status, 0) << stat.err;
  EXPECT_NE(stat.out.find("filename: " + escaped + ".md\n"), std::string::npos) << stat.out;
  auto ws = files({"working-set"});
  EXPECT_NE(ws.out.find("\nWork/" + escaped + ".md\n"), std::string::npos);
  // JSON is escaped already; contents are the file's bytes.
  auto json = files({"stat", "--json", "Work/" + hostile + ".md"});
  EXPECT_NE(json.out.find("\\u001b]0;owned\\u0007"), std::string::npos) << json.out;
  // Contents pass through unchanged, escape sequences included, or a copy made with cat would
  // differ from the document.
  EXPECT_EQ(files({"cat", "Work/" + hostile + ".md"}).out, "raw \x1b[31m text\n");

  // The server's code and message: escaped, and the log record on one line.
  server.failNext("listWorkspaces", "busy\x1b[2J", "Line one\nline two\x07");
  auto refused = files({"ls"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "[files] Quorvane refused (busy\\x1b[2J): Line one\\x0aline two\\x07\n"
                         "quorvane-files: ls: NSFileProviderErrorDomain -1004: Line one\\x0aline two\\x07\n");
  // A path the user typed is shown escaped too.
  EXPECT_EQ(files({"cat", "Work/No\x1bpe"}).err, "quorvane-files: The folder “Work” holds no item named “No\\x1bpe”.\n"
                                                 "quorvane-files: cat Work/No\\x1bpe: NSFileProviderErrorDomain -1005: The item doesn’t exist.\n");
}

TEST(FakeServerProgram, ANewcomerCanListAndReadTheSample) {
  TemporaryFolder tmp;
  // The folder for the socket is made here because the fake server doesn't make it. The group
  // folder is left to the server.
  std::filesystem::create_directory(tmp.path() / "server");
  std::string socket = (tmp.path() / "server" / "quorvaned.sock").string();
  std::string group = (tmp.path() / "group").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The server's standard output is dropped, while its errors still reach the test's own.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = spawnProgram({QUORVANE_FAKE_SERVER_COMMAND, "--socket", socket, "--group", group}, {}, &actions);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_NE(pid, -1);
  // The credential file is what the runs below need from the server, so its appearance is taken as
  // the sign to go on.
  eventually([&] { return std::filesystem::exists(std::filesystem::path(group) / "Files" / "default.json"); }, 5s);
  auto ls = runProgram(QUORVANE_FILES_COMMAND, {"--group", group, "ls", "Home/Recipes"});
  auto cat = runProgram(QUORVANE_FILES_COMMAND, {"--group", group, "cat", "Home/Recipes/Bread.md"});
  // Stopped and waited for before the expectations, so a wrong listing leaves no server behind. It
  // must end by itself with 0: a death by the signal would fail the last check.
  kill(pid, SIGTERM);
  int status = 0;
  std::string stuck;
  EXPECT_TRUE(endsWithin(pid, status, 60s, &stuck)) << "the fake server did not end; killed:\n" << stuck;
  EXPECT_EQ(ls.out, "Bread.md\n") << ls.err;
  EXPECT_EQ(cat.out, "Flour, water, salt, time.\n") << cat.err;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(FakeServerProgram, HelpAndAMissingSocketFolder) {
  auto help = runProgram(QUORVANE_FAKE_SERVER_COMMAND, {"--help"});
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_EQ(help.out.rfind("usage: quorvane-fake-server --socket PATH", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  // One letter too many: an unknown option is a usage error with exit code 2, and the usage text
  // goes to standard error.
  auto bad = runProgram(QUORVANE_FAKE_SERVER_COMMAND, {"--sockets"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err.rfind("usage: ", 0), 0u) << bad.err;

  // Neither made nor listened in: the folder is named and left alone.
  TemporaryFolder tmp;
  auto missing = tmp.path() / "no-such-folder";
  auto run = runProgram(QUORVANE_FAKE_SERVER_COMMAND, {"--socket", (missing / "quorvaned.sock").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(missing.string()), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("does not exist"), std::string::npos) << run.err;
  // Shows that the refused run didn't make the folder after all.
  EXPECT_FALSE(std::filesystem::exists(missing));

  // Here the parent of the socket path exists but is a file, which has to be told apart from a
  // folder that is absent.
  auto file = tmp.path() / "a-file";
  std::ofstream(file) << "x";
  auto onFile = runProgram(QUORVANE_FAKE_SERVER_COMMAND, {"--socket", (file / "quorvaned.sock").string()});
  EXPECT_EQ(onFile.status, 1);
  EXPECT_NE(onFile.err.find("is not a folder"), std::string::npos) << onFile.err;
}

}  // namespace
