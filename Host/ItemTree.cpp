/*
 * Finds items by name or path through an ExtensionHost, keeping the root's item and each folder's
 * listing until they are older than the lifetime. A path goes from the root through one child
 * lookup per name, and each lookup rests on the folder's kept listing, fetched anew when it is
 * stale. What the host throws passes through and leaves the kept state as it was.
 */
#include "Host/ItemTree.hpp"

#include <time.h>

#include <algorithm>
#include <functional>

namespace quorvane::host {

std::chrono::nanoseconds ItemTree::continuousClock() {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

ItemTree::ItemTree(ExtensionHost& host, std::chrono::nanoseconds lifetime, Clock clock)
    : host_(host), lifetime_(lifetime), clock_(std::move(clock)) {}

// An age equal to the lifetime is already stale, so a lifetime of zero keeps nothing.
bool ItemTree::fresh(std::chrono::nanoseconds since) const { return clock_() - since < lifetime_; }

fp::ItemPtr ItemTree::root() {
  if (!root_ || !fresh(rootAsked_)) {
    // The time is stored only after the host answered: if it throws, the old time stays and the
    // next call asks again.
    auto asked = clock_();
    root_ = host_.item(std::string(fp::rootContainerItemIdentifier));
    rootAsked_ = asked;
  }
  return root_;
}

ItemTree::Listing& ItemTree::listing(const fp::ItemIdentifier& folder) {
  auto it = listings_.find(folder);
  if (it != listings_.end() && fresh(it->second.listed)) return it->second;
  // Aged from when it was asked for: a listing the extension fetches for
  // this request is no older than that.
  Listing fetched;
  fetched.listed = clock_();
  fetched.items = host_.list(folder);
  // Replacing the whole entry also drops the old name index, whose places belong to the old items.
  // Other folders' entries stay where they are, so references to them hold.
  auto& kept = listings_[folder];
  kept = std::move(fetched);
  return kept;
}

const std::vector<fp::ItemPtr>& ItemTree::children(const fp::ItemIdentifier& folder) { return listing(folder).items; }

// Canonically equivalent names have the same canonical form, so the same hash.
std::size_t ItemTree::nameHash(std::string_view name) { return std::hash<std::string>{}(qstring(name).normalized()); }

fp::ItemPtr ItemTree::child(const fp::ItemIdentifier& folder, std::string_view name) {
  Listing& l = listing(folder);
  if (!l.indexed) {
    l.byName.reserve(l.items.size());
    for (std::size_t i = 0; i < l.items.size(); ++i) l.byName.emplace_back(nameHash(l.items[i]->filename()), i);
    std::sort(l.byName.begin(), l.byName.end());
    l.indexed = true;
  }
  // Among the names of that hash, the first in the listing that is equal.
  const std::size_t hash = nameHash(name);
  // Pairs sort by hash, then place, so starting at place 0 meets the earliest item first: places 4
  // and 1 of one hash are tried as 1, 4. The text comparison then rules out mere hash collisions.
  for (auto it = std::lower_bound(l.byName.begin(), l.byName.end(), std::pair<std::size_t, std::size_t>(hash, 0));
       it != l.byName.end() && it->first == hash; ++it)
    if (qstring(l.items[it->second]->filename()) == name) return l.items[it->second];
  return nullptr;
}

fp::ItemPtr ItemTree::resolve(std::string_view path) {
  fp::ItemPtr current = root();
  std::string walked;  // the names found so far
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view name = path.substr(i, slash - i);
    i = slash + 1;
    if (name.empty()) continue;
    // Checked only when a further name follows, so a path may end at a file. For "a/b" the index
    // goes 0, 2, 4 and the loop ends; empty names, as in "a//b/", are skipped.
    if (!isFolder(*current)) throw NoSuchPath(std::string(name), walked, true);
    fp::ItemPtr found = child(current->itemIdentifier(), name);
    if (!found) throw NoSuchPath(std::string(name), walked, false);
    current = std::move(found);
    if (!walked.empty()) walked += '/';
    walked += name;
  }
  return current;
}

void ItemTree::forget(const fp::ItemIdentifier& folder) { listings_.erase(folder); }

void ItemTree::forgetAll() {
  listings_.clear();
  root_ = nullptr;
}

}  // namespace quorvane::host
