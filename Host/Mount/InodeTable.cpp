/*
 * Gives each item identifier an inode number and keeps, by number, what the mount knows of the
 * item: its last item object, parent, listing, sizes and the kernel's lookup count. One map leads
 * from identifier to number, and the node of number n sits at place n - 1; nodes are not removed,
 * so a number is not reused for a new identifier. Listings fill the nodes, local changes mark
 * listings stale, and renames move identifiers while the numbers stay. One mutex guards it all;
 * the private helpers expect it to be held.
 */
#include "Host/Mount/InodeTable.hpp"

#include <climits>
#include <utility>

namespace quorvane::host::mount {

// The pointer goes into this listing's entries, so the caller must keep the listing alive while
// using it.
const Listing::Entry* Listing::find(std::string_view name) const {
  auto it = byName.find(name);
  return it == byName.end() ? nullptr : &entries[it->second];
}

bool isShowableName(std::string_view name) {
  // The length is counted in bytes, not characters, and a name of exactly NAME_MAX bytes still
  // passes.
  if (name.empty() || name == "." || name == ".." || name.size() > NAME_MAX) return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// The root must be the first node, since its number is fixed and the place follows from the
// number. It is its own parent.
InodeTable::InodeTable() {
  nodes_.emplace_back();
  nodes_.back().identifier = std::string(fp::rootContainerItemIdentifier);
  nodes_.back().parent = rootIno;
  numbers_.emplace(nodes_.back().identifier, rootIno);
}

// Zero and numbers not yet given out yield null. The pointer is good only under the lock and until
// a node is added, which may move the others.
InodeTable::Node* InodeTable::find(Ino ino) {
  return ino >= 1 && ino <= nodes_.size() ? &nodes_[ino - 1] : nullptr;
}

const InodeTable::Node* InodeTable::find(Ino ino) const {
  return ino >= 1 && ino <= nodes_.size() ? &nodes_[ino - 1] : nullptr;
}

Ino InodeTable::numberLocked(const fp::ItemIdentifier& identifier) {
  // The next number is worked out before the node exists: with only the root held, a new
  // identifier gets 2 and its node lands at place 1.
  auto [it, added] = numbers_.try_emplace(identifier, nodes_.size() + 1);
  if (added) {
    nodes_.emplace_back();
    nodes_.back().identifier = identifier;
  }
  return it->second;
}

Ino InodeTable::numberOf(const fp::ItemIdentifier& identifier) {
  std::lock_guard lock(mutex_);
  return numberLocked(identifier);
}

// Unlike numberOf, this makes no number for an unknown identifier.
std::optional<Ino> InodeTable::numberIfAny(const fp::ItemIdentifier& identifier) const {
  std::lock_guard lock(mutex_);
  auto it = numbers_.find(identifier);
  if (it == numbers_.end()) return std::nullopt;
  return it->second;
}

std::optional<fp::ItemIdentifier> InodeTable::identifierOf(Ino ino) const {
  std::lock_guard lock(mutex_);
  const Node* n = find(ino);
  if (!n) return std::nullopt;
  return n->identifier;
}

void InodeTable::lookedUp(Ino ino) {
  std::lock_guard lock(mutex_);
  if (Node* n = find(ino)) ++n->lookups;
}

void InodeTable::forget(Ino ino, std::uint64_t count) {
  // Let go outside the lock: an item or listing may be large.
  fp::ItemPtr item;
  ListingPtr listing;
  {
    std::lock_guard lock(mutex_);
    Node* n = find(ino);
    if (!n || ino == rootIno) return;
    // Held at zero rather than wrapping around: 3 lookups less 2 leave 1, and 3 less 5 leave 0.
    n->lookups = count >= n->lookups ? 0 : n->lookups - count;
    if (n->lookups > 0) return;
    // The number stays the item's; what the kernel no longer holds goes.
    item = std::move(n->item);
    listing = std::move(n->listing);
    n->fetched.reset();
    n->told.reset();
    n->cachedVersion.reset();
  }
}

std::uint64_t InodeTable::lookups(Ino ino) const {
  std::lock_guard lock(mutex_);
  const Node* n = find(ino);
  return n ? n->lookups : 0;
}

void InodeTable::remember(Ino ino, fp::ItemPtr item) {
  std::lock_guard lock(mutex_);
  // Swapped, so that the previous item is let go with the parameter, after the lock is released.
  if (Node* n = find(ino)) std::swap(n->item, item);
}

fp::ItemPtr InodeTable::itemOf(Ino ino) const {
  std::lock_guard lock(mutex_);
  const Node* n = find(ino);
  return n ? n->item : nullptr;
}

// Turns a folder's items into a listing and keeps it, unless the folder changed since `asked`. A
// raced listing is still returned, but the nodes' items, parents and kept listing stay untouched,
// and `before` stays null.
InodeTable::Listed InodeTable::setListing(Ino folder, const std::vector<fp::ItemPtr>& items, Clock::time_point asked) {
  auto listing = std::make_shared<Listing>();
  listing->made = asked;
  listing->entries.reserve(items.size());
  Listed out;
  std::vector<fp::ItemPtr> replaced;
  replaced.reserve(items.size());
  {
    std::lock_guard lock(mutex_);
    Node* f = find(folder);
    // A change at the very moment of asking counts as a race too, since the answer may predate it.
    // The zero time then given to the listing keeps it from passing for a recent one.
    out.raced = f && f->changed >= asked;
    if (out.raced) listing->made = Clock::time_point{};
    for (const auto& item : items) {
      std::string name = item->filename();
      if (!isShowableName(name)) {
        out.hidden.push_back(std::move(name));
        continue;
      }
      Ino ino = numberLocked(item->itemIdentifier());
      if (!out.raced) {
        // Taken only after the number was made, which may have moved the nodes; `f` is not used
        // from here on for the same reason.
        Node& n = nodes_[ino - 1];
        n.parent = folder;
        // The old items gather in a vector declared outside the lock's block, so they are let go
        // after unlocking.
        replaced.push_back(std::exchange(n.item, item));
      }
      listing->entries.push_back(Listing::Entry{std::move(name), ino, item});
    }
    // Names a listing holds once; the first keeps it.
    for (std::size_t i = 0; i < listing->entries.size(); ++i) listing->byName.try_emplace(listing->entries[i].name, i);
    // The nodes may have moved as numbers were made.
    if (Node* held = find(folder); held && !out.raced) {
      // The listing held until now goes to the caller, who compares the two to learn what changed.
      out.before = std::move(held->listing);
      held->listing = listing;
    }
  }
  out.now = std::move(listing);
  return out;
}

// The number follows the item to its new identifier, and the old identifier no longer leads to it.
// The item object and fetched size are dropped, as they were learned under the old one. An entry
// `to` already has in the map stays.
void InodeTable::rebind(const fp::ItemIdentifier& from, const fp::ItemIdentifier& to) {
  std::lock_guard lock(mutex_);
  auto it = numbers_.find(from);
  if (it == numbers_.end()) return;
  Ino ino = it->second;
  numbers_.erase(it);
  if (Node* n = find(ino)) {
    n->identifier = to;
    n->item = nullptr;
    n->fetched.reset();
  }
  numbers_.try_emplace(to, ino);
}

// Unlike rebind, the old identifier goes on leading to the number, so both find the same node, and
// an entry that `to` had is replaced.
void InodeTable::madeAs(const fp::ItemIdentifier& from, const fp::ItemIdentifier& to) {
  std::lock_guard lock(mutex_);
  auto it = numbers_.find(from);
  if (it == numbers_.end()) return;
  Ino ino = it->second;
  if (Node* n = find(ino)) {
    n->identifier = to;
    n->item = nullptr;
    n->fetched.reset();
  }
  numbers_.insert_or_assign(to, ino);
}

void InodeTable::rebindUnder(const fp::ItemIdentifier& from, const fp::ItemIdentifier& to) {
  std::lock_guard lock(mutex_);
  const std::string inside = from + "/";
  // Collected first and added after the walk, so that the walk cannot meet its own new entries.
  // From "a" to "b", "a/x" becomes "b/x", while "ab" stays because the prefix ends in a slash.
  std::vector<std::pair<std::string, Ino>> moved;
  for (auto it = numbers_.begin(); it != numbers_.end();) {
    if (it->first == from || it->first.starts_with(inside)) {
      moved.emplace_back(to + it->first.substr(from.size()), it->second);
      it = numbers_.erase(it);
    } else {
      ++it;
    }
  }
  // What the kernel holds at the new place is what was moved there.
  for (auto& [identifier, ino] : moved) {
    if (Node* n = find(ino)) {
      n->identifier = identifier;
      n->item = nullptr;
    }
    numbers_.insert_or_assign(std::move(identifier), ino);
  }
}

void InodeTable::renamed(const fp::ItemIdentifier& from, const fp::ItemIdentifier& to, bool exchange) {
  std::lock_guard lock(mutex_);
  if (from == to) return;
  auto moved = numbers_.find(from);
  if (moved == numbers_.end()) return;
  Ino ino = moved->second;
  std::optional<Ino> other;
  // Read before the entry for `to` is overwritten. If `from` is 5 and `to` is 7, `to` then leads
  // to 5; in an exchange `from` leads to 7, otherwise no identifier takes 7 over here.
  if (auto it = numbers_.find(to); it != numbers_.end()) other = it->second;
  numbers_.erase(moved);
  numbers_[to] = ino;
  auto rename = [&](Ino number, const fp::ItemIdentifier& identifier) {
    if (Node* n = find(number)) {
      n->identifier = identifier;
      n->item = nullptr;
      n->fetched.reset();
    }
  };
  rename(ino, to);
  if (exchange && other) {
    numbers_[from] = *other;
    rename(*other, from);
  }
}

void InodeTable::dropListing(Ino folder) {
  std::lock_guard lock(mutex_);
  Node* f = find(folder);
  if (!f) return;
  // Set even when no listing is held: one may be under way, and setListing tells by this time that
  // it was overtaken.
  f->changed = Clock::now();
  if (!f->listing) return;
  // The same entries, made long ago: compared by the poll as before, never
  // answered from.
  auto stale = std::make_shared<Listing>();
  // A copy, because others may still hold the old listing through a shared pointer.
  stale->entries = f->listing->entries;
  for (std::size_t i = 0; i < stale->entries.size(); ++i) stale->byName.try_emplace(stale->entries[i].name, i);
  stale->made = Clock::time_point{};
  f->listing = std::move(stale);
}

ListingPtr InodeTable::listingOf(Ino folder) const {
  std::lock_guard lock(mutex_);
  const Node* n = find(folder);
  return n ? n->listing : nullptr;
}

std::vector<std::pair<Ino, ListingPtr>> InodeTable::heldListings() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<Ino, ListingPtr>> out;
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    const Node& n = nodes_[i];
    // A folder the kernel holds no lookups on is left out; the root, at place 0, counts without
    // any.
    if (n.listing && (i == 0 || n.lookups > 0)) out.emplace_back(Ino(i + 1), n.listing);
  }
  return out;
}

// A fetched size wins while its content version is the item's. With 120 fetched for "v1", an item
// at "v1" gives 120, while one at "v2" gives its own stated size, or 0 if it states none.
std::int64_t InodeTable::sizeOf(Ino ino, const fp::Item& item) const {
  std::string version = item.itemVersion().contentVersion;
  std::lock_guard lock(mutex_);
  const Node* n = find(ino);
  if (n && n->fetched && n->fetched->first == version) return n->fetched->second;
  return item.documentSize().value_or(0);
}

void InodeTable::told(Ino ino, std::int64_t size) {
  std::lock_guard lock(mutex_);
  if (Node* n = find(ino)) n->told = size;
}

std::optional<std::int64_t> InodeTable::toldSize(Ino ino) const {
  std::lock_guard lock(mutex_);
  const Node* n = find(ino);
  return n ? n->told : std::nullopt;
}

void InodeTable::fetched(Ino ino, std::string contentVersion, std::int64_t size) {
  std::lock_guard lock(mutex_);
  if (Node* n = find(ino)) n->fetched.emplace(std::move(contentVersion), size);
}

// Returns the version held before; passing none clears it. None comes back both for an unknown
// number and for a node without a version.
std::optional<std::string> InodeTable::swapCachedVersion(Ino ino, std::optional<std::string> now) {
  std::lock_guard lock(mutex_);
  Node* n = find(ino);
  if (!n) return std::nullopt;
  std::swap(n->cachedVersion, now);
  return now;
}

std::string InodeTable::pathOf(Ino ino) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  const Node* start = find(ino);
  if (!start) return "";
  // A bounded walk: parents come from listings, which cannot loop, but a
  // log line is never worth a hang.
  for (int depth = 0; ino != rootIno; ++depth) {
    const Node* n = find(ino);
    // Where an ancestor's item or parent is not known, the starting item's identifier stands in
    // for the path.
    if (!n || !n->item || n->parent == 0 || depth > 256) return start->identifier;
    names.push_back(n->item->filename());
    ino = n->parent;
  }
  std::string out;
  // Names were gathered from the item upwards, so they are joined in reverse: "b.txt", "a" gives
  // "a/b.txt".
  for (auto it = names.rbegin(); it != names.rend(); ++it) out += (out.empty() ? "" : "/") + *it;
  return out.empty() ? "/" : out;
}

}  // namespace quorvane::host::mount
