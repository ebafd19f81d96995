// Written by tools/catalogue from handles.table. Do not edit.

#include "QuorvaneKit/Commands/DocumentHandles.hpp"

#include "QuorvaneKit/Commands/DocumentCalls.hpp"
#include "QuorvaneKit/Commands/DocumentFolderCalls.hpp"
#include "QuorvaneKit/Commands/HandleSupport.hpp"

namespace quorvane {

awaitable<QuorvaneDocument> DocumentHandle::get() const {
  auto sender = client();
  auto call = quorvane::getDocument(*sender, workspace_.id(), id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<QuorvaneDocument> DocumentHandle::edit(qstring contents) const {
  auto sender = client();
  auto call = quorvane::editDocument(*sender, workspace_.id(), id_, std::move(contents));
  return holding(std::move(sender), std::move(call));
}

awaitable<DocumentFile> DocumentHandle::getFile() const {
  auto sender = client();
  auto call = quorvane::getDocumentFile(*sender, workspace_.id(), id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<QuorvaneDocument> DocumentHandle::patch(std::vector<DocumentEdit> edits,
                                                  std::optional<std::int64_t> revision) const {
  auto sender = client();
  auto call = quorvane::patchDocument(*sender, workspace_.id(), id_, std::move(edits), revision);
  return holding(std::move(sender), std::move(call));
}

awaitable<QuorvaneDocument> DocumentHandle::rename(qstring title) const {
  auto sender = client();
  auto call = quorvane::renameDocument(*sender, workspace_.id(), id_, std::move(title));
  return holding(std::move(sender), std::move(call));
}

awaitable<QuorvaneDocument> DocumentHandle::setPinned(bool pinned) const {
  auto sender = client();
  auto call = quorvane::setDocumentPinned(*sender, workspace_.id(), id_, pinned);
  return holding(std::move(sender), std::move(call));
}

awaitable<QuorvaneDocument> DocumentHandle::setLocked(bool locked) const {
  auto sender = client();
  auto call = quorvane::setDocumentLocked(*sender, workspace_.id(), id_, locked);
  return holding(std::move(sender), std::move(call));
}

awaitable<QuorvaneDocument> DocumentHandle::setDate(std::optional<qstring> date) const {
  auto sender = client();
  auto call = quorvane::setDocumentDate(*sender, workspace_.id(), id_, std::move(date));
  return holding(std::move(sender), std::move(call));
}

awaitable<QuorvaneDocument> DocumentHandle::delete_() const {
  auto sender = client();
  auto call = quorvane::deleteDocument(*sender, workspace_.id(), id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<QuorvaneDocument> DocumentHandle::move(std::optional<std::int64_t> folderID) const {
  auto sender = client();
  auto call = quorvane::moveDocument(*sender, workspace_.id(), id_, folderID);
  return holding(std::move(sender), std::move(call));
}

PropertyHandle DocumentFolderHandle::property(std::int64_t id) const {
  return PropertyHandle(*this, id);
}

awaitable<DocumentFolder> DocumentFolderHandle::rename(qstring title) const {
  auto sender = client();
  auto call = quorvane::renameDocumentFolder(*sender, workspace_.id(), id_, std::move(title));
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<DocumentFolder>> DocumentFolderHandle::move(std::optional<std::int64_t> parentID,
                                                                  std::optional<std::int64_t> beforeID) const {
  auto sender = client();
  auto call = quorvane::moveDocumentFolder(*sender, workspace_.id(), id_, parentID, beforeID);
  return holding(std::move(sender), std::move(call));
}

awaitable<DocumentFolder> DocumentFolderHandle::setRepresentation(DocumentFolderRepresentation representation) const {
  auto sender = client();
  auto call = quorvane::setDocumentFolderRepresentation(*sender, workspace_.id(), id_, std::move(representation));
  return holding(std::move(sender), std::move(call));
}

awaitable<DocumentFolder> DocumentFolderHandle::setPinned(bool pinned) const {
  auto sender = client();
  auto call = quorvane::setDocumentFolderPinned(*sender, workspace_.id(), id_, pinned);
  return holding(std::move(sender), std::move(call));
}

awaitable<DocumentFolder> DocumentFolderHandle::delete_() const {
  auto sender = client();
  auto call = quorvane::deleteDocumentFolder(*sender, workspace_.id(), id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<DocumentFolderProperty>> DocumentFolderHandle::listProperties() const {
  auto sender = client();
  auto call = quorvane::listDocumentFolderProperties(*sender, workspace_.id(), id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<DocumentFolderProperty> DocumentFolderHandle::createProperty(qstring name, PropertyDataType dataType,
                                                                       std::optional<FormulaDefinition> formula,
                                                                       std::vector<NewPropertyOption> options) const {
  auto sender = client();
  auto call = quorvane::createDocumentFolderProperty(*sender, workspace_.id(), id_, std::move(name),
                                                     std::move(dataType), std::move(formula), std::move(options));
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<TableRow>> DocumentFolderHandle::listRows(std::vector<TableFilter> filters,
                                                                std::optional<TableSort> sort) const {
  auto sender = client();
  auto call = quorvane::listTableRows(*sender, workspace_.id(), id_, std::move(filters), std::move(sort));
  return holding(std::move(sender), std::move(call));
}

awaitable<TableRow> DocumentFolderHandle::getRow(std::int64_t documentID) const {
  auto sender = client();
  auto call = quorvane::getTableRow(*sender, workspace_.id(), id_, documentID);
  return holding(std::move(sender), std::move(call));
}

awaitable<TableRow> DocumentFolderHandle::setValue(std::int64_t documentID, std::int64_t propertyID,
                                                   std::optional<PropertyValue> value) const {
  auto sender = client();
  auto call = quorvane::setDocumentValue(*sender, workspace_.id(), id_, documentID, propertyID, std::move(value));
  return holding(std::move(sender), std::move(call));
}

awaitable<DocumentFolderProperty> PropertyHandle::rename(qstring name) const {
  auto sender = client();
  auto call = quorvane::renameDocumentFolderProperty(*sender, documentFolder_.workspace().id(), documentFolder_.id(),
                                                     id_, std::move(name));
  return holding(std::move(sender), std::move(call));
}

awaitable<DocumentFolderProperty> PropertyHandle::setType(PropertyDataType dataType) const {
  auto sender = client();
  auto call = quorvane::setDocumentFolderPropertyType(*sender, documentFolder_.workspace().id(), documentFolder_.id(),
                                                      id_, std::move(dataType));
  return holding(std::move(sender), std::move(call));
}

awaitable<DocumentFolderProperty> PropertyHandle::setFormula(std::optional<FormulaDefinition> formula) const {
  auto sender = client();
  auto call = quorvane::setDocumentFolderPropertyFormula(*sender, documentFolder_.workspace().id(),
                                                         documentFolder_.id(), id_, std::move(formula));
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<DocumentFolderProperty>> PropertyHandle::move(std::optional<std::int64_t> beforeID) const {
  auto sender = client();
  auto call = quorvane::moveDocumentFolderProperty(*sender, documentFolder_.workspace().id(), documentFolder_.id(), id_,
                                                   beforeID);
  return holding(std::move(sender), std::move(call));
}

awaitable<DocumentFolderProperty> PropertyHandle::delete_() const {
  auto sender = client();
  auto call = quorvane::deleteDocumentFolderProperty(*sender, documentFolder_.workspace().id(), documentFolder_.id(),
                                                     id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<DocumentFolderProperty> PropertyHandle::createOption(qstring name, std::optional<PaletteColor> color) const {
  auto sender = client();
  auto call = quorvane::createPropertyOption(*sender, documentFolder_.workspace().id(), documentFolder_.id(), id_,
                                             std::move(name), std::move(color));
  return holding(std::move(sender), std::move(call));
}

awaitable<DocumentFolderProperty> PropertyHandle::renameOption(std::int64_t optionID, qstring name) const {
  auto sender = client();
  auto call = quorvane::renamePropertyOption(*sender, documentFolder_.workspace().id(), documentFolder_.id(), id_,
                                             optionID, std::move(name));
  return holding(std::move(sender), std::move(call));
}

awaitable<DocumentFolderProperty> PropertyHandle::setOptionColor(std::int64_t optionID,
                                                                 std::optional<PaletteColor> color) const {
  auto sender = client();
  auto call = quorvane::setPropertyOptionColor(*sender, documentFolder_.workspace().id(), documentFolder_.id(), id_,
                                               optionID, std::move(color));
  return holding(std::move(sender), std::move(call));
}

awaitable<DocumentFolderProperty> PropertyHandle::moveOption(std::int64_t optionID,
                                                             std::optional<std::int64_t> beforeID) const {
  auto sender = client();
  auto call = quorvane::movePropertyOption(*sender, documentFolder_.workspace().id(), documentFolder_.id(), id_,
                                           optionID, beforeID);
  return holding(std::move(sender), std::move(call));
}

awaitable<DocumentFolderProperty> PropertyHandle::deleteOption(std::int64_t optionID) const {
  auto sender = client();
  auto call = quorvane::deletePropertyOption(*sender, documentFolder_.workspace().id(), documentFolder_.id(), id_,
                                             optionID);
  return holding(std::move(sender), std::move(call));
}

}  // namespace quorvane
