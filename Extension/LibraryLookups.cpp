// Finding the workspace that holds a folder, document or automation.

#include "Extension/FilesError.hpp"
#include "Extension/Library.hpp"

namespace quorvane {

awaitable<std::int64_t> Library::workspaceID(HomeKind kind, std::int64_t id) {
  if (auto it = homes(kind).find(id); it != homes(kind).end()) co_return it->second;
  auto listing = workspaces();
  auto list = co_await std::move(listing);
  if (list->order.empty()) throw FilesError::noSuchItem();
  // Every workspace loaded on the way records the homes of all it holds.
  for (std::int64_t w : list->order) {
    auto snapping = snapshot(w);
    co_await std::move(snapping);
    auto listingAutomations = automations(w);
    co_await std::move(listingAutomations);
    if (auto it = homes(kind).find(id); it != homes(kind).end()) co_return it->second;
  }
  throw FilesError::noSuchItem();
}

awaitable<Library::FoundDocument> Library::document(std::int64_t id) {
  auto finding = workspaceID(HomeKind::document, id);
  std::int64_t w = co_await std::move(finding);
  auto snapping = snapshot(w);
  auto snap = co_await std::move(snapping);
  if (auto it = snap->documents.find(id); it != snap->documents.end()) co_return FoundDocument{w, &it->second, snap};
  documentHomes_.erase(id);
  throw FilesError::noSuchItem();
}

awaitable<Library::FoundFolder> Library::folder(std::int64_t id) {
  auto finding = workspaceID(HomeKind::folder, id);
  std::int64_t w = co_await std::move(finding);
  auto snapping = snapshot(w);
  auto snap = co_await std::move(snapping);
  if (auto it = snap->folders.find(id); it != snap->folders.end()) co_return FoundFolder{w, &it->second, snap};
  folderHomes_.erase(id);
  throw FilesError::noSuchItem();
}

awaitable<Library::FoundAutomation> Library::automation(std::int64_t id) {
  auto finding = workspaceID(HomeKind::automation, id);
  std::int64_t w = co_await std::move(finding);
  auto listing = automations(w);
  auto list = co_await std::move(listing);
  if (list) {
    if (auto it = list->all.find(id); it != list->all.end()) co_return FoundAutomation{w, &it->second, list};
  }
  automationHomes_.erase(id);
  throw FilesError::noSuchItem();
}

}  // namespace quorvane
