// The quorvane-files command against the fake server, as a separate process.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "Files/FilesSupport.hpp"

// Starts quorvane-files as a child process and compares its exit status, standard output and
// standard error with what a seeded server should yield. The fixture holds that server and two
// temporary folders; files() adds the credential's folder and a private runtime folder to a run,
// and runProgram() spawns it and collects both pipes. Tests change the server between runs, so the
// order of runs and changes matters, as where a document is added to make an anchor stale. The
// last test uses no fixture: it spawns the fake server as a program of its own and reads the
// sample through it.
extern char** environ;

namespace {

using namespace quorvane::testing;
using namespace std::chrono_literals;

struct ProgramRun {
  // Stays -1 when the program was ended by a signal, so a killed or crashed run can't pass for
  // exit code 0.
  int status = -1;
  std::string out, err;
};

// Runs a program with extra environment entries, collecting what it writes.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  // The pipe descriptors close at exec. The child keeps only the copies made as descriptors 1 and
  // 2, because dup2 leaves close-on-exec off on them.
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into argStrings, so that list has to be complete before the loop and
  // outlive the spawn: a later insertion could move the strings.
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
  envStrings.insert(envStrings.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns the error number instead of setting errno, and takes the program as a path
  // without searching PATH.
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end, the pipe would never report its end and the loop below
  // would run to its deadline.
  close(out[1]);
  close(err[1]);
  if (rc != 0) throw std::runtime_error("spawn " + program);
  ProgramRun r;
  // Both pipes are watched together: reading one to its end first could leave the child blocked on
  // the other once that one is full.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    // A timeout or an error only leads back to the deadline check, about a second later at most
    // for a timeout.
    if (poll(fds, 2, 1000) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // The end of a pipe can show as POLLHUP without POLLIN; read then returns 0. A finished pipe
      // has descriptor -1, which poll skips.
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
  // A pipe still open here means the deadline passed. The kill lets the wait below end.
  for (auto& f : fds)
    if (f.fd >= 0) {
      kill(pid, SIGKILL);
      close(f.fd);
    }
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class CommandTest : public ::testing::Test {
 protected:
  CommandTest() {
    server.seedSample();
    server.writeCredential(group.path(), "default");
  }
  // The option goes in front of the test's own words: {"ls"} runs as --group DIR ls. Contents
  // files land below the runtime folder, where StatAndCat looks for them.
  ProgramRun files(std::vector<std::string> args) {
    args.insert(args.begin(), {"--group", group.path().string()});
    return runProgram(QUORVANE_FILES_COMMAND, args, {"XDG_RUNTIME_DIR=" + runtime.path().string()});
  }
  // Members go in reverse order, so the server is gone before the folders are removed.
  TemporaryFolder group, runtime;
  FakeServer server;
};

TEST_F(CommandTest, ListsFolders) {
  auto root = files({"ls"});
  EXPECT_EQ(root.status, 0) << root.err;
  EXPECT_EQ(root.out, "Work/\nHome/\n");
  EXPECT_EQ(files({"ls", "/"}).out, root.out);
  EXPECT_EQ(files({"ls", "Work"}).out, "Automations/\nNotes/\nProjects/\nWelcome.md\n");
  // The trailing slash makes no difference to the path. The date in the name is written with
  // U+2212, not with ASCII hyphens.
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
  ASSERT_EQ(lines.size(), 3u);
  // Lines come in listing order: Archive is 0, the meeting note 1 and Plan.md 2.
  const auto& folder = lines[0];
  EXPECT_EQ(folder.at("filename"), "Archive");
  EXPECT_EQ(folder.at("content_version"), "folder");
  EXPECT_EQ(folder.at("capabilities"), 111);
  EXPECT_EQ(folder.at("content_type"), "public.folder");
  EXPECT_FALSE(folder.contains("size"));
  EXPECT_FALSE(folder.contains("modified"));
  EXPECT_FALSE(folder.contains("created"));
  const auto& plan = lines[2];
  EXPECT_EQ(plan.at("filename"), "Plan.md");
  EXPECT_TRUE(plan.at("identifier").as_string().starts_with("document/"));
  EXPECT_EQ(plan.at("parent"), folder.at("parent"));
  EXPECT_TRUE(plan.at("size").is_int64());
  EXPECT_TRUE(plan.at("modified").is_int64());
  // A boost::json object iterates in the order its keys were read, so this pins their order in the
  // output as well as their names.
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
  // The folder has to exist for its emptiness to mean anything: were it missing, the contents
  // might have been written somewhere else.
  ASSERT_TRUE(std::filesystem::exists(folder));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(CommandTest, AnchorsAndChanges) {
  auto anchor = files({"anchor"});
  ASSERT_EQ(anchor.status, 0) << anchor.err;
  EXPECT_EQ(anchor.out, "c" + server.cursor() + "\n");
  // The anchor without its newline, as the changes command takes it.
  std::string a = anchor.out.substr(0, anchor.out.size() - 1);
  auto same = files({"changes", a});
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.out, anchor.out);
  // Any change on the server moves its cursor past the anchor held in a; exit code 3 tells this
  // from a failure.
  server.addDocument(1, "New", "");
  auto expired = files({"changes", a});
  EXPECT_EQ(expired.status, 3);
  EXPECT_EQ(expired.out, "expired\n");
  EXPECT_EQ(files({"changes", "garbage"}).status, 3);
}

TEST_F(CommandTest, WorkingSetAsPaths) {
  auto r = files({"working-set"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("Work/\nHome/\nHome/Automations/\n")) << r.out;
  // The newline in front makes the match start at a line, so the whole path from the workspace
  // down is checked.
  EXPECT_NE(r.out.find("\nWork/Notes/Archive/Old ideas.md\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nWork/Projects/Atlas.md\n"), std::string::npos);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 22);
  auto json = files({"working-set", "--json"});
  EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 22);
}

TEST_F(CommandTest, ErrorsAndUsage) {
  auto missing = files({"cat", "Work/Nothing.md"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "NSFileProviderErrorDomain -1005: The item doesn’t exist.\n");
  EXPECT_EQ(files({"cat", "Work"}).err, "NSFileProviderErrorDomain -1005: The item doesn’t exist.\n");
  // The fixture wrote a credential for "default" only, so this domain has none.
  auto stranger = files({"--domain", "stranger", "ls"});
  EXPECT_EQ(stranger.status, 1);
  EXPECT_EQ(stranger.err, "NSFileProviderErrorDomain -1000: Quorvane doesn’t trust this Mac any more. Pair with it again in the Quorvane app.\n");
  // The failure is set just before the run that is to meet it; its message reappears under code
  // -1004.
  server.failNext("listWorkspaces", "internal", "The database is busy.");
  auto refused = files({"ls"});
  EXPECT_EQ(refused.status, 1);
  // The log line goes to standard error too.
  EXPECT_NE(refused.err.find("Quorvane refused (internal): The database is busy."), std::string::npos);
  EXPECT_NE(refused.err.find("NSFileProviderErrorDomain -1004: The database is busy.\n"), std::string::npos);
  // The first list is spelled out because the loop takes its element type from it. Empty, it still
  // runs with --group DIR, so only the command is absent.
  for (std::vector<std::string> bad : {std::vector<std::string>{}, {"frobnicate"}, {"stat"}, {"cat", "a", "b"},
                                       {"changes"}, {"--nope", "ls"}, {"anchor", "extra"}, {"--domain"}})
    EXPECT_EQ(files(bad).status, 2) << (bad.empty() ? "(nothing)" : bad[0]);
}

TEST(FakeServerProgram, ANewcomerCanListAndReadTheSample) {
  TemporaryFolder tmp;
  std::string socket = (tmp.path() / "server" / "quorvaned.sock").string();
  std::string group = (tmp.path() / "group").string();
  std::vector<std::string> args{QUORVANE_FAKE_SERVER_COMMAND, "--socket", socket, "--group", group};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The credential file is the sign that the server can be used. The wait is at most 500 times 10
  // ms, about 5 seconds, plus the checks.
  for (int i = 0; i < 500 && !std::filesystem::exists(std::filesystem::path(group) / "Files" / "default.json"); ++i)
    std::this_thread::sleep_for(10ms);
  auto ls = runProgram(QUORVANE_FILES_COMMAND, {"--group", group, "ls", "Home/Recipes"});
  auto cat = runProgram(QUORVANE_FILES_COMMAND, {"--group", group, "cat", "Home/Recipes/Bread.md"});
  // The server is stopped and reaped before the expectations. Exit code 0 after SIGTERM means it
  // caught the signal and ended by itself.
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(ls.out, "Bread.md\n") << ls.err;
  EXPECT_EQ(cat.out, "Flour, water, salt, time.\n") << cat.err;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
