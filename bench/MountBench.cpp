// What a user's commands cost in the mounted folder, beside the same tree as
// plain files on the disk, in the same run:
//
//   LsLR       `ls -lR` of the whole tree
//   LsLarge    `ls -l` of the folder of 10,000 documents
//   CatAll     `cat` of every file (a few cat processes, each given a few
//              thousand of the files, writing to /dev/null; the bytes are
//              counted once, in the warm-up)
//
// each /warm (the same command run just before, so the kernel's caches and
// the mount's own hold what they hold then; the mount's entry and attribute
// timeouts, about a second, may have run out between two runs) and /cold
// (every mount made anew just before, then the kernel's caches dropped with
// /proc/sys/vm/drop_caches where that is allowed: otherwise the plain folder
// and the pass-through run on warm caches, and the output says so).
//
// The rows of every iteration, in turn, in an order that moves on each time:
//   plain        the tree as plain files (the floor the aims are held against)
//   passthrough  libfuse's passthrough_ll example over the plain files, built
//                by the bench's CMake from the source libfuse3-dev ships.
//                It keeps its inodes in a linear list, so at this size it
//                is slower than a fair floor: shown, not aimed at
//   mount        `quorvane-files mount` over the fake server, which runs in
//                this process and counts the calls of each command
//
// The tree: 10 workspaces, each an Automations folder of 20 scripts and a
// folder of 500 documents of about 1.5 KB, and a folder of 10,000 documents
// in the first; about 15,200 files, within an open-file limit of 20,000
// (the pass-through holds a descriptor for every file it has seen). The
// plain folder is written from what the file presenter serves, through the
// same host as the command, so that names and bytes are the mount's.
//
// Counters: plain_ms, passthrough_ms, mount_ms (median times), x_plain (the
// mount's time over the plain folder's, median of the iterations' ratios;
// the aims), passthrough_x_plain, x_passthrough, calls (server calls of the
// mount's command, median). The label names the calls by method. A table
// of every ratio beside its aim closes the output. Mounts are always
// unmounted and this run's folder removed: at the end, on failure, and on
// SIGINT, SIGTERM and SIGHUP; when this program is killed, its mounts get
// SIGTERM (PR_SET_PDEATHSIG), and end unmounted (auto_unmount).

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Extension/FileProviderExtension.hpp"
#include "Extension/Library.hpp"
#include "Host/ExtensionHost.hpp"
#include "Platform/FileProvider/Manager.hpp"
#include "QuorvaneKit/Credentials/ClientCredential.hpp"
#include "bench/SameRun.hpp"
#include "support/FakeServer.hpp"

extern char** environ;

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int workspaceCount = 10;
constexpr int scriptsPerWorkspace = 20;
constexpr int documentsPerWorkspace = 500;
constexpr int largeFolderDocuments = 10000;
constexpr std::size_t documentBytes = 1500;
// Files given to one cat process, as xargs would.
constexpr std::size_t filesPerCat = 4000;
// How long a mount may take to appear, and a stopped one to go.
constexpr auto mountLimit = 30s;
constexpr auto stopLimit = 10s;

const char* const workspacesFolder = "Notes";
const char* const largeFolder = "Archive";

std::string workspaceTitle(int w) {
  char name[32];
  std::snprintf(name, sizeof name, "Workspace %02d", w + 1);
  return name;
}

// About `bytes` of Markdown, different for every document.
std::string documentText(const std::string& title, std::size_t bytes) {
  std::string text = "# " + title + "\n\n";
  static const std::string_view line =
      "The quarterly plan keeps the review dates, the owners and the open questions in one place. ";
  while (text.size() + line.size() < bytes) text += line;
  text += "\n";
  return text;
}

std::string scriptText(const std::string& name) {
  std::string text = "// " + name + "\n";
  static const std::string_view line = "export async function step(input: string): Promise<string> { return input.trim(); }\n";
  while (text.size() + line.size() < documentBytes) text += line;
  return text;
}

// ------------------------------------------------------------ child processes

// The process ids of the mounts this program started, for the signal handler.
constexpr int maxChildren = 8;
std::array<std::atomic<pid_t>, maxChildren> children{};

void rememberChild(pid_t pid) {
  for (auto& c : children) {
    pid_t none = 0;
    if (c.compare_exchange_strong(none, pid)) return;
  }
}
void forgetChild(pid_t pid) {
  for (auto& c : children) {
    pid_t p = pid;
    c.compare_exchange_strong(p, 0);
  }
}

// SIGINT, SIGTERM and SIGHUP are blocked in every thread of this program
// and taken by one thread of their own, which ends the mounts, removes this
// run's folder and exits; the commands and mounts it starts get them as
// usual.
sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
  return set;
}
// This run's folder, once made.
fs::path runFolder;
std::atomic<bool> runFolderMade{false};
// Set once a signal was taken: from then on the benchmark's own thread
// starts nothing and removes nothing, but waits to be ended.
std::atomic<bool> stopping{false};
thread_local bool takesSignals = false;
void haltIfStopping() {
  while (stopping.load() && !takesSignals) ::pause();
}

bool isMounted(const fs::path& dir);
void unmount(const fs::path& dir);

void stopOnSignals() {
  takesSignals = true;
  sigset_t set = stopSignals();
  int signal = 0;
  if (sigwait(&set, &signal) != 0) return;
  stopping = true;
  std::cerr << "\nMountBench: stopped by signal " << signal << "; unmounting\n";
  for (auto& c : children)
    if (pid_t pid = c.load(); pid > 0) ::kill(pid, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + 10s;
  for (auto& c : children)
    if (pid_t pid = c.load(); pid > 0) {
      while (::waitpid(pid, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
      ::kill(pid, SIGKILL);
    }
  if (runFolderMade.load()) {
    bool mounted = false;
    for (const char* dir : {"passthrough", "mount"}) {
      unmount(runFolder / dir);
      mounted = mounted || isMounted(runFolder / dir);
    }
    std::error_code ignored;
    if (!mounted) fs::remove_all(runFolder, ignored);
    else std::cerr << "MountBench: something is still mounted in " << runFolder.string() << ", which is left in place\n";
  }
  ::_exit(128 + signal);
}

// The environment of the measured commands: this one with the C locale, so
// that every row sorts and prints alike.
std::vector<std::string> commandEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    if (v.starts_with("LC_") || v.starts_with("LANG=") || v.starts_with("LANGUAGE=")) continue;
    env.emplace_back(v);
  }
  env.emplace_back("LC_ALL=C");
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (auto& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

struct Ran {
  double seconds = 0;
  std::uint64_t bytes = 0, lines = 0;
  int status = -1;
  std::string errors;  // the start of its standard error
  bool ok() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
  std::string failure(const std::string& what) const {
    std::string s = what + " failed (" +
                    (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                       : "signal " + std::to_string(WTERMSIG(status))) +
                    ")";
    if (!errors.empty()) s += ": " + errors.substr(0, errors.find('\n'));
    return s;
  }
};

// Runs a program in `cwd` and waits for it; its output is read and counted,
// as a terminal or a pipe would take it, or with `discard` goes to
// /dev/null (and counts nothing).
Ran run(std::vector<std::string> argv, const fs::path& cwd = {}, bool discard = false) {
  haltIfStopping();
  static std::vector<std::string> env = commandEnvironment();
  static std::vector<char*> envp = pointers(env);
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (discard) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  else posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // Its signals as a shell would leave them, not as this program blocks them.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  auto args = pointers(argv);
  Ran r;
  double start = bench::steadySeconds();
  pid_t pid = 0;
  int spawned = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned != 0) {
    ::close(out[0]);
    ::close(err[0]);
    r.errors = argv[0] + ": " + std::strerror(spawned);
    return r;
  }
  static thread_local std::vector<char> buffer(1 << 16);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else if (i == 0) {
        r.bytes += std::uint64_t(n);
        r.lines += std::uint64_t(std::count(buffer.data(), buffer.data() + n, '\n'));
      } else if (r.errors.size() < 4096) {
        r.errors.append(buffer.data(), std::size_t(n));
      }
    }
  }
  while (::waitpid(pid, &r.status, 0) < 0 && errno == EINTR) {
  }
  r.seconds = bench::steadySeconds() - start;
  return r;
}

// Whether `dir` is a mount point: another device than its parent's, or a
// dead FUSE mount that answers "not connected".
bool isMounted(const fs::path& dir) {
  struct stat here {}, parent {};
  if (::stat(dir.c_str(), &here) != 0) return errno == ENOTCONN || errno == ECONNABORTED;
  if (::stat(dir.parent_path().c_str(), &parent) != 0) return false;
  return here.st_dev != parent.st_dev;
}

// Lazily as a last resort: nothing of this program's is left mounted.
void unmount(const fs::path& dir) {
  if (!isMounted(dir)) return;
  run({"fusermount3", "-u", dir.string()});
  if (isMounted(dir)) run({"fusermount3", "-uz", dir.string()});
}

// A FUSE file system in a process of its own, mounted at `dir` until
// stopped. Its output goes to `log`.
class MountProcess {
 public:
  MountProcess(std::string what, std::vector<std::string> argv, fs::path dir, fs::path log)
      : what_(std::move(what)), argv_(std::move(argv)), dir_(std::move(dir)), log_(std::move(log)) {}
  ~MountProcess() { stop(); }
  MountProcess(const MountProcess&) = delete;
  MountProcess& operator=(const MountProcess&) = delete;

  const fs::path& dir() const { return dir_; }
  const std::string& what() const { return what_; }

  // Starts it and waits until it is mounted; otherwise stops it and throws
  // with the reason (the first line it wrote, or that it took too long).
  void start() {
    haltIfStopping();
    stop();
    auto args = pointers(argv_);
    int logFile = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (logFile < 0) throw std::system_error(errno, std::generic_category(), log_.string());
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
      // Only what is safe between fork and exec: a mount outlives no
      // killed benchmark.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
      ::dup2(logFile, 1);
      ::dup2(logFile, 2);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(logFile);
    if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
    pid_ = pid;
    rememberChild(pid);
    auto deadline = std::chrono::steady_clock::now() + mountLimit;
    while (!isMounted(dir_)) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        forgetChild(pid_);
        pid_ = 0;
        throw std::runtime_error(what_ + " ended before it mounted (" +
                                 (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                                    : "signal " + std::to_string(WTERMSIG(status))) +
                                 "): " + firstLogLine());
      }
      if (std::chrono::steady_clock::now() > deadline) {
        stop();
        throw std::runtime_error(what_ + " did not mount within " + std::to_string(mountLimit.count()) + " s");
      }
      std::this_thread::sleep_for(5ms);
    }
  }

  // SIGTERM, as a user stops it; SIGKILL when it does not end in time; then
  // whatever is still mounted is unmounted.
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      auto deadline = std::chrono::steady_clock::now() + stopLimit;
      int status = 0;
      while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          std::cerr << "MountBench: " << what_ << " did not stop within " << stopLimit.count() << " s of SIGTERM; killed\n";
          ::kill(pid_, SIGKILL);
          ::waitpid(pid_, &status, 0);
          break;
        }
        std::this_thread::sleep_for(5ms);
      }
      forgetChild(pid_);
      pid_ = 0;
    }
    unmount(dir_);
  }

  std::string firstLogLine() const {
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line))
      if (!line.empty()) return line;
    return "(it wrote nothing)";
  }

 private:
  std::string what_;
  std::vector<std::string> argv_;
  fs::path dir_, log_;
  pid_t pid_ = 0;
};

// ------------------------------------------------------------------ the tree

// Every file and folder below `root` by its path from there, with its size
// (folders: -1).
void walk(const fs::path& root, const std::string& relative, std::map<std::string, std::int64_t>& into) {
  fs::path dir = relative.empty() ? root : root / relative;
  DIR* d = ::opendir(dir.c_str());
  if (!d) throw std::system_error(errno, std::generic_category(), dir.string());
  while (dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    std::string path = relative.empty() ? std::string(name) : relative + "/" + std::string(name);
    struct stat st {};
    if (::lstat((root / path).c_str(), &st) != 0) {
      ::closedir(d);
      throw std::system_error(errno, std::generic_category(), (root / path).string());
    }
    if (S_ISDIR(st.st_mode)) {
      into[path] = -1;
      walk(root, path, into);
    } else {
      into[path] = st.st_size;
    }
  }
  ::closedir(d);
}

// Writes what the presenter serves, file by file, below `into`.
std::size_t writePresentedTree(host::ExtensionHost& host, const fp::ItemIdentifier& container, const fs::path& into) {
  std::size_t files = 0;
  for (const auto& item : host.list(container)) {
    fs::path path = into / item->filename();
    if (host::isFolder(*item)) {
      fs::create_directory(path);
      files += writePresentedTree(host, item->itemIdentifier(), path);
      continue;
    }
    std::ofstream out(path, std::ios::binary);
    host.contents(item->itemIdentifier(), [&out](std::string_view bytes) { out.write(bytes.data(), std::streamsize(bytes.size())); });
    if (!out.flush()) throw std::runtime_error("could not write " + path.string());
    ++files;
  }
  return files;
}

// Syncs and drops the kernel's page, dentry and inode caches; the reason
// when that is not allowed.
std::optional<std::string> dropCaches() {
  ::sync();
  int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return std::string("/proc/sys/vm/drop_caches: ") + std::strerror(errno);
  bool written = ::write(fd, "3\n", 2) == 2;
  int error = errno;
  ::close(fd);
  if (!written) return std::string("/proc/sys/vm/drop_caches: ") + std::strerror(error);
  return std::nullopt;
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen + " (1, 5, 15 min) on " + std::to_string(std::thread::hardware_concurrency()) + " CPUs";
}

enum Row { plain, passthrough, mount, rowCount };
const char* const rowNames[rowCount] = {"plain", "passthrough", "mount"};

struct World {
  fs::path root;      // this run's folder; everything below it is ours
  fs::path plainDir;  // the tree as plain files
  fs::path group;     // the mount's group folder with its credential
  std::unique_ptr<testing::FakeServer> server;
  std::vector<std::string> files;  // every file's path from the top, in order
  std::string largePath;           // the large folder's, from the top
  std::unique_ptr<MountProcess> rows[rowCount];
  std::string absent[rowCount];  // why a row is left out
  std::optional<std::string> noDrop;

  fs::path top(Row r) const { return r == plain ? plainDir : rows[r]->dir(); }
  bool has(Row r) const { return r == plain || (rows[r] && absent[r].empty()); }

  void make() {
    std::string pattern = (fs::temp_directory_path() / "quorvane-mount-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    root = pattern;
    runFolder = root;
    runFolderMade = true;
    plainDir = root / "plain";
    group = root / "group";
    fs::create_directory(plainDir);
    fs::create_directory(group);
    fs::permissions(group, fs::perms::owner_all);
    fs::create_directory(root / "fp");
    fs::create_directory(root / "passthrough");
    fs::create_directory(root / "mount");

    server = std::make_unique<testing::FakeServer>();
    for (int w = 0; w < workspaceCount; ++w) {
      std::int64_t workspace = server->addWorkspace(workspaceTitle(w));
      for (int s = 0; s < scriptsPerWorkspace; ++s) {
        std::string name = "Script " + std::to_string(s + 1);
        server->addAutomation(workspace, name, scriptText(name));
      }
      std::int64_t notes = server->addFolder(workspace, workspacesFolder, std::nullopt, 1);
      for (int d = 0; d < documentsPerWorkspace; ++d) {
        std::string title = "Note " + std::to_string(d + 1);
        server->addDocument(workspace, title, documentText(title, documentBytes), notes);
      }
      if (w == 0) {
        std::int64_t archive = server->addFolder(workspace, largeFolder, std::nullopt, 0);
        for (int d = 0; d < largeFolderDocuments; ++d) {
          std::string title = "Entry " + std::to_string(d + 1);
          server->addDocument(workspace, title, documentText(title, documentBytes), archive);
        }
      }
    }
    server->writeCredential(group, "default");
    largePath = workspaceTitle(0) + "/" + largeFolder;

    // The plain folder, from what the presenter serves.
    double t0 = bench::steadySeconds();
    fp::Manager::setTemporaryRoot(root / "fp");
    {
      auto credential = ClientCredential::local("Bench", std::string_view("Bench"), server->socketPath());
      auto library = std::make_shared<Library>(std::optional<ClientCredential>(std::move(credential)), Library::systemClocks());
      host::ExtensionHost host(std::make_shared<FileProviderExtension>(fp::Domain{"bench", "Bench"}, library), 120s);
      writePresentedTree(host, std::string(fp::rootContainerItemIdentifier), plainDir);
    }
    fp::Manager::setTemporaryRoot(std::nullopt);
    std::map<std::string, std::int64_t> tree;
    walk(plainDir, "", tree);
    for (const auto& [path, size] : tree)
      if (size >= 0) files.push_back(path);
    std::cerr << "MountBench: " << files.size() << " files in " << (tree.size() - files.size()) << " folders, written in "
              << int(bench::steadySeconds() - t0) << " s to " << plainDir.string() << "\n";

    noDrop = dropCaches();
    startRows();
  }

  void startRows() {
#ifdef QUORVANE_PASSTHROUGH_LL
    rows[passthrough] = std::make_unique<MountProcess>(
        "passthrough_ll",
        std::vector<std::string>{QUORVANE_PASSTHROUGH_LL, "-f", "-o", "source=" + plainDir.string(), "-o", "auto_unmount",
                                 (root / "passthrough").string()},
        root / "passthrough", root / "passthrough.log");
    try {
      rows[passthrough]->start();
    } catch (const std::exception& e) {
      absent[passthrough] = e.what();
    }
#else
    absent[passthrough] = QUORVANE_PASSTHROUGH_LL_ABSENT;
#endif
    rows[mount] = std::make_unique<MountProcess>(
        "quorvane-files mount",
        std::vector<std::string>{QUORVANE_FILES_PROGRAM, "--group", group.string(), "mount", (root / "mount").string()},
        root / "mount", root / "mount.log");
    try {
      rows[mount]->start();
      compareWithPlain(mount);
    } catch (const std::exception& e) {
      absent[mount] = e.what();
      rows[mount]->stop();
    }
    for (Row r : {passthrough, mount})
      if (!absent[r].empty()) std::cerr << "MountBench: the " << rowNames[r] << " row is left out: " << absent[r] << "\n";
  }

  // The mount must show the plain folder's names; a size that differs from
  // the plain file's (what read gives) is reported.
  void compareWithPlain(Row r) {
    std::map<std::string, std::int64_t> expected, shown;
    walk(plainDir, "", expected);
    walk(top(r), "", shown);
    std::vector<std::string> missing, extra, sized;
    for (const auto& [path, size] : expected) {
      auto it = shown.find(path);
      if (it == shown.end()) missing.push_back(path);
      else if (it->second != size) sized.push_back(path + " (" + std::to_string(it->second) + " bytes listed, " + std::to_string(size) + " read)");
    }
    for (const auto& [path, size] : shown)
      if (!expected.count(path)) extra.push_back(path);
    if (!missing.empty() || !extra.empty())
      throw std::runtime_error("its tree is not the presenter's: " + std::to_string(missing.size()) + " missing (" +
                               (missing.empty() ? std::string("-") : missing.front()) + "), " + std::to_string(extra.size()) +
                               " not expected (" + (extra.empty() ? std::string("-") : extra.front()) + ")");
    if (!sized.empty())
      std::cerr << "MountBench: " << sized.size() << " files of the " << rowNames[r]
                << " are listed with another size than they read, such as " << sized.front() << "\n";
  }

  // Ends the mounts, then removes this run's folder, unless something is
  // still mounted in it.
  void tearDown() {
    haltIfStopping();
    for (auto& row : rows)
      if (row) row->stop();
    server.reset();
    if (root.empty()) return;
    for (const char* dir : {"passthrough", "mount"})
      if (isMounted(root / dir)) {
        std::cerr << "MountBench: " << (root / dir).string() << " is still mounted; " << root.string() << " is left in place\n";
        return;
      }
    std::error_code ignored;
    runFolderMade = false;
    fs::remove_all(root, ignored);
    root.clear();
  }
};

World world;

// ------------------------------------------------------------------ the runs

enum class Command { lsR, lsLarge, catAll };

// Runs the command in `top`. The listings are read and their lines counted;
// what cat reads goes to /dev/null, since a reader of a pipe that wakes for
// every file would be measured instead of the files, unless `counted`.
Ran runCommand(Command command, const fs::path& top, bool counted = false) {
  switch (command) {
    case Command::lsR:
      return run({"ls", "-lR"}, top);
    case Command::lsLarge:
      return run({"ls", "-l", world.largePath}, top);
    case Command::catAll: {
      Ran all;
      double start = bench::steadySeconds();
      for (std::size_t i = 0; i < world.files.size(); i += filesPerCat) {
        std::vector<std::string> argv{"cat", "--"};
        auto end = std::min(world.files.size(), i + filesPerCat);
        argv.insert(argv.end(), world.files.begin() + std::ptrdiff_t(i), world.files.begin() + std::ptrdiff_t(end));
        Ran one = run(std::move(argv), top, !counted);
        all.bytes += one.bytes;
        all.lines += one.lines;
        all.status = one.status;
        all.errors = one.errors;
        if (!one.ok()) break;
      }
      all.seconds = bench::steadySeconds() - start;
      return all;
    }
  }
  return {};
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
  return v[v.size() / 2];
}

struct Result {
  std::string name, aim;
  double aimRatio = 0;
  double ms[rowCount] = {};
  double xPlain = 0, passthroughXPlain = 0;
  std::string calls;
  std::string error;
};
std::vector<Result> results;

// What a row's command gave that the others must give too: the lines
// listed, or the bytes read.
std::uint64_t work(Command command, const Ran& ran) { return command == Command::catAll ? ran.bytes : ran.lines; }
const char* workUnit(Command command) { return command == Command::catAll ? " bytes" : " lines"; }

void measure(benchmark::State& state, Command command, bool cold, const std::string& name, double aim) {
  Result result;
  result.name = name;
  result.aimRatio = aim;
  if (aim > 0) {
    char text[16];
    std::snprintf(text, sizeof text, "<= %.1fx", aim);
    result.aim = text;
  }
  std::vector<double> times[rowCount];
  bench::SameRunRatio mountOverPlain, passthroughOverPlain, mountOverPassthrough;
  std::vector<std::map<std::string, int>> calls;
  std::vector<Row> order;
  for (int r = 0; r < rowCount; ++r)
    if (world.has(Row(r))) order.push_back(Row(r));
  auto fail = [&](const std::string& error) {
    result.error = error;
    state.SkipWithError(result.error.c_str());
    results.push_back(result);
  };
  // Warm means right after the same command, which is also where every
  // row is seen to do the same work.
  if (!cold) {
    Ran first[rowCount];
    for (Row r : order) {
      first[r] = runCommand(command, world.top(r), true);
      if (!first[r].ok()) return fail(std::string(rowNames[r]) + ": " + first[r].failure(command == Command::catAll ? "cat" : "ls"));
    }
    for (Row r : order)
      if (work(command, first[r]) != work(command, first[plain]))
        return fail(std::string(rowNames[r]) + " gave " + std::to_string(work(command, first[r])) + workUnit(command) +
                    " where the plain folder gave " + std::to_string(work(command, first[plain])));
  }
  std::uint64_t iteration = 0;
  for (auto _ : state) {
    std::rotate(order.begin(), order.begin() + std::ptrdiff_t(iteration++ % order.size()), order.end());
    Ran ran[rowCount];
    for (Row r : order) {
      if (cold) {
        if (r != plain) world.rows[r]->start();
        dropCaches();
      }
      if (r == mount) world.server->resetCalls();
      ran[r] = runCommand(command, world.top(r));
      if (!ran[r].ok()) return fail(std::string(rowNames[r]) + ": " + ran[r].failure(command == Command::catAll ? "cat" : "ls"));
      if (r == mount) {
        std::map<std::string, int> counts;
        for (const auto& method : world.server->callOrder()) ++counts[method];
        calls.push_back(std::move(counts));
      }
      times[r].push_back(ran[r].seconds);
    }
    for (Row r : order)
      if (work(command, ran[r]) != work(command, ran[plain]))
        return fail(std::string(rowNames[r]) + " gave " + std::to_string(work(command, ran[r])) + workUnit(command) +
                    " where the plain folder gave " + std::to_string(work(command, ran[plain])));
    if (world.has(mount)) mountOverPlain.add(ran[mount].seconds, ran[plain].seconds);
    if (world.has(passthrough)) passthroughOverPlain.add(ran[passthrough].seconds, ran[plain].seconds);
    if (world.has(mount) && world.has(passthrough)) mountOverPassthrough.add(ran[mount].seconds, ran[passthrough].seconds);
    state.SetIterationTime(world.has(mount) ? ran[mount].seconds : ran[plain].seconds);
  }
  for (int r = 0; r < rowCount; ++r) {
    result.ms[r] = median(times[r]) * 1e3;
    if (!times[r].empty()) state.counters[std::string(rowNames[r]) + "_ms"] = result.ms[r];
  }
  mountOverPlain.report(state, "x_plain");
  passthroughOverPlain.report(state, "passthrough_x_plain");
  mountOverPassthrough.report(state, "x_passthrough");
  if (state.counters.count("x_plain")) result.xPlain = state.counters["x_plain"];
  if (state.counters.count("passthrough_x_plain")) result.passthroughXPlain = state.counters["passthrough_x_plain"];
  std::string label = "no mount";
  if (world.has(mount)) {
    // The median of each method's count, and of the total.
    std::map<std::string, int> seen;
    for (const auto& counts : calls)
      for (const auto& [method, n] : counts) seen[method] = 0;
    std::vector<double> totals;
    for (const auto& counts : calls) {
      int total = 0;
      for (const auto& [method, n] : counts) total += n;
      totals.push_back(total);
    }
    for (const auto& [method, unused] : seen) {
      std::vector<double> each;
      for (const auto& counts : calls) each.push_back(counts.count(method) ? counts.at(method) : 0);
      if (!result.calls.empty()) result.calls += ", ";
      result.calls += method + " " + std::to_string(int(median(each)));
    }
    if (result.calls.empty()) result.calls = "none";
    state.counters["calls"] = median(totals);
    label = "calls: " + result.calls;
  }
  if (aim > 0) label += "; aim x_plain " + result.aim;
  state.SetLabel(label);
  results.push_back(result);
}

void printSummary(std::ostream& out) {
  out << "\nRatios to the plain folder in the same run (medians of each iteration's ratio); load " << loadAverage() << "\n";
  if (world.noDrop) out << "Cold: each mount made anew; the kernel's caches could not be dropped (" << *world.noDrop << "), so the plain folder and the pass-through ran warm\n";
  else out << "Cold: each mount made anew, then the kernel's caches dropped (drop_caches 3) before each row\n";
  for (Row r : {passthrough, mount})
    if (!world.has(r)) out << rowNames[r] << ": left out: " << world.absent[r] << "\n";
  char line[512];
  std::snprintf(line, sizeof line, "%-16s %10s %10s %10s %8s %-15s %15s  %s\n", "command", "plain ms", "mount ms", "passthr ms",
                "x plain", "aim", "passthr x plain", "mount's server calls");
  out << line;
  for (const auto& r : results) {
    if (!r.error.empty()) {
      out << r.name << ": failed: " << r.error << "\n";
      continue;
    }
    auto number = [](bool there, double v, const char* format) {
      if (!there) return std::string("-");
      char s[32];
      std::snprintf(s, sizeof s, format, v);
      return std::string(s);
    };
    std::string verdict;
    if (world.has(mount) && r.aimRatio > 0) verdict = r.xPlain <= r.aimRatio ? " met" : " MISSED";
    std::snprintf(line, sizeof line, "%-16s %10s %10s %10s %8s %-15s %15s  %s\n", r.name.c_str(), number(true, r.ms[plain], "%.1f").c_str(),
                  number(world.has(mount), r.ms[mount], "%.1f").c_str(), number(world.has(passthrough), r.ms[passthrough], "%.1f").c_str(),
                  number(world.has(mount), r.xPlain, "%.2f").c_str(), (r.aim + verdict).c_str(),
                  number(world.has(passthrough), r.passthroughXPlain, "%.2f").c_str(), world.has(mount) ? r.calls.c_str() : "-");
    out << line;
  }
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) {
  using namespace quorvane;
  benchmark::Initialize(&argc, argv);
  sigset_t stops = stopSignals();
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  std::thread(stopOnSignals).detach();
  int status = 0;
  try {
    benchmark::AddCustomContext("load at start", loadAverage());
    world.make();
    benchmark::AddCustomContext("cold", world.noDrop ? "fresh mounts, caches not dropped: " + *world.noDrop
                                                     : "fresh mounts, then drop_caches 3 before each row");
    struct Case {
      const char* name;
      Command command;
      bool cold;
      double aim;
      int iterations;
    };
    for (const Case& c : {Case{"LsLR/warm", Command::lsR, false, 2.5, 10}, Case{"LsLR/cold", Command::lsR, true, 4, 3},
                          Case{"LsLarge/warm", Command::lsLarge, false, 3, 10}, Case{"LsLarge/cold", Command::lsLarge, true, 0, 3},
                          Case{"CatAll/warm", Command::catAll, false, 4, 5}, Case{"CatAll/cold", Command::catAll, true, 0, 3}}) {
      Case kept = c;
      benchmark::RegisterBenchmark(c.name, [kept](benchmark::State& state) { measure(state, kept.command, kept.cold, kept.name, kept.aim); })
          ->Iterations(c.iterations)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    printSummary(std::cout);
  } catch (const std::exception& e) {
    std::cerr << "MountBench: " << e.what() << "\n";
    status = 1;
  }
  world.tearDown();
  benchmark::Shutdown();
  return status;
}
