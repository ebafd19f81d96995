#pragma once

// The items below the root as a host finds them by name: each folder's
// children from one listing, kept for as long as the extension serves a
// listing from its own caches, counted from when it was asked for. The
// extension's answer may have been that old already, so what the tree
// holds is at most two lifetimes old; a host that wrote into a folder
// forgets it. A host's lookups of a path, and of a name in a folder, stand
// on it. Not thread-safe: one per thread of requests.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Host/ExtensionHost.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane::host {

// A path that leads nowhere: a noSuchItem error, as the extension's, that
// also says where the path stops, so that a host can name the part that is
// missing.
class NoSuchPath : public fp::Error {
 public:
  // `folder`: the names up to the missing one, joined by "/" (empty: the
  // root); `inFile`: what they name is a file, which holds nothing.
  NoSuchPath(std::string missing, std::string folder, bool inFile)
      : fp::Error(fp::Error::fileProvider(fp::FileProviderErrorCode::noSuchItem)),
        missing_(std::move(missing)),
        folder_(std::move(folder)),
        inFile_(inFile) {}

  const std::string& missing() const { return missing_; }
  const std::string& folder() const { return folder_; }
  bool inFile() const { return inFile_; }

 private:
  std::string missing_;
  std::string folder_;
  bool inFile_;
};

class ItemTree {
 public:
  // A monotonic clock that keeps counting while the computer sleeps.
  using Clock = std::function<std::chrono::nanoseconds()>;
  static std::chrono::nanoseconds continuousClock();

  // `lifetime`: how long the extension serves a listing from its caches.
  ItemTree(ExtensionHost& host, std::chrono::nanoseconds lifetime, Clock clock = continuousClock);

  // The root's item.
  fp::ItemPtr root();
  // The items of a folder, in the listing's order: the tree's own list,
  // good until the tree lists or forgets that folder again.
  const std::vector<fp::ItemPtr>& children(const fp::ItemIdentifier& folder);
  // The child of that name (compared as text: canonically equivalent names
  // are the same); null when the folder holds none.
  fp::ItemPtr child(const fp::ItemIdentifier& folder, std::string_view name);
  // The item at "Name/Name/...": file names below the root separated by
  // "/"; empty or "/" is the root. Throws noSuchItem for a missing name,
  // or one below an item that is not a folder.
  fp::ItemPtr resolve(std::string_view path);

  // A write changed what the folder holds: its next use lists it again.
  void forget(const fp::ItemIdentifier& folder);
  void forgetAll();

 private:
  struct Listing {
    std::chrono::nanoseconds listed{};
    std::vector<fp::ItemPtr> items;
    // Each item's place by the hash of its name's canonical form, in that
    // order and then the listing's; made at the folder's first lookup by
    // name, so that a listing that is only shown costs nothing more (a
    // folder may hold hundreds of thousands).
    std::vector<std::pair<std::size_t, std::size_t>> byName;
    bool indexed = false;
  };
  Listing& listing(const fp::ItemIdentifier& folder);
  static std::size_t nameHash(std::string_view name);
  bool fresh(std::chrono::nanoseconds since) const;

  ExtensionHost& host_;
  std::chrono::nanoseconds lifetime_;
  Clock clock_;
  fp::ItemPtr root_;
  std::chrono::nanoseconds rootAsked_{};
  std::unordered_map<fp::ItemIdentifier, Listing> listings_;
};

}  // namespace quorvane::host
