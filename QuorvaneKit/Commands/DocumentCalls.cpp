// Written by tools/catalogue from calls.table. Do not edit.

#include "QuorvaneKit/Commands/DocumentCalls.hpp"

#include "QuorvaneKit/Commands/detail/CallSupport.hpp"
#include "QuorvaneKit/Documents/DocumentFiles.hpp"
#include "QuorvaneKit/Documents/DocumentRequests.hpp"
#include "QuorvaneKit/Documents/Documents.hpp"

namespace quorvane {

awaitable<std::vector<DocumentSummary>> searchDocuments(SenderRef sender, std::int64_t workspaceID, qstring query) {
  SearchDocumentRequest request{.workspaceID = workspaceID, .query = std::move(query)};
  return sender->call<std::vector<DocumentSummary>>("searchDocuments", request);
}

awaitable<std::vector<DocumentSummary>> listDocuments(SenderRef sender, std::int64_t workspaceID,
                                                      std::optional<qstring> dateFrom, std::optional<qstring> dateTo,
                                                      std::optional<std::vector<std::int64_t>> ids) {
  ListDocumentsRequest request{.workspaceID = workspaceID, .dateFrom = std::move(dateFrom), .dateTo = std::move(dateTo),
                               .ids = std::move(ids)};
  return sender->call<std::vector<DocumentSummary>>("listDocuments", request);
}

awaitable<QuorvaneDocument> getDocument(SenderRef sender, std::int64_t workspaceID, std::int64_t documentID) {
  GetDocumentRequest request{.workspaceID = workspaceID, .documentID = documentID};
  return sender->call<QuorvaneDocument>("getDocument", request);
}

awaitable<DocumentFile> getDocumentFile(SenderRef sender, std::int64_t workspaceID, std::int64_t documentID) {
  GetDocumentFileRequest request{.workspaceID = workspaceID, .documentID = documentID};
  return sender->call<DocumentFile>("getDocumentFile", request);
}

awaitable<DocumentFileSave> saveDocumentFile(SenderRef sender, std::int64_t workspaceID, DocumentFileTarget target,
                                             qstring contents) {
  SaveDocumentFileRequest request{.workspaceID = workspaceID, .target = std::move(target),
                                  .contents = std::move(contents)};
  return sender->call<DocumentFileSave>("saveDocumentFile", request);
}

awaitable<DocumentFiles> listDocumentFiles(SenderRef sender, std::int64_t workspaceID) {
  return sender->call<DocumentFiles>("listDocumentFiles", ListDocumentFilesRequest{.workspaceID = workspaceID});
}

awaitable<FileTitle> readFileName(SenderRef sender, qstring name, FileKind kind) {
  return sender->call<FileTitle>("readFileName", ReadFileNameRequest{.name = std::move(name), .kind = std::move(kind)});
}

awaitable<QuorvaneDocument> editDocument(SenderRef sender, std::int64_t workspaceID, std::int64_t documentID,
                                         qstring contents) {
  EditDocumentRequest request{.workspaceID = workspaceID, .documentID = documentID, .contents = std::move(contents)};
  return sender->call<QuorvaneDocument>("editDocument", request);
}

awaitable<QuorvaneDocument> patchDocument(SenderRef sender, std::int64_t workspaceID, std::int64_t documentID,
                                          std::vector<DocumentEdit> edits, std::optional<std::int64_t> revision) {
  PatchDocumentRequest request{.workspaceID = workspaceID, .documentID = documentID, .edits = std::move(edits),
                               .revision = revision};
  return sender->call<QuorvaneDocument>("patchDocument", request);
}

awaitable<QuorvaneDocument> createDocument(SenderRef sender, std::int64_t workspaceID, qstring title, qstring contents,
                                           std::optional<std::int64_t> folderID) {
  CreateDocumentRequest request{.workspaceID = workspaceID, .title = std::move(title), .contents = std::move(contents),
                                .folderID = folderID};
  return sender->call<QuorvaneDocument>("createDocument", request);
}

awaitable<QuorvaneDocument> ensureDayDocument(SenderRef sender, std::int64_t workspaceID, qstring date) {
  EnsureDayDocumentRequest request{.workspaceID = workspaceID, .date = std::move(date)};
  return sender->call<QuorvaneDocument>("ensureDayDocument", request);
}

awaitable<QuorvaneDocument> renameDocument(SenderRef sender, std::int64_t workspaceID, std::int64_t documentID,
                                           qstring title) {
  RenameDocumentRequest request{.workspaceID = workspaceID, .documentID = documentID, .title = std::move(title)};
  return sender->call<QuorvaneDocument>("renameDocument", request);
}

awaitable<QuorvaneDocument> setDocumentPinned(SenderRef sender, std::int64_t workspaceID, std::int64_t documentID,
                                              bool pinned) {
  SetDocumentPinnedRequest request{.workspaceID = workspaceID, .documentID = documentID, .pinned = pinned};
  return sender->call<QuorvaneDocument>("setDocumentPinned", request);
}

awaitable<QuorvaneDocument> setDocumentLocked(SenderRef sender, std::int64_t workspaceID, std::int64_t documentID,
                                              bool locked) {
  SetDocumentLockedRequest request{.workspaceID = workspaceID, .documentID = documentID, .locked = locked};
  return sender->call<QuorvaneDocument>("setDocumentLocked", request);
}

awaitable<QuorvaneDocument> setDocumentDate(SenderRef sender, std::int64_t workspaceID, std::int64_t documentID,
                                            std::optional<qstring> date) {
  SetDocumentDateRequest request{.workspaceID = workspaceID, .documentID = documentID, .date = std::move(date)};
  return sender->call<QuorvaneDocument>("setDocumentDate", request);
}

awaitable<QuorvaneDocument> deleteDocument(SenderRef sender, std::int64_t workspaceID, std::int64_t documentID) {
  DeleteDocumentRequest request{.workspaceID = workspaceID, .documentID = documentID};
  return sender->call<QuorvaneDocument>("deleteDocument", request);
}

awaitable<QuorvaneDocument> moveDocument(SenderRef sender, std::int64_t workspaceID, std::int64_t documentID,
                                         std::optional<std::int64_t> folderID) {
  MoveDocumentRequest request{.workspaceID = workspaceID, .documentID = documentID, .folderID = folderID};
  return sender->call<QuorvaneDocument>("moveDocument", request);
}

}  // namespace quorvane
