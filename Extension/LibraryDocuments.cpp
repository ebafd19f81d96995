// Facts about a document's file: its content version, its size, and what a
// save through the extension leaves for the next read.

#include "Extension/FilesError.hpp"
#include "Extension/Library.hpp"
#include "QuorvaneKit/Client/QuorvaneClient.hpp"
#include "QuorvaneKit/Documents/DocumentFiles.hpp"
#include "QuorvaneKit/Transport/RawCalls.hpp"

namespace quorvane {

awaitable<Library::ContentVersion> Library::contentVersion(FoundDocument found) {
  const DocumentSummary& summary = *found.record;
  const std::int64_t workspaceID = found.workspaceID;
  ContentVersion v;
  v.text = decimal(summary.revision) + "|" + decimal(summary.modified);
  std::int64_t id = summary.id;
  auto fetching = table(summary.folderID, workspaceID);
  std::shared_ptr<const Table> t = co_await std::move(fetching);
  if (t) {
    v.text += "|" + t->rowDigest(id);
    v.hasTable = true;
  }
  co_return v;
}

awaitable<std::int64_t> Library::documentFileSize(std::int64_t workspaceID, std::int64_t documentID, std::string version) {
  if (auto it = rowFileSizes_.find(documentID); it != rowFileSizes_.end() && it->second.version == version)
    co_return it->second.size;
  auto client = requireClient();
  GetDocumentFileRequest request{.workspaceID = workspaceID, .documentID = documentID};
  auto calling = client->call<DocumentFile>("getDocumentFile", request);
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
