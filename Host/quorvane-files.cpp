// quorvane-files: drives the file presenter as the system's File Provider
// machinery would, for one domain.
//
//   quorvane-files [--group DIR] [--domain ID] COMMAND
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
//                            NEWPATH when it is a folder, never onto a file
//     rm [-r] PATH           delete (-r: with everything in it)
//
// PATH names items below the root by their file names separated by "/";
// empty or "/" is the root. put, mkdir and mv print the resulting item's
// name (the server may have given another). Errors print "<domain> <code>: <message>" and
// exit 1; bad usage exits 2.

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <openssl/crypto.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "Extension/FileProviderExtension.hpp"
#include "Host/ExtensionHost.hpp"
#include "Platform/Container.hpp"
#include "Platform/Log.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace {

using quorvane::host::ExtensionHost;

constexpr const char* usageText =
    "usage: quorvane-files [--group DIR] [--domain ID] COMMAND\n"
    "  ls [--json] [PATH]     list a folder (or show the item at PATH)\n"
    "  stat [--json] PATH     show one item\n"
    "  cat PATH               print a file's contents\n"
    "  anchor                 print the current sync anchor\n"
    "  changes ANCHOR         print the next anchor, or \"expired\" (exit 3)\n"
    "  working-set [--json]   list every item below the root\n"
    "  put [--json] PATH      store standard input as the file at PATH\n"
    "  mkdir [--json] PATH    make a folder\n"
    "  mv [--json] PATH NEWPATH  rename or move an item (into NEWPATH if it is a folder)\n"
    "  rm [-r] PATH           delete an item (-r: a folder with its contents)\n";

int usage(const std::string& problem = {}) {
  if (!problem.empty()) std::cerr << "quorvane-files: " << problem << "\n";
  std::cerr << usageText;
  return 2;
}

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

void printJSON(const fp::Item& item) { std::cout << boost::json::serialize(describe(item)) << "\n"; }

void printStat(const fp::Item& item) {
  for (const auto& kv : describe(item)) {
    std::cout << std::string(kv.key()) << ": ";
    if (kv.value().is_string())
      std::cout << std::string(kv.value().get_string());
    else
      std::cout << boost::json::serialize(kv.value());
    std::cout << "\n";
  }
}

std::string shown(const fp::Item& item) { return item.filename() + (quorvane::host::isFolder(item) ? "/" : ""); }

// PATH split into the path of its folder and its last name.
std::pair<std::string, std::string> splitPath(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {"", std::string(path)};
  return {std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))};
}

fp::Error noSuchItem() { return fp::Error::fileProvider(fp::FileProviderErrorCode::noSuchItem); }

// What is at PATH: its item, or none and the folder that exists but holds
// no such name (resolved once, for the command to use).
struct Place {
  fp::ItemPtr item;
  fp::ItemPtr folder;
};

Place lookUp(ExtensionHost& host, const std::string& path) {
  try {
    return Place{host.resolve(path), nullptr};
  } catch (const fp::Error& e) {
    if (!e.is(fp::FileProviderErrorCode::noSuchItem)) throw;
  }
  auto [folder, name] = splitPath(path);
  auto parent = host.resolve(folder);  // a missing folder is an error of its own
  if (!quorvane::host::isFolder(*parent)) throw noSuchItem();
  return Place{nullptr, std::move(parent)};
}

// The type a new file of this name gets, as a file manager would give it.
fp::ContentType typeForName(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot + 1 < name.size())
    if (auto t = fp::ContentType::withFilenameExtension(name.substr(dot + 1), fp::ContentType::data())) return *t;
  return fp::ContentType::data();
}

std::string readStandardInput() {
  std::string bytes;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) bytes.append(buffer, n);
  if (std::ferror(stdin)) throw fp::Error::posix(EIO);
  return bytes;
}

struct Options {
  std::string group;
  std::string domain = "default";
  std::string command;
  std::vector<std::string> arguments;
  bool json = false;
  bool recursive = false;
};

int run(const Options& o) {
  auto extension = std::make_shared<quorvane::FileProviderExtension>(fp::Domain{o.domain, o.domain});
  ExtensionHost host(extension);
  const auto& args = o.arguments;
  if (o.command == "ls") {
    auto item = host.resolve(args.empty() ? "" : args[0]);
    if (!quorvane::host::isFolder(*item)) {
      o.json ? printJSON(*item) : void(std::cout << shown(*item) << "\n");
      return 0;
    }
    for (const auto& child : host.list(item->itemIdentifier())) o.json ? printJSON(*child) : void(std::cout << shown(*child) << "\n");
    return 0;
  }
  if (o.command == "stat") {
    auto item = host.resolve(args[0]);
    o.json ? printJSON(*item) : printStat(*item);
    return 0;
  }
  if (o.command == "cat") {
    auto item = host.resolve(args[0]);
    std::string bytes = host.contents(item->itemIdentifier());
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return 0;
  }
  const std::string workingSet(fp::workingSetContainerItemIdentifier);
  if (o.command == "anchor") {
    std::cout << host.currentSyncAnchor(workingSet) << "\n";
    return 0;
  }
  if (o.command == "changes") {
    auto next = host.changes(workingSet, args[0]);
    if (!next) {
      std::cout << "expired\n";
      return 3;
    }
    std::cout << *next << "\n";
    return 0;
  }
  if (o.command == "working-set") {
    // Every container comes before what it holds, so paths build as they go.
    std::map<std::string, std::string> paths{{std::string(fp::rootContainerItemIdentifier), ""}};
    for (const auto& item : host.list(workingSet)) {
      auto parent = paths.find(item->parentItemIdentifier());
      std::string path = (parent == paths.end() || parent->second.empty() ? "" : parent->second + "/") + item->filename();
      paths[item->itemIdentifier()] = path;
      o.json ? printJSON(*item) : void(std::cout << path << (quorvane::host::isFolder(*item) ? "/" : "") << "\n");
    }
    return 0;
  }
  auto printWritten = [&](const fp::ItemPtr& item) {
    if (!item) return;
    o.json ? printJSON(*item) : void(std::cout << shown(*item) << "\n");
  };
  if (o.command == "put") {
    Place place = lookUp(host, args[0]);
    const fp::ItemPtr& existing = place.item;
    if (existing && quorvane::host::isFolder(*existing))
      throw fp::Error::posix(EISDIR);
    std::string bytes = readStandardInput();
    if (existing) {
      printWritten(host.modify(existing, fp::itemField::contents, std::move(bytes)).item);
      return 0;
    }
    std::string name = splitPath(args[0]).second;
    fp::PlainItem itemTemplate("", place.folder->itemIdentifier(), name, typeForName(name));
    printWritten(host.create(itemTemplate, std::move(bytes)).item);
    return 0;
  }
  if (o.command == "mkdir") {
    Place place = lookUp(host, args[0]);
    if (place.item) throw fp::Error::fileProvider(fp::FileProviderErrorCode::filenameCollision);
    std::string name = splitPath(args[0]).second;
    fp::PlainItem itemTemplate("", place.folder->itemIdentifier(), name, fp::ContentType::folder());
    printWritten(host.create(itemTemplate, std::nullopt).item);
    return 0;
  }
  if (o.command == "mv") {
    auto item = host.resolve(args[0]);
    std::string name = splitPath(args[1]).second;
    fp::ItemPtr parent;
    Place place = lookUp(host, args[1]);
    const fp::ItemPtr& target = place.item;
    if (target && target->itemIdentifier() == item->itemIdentifier()) {
      parent = host.item(item->parentItemIdentifier());
      name = item->filename();
    } else if (target && quorvane::host::isFolder(*target)) {
      // Into an existing folder under the same name, as mv does.
      parent = target;
      name = item->filename();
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
    printWritten(host.modify(moved, changed).item);
    return 0;
  }
  if (o.command == "rm") {
    auto item = host.resolve(args[0]);
    host.remove(item->itemIdentifier(), o.recursive);
    return 0;
  }
  return usage("unknown command " + o.command);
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
    } else if (a == "-h" || a == "--help") {
      std::cout << usageText;
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      return usage("unknown option " + a);
    } else {
      break;
    }
  }
  if (i >= argc) return usage("no command");
  o.command = argv[i++];
  for (; i < argc; ++i) {
    std::string a = argv[i];
    bool writes = o.command == "put" || o.command == "mkdir" || o.command == "mv";
    if (a == "--json" && (o.command == "ls" || o.command == "stat" || o.command == "working-set" || writes))
      o.json = true;
    else if (a == "-r" && o.command == "rm")
      o.recursive = true;
    else
      o.arguments.push_back(std::move(a));
  }
  std::size_t wanted = 0, most = 0;
  if (o.command == "ls") most = 1;
  else if (o.command == "stat" || o.command == "cat" || o.command == "changes" || o.command == "put" || o.command == "mkdir" ||
           o.command == "rm")
    wanted = most = 1;
  else if (o.command == "mv") wanted = most = 2;
  else if (o.command != "anchor" && o.command != "working-set") return usage("unknown command " + o.command);
  if (o.arguments.size() < wanted || o.arguments.size() > most) return usage("wrong arguments for " + o.command);

  quorvane::platform::setLogDestination(quorvane::platform::LogDestination::standardError);
  if (!o.group.empty()) quorvane::platform::setAppGroupContainer(std::filesystem::path(o.group));
  try {
    return run(o);
  } catch (const fp::Error& e) {
    std::cerr << e.domain() << " " << e.code() << ": " << e.localizedDescription() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "quorvane-files: " << e.what() << "\n";
    return 1;
  }
}
