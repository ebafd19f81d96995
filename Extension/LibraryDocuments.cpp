// Facts about a document's file: its content version, its size, and what a
// save through the extension leaves for the next read.

#include "Extension/FilesError.hpp"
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
