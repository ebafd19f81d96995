// Written by tools/catalogue from calls.table. Do not edit.
#pragma once

// Document calls: finding, listing, reading, writing, creating, renaming, pinning, locking, dating,
// deleting and moving the documents of a workspace, and documents as file text. Each call sends the
// server method of its own name and returns the reply's data decoded as its result; it checks
// nothing and passes every failure on unchanged. The sender is needed only while the call is made:
// its operation holds what it uses from then on (the client, and a keyed sender's key), so a
// temporary sender (`searchDocuments(client->keyed("k"), …)`), or one dropped before the operation
// is awaited, is safe.

#include <cstdint>
#include <optional>
#include <vector>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Documents/DocumentFiles.hpp"
#include "QuorvaneKit/Documents/Documents.hpp"
#include "QuorvaneKit/Transport/SenderRef.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

// Finding and reading documents.
// Its request record is SearchDocumentRequest.
awaitable<std::vector<DocumentSummary>> searchDocuments(SenderRef sender, std::int64_t workspaceID, qstring query);
awaitable<std::vector<DocumentSummary>> listDocuments(SenderRef sender, std::int64_t workspaceID,
                                                      std::optional<qstring> dateFrom, std::optional<qstring> dateTo,
                                                      std::optional<std::vector<std::int64_t>> ids);
awaitable<QuorvaneDocument> getDocument(SenderRef sender, std::int64_t workspaceID, std::int64_t documentID);

// Documents as file text.
awaitable<DocumentFile> getDocumentFile(SenderRef sender, std::int64_t workspaceID, std::int64_t documentID);
awaitable<DocumentFileSave> saveDocumentFile(SenderRef sender, std::int64_t workspaceID, DocumentFileTarget target,
                                             qstring contents);
awaitable<DocumentFiles> listDocumentFiles(SenderRef sender, std::int64_t workspaceID);
awaitable<FileTitle> readFileName(SenderRef sender, qstring name, FileKind kind);

// Writing and managing documents.
awaitable<QuorvaneDocument> editDocument(SenderRef sender, std::int64_t workspaceID, std::int64_t documentID,
                                         qstring contents);
awaitable<QuorvaneDocument> patchDocument(SenderRef sender, std::int64_t workspaceID, std::int64_t documentID,
                                          std::vector<DocumentEdit> edits, std::optional<std::int64_t> revision);
awaitable<QuorvaneDocument> createDocument(SenderRef sender, std::int64_t workspaceID, qstring title, qstring contents,
                                           std::optional<std::int64_t> folderID);
awaitable<QuorvaneDocument> ensureDayDocument(SenderRef sender, std::int64_t workspaceID, qstring date);
awaitable<QuorvaneDocument> renameDocument(SenderRef sender, std::int64_t workspaceID, std::int64_t documentID,
                                           qstring title);
awaitable<QuorvaneDocument> setDocumentPinned(SenderRef sender, std::int64_t workspaceID, std::int64_t documentID,
                                              bool pinned);
awaitable<QuorvaneDocument> setDocumentLocked(SenderRef sender, std::int64_t workspaceID, std::int64_t documentID,
                                              bool locked);
awaitable<QuorvaneDocument> setDocumentDate(SenderRef sender, std::int64_t workspaceID, std::int64_t documentID,
                                            std::optional<qstring> date);
awaitable<QuorvaneDocument> deleteDocument(SenderRef sender, std::int64_t workspaceID, std::int64_t documentID);
awaitable<QuorvaneDocument> moveDocument(SenderRef sender, std::int64_t workspaceID, std::int64_t documentID,
                                         std::optional<std::int64_t> folderID);

}  // namespace quorvane
