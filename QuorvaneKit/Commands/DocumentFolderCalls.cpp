// Written by tools/catalogue from calls.table. Do not edit.

#include "QuorvaneKit/Commands/DocumentFolderCalls.hpp"

#include "QuorvaneKit/Commands/detail/CallSupport.hpp"
#include "QuorvaneKit/Documents/DocumentFolders.hpp"
#include "QuorvaneKit/Documents/DocumentRequests.hpp"
#include "QuorvaneKit/Documents/FolderProperties.hpp"
#include "QuorvaneKit/Documents/Restore.hpp"
#include "QuorvaneKit/Documents/Tables.hpp"
#include "QuorvaneKit/Documents/Versions.hpp"

namespace quorvane {

awaitable<std::vector<DocumentFolder>> listDocumentFolders(SenderRef sender, std::int64_t workspaceID) {
  ListDocumentFoldersRequest request{.workspaceID = workspaceID};
  return sender->call<std::vector<DocumentFolder>>("listDocumentFolders", request);
}

awaitable<DocumentFolder> createDocumentFolder(SenderRef sender, std::int64_t workspaceID, qstring title,
                                               std::optional<std::int64_t> parentID) {
  CreateDocumentFolderRequest request{.workspaceID = workspaceID, .title = std::move(title), .parentID = parentID};
  return sender->call<DocumentFolder>("createDocumentFolder", request);
}

awaitable<DocumentFolder> renameDocumentFolder(SenderRef sender, std::int64_t workspaceID, std::int64_t folderID,
                                               qstring title) {
  RenameDocumentFolderRequest request{.workspaceID = workspaceID, .folderID = folderID, .title = std::move(title)};
  return sender->call<DocumentFolder>("renameDocumentFolder", request);
}

awaitable<std::vector<DocumentFolder>> moveDocumentFolder(SenderRef sender, std::int64_t workspaceID,
                                                          std::int64_t folderID, std::optional<std::int64_t> parentID,
                                                          std::optional<std::int64_t> beforeID) {
  MoveDocumentFolderRequest request{.workspaceID = workspaceID, .folderID = folderID, .parentID = parentID,
                                    .beforeID = beforeID};
  return sender->call<std::vector<DocumentFolder>>("moveDocumentFolder", request);
}

awaitable<DocumentFolder> setDocumentFolderRepresentation(SenderRef sender, std::int64_t workspaceID,
                                                          std::int64_t folderID,
                                                          DocumentFolderRepresentation representation) {
  SetDocumentFolderRepresentationRequest request{.workspaceID = workspaceID, .folderID = folderID,
                                                 .representation = std::move(representation)};
  return sender->call<DocumentFolder>("setDocumentFolderRepresentation", request);
}

awaitable<DocumentFolder> setDocumentFolderPinned(SenderRef sender, std::int64_t workspaceID, std::int64_t folderID,
                                                  bool pinned) {
  SetDocumentFolderPinnedRequest request{.workspaceID = workspaceID, .folderID = folderID, .pinned = pinned};
  return sender->call<DocumentFolder>("setDocumentFolderPinned", request);
}

awaitable<DocumentFolder> deleteDocumentFolder(SenderRef sender, std::int64_t workspaceID, std::int64_t folderID) {
  DeleteDocumentFolderRequest request{.workspaceID = workspaceID, .folderID = folderID};
  return sender->call<DocumentFolder>("deleteDocumentFolder", request);
}

awaitable<std::vector<DocumentFolderProperty>> listDocumentFolderProperties(SenderRef sender, std::int64_t workspaceID,
                                                                            std::int64_t folderID) {
  ListDocumentFolderPropertiesRequest request{.workspaceID = workspaceID, .folderID = folderID};
  return sender->call<std::vector<DocumentFolderProperty>>("listDocumentFolderProperties", request);
}

awaitable<DocumentFolderProperty> createDocumentFolderProperty(SenderRef sender, std::int64_t workspaceID,
                                                               std::int64_t folderID, qstring name,
                                                               PropertyDataType dataType,
                                                               std::optional<FormulaDefinition> formula,
                                                               std::vector<NewPropertyOption> options) {
  CreateDocumentFolderPropertyRequest request{.workspaceID = workspaceID, .folderID = folderID, .name = std::move(name),
                                              .dataType = std::move(dataType), .formula = std::move(formula),
                                              .options = std::move(options)};
  return sender->call<DocumentFolderProperty>("createDocumentFolderProperty", request);
}

awaitable<DocumentFolderProperty> renameDocumentFolderProperty(SenderRef sender, std::int64_t workspaceID,
                                                               std::int64_t folderID, std::int64_t propertyID,
                                                               qstring name) {
  RenameDocumentFolderPropertyRequest request{.workspaceID = workspaceID, .folderID = folderID,
                                              .propertyID = propertyID, .name = std::move(name)};
  return sender->call<DocumentFolderProperty>("renameDocumentFolderProperty", request);
}

awaitable<DocumentFolderProperty> setDocumentFolderPropertyType(SenderRef sender, std::int64_t workspaceID,
                                                                std::int64_t folderID, std::int64_t propertyID,
                                                                PropertyDataType dataType) {
  SetDocumentFolderPropertyTypeRequest request{.workspaceID = workspaceID, .folderID = folderID,
                                               .propertyID = propertyID, .dataType = std::move(dataType)};
  return sender->call<DocumentFolderProperty>("setDocumentFolderPropertyType", request);
}

awaitable<DocumentFolderProperty> setDocumentFolderPropertyFormula(SenderRef sender, std::int64_t workspaceID,
                                                                   std::int64_t folderID, std::int64_t propertyID,
                                                                   std::optional<FormulaDefinition> formula) {
  SetDocumentFolderPropertyFormulaRequest request{.workspaceID = workspaceID, .folderID = folderID,
                                                  .propertyID = propertyID, .formula = std::move(formula)};
  return sender->call<DocumentFolderProperty>("setDocumentFolderPropertyFormula", request);
}

awaitable<std::vector<DocumentFolderProperty>> moveDocumentFolderProperty(SenderRef sender, std::int64_t workspaceID,
                                                                          std::int64_t folderID,
                                                                          std::int64_t propertyID,
                                                                          std::optional<std::int64_t> beforeID) {
  MoveDocumentFolderPropertyRequest request{.workspaceID = workspaceID, .folderID = folderID, .propertyID = propertyID,
                                            .beforeID = beforeID};
  return sender->call<std::vector<DocumentFolderProperty>>("moveDocumentFolderProperty", request);
}

awaitable<DocumentFolderProperty> deleteDocumentFolderProperty(SenderRef sender, std::int64_t workspaceID,
                                                               std::int64_t folderID, std::int64_t propertyID) {
  DeleteDocumentFolderPropertyRequest request{.workspaceID = workspaceID, .folderID = folderID,
                                              .propertyID = propertyID};
  return sender->call<DocumentFolderProperty>("deleteDocumentFolderProperty", request);
}

awaitable<DocumentFolderProperty> createPropertyOption(SenderRef sender, std::int64_t workspaceID,
                                                       std::int64_t folderID, std::int64_t propertyID, qstring name,
                                                       std::optional<PaletteColor> color) {
  CreatePropertyOptionRequest request{.workspaceID = workspaceID, .folderID = folderID, .propertyID = propertyID,
                                      .name = std::move(name), .color = std::move(color)};
  return sender->call<DocumentFolderProperty>("createPropertyOption", request);
}

awaitable<DocumentFolderProperty> renamePropertyOption(SenderRef sender, std::int64_t workspaceID,
                                                       std::int64_t folderID, std::int64_t propertyID,
                                                       std::int64_t optionID, qstring name) {
  RenamePropertyOptionRequest request{.workspaceID = workspaceID, .folderID = folderID, .propertyID = propertyID,
                                      .optionID = optionID, .name = std::move(name)};
  return sender->call<DocumentFolderProperty>("renamePropertyOption", request);
}

awaitable<DocumentFolderProperty> setPropertyOptionColor(SenderRef sender, std::int64_t workspaceID,
                                                         std::int64_t folderID, std::int64_t propertyID,
                                                         std::int64_t optionID, std::optional<PaletteColor> color) {
  SetPropertyOptionColorRequest request{.workspaceID = workspaceID, .folderID = folderID, .propertyID = propertyID,
                                        .optionID = optionID, .color = std::move(color)};
  return sender->call<DocumentFolderProperty>("setPropertyOptionColor", request);
}

awaitable<DocumentFolderProperty> movePropertyOption(SenderRef sender, std::int64_t workspaceID, std::int64_t folderID,
                                                     std::int64_t propertyID, std::int64_t optionID,
                                                     std::optional<std::int64_t> beforeID) {
  MovePropertyOptionRequest request{.workspaceID = workspaceID, .folderID = folderID, .propertyID = propertyID,
                                    .optionID = optionID, .beforeID = beforeID};
  return sender->call<DocumentFolderProperty>("movePropertyOption", request);
}

awaitable<DocumentFolderProperty> deletePropertyOption(SenderRef sender, std::int64_t workspaceID,
                                                       std::int64_t folderID, std::int64_t propertyID,
                                                       std::int64_t optionID) {
  DeletePropertyOptionRequest request{.workspaceID = workspaceID, .folderID = folderID, .propertyID = propertyID,
                                      .optionID = optionID};
  return sender->call<DocumentFolderProperty>("deletePropertyOption", request);
}

awaitable<std::vector<TableRow>> listTableRows(SenderRef sender, std::int64_t workspaceID, std::int64_t folderID,
                                               std::vector<TableFilter> filters, std::optional<TableSort> sort) {
  ListTableRowsRequest request{.workspaceID = workspaceID, .folderID = folderID, .filters = std::move(filters),
                               .sort = std::move(sort)};
  return sender->call<std::vector<TableRow>>("listTableRows", request);
}

awaitable<TableRow> getTableRow(SenderRef sender, std::int64_t workspaceID, std::int64_t folderID,
                                std::int64_t documentID) {
  GetTableRowRequest request{.workspaceID = workspaceID, .folderID = folderID, .documentID = documentID};
  return sender->call<TableRow>("getTableRow", request);
}

awaitable<TableRow> setDocumentValue(SenderRef sender, std::int64_t workspaceID, std::int64_t folderID,
                                     std::int64_t documentID, std::int64_t propertyID,
                                     std::optional<PropertyValue> value) {
  SetDocumentValueRequest request{.workspaceID = workspaceID, .folderID = folderID, .documentID = documentID,
                                  .propertyID = propertyID, .value = std::move(value)};
  return sender->call<TableRow>("setDocumentValue", request);
}

awaitable<std::vector<VersionSummary>> listVersions(SenderRef sender, std::int64_t workspaceID, VersionTarget item) {
  ListVersionsRequest request{.workspaceID = workspaceID, .item = std::move(item)};
  return sender->call<std::vector<VersionSummary>>("listVersions", request);
}

awaitable<Version> getVersion(SenderRef sender, std::int64_t workspaceID, std::int64_t versionID) {
  return sender->call<Version>("getVersion", GetVersionRequest{.workspaceID = workspaceID, .versionID = versionID});
}

awaitable<RestoredItem> restoreVersion(SenderRef sender, std::int64_t workspaceID, std::int64_t versionID) {
  RestoreVersionRequest request{.workspaceID = workspaceID, .versionID = versionID};
  return sender->call<RestoredItem>("restoreVersion", request);
}

awaitable<std::vector<DeletedItem>> listDeletedItems(SenderRef sender, std::int64_t workspaceID) {
  ListDeletedItemsRequest request{.workspaceID = workspaceID};
  return sender->call<std::vector<DeletedItem>>("listDeletedItems", request);
}

}  // namespace quorvane
