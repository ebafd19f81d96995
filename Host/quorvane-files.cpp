// quorvane-files: drives the file presenter as the system's File Provider
// machinery would, for one domain.
//
//   quorvane-files [--group DIR] [--domain ID] COMMAND
//   quorvane-files --version
//     ls [--json] [PATH]     the items of a folder (or the item at PATH)
//     stat [--json] PATH     one item
//     cat PATH               a file's contents
//     anchor                 the current sync anchor
//     changes ANCHOR         the next anchor, or "expired" (exit 3)
//     working-set [--json]   every item below the root
//     put [--json] PATH      standard input becomes the file's new contents,
//                            or a new file's
//     mkdir [--json] PATH    a new folder
//     mv [--json] PATH NEWPATH  a new name, a new folder, or both; into
//                            NEWPATH when it is a folder (the root too),
//                            never onto a file
//     rm [-r] PATH           delete (-r: with everything in it)
//
// PATH names items below the root by their file names separated by "/";
// empty or "/" is the root. put, mkdir and mv print the resulting item's
// name (the server may have given another). Errors print
// "quorvane-files: COMMAND ARGS: <domain> <code>: <message>" and exit 1;
// anchor and changes never fail (without a server they answer a time
// anchor and "expired"), except that a full standard output is an error
// for every command. Bad usage exits 2. What the server names is printed
// with its control characters escaped, except in --json (escaped already)
// and cat; messages are cut at shownMessageLength characters. Without
// --group the group folder is $QUORVANE_GROUP_DIR when that is set and not
// empty. SIGINT or SIGTERM during put, mkdir, mv or rm says, before the
// error line, whether the request could have reached the server, then ends
// the process as the signal does.

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <openssl/crypto.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <unistd.h>
#include <map>
#include <string>
#include <vector>

#include "Extension/FileProviderExtension.hpp"
#include "Extension/Node.hpp"
#include "Extension/WriteRules.hpp"
#include "Host/ExtensionHost.hpp"
#include "Host/ItemTree.hpp"
#include "Host/WriteOutcome.hpp"
#include "Host/Mount/Mount.hpp"
#include "Platform/Container.hpp"
#include "Platform/Log.hpp"
#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Errors/Messages.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace {

using quorvane::host::ExtensionHost;
using quorvane::host::ItemTree;

constexpr std::string_view program = "quorvane-files";
constexpr std::string_view globalOptions = "[--group DIR] [--domain ID]";
// Where the group folder comes from without --group.
constexpr const char* groupVariable = "QUORVANE_GROUP_DIR";

#ifndef QUORVANE_VERSION
#error "QUORVANE_VERSION must be the project's version"
#endif

// ------------------------------------------------------------------ terminal text

// The most of a message that is shown, in characters (escapes count as
// what they print): a server's refusal can be any length, and the start of
// it says what went wrong.
constexpr std::size_t shownMessageLength = 300;
constexpr std::string_view ellipsis = "\u2026";

void appendEscape(std::string& out, std::string_view form, std::uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, form.data(), unsigned(value));
  out += buffer;
}

// Text that the server or the file system chose, made safe to print for a
// person: control characters (C0, DEL, C1), bidirectional controls and
// line or paragraph separators become \xNN or \uNNNN, as do the bytes of
// text that isn't UTF-8. Nothing else changes. Longer than `limit`
// characters, it is cut to fewer, never inside an escape, and ends with "…".
std::string forTerminal(std::string_view s, std::size_t limit = std::string_view::npos) {
  std::string out;
  out.reserve(std::min(s.size(), limit));
  std::size_t shown = 0;                     // characters in `out`
  std::size_t cut = std::string::npos;       // where "…" goes, once the text is too long
  // Adds what shows one character of `s` (or an escape); false once the
  // text was cut.
  auto add = [&](std::string_view piece, std::size_t characters) {
    if (limit != std::string_view::npos) {
      if (cut == std::string::npos && shown + characters > limit - 1) cut = out.size();
      if (shown + characters > limit) {
        out.resize(cut);
        out += ellipsis;
        return false;
      }
    }
    out += piece;
    shown += characters;
    return true;
  };
  auto escape = [&](std::string_view form, std::uint32_t value) {
    std::string e;
    appendEscape(e, form, value);
    return add(e, e.size());
  };
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (!(c < 0x20 || c == 0x7F ? escape("\\x%02x", c) : add(s.substr(i, 1), 1))) break;
      ++i;
      continue;
    }
    std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    std::uint32_t cp = length == 4 ? c & 0x07 : length == 3 ? c & 0x0F : c & 0x1F;
    bool valid = length != 0 && c <= 0xF4 && i + length <= s.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      auto next = static_cast<unsigned char>(s[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (next & 0x3F);
    }
    if (valid && ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                  (cp >= 0xD800 && cp <= 0xDFFF)))
      valid = false;
    if (!valid) {
      if (!escape("\\x%02x", c)) break;
      ++i;
      continue;
    }
    bool control = (cp >= 0x80 && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
                   (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x2028 || cp == 0x2029;
    if (!(control ? escape("\\u%04x", cp) : add(s.substr(i, length), 1))) break;
    i += length;
  }
  return out;
}

// A message for a person: escaped, and cut.
std::string shownMessage(std::string_view s) { return forTerminal(s, shownMessageLength); }

// ------------------------------------------------------------------ output

// The first error of writing standard output: a write that fails says why
// at once, while the flush at the end may find nothing left to write.
int outputError = 0;

void emit(std::string_view bytes) {
  if (bytes.empty() || outputError != 0) return;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) outputError = errno != 0 ? errno : EIO;
}

// ------------------------------------------------------------------ items

boost::json::value date(double seconds) {
  if (std::floor(seconds) == seconds && std::fabs(seconds) < 9e15) return std::int64_t(seconds);
  return seconds;
}

boost::json::object describe(const fp::Item& item) {
  boost::json::object o;
  o["identifier"] = item.itemIdentifier();
  o["parent"] = item.parentItemIdentifier();
  o["filename"] = item.filename();
  o["capabilities"] = item.capabilities();
  fp::ItemVersion v = item.itemVersion();
  o["content_version"] = v.contentVersion;
  o["metadata_version"] = v.metadataVersion;
  if (auto size = item.documentSize()) o["size"] = *size;
  if (auto modified = item.contentModificationDate()) o["modified"] = date(*modified);
  if (auto created = item.creationDate()) o["created"] = date(*created);
  if (auto type = item.contentType()) o["content_type"] = type->identifier();
  return o;
}

void printJSON(const fp::Item& item) { emit(boost::json::serialize(describe(item)) + "\n"); }

void printStat(const fp::Item& item) {
  std::string text;
  for (const auto& kv : describe(item)) {
    text += std::string(kv.key()) + ": ";
    text += kv.value().is_string() ? forTerminal(kv.value().get_string()) : boost::json::serialize(kv.value());
    text += "\n";
  }
  emit(text);
}

std::string shown(const fp::Item& item) { return forTerminal(item.filename()) + (quorvane::host::isFolder(item) ? "/" : ""); }

// PATH split into the path of its folder and its last name.
std::pair<std::string, std::string> splitPath(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {"", std::string(path)};
  return {std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))};
}

// Empty or only "/": the root, which has no name in a path.
bool isRootPath(std::string_view path) { return path.find_first_not_of('/') == std::string_view::npos; }

// The names of a path joined by single "/"s, as a message shows them.
std::string joinedNames(std::string_view path) {
  std::string joined;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t slash = std::min(path.find('/', i), path.size());
    if (slash > i) {
      if (!joined.empty()) joined += '/';
      joined += path.substr(i, slash - i);
    }
    i = slash + 1;
  }
  return joined;
}

// ------------------------------------------------------------------ failures

// A failure the command itself finds, printed like the extension's.
struct Refusal {
  std::string domain;
  std::int64_t code;
  std::string text;
};

Refusal posixRefusal(int error, std::string text) { return Refusal{std::string(fp::posixErrorDomain), error, std::move(text)}; }

// The last name of a path that is to be made or given: never "." or ".."
// (which the reading side takes as this folder and its parent) or empty.
void checkNewName(const std::string& path) {
  std::string name = splitPath(path).second;
  if (name.empty() || name == "/") throw posixRefusal(EINVAL, "a name is needed at the end of the path");
  if (name == "." || name == "..") throw posixRefusal(EINVAL, "\u201c" + name + "\u201d can\u2019t be the name of an item");
}

// ------------------------------------------------------------------ places

// What is at PATH: its item, or none and the folder that exists but holds
// no such name (resolved once, for the command to use).
struct Place {
  fp::ItemPtr item;
  fp::ItemPtr folder;
};

Place lookUp(ItemTree& tree, const std::string& path) {
  try {
    return Place{tree.resolve(path), nullptr};
  } catch (const fp::Error& e) {
    if (!e.is(fp::FileProviderErrorCode::noSuchItem)) throw;
  }
  auto [folder, name] = splitPath(path);
  auto parent = tree.resolve(folder);  // a missing folder is an error of its own
  if (!quorvane::host::isFolder(*parent)) throw quorvane::host::NoSuchPath(name, joinedNames(folder), true);
  return Place{nullptr, std::move(parent)};
}

// ------------------------------------------------------------------ put

// Standard input, read once straight into a contents file, and the length
// the text has as a JSON string in the server's answer to its save.
quorvane::SavedTextLength readStandardInput(quorvane::host::ContentsFile& file) {
  quorvane::SavedTextLength length;
  std::vector<char> buffer(1u << 16);
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), stdin)) > 0) {
    length.add(std::string_view(buffer.data(), n));
    file.append(std::string_view(buffer.data(), n));
  }
  if (std::ferror(stdin)) throw posixRefusal(EIO, std::string("standard input can\u2019t be read: ") + std::strerror(errno));
  file.finish();
  return length;
}

// ------------------------------------------------------------------ commands

struct Command;

struct Options {
  std::string group;
  bool groupGiven = false;  // on the command line (not from the environment)
  std::string domain = "default";
  const Command* command = nullptr;
  std::vector<std::string> arguments;
  bool json = false;
  bool recursive = false;
};

// What a failure is about, for its message.
struct Attempt {
  explicit Attempt(std::string what) : what(std::move(what)) {}

  std::string what;                // "cat Work/Notes/Plan.md"
  bool creating = false;           // put of a new file
  std::string name;                // the new file's name
  bool inAutomations = false;      // and it goes into an "Automations" folder
  bool makingWorkspace = false;    // mkdir of a folder at the root
};

// One command's run: its arguments, and the extension, made when first
// needed so that the command's own checks come before any call.
class Run {
 public:
  Run(const Options& options, Attempt& attempt)
      : options(options), args(options.arguments), attempt(attempt), domain{options.domain, options.domain} {}

  ExtensionHost& host() {
    if (!host_) host_.emplace(std::make_shared<quorvane::FileProviderExtension>(domain));
    return *host_;
  }
  // The command's path lookups: each folder along them listed once.
  ItemTree& tree() {
    if (!tree_) tree_.emplace(host(), quorvane::cacheLifetime);
    return *tree_;
  }
  // An item as --json or by its name.
  void print(const fp::Item& item) const { options.json ? printJSON(item) : emit(shown(item) + "\n"); }

  const Options& options;
  const std::vector<std::string>& args;
  Attempt& attempt;
  const fp::Domain domain;

 private:
  std::optional<ExtensionHost> host_;
  std::optional<ItemTree> tree_;
};

// ------------------------------------------------------------------ interruptions

// An error line as the command prints it.
std::string failureLine(const Attempt& attempt, std::string_view domain, std::int64_t code, std::string_view text) {
  return std::string(program) + ": " + forTerminal(attempt.what) + ": " + forTerminal(domain) + " " + std::to_string(code) + ": " +
         shownMessage(text) + "\n";
}

// How far a write had got when SIGINT or SIGTERM came. Until the extension
// is asked to write, the command has only read: nothing can have changed.
// Once it is asked, its request may reach the server at any moment (a
// whole request written to the socket is the server's, whatever happens
// to this process), so the server may have acted; a failure it answers
// with leaves that so (a move may be made and its rename refused). Once it
// answers that the write is done, the server has made it.
enum class WriteStage : int { notSent, maybeSent, done };

// What the handler writes for each stage: made before the stage can be
// reached (the handler reads only the stage's own), so that the handler
// neither allocates nor formats.
std::string interruptedWords[3];
std::atomic<int> writeStage{int(WriteStage::notSent)};
std::atomic<bool> interruptionTold{false};
struct sigaction earlierActions[2];  // SIGINT's and SIGTERM's before ours

extern "C" void tellInterruptedAndEnd(int signo) {
  // Left as it was found, should the signal's end come only once this
  // returns (as under a sanitizer that holds signals back).
  const int savedErrno = errno;
  // First, so that words that can't be written leave no copy behind.
  quorvane::host::removeLiveContentsFiles();
  // Told once: SIGTERM during SIGINT's words says nothing again.
  if (!interruptionTold.exchange(true)) {
    const std::string& words = interruptedWords[writeStage.load()];
    std::size_t written = 0;
    while (written < words.size()) {
      ssize_t n = ::write(STDERR_FILENO, words.data() + written, words.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      written += std::size_t(n);
    }
  }
  // The handler put asked for ends the process itself; else the signal
  // does, as it would have.
  errno = savedErrno;
  const struct sigaction& earlier = earlierActions[signo == SIGINT ? 0 : 1];
  if (!(earlier.sa_flags & SA_SIGINFO) && earlier.sa_handler != SIG_DFL && earlier.sa_handler != SIG_IGN) earlier.sa_handler(signo);
  ::signal(signo, SIG_DFL);
  ::raise(signo);
}

// The words for `stage`: `sentence` on a line of its own, then the error
// line of a cancellation. Only for a stage not reached yet.
void setInterruptedWords(const Attempt& attempt, WriteStage stage, std::string_view sentence) {
  const fp::Error cancelled = fp::Error::cocoa(fp::CocoaErrorCode::userCancelled);
  interruptedWords[int(stage)] = std::string(program) + ": " + forTerminal(sentence) + "\n" +
                                 failureLine(attempt, cancelled.domain(), cancelled.code(), cancelled.localizedDescription());
}

void reach(WriteStage stage) { writeStage.store(int(stage)); }

// From now on SIGINT and SIGTERM say how far the write got, then end the
// process as they would have. The handler is reset as it starts, without
// blocking the signal, so that a second one ends the process even while
// the words are stuck (a standard error nobody reads). A signal the
// process was started to ignore (a script's background job) stays ignored.
void tellWhenInterrupted() {
  const int signals[2] = {SIGINT, SIGTERM};
  for (int i = 0; i < 2; ++i) {
    // Kept before ours replaces it, so that no moment lacks either.
    ::sigaction(signals[i], nullptr, &earlierActions[i]);
    if (!(earlierActions[i].sa_flags & SA_SIGINFO) && earlierActions[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = tellInterruptedAndEnd;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    ::sigaction(signals[i], &action, nullptr);
  }
}

// A word the shell reads back as it is.
std::string shellWord(std::string_view s) {
  constexpr std::string_view plain = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./-+,:@%=";
  if (!s.empty() && s.find_first_not_of(plain) == std::string_view::npos) return std::string(s);
  std::string quoted = "'";
  for (char c : s) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The command line that shows what the server now holds: this command's
// own options, then `command` and its path (none: the root).
std::string checkLine(const Options& o, std::string_view command, std::string_view path) {
  std::string line(program);
  if (o.groupGiven) line += " --group " + shellWord(o.group);
  if (o.domain != "default") line += " --domain " + shellWord(o.domain);
  line += " " + std::string(command);
  if (path.empty()) return line;
  if (path.front() == '-') line += " --";
  return line + " " + shellWord(path);
}

const std::string workingSet(fp::workingSetContainerItemIdentifier);

int listCommand(Run& run) {
  auto& tree = run.tree();
  auto item = tree.resolve(run.args.empty() ? "" : run.args[0]);
  if (!quorvane::host::isFolder(*item)) {
    run.print(*item);
    return 0;
  }
  for (const auto& child : tree.children(item->itemIdentifier())) run.print(*child);
  return 0;
}

int statCommand(Run& run) {
  auto item = run.tree().resolve(run.args[0]);
  run.options.json ? printJSON(*item) : printStat(*item);
  return 0;
}

int catCommand(Run& run) {
  auto item = run.tree().resolve(run.args[0]);
  if (quorvane::host::isFolder(*item)) throw posixRefusal(EISDIR, "is a folder");
  // Written as it is read: a large file is never held whole.
  run.host().contents(item->itemIdentifier(), emit);
  return 0;
}

int anchorCommand(Run& run) {
  emit(forTerminal(run.host().currentSyncAnchor(workingSet)) + "\n");
  return 0;
}

int changesCommand(Run& run) {
  auto next = run.host().changes(workingSet, run.args[0]);
  if (!next) {
    emit("expired\n");
    return 3;
  }
  emit(forTerminal(*next) + "\n");
  return 0;
}

int workingSetCommand(Run& run) {
  // Every container comes before what it holds, so paths build as they go.
  std::map<std::string, std::string> paths{{std::string(fp::rootContainerItemIdentifier), ""}};
  for (const auto& item : run.host().list(workingSet)) {
    auto parent = paths.find(item->parentItemIdentifier());
    std::string path = (parent == paths.end() || parent->second.empty() ? "" : parent->second + "/") + item->filename();
    paths[item->itemIdentifier()] = path;
    if (run.options.json)
      printJSON(*item);
    else
      emit(forTerminal(path) + (quorvane::host::isFolder(*item) ? "/" : "") + "\n");
  }
  return 0;
}

void printWritten(const Run& run, const fp::ItemPtr& item) {
  if (item) run.print(*item);
}

int putCommand(Run& run) {
  const std::string& path = run.args[0];
  // The input is read first, so that a refusal comes before any call.
  checkNewName(path);
  quorvane::host::sweepContentsFiles();
  quorvane::host::removeContentsOnSignals();
  // A file that exists is shown by its path; a new one by its folder's
  // listing, since the server may have named it otherwise.
  auto saying = [&run](std::string_view check) {
    setInterruptedWords(run.attempt, WriteStage::maybeSent,
                        "Interrupted after " + quorvane::host::mayHaveDone(quorvane::host::Write::save) + " (check with " +
                            std::string(check) + ").");
  };
  saying(checkLine(run.options, "stat", path));
  setInterruptedWords(run.attempt, WriteStage::notSent, "Interrupted before the text was sent: nothing was saved.");
  setInterruptedWords(run.attempt, WriteStage::done, "Interrupted after the server saved the text.");
  tellWhenInterrupted();
  quorvane::host::ContentsFile contents;
  // The extension refuses such a text too; asked here, the rule answers
  // before any call.
  if (auto refusal = quorvane::whyTooLargeToSave(readStandardInput(contents))) throw *refusal;

  auto& host = run.host();
  Place place = lookUp(run.tree(), path);
  const fp::ItemPtr& existing = place.item;
  if (existing && quorvane::host::isFolder(*existing)) throw posixRefusal(EISDIR, "is a folder");
  if (existing) {
    reach(WriteStage::maybeSent);
    auto written = host.modify(existing, fp::itemField::contents, contents);
    reach(WriteStage::done);
    printWritten(run, written.item);
    return 0;
  }
  std::string name = splitPath(path).second;
  auto folder = quorvane::Node::init(place.folder->itemIdentifier());
  run.attempt.creating = true;
  run.attempt.name = name;
  run.attempt.inAutomations = folder && folder->kind == quorvane::Node::Kind::automations;
  fp::PlainItem itemTemplate("", place.folder->itemIdentifier(), name, fp::typeForName(name));
  saying(checkLine(run.options, "ls", joinedNames(splitPath(path).first)));
  reach(WriteStage::maybeSent);
  auto written = host.create(itemTemplate, contents);
  reach(WriteStage::done);
  printWritten(run, written.item);
  return 0;
}

int mkdirCommand(Run& run) {
  const std::string& path = run.args[0];
  checkNewName(path);
  setInterruptedWords(run.attempt, WriteStage::notSent, "Interrupted before the request was sent: no folder was made.");
  setInterruptedWords(run.attempt, WriteStage::maybeSent,
                      "Interrupted after " + quorvane::host::mayHaveDone(quorvane::host::Write::makeFolder) + " (check with " +
                          checkLine(run.options, "ls", joinedNames(splitPath(path).first)) + ").");
  setInterruptedWords(run.attempt, WriteStage::done, "Interrupted after the server made the folder.");
  tellWhenInterrupted();
  auto& host = run.host();
  Place place = lookUp(run.tree(), path);
  if (place.item) throw fp::Error::fileProvider(fp::FileProviderErrorCode::filenameCollision);
  std::string name = splitPath(path).second;
  run.attempt.makingWorkspace = place.folder->itemIdentifier() == fp::rootContainerItemIdentifier;
  fp::PlainItem itemTemplate("", place.folder->itemIdentifier(), name, fp::ContentType::folder());
  reach(WriteStage::maybeSent);
  auto written = host.create(itemTemplate, std::nullopt);
  reach(WriteStage::done);
  printWritten(run, written.item);
  return 0;
}

int mvCommand(Run& run) {
  const std::string& from = run.args[0];
  const std::string& to = run.args[1];
  // The root is a folder to move into, though no name ends its path.
  if (!isRootPath(to)) checkNewName(to);
  setInterruptedWords(run.attempt, WriteStage::notSent, "Interrupted before the request was sent: nothing was moved or renamed.");
  setInterruptedWords(run.attempt, WriteStage::done, "Interrupted after the server made the change.");
  tellWhenInterrupted();
  auto& host = run.host();
  auto item = run.tree().resolve(run.args[0]);
  std::string name = splitPath(to).second;
  fp::ItemPtr parent;
  std::string into = joinedNames(splitPath(to).first);  // the folder it goes into, as a path
  Place place = lookUp(run.tree(), to);
  const fp::ItemPtr& target = place.item;
  if (target && target->itemIdentifier() == item->itemIdentifier()) {
    parent = host.item(item->parentItemIdentifier());
    name = item->filename();
  } else if (target && quorvane::host::isFolder(*target)) {
    // Into an existing folder under the same name, as mv does.
    parent = target;
    name = item->filename();
    into = joinedNames(to);
  } else if (target) {
    // Never onto another item.
    throw fp::Error::fileProvider(fp::FileProviderErrorCode::filenameCollision);
  } else {
    parent = place.folder;
  }
  // Only what differs is reported as changed: a move keeps the name as it is.
  std::uint64_t changed = 0;
  if (parent->itemIdentifier() != item->parentItemIdentifier()) changed |= fp::itemField::parentItemIdentifier;
  if (!(quorvane::qstring(name) == item->filename())) changed |= fp::itemField::filename;
  auto moved = std::make_shared<fp::PlainItem>(item->itemIdentifier(), parent->itemIdentifier(), name, item->contentType());
  // A move and a rename are a call each: either may have been made.
  std::string outOf = joinedNames(splitPath(from).first);
  std::string check = checkLine(run.options, "ls", outOf);
  if (into != outOf) check += " and " + checkLine(run.options, "ls", into);
  setInterruptedWords(run.attempt, WriteStage::maybeSent,
                      "Interrupted after " + quorvane::host::mayHaveDone(quorvane::host::Write::move) + " (check with " + check + ").");
  reach(WriteStage::maybeSent);
  auto written = host.modify(moved, changed);
  reach(WriteStage::done);
  printWritten(run, written.item);
  return 0;
}

int rmCommand(Run& run) {
  const std::string& path = run.args[0];
  setInterruptedWords(run.attempt, WriteStage::notSent, "Interrupted before the request was sent: nothing was deleted.");
  // A folder's items go one call at a time, the folder last.
  setInterruptedWords(run.attempt, WriteStage::maybeSent,
                      "Interrupted after " +
                          quorvane::host::mayHaveDone(run.options.recursive ? quorvane::host::Write::removeAll : quorvane::host::Write::remove) +
                          " (check with " + checkLine(run.options, "stat", path) + ").");
  setInterruptedWords(run.attempt, WriteStage::done, "Interrupted after the server deleted it.");
  tellWhenInterrupted();
  auto& host = run.host();
  auto item = run.tree().resolve(path);
  reach(WriteStage::maybeSent);
  host.remove(item->itemIdentifier(), run.options.recursive);
  reach(WriteStage::done);
  return 0;
}

// ------------------------------------------------------------------ usage

struct Command {
  std::string_view name;
  std::string_view arguments;  // as in its usage line
  std::string_view help;
  std::size_t least, most;     // how many arguments it takes
  bool json = false;           // takes --json
  bool recursive = false;      // takes -r
  int (*run)(Run&) = nullptr;  // its exit status; throws what fails
};

constexpr Command commands[] = {
    {"ls", "[--json] [PATH]", "list a folder (or show the item at PATH)", 0, 1, true, false, listCommand},
    {"stat", "[--json] PATH", "show one item", 1, 1, true, false, statCommand},
    {"cat", "PATH", "print a file's contents", 1, 1, false, false, catCommand},
    {"anchor", "", "print the current sync anchor", 0, 0, false, false, anchorCommand},
    {"changes", "ANCHOR", "print the next anchor, or \"expired\" (exit 3)", 1, 1, false, false, changesCommand},
    {"working-set", "[--json]", "list every item below the root", 0, 0, true, false, workingSetCommand},
    {"put", "[--json] PATH", "store standard input as the file at PATH", 1, 1, true, false, putCommand},
    {"mkdir", "[--json] PATH", "make a folder", 1, 1, true, false, mkdirCommand},
    {"mv", "[--json] PATH NEWPATH", "rename or move an item (into NEWPATH if it is a folder)", 2, 2, true, false, mvCommand},
    {"rm", "[-r] PATH", "delete an item (-r: a folder with its contents)", 1, 1, false, true, rmCommand},
    // Its own options, read by the mount (mount --help lists them).
    {"mount", quorvane::host::mount::mountArguments, quorvane::host::mount::mountHelp, 1, 1, false, false, nullptr},
};

const Command* findCommand(std::string_view name) {
  for (const auto& c : commands)
    if (c.name == name) return &c;
  return nullptr;
}

std::string commandLine(const Command& c) {
  std::string line = std::string(c.name);
  if (!c.arguments.empty()) line += " " + std::string(c.arguments);
  return line;
}

std::string usageText() {
  std::string text = "usage: " + std::string(program) + " " + std::string(globalOptions) + " COMMAND [--] [ARGS]\n";
  text += "       " + std::string(program) + " --version\n";
  for (const auto& c : commands) {
    std::string line = "  " + commandLine(c);
    line.resize(std::max<std::size_t>(line.size() + 1, 29), ' ');
    text += line + std::string(c.help) + "\n";
  }
  text += "  COMMAND --help             show that command's line\n";
  text += "--group DIR is the group folder, which holds Files/ID.json (the credential of domain ID, by default\n"
          "\"default\"); without it, $" + std::string(groupVariable) + " when it is set and not empty, else the built-in folder.\n";
  return text;
}

std::string commandUsage(const Command& c) {
  return "usage: " + std::string(program) + " " + std::string(globalOptions) + " " + commandLine(c) + "\n  " +
         std::string(c.help) + "\n";
}

int usage(const std::string& problem, const Command* command = nullptr) {
  std::cerr << program << ": " << problem << "\n" << (command ? commandUsage(*command) : usageText());
  return 2;
}

// ------------------------------------------------------------------ reports

void printFailure(const Attempt& attempt, std::string_view domain, std::int64_t code, std::string_view text) {
  std::cerr << failureLine(attempt, domain, code, text);
}

void printLine(std::string_view text) { std::cerr << program << ": " << text << "\n"; }

// The credential file reads, and was still refused: by the server, or by
// the library before it sent the key. Says why and what to do; the error
// line after it keeps the extension's message.
void explainRefusedCredential(const Options& o, const fp::Error& e) {
  auto file = quorvane::FileProviderExtension::credentialFile(fp::Domain{o.domain, o.domain});
  std::string name = forTerminal(file ? file->string() : o.domain);
  const std::string pairAgain =
      "Pair this computer again in the Quorvane app, which writes a new one (mode 0600). For the fake server, "
      "quorvane-fake-server --socket PATH --group DIR writes one with its key.";
  std::optional<quorvane::CredentialError> refusal;
  if (e.underlyingError()) {
    try {
      std::rethrow_exception(e.underlyingError());
    } catch (const quorvane::CredentialError& c) {
      refusal.emplace(c);
    } catch (...) {
    }
  }
  if (!refusal) {
    // The server answered the call as unauthorized.
    printLine("The server refused the credential in " + name + ".");
    printLine(pairAgain);
  } else if (refusal->message() == quorvane::messages::socketOfOtherUser) {
    printLine("The credential in " + name + " isn\u2019t used: " + shownMessage(refusal->message()));
    printLine("Check that the socket it names is the server\u2019s, and that the server runs as this user.");
  } else if (refusal->reason() == quorvane::CredentialError::Reason::refused) {
    printLine("The server refused the credential in " + name + ": " + shownMessage(refusal->message()));
    printLine(pairAgain);
  } else {
    printLine("The credential in " + name + " can\u2019t be used: " + shownMessage(refusal->message()));
    printLine(pairAgain);
  }
}

// The extension's error, with what the command knows beside it.
void report(const Options& o, const Attempt& attempt, const fp::Error& e) {
  using Code = fp::FileProviderErrorCode;
  std::string text = e.localizedDescription();
  if (e.is(Code::notAuthenticated)) {
    if (auto problem = quorvane::FileProviderExtension::credentialProblem(fp::Domain{o.domain, o.domain})) {
      std::string fix = problem->fix;
      std::error_code ec;
      if (problem->file && !std::filesystem::exists(std::filesystem::symlink_status(*problem->file, ec)))
        fix += " For the fake server, quorvane-fake-server --socket PATH --group DIR writes one.";
      printLine(forTerminal(problem->reason));
      printLine(forTerminal(fix));
    } else {
      explainRefusedCredential(o, e);
    }
  } else if (e.is(fp::CocoaErrorCode::fileWriteUnknown) || e.is(fp::CocoaErrorCode::fileReadUnknown)) {
    // Which file or folder, and what is wrong with it.
    if (e.underlyingError()) {
      try {
        std::rethrow_exception(e.underlyingError());
      } catch (const fp::Error& why) {
        if (why.localizedDescriptionKey()) printLine(forTerminal(*why.localizedDescriptionKey()));
      } catch (...) {
      }
    }
  } else if (e.is(Code::excludedFromSync) && attempt.creating) {
    // Refused by the name rule, it says why; else (the server refused it)
    // the extension's own message stands.
    if (auto why = quorvane::whyNotSynced(attempt.name, attempt.inAutomations)) text = *why;
  } else if (e.is(Code::directoryNotEmpty) && o.command->name == "rm" && !o.recursive) {
    text += " (rm -r deletes a folder with everything in it)";
  } else if (const auto* path = dynamic_cast<const quorvane::host::NoSuchPath*>(&e)) {
    // Which name of the path is missing, and where it was looked for.
    const std::string missing = "\u201c" + forTerminal(path->missing()) + "\u201d";
    const std::string folder = "\u201c" + forTerminal(path->folder()) + "\u201d";
    if (path->inFile())
      printLine(folder + " is a file, so nothing named " + missing + " can be in it.");
    else if (path->folder().empty())
      printLine("The root holds no workspace named " + missing + ".");
    else
      printLine("The folder " + folder + " holds no item named " + missing + ".");
  } else if (e.is(Code::cannotSynchronize) && attempt.makingWorkspace) {
    printLine("Workspaces are made on the server or in the Quorvane app; quorvane-files makes folders inside them.");
  }
  printFailure(attempt, e.domain(), e.code(), text);
}

// Whatever reached standard output must have been written.
bool outputWritten(const Attempt& attempt) {
  errno = 0;
  if (std::fflush(stdout) != 0 && outputError == 0) outputError = errno != 0 ? errno : EIO;
  if (outputError == 0 && std::ferror(stdout)) outputError = EIO;
  if (outputError == 0) return true;
  printFailure(attempt, fp::posixErrorDomain, outputError, std::string("standard output can\u2019t be written: ") + std::strerror(outputError));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // OpenSSL first, so that its clean-up at exit comes after the library's
  // threads (which hold OpenSSL state of their own) have been joined.
  OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
  Options o;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--group" || a == "--domain") {
      if (i + 1 >= argc) return usage(a + " needs a value");
      (a == "--group" ? o.group : o.domain) = argv[++i];
      if (a == "--group") o.groupGiven = true;
    } else if (a == "--version") {
      emit(std::string(program) + " " + QUORVANE_VERSION + "\n");
      return outputWritten(Attempt{"--version"}) ? 0 : 1;
    } else if (a == "-h" || a == "--help") {
      emit(usageText());
      return outputWritten(Attempt{"--help"}) ? 0 : 1;
    } else if (!a.empty() && a[0] == '-') {
      return usage("unknown option " + a);
    } else {
      break;
    }
  }
  if (i >= argc) return usage("no command");
  // An empty variable is as good as none.
  if (!o.groupGiven)
    if (const char* fromEnvironment = std::getenv(groupVariable); fromEnvironment && *fromEnvironment) o.group = fromEnvironment;
  o.command = findCommand(argv[i]);
  if (!o.command) return usage(std::string("unknown command ") + argv[i]);
  const Command& c = *o.command;
  ++i;
  if (c.name == "mount") {
    std::vector<std::string> rest(argv + i, argv + argc);
    if (!o.group.empty()) quorvane::platform::setAppGroupContainer(std::filesystem::path(o.group));
    // The mount's failures in the command's own words, as the command
    // prints them, and also to syslog when nobody watches a terminal.
    const bool terminal = ::isatty(STDERR_FILENO) != 0;
    quorvane::platform::setLogSink([terminal](quorvane::platform::LogLevel level, std::string_view subsystem,
                                              std::string_view category, std::string_view message) {
      std::string shown = shownMessage(message);
      std::string line = category == "mount" ? std::string(program) + ": " + shown + "\n" : "[" + std::string(category) + "] " + shown + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
      if (!terminal) quorvane::platform::writeToSyslog(level, subsystem, category, shown);
    });
    return quorvane::host::mount::mountCommand(rest, fp::Domain{o.domain, o.domain}, std::string(program));
  }
  bool optionsEnded = false;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (!optionsEnded && a == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (a == "--help" || a == "-h")) {
      emit(commandUsage(c));
      return outputWritten(Attempt{std::string(c.name)}) ? 0 : 1;
    } else if (!optionsEnded && a == "--json" && c.json) {
      o.json = true;
    } else if (!optionsEnded && a == "-r" && c.recursive) {
      o.recursive = true;
    } else if (!optionsEnded && a.size() > 1 && a[0] == '-') {
      return usage(std::string(c.name) + ": unknown option " + a + " (-- ends the options, before a name that begins with -)", &c);
    } else {
      o.arguments.push_back(std::move(a));
    }
  }
  auto count = [](std::size_t n) { return std::to_string(n) + (n == 1 ? " argument" : " arguments"); };
  if (o.arguments.size() < c.least)
    return usage(std::string(c.name) + ": too few arguments (got " + std::to_string(o.arguments.size()) + ", takes " +
                     count(c.least) + ")",
                 &c);
  if (o.arguments.size() > c.most)
    return usage(std::string(c.name) + ": too many arguments (got " + std::to_string(o.arguments.size()) + ", takes " +
                     (c.most == c.least ? "" : "at most ") + count(c.most) + ")",
                 &c);

  Attempt attempt{std::string(c.name)};
  for (const auto& a : o.arguments) attempt.what += " " + a;

  // One record per line, with what the server said escaped and cut.
  quorvane::platform::setLogSink([](quorvane::platform::LogLevel, std::string_view, std::string_view category, std::string_view message) {
    std::string line = "[" + std::string(category) + "] " + shownMessage(message) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  });
  if (!o.group.empty()) quorvane::platform::setAppGroupContainer(std::filesystem::path(o.group));
  int status = 1;
  try {
    Run run(o, attempt);
    status = c.run(run);
  } catch (const fp::Error& e) {
    report(o, attempt, e);
    status = 1;
  } catch (const Refusal& r) {
    printFailure(attempt, r.domain, r.code, r.text);
    status = 1;
  } catch (const std::exception& e) {
    std::cerr << program << ": " << forTerminal(attempt.what) << ": " << shownMessage(e.what()) << "\n";
    status = 1;
  }
  if (!outputWritten(attempt)) return 1;
  return status;
}
