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
#include <sstream>

#include "Extension/FileProviderExtension.hpp"
#include "Host/Mount/Mount.hpp"

// Turns the arguments of `mount` into a MountOptions, checks the folder and the computer, then
// hands a new extension to serve, whose result becomes the command's own. mountCommand drives it
// in a fixed order: parsing, mountProblem, the credential, and only then the extension, so a
// refusal comes before anything is started. Wrong usage gives 2 and a failed check 1. The helpers
// keep nothing between calls: each asks the system afresh, through PATH, /etc/fuse.conf or
// /proc/self/mountinfo. Checking can also change something, since mountProblem clears a dead mount
// it finds at the folder.
extern char** environ;

namespace quorvane::host::mount {

namespace {

// %g drops trailing zeros, so 1500 ms reads "1.5" and 5000 ms reads "5".
std::string secondsText(std::chrono::milliseconds d) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", std::chrono::duration<double>(d).count());
  return buffer;
}

// The numbers come from the constants themselves, so the help follows when one of them changes.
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
         "  --nonempty               mount over a folder that holds files, hiding them while mounted\n"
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
  // `<=` and not `<`, so that an empty last entry is still tried: for "/bin:" the second round
  // starts at 5, the string's length, and yields an empty entry.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    // An empty entry in PATH means the current folder.
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// Runs a program and waits for it; its exit status, or -1.
int runAndWait(std::vector<std::string> argv) {
  // args points into the strings of argv, which is taken by value and so outlives the spawn; the
  // list must end with a null pointer.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawn doesn't search PATH, so argv[0] must be a path already, as findProgram returns it.
  int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  // A signal may interrupt the wait; without the retry the child would be left unreaped and its
  // status unknown.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The option counts only when it stands alone on its line, blanks and a carriage return around it
// aside. A file that can't be read gives no lines, and so false.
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

// Takes 0 to 86400 seconds (a day), rounded to whole milliseconds: "1.5" gives 1500, and "0.0004"
// gives 0, which is why callers that need more than zero test the result and not the text.
std::optional<std::chrono::milliseconds> seconds(const std::string& text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be the number, so "5s" is refused. from_chars also reads "inf" and "nan",
  // and a NaN would pass both range comparisons, hence isfinite.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0 || value > 86400)
    return std::nullopt;
  return std::chrono::milliseconds(std::llround(value * 1000));
}

// A mount point as /proc/self/mountinfo writes it: space, tab, newline and
// backslash as octal escapes.
std::string unescapedMountPoint(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // An escape is a backslash and three octal digits: "My\040Notes" becomes "My Notes", as octal
    // 040 is 32, a space. Anything else is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        out += char(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// Whether something is mounted at the folder (the resolved path).
bool mountedAt(const std::filesystem::path& folder) {
  std::error_code ec;
  // The kernel lists resolved paths, so a folder given through a symbolic link must be resolved
  // before it is compared.
  const std::filesystem::path real = std::filesystem::canonical(folder, ec);
  if (ec) return false;
  std::ifstream info("/proc/self/mountinfo");
  std::string line;
  while (std::getline(info, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    // The mount point is the fifth field. Splitting at blanks works because blanks within a field
    // are escaped, so unescaping must come after the split.
    fields >> id >> parent >> device >> root >> point;
    if (unescapedMountPoint(point) == real.string()) return true;
  }
  return false;
}

// Whether the folder holds anything (an unreadable one counts as empty:
// the mount itself says what is wrong with it).
bool holdsAnything(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder, ec);
  // The iterator leaves out "." and "..", so an empty folder starts at the end.
  return !ec && entries != std::filesystem::directory_iterator();
}

// How the fake server gives a credential, as the other commands say it.
constexpr std::string_view fakeServerWritesOne = "quorvane-fake-server --socket PATH --group DIR writes one";

// What to do once the server refuses the credential, in the words the
// other commands use, and that this mount must start again to read a new
// one. Two lines, each short enough to be logged whole.
std::vector<std::string> credentialRefusedAdvice(const fp::Domain& domain) {
  auto file = FileProviderExtension::credentialFile(domain);
  // Where the domain has no credential file to name, its identifier stands in.
  const std::string name = file ? file->string() : domain.identifier;
  return {"mount: the credential in " + name +
              " is refused, so nothing can be read or saved here until the folder is mounted again with a new one.",
          "mount: pair this computer again in the Quorvane app, which writes a new one (mode 0600); for the fake server, " +
              std::string(fakeServerWritesOne) + " with its key. Then stop this mount and mount again."};
}

}  // namespace

std::optional<std::string> mountProblem(const MountOptions& options) {
  const std::string folder = options.folder.string();
  // Looked up first because clearing a dead mount needs it; that it is absent is reported only
  // further down, after the folder's own problems.
  auto fusermount = findProgram("fusermount3");
  struct stat st {};
  // This must come before the plain stat below, which fails for a dead mount too and would report
  // that there is no folder.
  if (::stat(options.folder.c_str(), &st) != 0 && errno == ENOTCONN) {
    // A mount whose server died: cleared, so that the folder can be used.
    if (fusermount) runAndWait({*fusermount, "-u", "-z", "--", folder});
    if (::stat(options.folder.c_str(), &st) != 0 && errno == ENOTCONN)
      return "The folder " + folder + " is a mount whose program ended; clear it with fusermount3 -uz " + folder + " and mount again.";
  }
  if (::stat(options.folder.c_str(), &st) != 0)
    return "There is no folder " + folder + ": make it (mkdir " + folder + ") and mount again.";
  if (!S_ISDIR(st.st_mode)) return folder + " isn\u2019t a folder: give a folder to mount at.";
  // Mounting on top would hide the mount below, and stopping either would
  // leave the other in a state nobody chose.
  if (mountedAt(options.folder))
    return "Something is mounted at " + folder + " already: unmount it (fusermount3 -u " + folder +
           " for a mount of this program), or give another folder.";
  // Asked after mountedAt, so that a mount with files in it is reported as a mount. --nonempty
  // lifts this check only, not that one.
  if (!options.nonEmpty && holdsAnything(options.folder))
    return "The folder " + folder + " isn\u2019t empty, and a mount would hide what it holds: give an empty folder, or --nonempty to mount over it.";
  // Opened only to learn whether it can be, and closed again at once.
  int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    // Kept at once, since building the messages may change errno.
    int e = errno;
    if (e == ENOENT || e == ENODEV || e == ENXIO)
      return "There is no /dev/fuse here: load the fuse module (modprobe fuse), or start the container with --device /dev/fuse.";
    return "This user can\u2019t open /dev/fuse (" + std::string(std::strerror(e)) +
           "): a desktop system lets every user open it (mode 0666); ask whoever runs this machine.";
  }
  ::close(fd);
  if (!fusermount)
    return "fusermount3 isn\u2019t installed, and mounting needs it: install it (apt-get install fuse3) and mount again.";
  // Root needs no such line, so the file is read only for other users.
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
  // Options and the folder may come in any order, and a repeated option takes its last value.
  // After "--" every argument is a folder.
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (!optionsEnded && a == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (a == "--help" || a == "-h")) {
      std::cout << usageLine << optionsHelp();
      // Help that could not be written, to a full disk for instance, gives 1.
      return std::cout.flush() ? 0 : 1;
    } else if (!optionsEnded && a == "--allow-other") {
      options.allowOther = true;
    } else if (!optionsEnded && a == "--nonempty") {
      options.nonEmpty = true;
    } else if (!optionsEnded && (a == "--attr-timeout" || a == "--poll-interval" || a == "--request-limit")) {
      if (i + 1 >= arguments.size()) return usage(a + " needs a number of seconds");
      // The increment steps over the value, so below arguments[i] is the value while `a` still
      // names the option. A value such as -5 is thus read here, and refused as a number, not as an
      // unknown option.
      auto value = seconds(arguments[++i]);
      if (!value) return usage(a + " takes a number of seconds, not " + arguments[i]);
      if (a == "--attr-timeout") options.attributeTimeout = *value;
      if (a == "--poll-interval") {
        // Also catches a value that rounds to zero milliseconds. --attr-timeout has no such test:
        // 0 is accepted there.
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
  // Makes the path absolute without resolving links; should that fail, the folder is used as
  // typed. Messages below name it as typed either way.
  options.folder = std::filesystem::absolute(folders[0], ec);
  if (ec) options.folder = folders[0];

  if (auto problem = mountProblem(options)) {
    std::cerr << program << ": mount " << folders[0] << ": " << *problem << "\n";
    return 1;
  }
  // The extension reads its credential once, as it starts: a mount without
  // one would only answer "Permission denied" to everything.
  if (auto problem = FileProviderExtension::credentialProblem(domain)) {
    std::string fix = problem->fix;
    std::error_code missing;
    // symlink_status doesn't follow links, so a link that points nowhere counts as a file that is
    // there, and the hint is left out.
    if (problem->file && !std::filesystem::exists(std::filesystem::symlink_status(*problem->file, missing)))
      fix += " For the fake server, " + std::string(fakeServerWritesOne) + ".";
    std::cerr << program << ": mount " << folders[0] << ": " << problem->reason << "\n"
              << program << ": " << fix << "\n";
    return 1;
  }
  options.credentialRefused = credentialRefusedAdvice(domain);
  // Before the extension starts any thread: only the loop's thread may
  // take the signals that end the mount.
  blockMountSignals();
  auto extension = std::make_shared<FileProviderExtension>(domain);
  return serve(std::move(extension), options);
}

}  // namespace quorvane::host::mount
