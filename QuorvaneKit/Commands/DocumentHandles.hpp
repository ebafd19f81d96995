// Written by tools/catalogue from handles.table. Do not edit.
#pragma once

// Handles of a document, a document folder and a property of a document folder. A handle is an
// immutable value that keeps the sender (or the handle that made it) and an id; each method makes
// one typed call with the identifiers it holds and returns that call's result, checking nothing and
// passing every failure on unchanged. A method's operation keeps the sender alive, so it may
// outlive the handle.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Commands/WorkspaceHandle.hpp"
#include "QuorvaneKit/Core/Palette.hpp"
#include "QuorvaneKit/Documents/DocumentFiles.hpp"
#include "QuorvaneKit/Documents/DocumentFolders.hpp"
#include "QuorvaneKit/Documents/Documents.hpp"
#include "QuorvaneKit/Documents/FolderProperties.hpp"
#include "QuorvaneKit/Documents/PropertyValue.hpp"
#include "QuorvaneKit/Documents/Tables.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

class CommandSender;
class DocumentFolderHandle;
class DocumentHandle;
class PropertyHandle;

// A document of a workspace. Made by WorkspaceHandle::document(id); holds `workspace.id`, `id`.
class DocumentHandle {
 public:
  std::shared_ptr<CommandSender> client() const { return workspace_.client(); }
  WorkspaceHandle workspace() const { return workspace_; }
  std::int64_t id() const { return id_; }

  awaitable<QuorvaneDocument> get() const;
  awaitable<QuorvaneDocument> edit(qstring contents) const;
  awaitable<DocumentFile> getFile() const;
  awaitable<QuorvaneDocument> patch(std::vector<DocumentEdit> edits, std::optional<std::int64_t> revision) const;
  awaitable<QuorvaneDocument> rename(qstring title) const;
  awaitable<QuorvaneDocument> setPinned(bool pinned) const;
  awaitable<QuorvaneDocument> setLocked(bool locked) const;
  awaitable<QuorvaneDocument> setDate(std::optional<qstring> date) const;
  awaitable<QuorvaneDocument> delete_() const;
  awaitable<QuorvaneDocument> move(std::optional<std::int64_t> folderID) const;

 private:
  friend class WorkspaceHandle;
  DocumentHandle(WorkspaceHandle workspace, std::int64_t id) : workspace_(std::move(workspace)), id_(id) {}

  WorkspaceHandle workspace_;
  std::int64_t id_;
};

// A document folder of a workspace, with its table of property values. Made by
// WorkspaceHandle::documentFolder(id); holds `workspace.id`, `id`.
class DocumentFolderHandle {
 public:
  std::shared_ptr<CommandSender> client() const { return workspace_.client(); }
  WorkspaceHandle workspace() const { return workspace_; }
  std::int64_t id() const { return id_; }

  // The handles of what it holds; making one sends nothing.
  PropertyHandle property(std::int64_t id) const;

  awaitable<DocumentFolder> rename(qstring title) const;
  awaitable<std::vector<DocumentFolder>> move(std::optional<std::int64_t> parentID,
                                              std::optional<std::int64_t> beforeID) const;
  awaitable<DocumentFolder> setRepresentation(DocumentFolderRepresentation representation) const;
  awaitable<DocumentFolder> setPinned(bool pinned) const;
  awaitable<DocumentFolder> delete_() const;
  awaitable<std::vector<DocumentFolderProperty>> listProperties() const;
  awaitable<DocumentFolderProperty> createProperty(qstring name, PropertyDataType dataType,
                                                   std::optional<FormulaDefinition> formula,
                                                   std::vector<NewPropertyOption> options) const;
  awaitable<std::vector<TableRow>> listRows(std::vector<TableFilter> filters, std::optional<TableSort> sort) const;
  awaitable<TableRow> getRow(std::int64_t documentID) const;
  awaitable<TableRow> setValue(std::int64_t documentID, std::int64_t propertyID,
                               std::optional<PropertyValue> value) const;

 private:
  friend class WorkspaceHandle;
  DocumentFolderHandle(WorkspaceHandle workspace, std::int64_t id) : workspace_(std::move(workspace)), id_(id) {}

  WorkspaceHandle workspace_;
  std::int64_t id_;
};

// A property (table column) of a document folder. Made by DocumentFolderHandle::property(id); holds
// `documentFolder.workspace.id`, `documentFolder.id`, `id`.
class PropertyHandle {
 public:
  std::shared_ptr<CommandSender> client() const { return documentFolder_.client(); }
  DocumentFolderHandle documentFolder() const { return documentFolder_; }
  std::int64_t id() const { return id_; }

  awaitable<DocumentFolderProperty> rename(qstring name) const;
  awaitable<DocumentFolderProperty> setType(PropertyDataType dataType) const;
  awaitable<DocumentFolderProperty> setFormula(std::optional<FormulaDefinition> formula) const;
  awaitable<std::vector<DocumentFolderProperty>> move(std::optional<std::int64_t> beforeID) const;
  awaitable<DocumentFolderProperty> delete_() const;
  awaitable<DocumentFolderProperty> createOption(qstring name, std::optional<PaletteColor> color) const;
  awaitable<DocumentFolderProperty> renameOption(std::int64_t optionID, qstring name) const;
  awaitable<DocumentFolderProperty> setOptionColor(std::int64_t optionID, std::optional<PaletteColor> color) const;
  awaitable<DocumentFolderProperty> moveOption(std::int64_t optionID, std::optional<std::int64_t> beforeID) const;
  awaitable<DocumentFolderProperty> deleteOption(std::int64_t optionID) const;

 private:
  friend class DocumentFolderHandle;
  PropertyHandle(DocumentFolderHandle documentFolder,
                 std::int64_t id) : documentFolder_(std::move(documentFolder)), id_(id) {}

  DocumentFolderHandle documentFolder_;
  std::int64_t id_;
};

}  // namespace quorvane
