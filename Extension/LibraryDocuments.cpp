// Facts about a document's file: its content version, its size, and what a
// save through the extension leaves for the next read.

#include <deque>
#include <exception>

#include "Extension/FilesError.hpp"
#include "QuorvaneKit/Async/ChildTask.hpp"
#include "Extension/Library.hpp"
#include "QuorvaneKit/Client/QuorvaneClient.hpp"
#include "QuorvaneKit/Commands/DocumentCalls.hpp"
#include "QuorvaneKit/Documents/DocumentFiles.hpp"

namespace quorvane {

Library::ContentVersion Library::contentVersionOf(const ListedDocument& summary, const Table* table) {
  ContentVersion v;
  v.text = decimal(summary.revision);
  v.text += '|';
  v.text += decimal(summary.modified);
  if (table) {
    v.text += '|';
    v.text += table->rowDigest(summary.id);
    v.hasTable = true;
  }
  return v;
}

awaitable<Library::ContentVersion> Library::contentVersion(FoundDocument found) {
  const ListedDocument& summary = *found.record;
  // The table of the snapshot the record came from: the version describes
  // one answer, even when that snapshot expired meanwhile.
  auto fetching = tableIn(found.list, summary.folderID, found.workspaceID);
  std::shared_ptr<const Table> t = co_await std::move(fetching);
  // The record stays alive with `found`, whatever the wait replaced.
  co_return contentVersionOf(summary, t.get());
}

std::optional<std::int64_t> Library::cachedFileSize(std::int64_t documentID, std::string_view version) const {
  if (auto it = rowFileSizes_.find(documentID); it != rowFileSizes_.end() && it->second.version == version)
    return it->second.size;
  return std::nullopt;
}

awaitable<std::int64_t> Library::documentFileSize(std::int64_t workspaceID, std::int64_t documentID, std::string version) {
  if (auto held = cachedFileSize(documentID, version)) co_return *held;
  auto client = requireClient();
  auto calling = getDocumentFile(*client, workspaceID, documentID);
  DocumentFile file = co_await std::move(calling);
  auto size = std::int64_t(file.contents.size());
  rowFileSizes_[documentID] = Measured{std::move(version), size};
  co_return size;
}

namespace {

// Beside the actor: it only calls the server.
awaitable<std::int64_t> measuredSize(std::shared_ptr<QuorvaneClient> client, std::int64_t workspaceID, std::int64_t documentID) {
  auto calling = getDocumentFile(*client, workspaceID, documentID);
  DocumentFile file = co_await std::move(calling);
  co_return std::int64_t(file.contents.size());
}

}  // namespace

awaitable<void> Library::measureTableSizes(std::int64_t workspaceID, std::shared_ptr<const Snapshot> snap, std::int64_t folderID) {
  std::optional<std::shared_ptr<const Table>> held = snap->heldTable(folderID);
  if (held && !*held) co_return;  // not a table folder
  auto children = snap->directories.find(folderID);
  if (children == snap->directories.end()) co_return;
  auto fetching = tableIn(snap, folderID, workspaceID);
  std::shared_ptr<const Table> table = co_await std::move(fetching);
  if (!table) co_return;
  struct Wanted {
    std::int64_t id;
    std::string version;
  };
  std::vector<Wanted> wanted;
  for (const Node& child : children->second) {
    if (child.kind != Node::Kind::document) continue;
    auto d = snap->documents.find(child.id);
    if (d == snap->documents.end()) continue;
    ContentVersion version = contentVersionOf(d->second, table.get());
    if (!cachedFileSize(child.id, version.text)) wanted.push_back(Wanted{child.id, std::move(version.text)});
  }
  // One alone is measured by the listing itself.
  if (wanted.size() < 2) co_return;
  auto client = requireClient();
  std::deque<std::pair<std::size_t, ChildTask<std::int64_t>>> running;
  std::size_t next = 0;
  std::exception_ptr failure;
  while (next < wanted.size() || !running.empty()) {
    while (!failure && next < wanted.size() && running.size() < std::size_t(libraryRequestLanes)) {
      auto measuring = measuredSize(client, workspaceID, wanted[next].id);
      auto starting = ChildTask<std::int64_t>::start(std::move(measuring));
      ChildTask<std::int64_t> child = co_await std::move(starting);
      running.emplace_back(next, std::move(child));
      ++next;
    }
    if (running.empty()) break;
    auto [index, child] = std::move(running.front());
    running.pop_front();
    if (failure) child.cancel();
    try {
      auto joining = child.join();
      std::int64_t size = co_await std::move(joining);
      if (!failure) rowFileSizes_[wanted[index].id] = Measured{std::move(wanted[index].version), size};
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    // After the first failure the others still running are cancelled and
    // waited for, then the failure goes on.
    if (failure)
      for (auto& r : running) r.second.cancel();
  }
  if (failure) std::rethrow_exception(failure);
}

awaitable<void> Library::didSaveDocument(std::int64_t documentID, std::int64_t revision, std::string contents, bool changed) {
  auto finding = document(documentID);
  FoundDocument found = co_await std::move(finding);
  savedFiles_.erase(documentID);
  // A listing that already shows a later change has nothing to do with this save.
  if (found.record->revision != revision) co_return;
  auto versioning = contentVersion(found);
  ContentVersion version = co_await std::move(versioning);
  if (version.hasTable) rowFileSizes_[documentID] = Measured{version.text, std::int64_t(contents.size())};
  if (changed) savedFiles_[documentID] = Saved{std::move(version.text), std::move(contents)};
}

}  // namespace quorvane
