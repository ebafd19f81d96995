// Finding the workspace that holds a folder, document or automation.

#include "Extension/FilesError.hpp"
#include "Extension/Library.hpp"

namespace quorvane {

// Resolves the home alone; a snapshot that the search may have loaded is let go here.
awaitable<std::int64_t> Library::workspaceID(HomeKind kind, std::int64_t id) {
  auto locating = locate(kind, id);
  Located found = co_await std::move(locating);
  co_return found.workspaceID;
}

// A home already recorded is returned at once with a null snapshot, so the caller has to fetch the
// snapshot itself. Otherwise the workspaces are loaded one after another until the id has a home.
awaitable<Library::Located> Library::locate(HomeKind kind, std::int64_t id) {
  if (auto home = homes(kind).find(id)) co_return Located{*home, nullptr};
  auto listing = workspaces();
  auto list = co_await std::move(listing);
  if (list->order.empty()) throw FilesError::noSuchItem();
  // Every workspace loaded on the way records the homes of all it holds.
  // The search goes through this one list, however long it takes.
  for (std::int64_t w : list->order) {
    auto snapping = snapshotListed(w, list);
    auto snap = co_await std::move(snapping);
    // The returned list is not used. The call is awaited so that the homes of this workspace's
    // automations are recorded before the check below.
    auto listingAutomations = automations(w);
    co_await std::move(listingAutomations);
    // The home can be a workspace other than w, if it was recorded while this search was
    // suspended. With w at 3 and a home of 5, the snapshot of 3 would be the wrong one, so none is
    // handed on.
    if (auto home = homes(kind).find(id)) co_return Located{*home, *home == w ? std::move(snap) : nullptr};
  }
  throw FilesError::noSuchItem();
}

namespace {

// The record of a known home, in that workspace's snapshot while it is fresh.
template <class Record, class FreshSnapshot>
std::optional<Library::Found<Record, Library::Snapshot>> heldIn(const HomeMap& homes,
                                                               std::unordered_map<std::int64_t, Record> Library::Snapshot::*records,
                                                               std::int64_t id, FreshSnapshot freshSnapshot) {
  auto home = homes.find(id);
  if (!home) return std::nullopt;
  std::shared_ptr<const Library::Snapshot> snap = freshSnapshot(*home);
  if (!snap) return std::nullopt;
  const auto& held = (*snap).*records;
  auto it = held.find(id);
  if (it == held.end()) return std::nullopt;
  // The record pointer leads into the snapshot's own map, so the result carries the shared
  // snapshot along to keep it valid.
  return Library::Found<Record, Library::Snapshot>{*home, &it->second, std::move(snap)};
}

}  // namespace

// Answers from memory without awaiting. None means that the record is not at hand, not that the
// document is gone.
std::optional<Library::FoundDocument> Library::cachedDocument(std::int64_t id) const {
  return heldIn(documentHomes_, &Snapshot::documents, id, [this](std::int64_t w) { return freshSnapshot(w); });
}

std::optional<Library::FoundFolder> Library::cachedFolder(std::int64_t id) const {
  return heldIn(folderHomes_, &Snapshot::folders, id, [this](std::int64_t w) { return freshSnapshot(w); });
}

template <class Record>
awaitable<Library::Found<Record, Library::Snapshot>> Library::lookUp(HomeKind kind,
                                                                     std::unordered_map<std::int64_t, Record> Snapshot::*records,
                                                                     std::int64_t id) {
  if (auto held = heldIn(homes(kind), records, id, [this](std::int64_t w) { return freshSnapshot(w); }))
    co_return std::move(*held);
  auto finding = locate(kind, id);
  Located home = co_await std::move(finding);
  const std::int64_t w = home.workspaceID;
  // The snapshot the search loaded it from, however old it is by now.
  std::shared_ptr<const Snapshot> snap = std::move(home.snapshot);
  // locate() gives no snapshot for a home it already knew, and a snapshot it does give may lack
  // the record. In both cases the workspace's snapshot is asked for.
  if (!snap || !((*snap).*records).count(id)) {
    auto snapping = snapshot(w);
    snap = co_await std::move(snapping);
  }
  const auto& inSnapshot = (*snap).*records;
  if (auto it = inSnapshot.find(id); it != inSnapshot.end()) co_return Found<Record, Snapshot>{w, &it->second, snap};
  // The recorded home does not hold the item. Forgetting it makes the next lookup search the
  // workspaces again instead of ending here once more.
  homes(kind).erase(id);
  throw FilesError::noSuchItem();
}

awaitable<Library::FoundDocument> Library::document(std::int64_t id) {
  return lookUp(HomeKind::document, &Snapshot::documents, id);
}

awaitable<Library::FoundFolder> Library::folder(std::int64_t id) { return lookUp(HomeKind::folder, &Snapshot::folders, id); }

awaitable<Library::FoundAutomation> Library::automation(std::int64_t id) {
  auto finding = workspaceID(HomeKind::automation, id);
  std::int64_t w = co_await std::move(finding);
  auto listing = automations(w);
  auto list = co_await std::move(listing);
  // A missing list and a list without the id end alike: the home is forgotten and the item
  // reported as absent.
  if (list) {
    if (auto it = list->all.find(id); it != list->all.end()) co_return FoundAutomation{w, &it->second, list};
  }
  automationHomes_.erase(id);
  throw FilesError::noSuchItem();
}

}  // namespace quorvane
