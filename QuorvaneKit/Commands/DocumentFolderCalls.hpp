// Written by tools/catalogue from calls.table. Do not edit.
#pragma once

// Document folder calls: the folders of a workspace, the typed properties (table columns) of a
// folder and the options of a choice property, a folder's documents as table rows, and earlier
// versions and deleted items. Each call sends the server method of its own name and returns the
// reply's data decoded as its result; it checks nothing and passes every failure on unchanged. The
// sender is needed only while the call is made: its operation holds what it uses from then on (the
// client, and a keyed sender's key), so a temporary sender
// (`listDocumentFolders(client->keyed("k"), …)`), or one dropped before the operation is awaited,
// is safe.

#include <cstdint>
#include <optional>
#include <vector>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Core/ChangeFeed.hpp"
#include "QuorvaneKit/Core/Palette.hpp"
#include "QuorvaneKit/Documents/DocumentFolders.hpp"
#include "QuorvaneKit/Documents/FolderProperties.hpp"
#include "QuorvaneKit/Documents/PropertyValue.hpp"
#include "QuorvaneKit/Documents/Restore.hpp"
#include "QuorvaneKit/Documents/Tables.hpp"
#include "QuorvaneKit/Documents/Versions.hpp"
#include "QuorvaneKit/Transport/SenderRef.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

// Document folders.
awaitable<std::vector<DocumentFolder>> listDocumentFolders(SenderRef sender, std::int64_t workspaceID);
awaitable<DocumentFolder> createDocumentFolder(SenderRef sender, std::int64_t workspaceID, qstring title,
                                               std::optional<std::int64_t> parentID);
awaitable<DocumentFolder> renameDocumentFolder(SenderRef sender, std::int64_t workspaceID, std::int64_t folderID,
                                               qstring title);
awaitable<std::vector<DocumentFolder>> moveDocumentFolder(SenderRef sender, std::int64_t workspaceID,
                                                          std::int64_t folderID, std::optional<std::int64_t> parentID,
                                                          std::optional<std::int64_t> beforeID);
awaitable<DocumentFolder> setDocumentFolderRepresentation(SenderRef sender, std::int64_t workspaceID,
                                                          std::int64_t folderID,
                                                          DocumentFolderRepresentation representation);
awaitable<DocumentFolder> setDocumentFolderPinned(SenderRef sender, std::int64_t workspaceID, std::int64_t folderID,
                                                  bool pinned);
awaitable<DocumentFolder> deleteDocumentFolder(SenderRef sender, std::int64_t workspaceID, std::int64_t folderID);

// Folder properties (table columns).
awaitable<std::vector<DocumentFolderProperty>> listDocumentFolderProperties(SenderRef sender, std::int64_t workspaceID,
                                                                            std::int64_t folderID);
awaitable<DocumentFolderProperty> createDocumentFolderProperty(SenderRef sender, std::int64_t workspaceID,
                                                               std::int64_t folderID, qstring name,
                                                               PropertyDataType dataType,
                                                               std::optional<FormulaDefinition> formula,
                                                               std::vector<NewPropertyOption> options);
awaitable<DocumentFolderProperty> renameDocumentFolderProperty(SenderRef sender, std::int64_t workspaceID,
                                                               std::int64_t folderID, std::int64_t propertyID,
                                                               qstring name);
awaitable<DocumentFolderProperty> setDocumentFolderPropertyType(SenderRef sender, std::int64_t workspaceID,
                                                                std::int64_t folderID, std::int64_t propertyID,
                                                                PropertyDataType dataType);
awaitable<DocumentFolderProperty> setDocumentFolderPropertyFormula(SenderRef sender, std::int64_t workspaceID,
                                                                   std::int64_t folderID, std::int64_t propertyID,
                                                                   std::optional<FormulaDefinition> formula);
awaitable<std::vector<DocumentFolderProperty>> moveDocumentFolderProperty(SenderRef sender, std::int64_t workspaceID,
                                                                          std::int64_t folderID,
                                                                          std::int64_t propertyID,
                                                                          std::optional<std::int64_t> beforeID);
awaitable<DocumentFolderProperty> deleteDocumentFolderProperty(SenderRef sender, std::int64_t workspaceID,
                                                               std::int64_t folderID, std::int64_t propertyID);

// Property options.
awaitable<DocumentFolderProperty> createPropertyOption(SenderRef sender, std::int64_t workspaceID,
                                                       std::int64_t folderID, std::int64_t propertyID, qstring name,
                                                       std::optional<PaletteColor> color);
awaitable<DocumentFolderProperty> renamePropertyOption(SenderRef sender, std::int64_t workspaceID,
                                                       std::int64_t folderID, std::int64_t propertyID,
                                                       std::int64_t optionID, qstring name);
awaitable<DocumentFolderProperty> setPropertyOptionColor(SenderRef sender, std::int64_t workspaceID,
                                                         std::int64_t folderID, std::int64_t propertyID,
                                                         std::int64_t optionID, std::optional<PaletteColor> color);
awaitable<DocumentFolderProperty> movePropertyOption(SenderRef sender, std::int64_t workspaceID, std::int64_t folderID,
                                                     std::int64_t propertyID, std::int64_t optionID,
                                                     std::optional<std::int64_t> beforeID);
awaitable<DocumentFolderProperty> deletePropertyOption(SenderRef sender, std::int64_t workspaceID,
                                                       std::int64_t folderID, std::int64_t propertyID,
                                                       std::int64_t optionID);

// Table rows.
awaitable<std::vector<TableRow>> listTableRows(SenderRef sender, std::int64_t workspaceID, std::int64_t folderID,
                                               std::vector<TableFilter> filters, std::optional<TableSort> sort);
awaitable<TableRow> getTableRow(SenderRef sender, std::int64_t workspaceID, std::int64_t folderID,
                                std::int64_t documentID);
awaitable<TableRow> setDocumentValue(SenderRef sender, std::int64_t workspaceID, std::int64_t folderID,
                                     std::int64_t documentID, std::int64_t propertyID,
                                     std::optional<PropertyValue> value);

// Versions and deleted items.
awaitable<std::vector<VersionSummary>> listVersions(SenderRef sender, std::int64_t workspaceID, VersionTarget item);
awaitable<Version> getVersion(SenderRef sender, std::int64_t workspaceID, std::int64_t versionID);
awaitable<RestoredItem> restoreVersion(SenderRef sender, std::int64_t workspaceID, std::int64_t versionID);
awaitable<std::vector<DeletedItem>> listDeletedItems(SenderRef sender, std::int64_t workspaceID);

}  // namespace quorvane
