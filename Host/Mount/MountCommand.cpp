// `quorvane-files mount [OPTIONS] DIR`: its options, what must hold before
// mounting (each said in one sentence with what to do), and the mount.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "Extension/FileProviderExtension.hpp"
#include "Host/Mount/Mount.hpp"

extern char** environ;

namespace quorvane::host::mount {

namespace {

std::string secondsText(std::chrono::milliseconds d) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", std::chrono::duration<double>(d).count());
  return buffer;
}

std::string optionsHelp() {
  return "  --allow-other            let other users (root too) in; needs user_allow_other in /etc/fuse.conf\n"
         "  --attr-timeout SECONDS   how long the kernel keeps names and attributes (default " +
         secondsText(defaultAttributeTimeout) +
         ")\n"
         "  --poll-interval SECONDS  how often changes made elsewhere are asked for (default " +
         secondsText(defaultPollInterval) +
         ")\n"
         "  --request-limit SECONDS  how long a request may take before it fails with ETIMEDOUT (default " +
         secondsText(defaultRequestLimit) +
         ")\n"
         "It runs in the foreground until SIGINT or SIGTERM. A file is saved when the program writing\n"
         "it closes it. At a stop the mount waits up to " +
         secondsText(stopGrace) +
         " s for files open for writing to be closed; what\n"
         "it could not save it keeps whole in Local/<domain>/Unsent/ in the group folder, names, and\n"
         "exits 1.\n";
}

// A program on PATH (or a path), or none.
std::optional<std::string> findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// Runs a program and waits for it; its exit status, or -1.
int runAndWait(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool fuseConfAllowsOther() {
  std::ifstream conf("/etc/fuse.conf");
  std::string line;
  while (std::getline(conf, line)) {
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::size_t end = line.find_last_not_of(" \t\r");
    if (line.substr(start, end - start + 1) == "user_allow_other") return true;
  }
  return false;
}

std::optional<std::chrono::milliseconds> seconds(const std::string& text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0 || value > 86400)
    return std::nullopt;
  return std::chrono::milliseconds(std::llround(value * 1000));
}

}  // namespace

std::optional<std::string> mountProblem(const MountOptions& options) {
  const std::string folder = options.folder.string();
  auto fusermount = findProgram("fusermount3");
  struct stat st {};
  if (::stat(options.folder.c_str(), &st) != 0 && errno == ENOTCONN) {
    // A mount whose server died: cleared, so that the folder can be used.
    if (fusermount) runAndWait({*fusermount, "-u", "-z", "--", folder});
    if (::stat(options.folder.c_str(), &st) != 0 && errno == ENOTCONN)
      return "The folder " + folder + " is a mount whose program ended; clear it with fusermount3 -uz " + folder + " and mount again.";
  }
  if (::stat(options.folder.c_str(), &st) != 0)
    return "There is no folder " + folder + ": make it (mkdir " + folder + ") and mount again.";
  if (!S_ISDIR(st.st_mode)) return folder + " isn\u2019t a folder: give a folder to mount at.";
  int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    if (e == ENOENT || e == ENODEV || e == ENXIO)
      return "There is no /dev/fuse here: load the fuse module (modprobe fuse), or start the container with --device /dev/fuse.";
    return "This user can\u2019t open /dev/fuse (" + std::string(std::strerror(e)) +
           "): a desktop system lets every user open it (mode 0666); ask whoever runs this machine.";
  }
  ::close(fd);
  if (!fusermount)
    return "fusermount3 isn\u2019t installed, and mounting needs it: install it (apt-get install fuse3) and mount again.";
  if (options.allowOther && ::geteuid() != 0 && !fuseConfAllowsOther())
    return "--allow-other needs the line user_allow_other in /etc/fuse.conf: add it (as root), or mount without --allow-other.";
  return std::nullopt;
}

int mountCommand(const std::vector<std::string>& arguments, const fp::Domain& domain, const std::string& program) {
  const std::string usageLine = "usage: " + program + " [--group DIR] [--domain ID] mount " + mountArguments + "\n  " + mountHelp + "\n";
  auto usage = [&](const std::string& problem) {
    std::cerr << program << ": mount: " << problem << "\n" << usageLine << optionsHelp();
    return 2;
  };
  MountOptions options;
  options.presenterFreshness = cacheLifetime;
  options.domain = domain;
  std::vector<std::string> folders;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (!optionsEnded && a == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (a == "--help" || a == "-h")) {
      std::cout << usageLine << optionsHelp();
      return std::cout.flush() ? 0 : 1;
    } else if (!optionsEnded && a == "--allow-other") {
      options.allowOther = true;
    } else if (!optionsEnded && (a == "--attr-timeout" || a == "--poll-interval" || a == "--request-limit")) {
      if (i + 1 >= arguments.size()) return usage(a + " needs a number of seconds");
      auto value = seconds(arguments[++i]);
      if (!value) return usage(a + " takes a number of seconds, not " + arguments[i]);
      if (a == "--attr-timeout") options.attributeTimeout = *value;
      if (a == "--poll-interval") {
        if (value->count() == 0) return usage("--poll-interval must be more than 0");
        options.pollInterval = *value;
      }
      if (a == "--request-limit") {
        if (value->count() == 0) return usage("--request-limit must be more than 0");
        options.requestLimit = *value;
      }
    } else if (!optionsEnded && a.size() > 1 && a[0] == '-') {
      return usage("unknown option " + a + " (-- ends the options, before a folder that begins with -)");
    } else {
      folders.push_back(a);
    }
  }
  if (folders.size() != 1) return usage(folders.empty() ? "a folder to mount at is needed" : "one folder to mount at, not " + std::to_string(folders.size()));
  std::error_code ec;
  options.folder = std::filesystem::absolute(folders[0], ec);
  if (ec) options.folder = folders[0];

  if (auto problem = mountProblem(options)) {
    std::cerr << program << ": mount " << folders[0] << ": " << *problem << "\n";
    return 1;
  }
  // Before the extension starts any thread: only the loop's thread may
  // take the signals that end the mount.
  blockMountSignals();
  auto extension = std::make_shared<FileProviderExtension>(domain);
  return serve(std::move(extension), options);
}

}  // namespace quorvane::host::mount
