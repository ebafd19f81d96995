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
//
// PATH names items below the root by their file names separated by "/";
// empty or "/" is the root. Errors print "<domain> <code>: <message>" and
// exit 1; bad usage exits 2.

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <openssl/crypto.h>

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

namespace {

using quorvane::host::ExtensionHost;

constexpr const char* usageText =
    "usage: quorvane-files [--group DIR] [--domain ID] COMMAND\n"
    "  ls [--json] [PATH]     list a folder (or show the item at PATH)\n"
    "  stat [--json] PATH     show one item\n"
    "  cat PATH               print a file's contents\n"
    "  anchor                 print the current sync anchor\n"
    "  changes ANCHOR         print the next anchor, or \"expired\" (exit 3)\n"
    "  working-set [--json]   list every item below the root\n";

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

struct Options {
  std::string group;
  std::string domain = "default";
  std::string command;
  std::vector<std::string> arguments;
  bool json = false;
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
  return usage("unknown command " + o.command);
}

}  // namespace

int main(int argc, char** argv) {
  // OpenSSL first, its configuration loaded here: its clean-up at exit then
  // comes after the library's threads (which hold OpenSSL state of their
  // own) have been joined.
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
    if (a == "--json" && (o.command == "ls" || o.command == "stat" || o.command == "working-set"))
      o.json = true;
    else
      o.arguments.push_back(std::move(a));
  }
  std::size_t wanted = 0, most = 0;
  if (o.command == "ls") most = 1;
  else if (o.command == "stat" || o.command == "cat" || o.command == "changes") wanted = most = 1;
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
