#pragma once

// The mount's inode numbers: one per item identifier for the mount's life,
// with the kernel's lookup counts, the item last answered for each, and the
// listing last answered for each folder (what lookups by name are answered
// from while it is young, and what the change poller compares a new listing
// with). One lock guards it, held only to read or swap these small facts:
// nothing waits under it and no kernel notification is sent under it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/FileProvider/Item.hpp"

namespace quorvane::host::mount {

using Ino = std::uint64_t;
inline constexpr Ino rootIno = 1;

using Clock = std::chrono::steady_clock;

// One folder's listing as the mount answered it, in the extension's order.
struct Listing {
  struct Entry {
    std::string name;
    Ino ino = 0;
    fp::ItemPtr item;
  };
  std::vector<Entry> entries;
  std::unordered_map<std::string_view, std::size_t> byName;  // views of the entries' names
  Clock::time_point made;

  const Entry* find(std::string_view name) const;
};
using ListingPtr = std::shared_ptr<const Listing>;

// Whether the kernel may be shown `name` at all: a name that a path can
// hold (not empty, ".", ".." or longer than 255 bytes; no "/" or NUL).
bool isShowableName(std::string_view name);

class InodeTable {
 public:
  InodeTable();
  InodeTable(const InodeTable&) = delete;
  InodeTable& operator=(const InodeTable&) = delete;

  // The number of an identifier, made the first time it is seen.
  Ino numberOf(const fp::ItemIdentifier& identifier);
  // The number of an identifier already given one; none otherwise.
  std::optional<Ino> numberIfAny(const fp::ItemIdentifier& identifier) const;
  // None for a number never given.
  std::optional<fp::ItemIdentifier> identifierOf(Ino ino) const;

  // The kernel got the inode once more (a lookup, a readdirplus entry).
  void lookedUp(Ino ino);
  // The kernel forgets `n` of its lookups; at none, what the table holds
  // for the inode beside its identifier is let go.
  void forget(Ino ino, std::uint64_t n);
  std::uint64_t lookups(Ino ino) const;

  // The item last answered for the inode.
  void remember(Ino ino, fp::ItemPtr item);
  fp::ItemPtr itemOf(Ino ino) const;

  // A folder's new listing, made from the extension's items (names a path
  // cannot hold left out), numbered and remembered; the old one is
  // replaced. Returns it with the one it replaced. `asked` is when the
  // listing was asked for, from when it counts as young: one asked for
  // before the folder last changed here may lack that change, so it is
  // made but neither kept nor remembered (`raced`).
  struct Listed {
    ListingPtr now, before;
    std::vector<std::string> hidden;  // names left out
    bool raced = false;
  };
  Listed setListing(Ino folder, const std::vector<fp::ItemPtr>& items, Clock::time_point asked);
  ListingPtr listingOf(Ino folder) const;
  // The folders the kernel holds (looked up, or the root) that have a listing.
  std::vector<std::pair<Ino, ListingPtr>> heldListings() const;

  // The size a file has, for the kernel: the fetched bytes' count while
  // its content version is the one fetched, else what the item says.
  std::int64_t sizeOf(Ino ino, const fp::Item& item) const;
  // The size last told to the kernel.
  void told(Ino ino, std::int64_t size);
  std::optional<std::int64_t> toldSize(Ino ino) const;
  // Bytes fetched for a content version.
  void fetched(Ino ino, std::string contentVersion, std::int64_t size);

  // The content version whose pages the kernel may keep for the inode
  // (none: it keeps none), swapped for `now`; the one before is returned.
  std::optional<std::string> swapCachedVersion(Ino ino, std::optional<std::string> now);

  // A file the mount made itself (a local identifier) became the item `to`,
  // or was saved into it: its number names `to` from now on, and is `to`'s
  // number where `to` had none yet.
  void rebind(const fp::ItemIdentifier& from, const fp::ItemIdentifier& to);
  // A file the mount made itself (a local identifier) was made on the
  // server as `to`, which its number names from now on, as rebind does;
  // `from` still leads to that number until the rebind, for the write
  // side's answers that still name it so. A number a listing gave `to`
  // meanwhile is not the one the kernel holds for the file: it is dropped.
  void madeAs(const fp::ItemIdentifier& from, const fp::ItemIdentifier& to);
  // A folder the mount keeps itself was renamed: its number, and those of
  // what is in it (identifiers "from/..."), name the same below `to` now.
  void rebindUnder(const fp::ItemIdentifier& from, const fp::ItemIdentifier& to);
  // A rename the kernel carried out on its own names: the number it held
  // for `from` is now what it holds at `to`, so that number names `to`,
  // and `to`'s number it is (a number `to` had before names the file the
  // rename replaced, which no name leads to any more). With `exchange`
  // the two swap.
  void renamed(const fp::ItemIdentifier& from, const fp::ItemIdentifier& to, bool exchange);
  // The folder's listing changed here: it is not answered from again, nor
  // is any listing asked for before now.
  void dropListing(Ino folder);

  // "Work/Notes/Plan.md" for a log line, from the names last answered; the
  // identifier where the way up is not known.
  std::string pathOf(Ino ino) const;

 private:
  struct Node {
    fp::ItemIdentifier identifier;
    std::uint64_t lookups = 0;
    fp::ItemPtr item;
    ListingPtr listing;
    Ino parent = 0;
    std::optional<std::pair<std::string, std::int64_t>> fetched;  // content version, size
    std::optional<std::int64_t> told;
    std::optional<std::string> cachedVersion;
    Clock::time_point changed{};  // a folder's last change made here
  };
  Node* find(Ino ino);
  const Node* find(Ino ino) const;
  Ino numberLocked(const fp::ItemIdentifier& identifier);

  mutable std::mutex mutex_;
  std::vector<Node> nodes_;  // the node of inode n at n - 1
  std::unordered_map<std::string, Ino> numbers_;
};

}  // namespace quorvane::host::mount
