// Written by tools/mockgen from calls.table. Do not edit.

#include "Transport/Mock/MockCallRows.hpp"

#include "QuorvaneKit/Commands/DocumentFolderCalls.hpp"

namespace quorvane::testing {

std::vector<MockCallRow> mockDocumentFolderCallsRows() {
  return {
      {"listDocumentFolders", [](CommandSender& s) { return shown(quorvane::listDocumentFolders(s, {})); }},
      {"createDocumentFolder", [](CommandSender& s) { return shown(quorvane::createDocumentFolder(s, {}, {}, {})); }},
      {"renameDocumentFolder", [](CommandSender& s) { return shown(quorvane::renameDocumentFolder(s, {}, {}, {})); }},
      {"moveDocumentFolder", [](CommandSender& s) { return shown(quorvane::moveDocumentFolder(s, {}, {}, {}, {})); }},
      {"setDocumentFolderRepresentation", [](CommandSender& s) { return shown(quorvane::setDocumentFolderRepresentation(s, {}, {}, {})); }},
      {"setDocumentFolderPinned", [](CommandSender& s) { return shown(quorvane::setDocumentFolderPinned(s, {}, {}, {})); }},
      {"deleteDocumentFolder", [](CommandSender& s) { return shown(quorvane::deleteDocumentFolder(s, {}, {})); }},
      {"listDocumentFolderProperties", [](CommandSender& s) { return shown(quorvane::listDocumentFolderProperties(s, {}, {})); }},
      {"createDocumentFolderProperty", [](CommandSender& s) { return shown(quorvane::createDocumentFolderProperty(s, {}, {}, {}, {}, {}, {})); }},
      {"renameDocumentFolderProperty", [](CommandSender& s) { return shown(quorvane::renameDocumentFolderProperty(s, {}, {}, {}, {})); }},
      {"setDocumentFolderPropertyType", [](CommandSender& s) { return shown(quorvane::setDocumentFolderPropertyType(s, {}, {}, {}, {})); }},
      {"setDocumentFolderPropertyFormula", [](CommandSender& s) { return shown(quorvane::setDocumentFolderPropertyFormula(s, {}, {}, {}, {})); }},
      {"moveDocumentFolderProperty", [](CommandSender& s) { return shown(quorvane::moveDocumentFolderProperty(s, {}, {}, {}, {})); }},
      {"deleteDocumentFolderProperty", [](CommandSender& s) { return shown(quorvane::deleteDocumentFolderProperty(s, {}, {}, {})); }},
      {"createPropertyOption", [](CommandSender& s) { return shown(quorvane::createPropertyOption(s, {}, {}, {}, {}, {})); }},
      {"renamePropertyOption", [](CommandSender& s) { return shown(quorvane::renamePropertyOption(s, {}, {}, {}, {}, {})); }},
      {"setPropertyOptionColor", [](CommandSender& s) { return shown(quorvane::setPropertyOptionColor(s, {}, {}, {}, {}, {})); }},
      {"movePropertyOption", [](CommandSender& s) { return shown(quorvane::movePropertyOption(s, {}, {}, {}, {}, {})); }},
      {"deletePropertyOption", [](CommandSender& s) { return shown(quorvane::deletePropertyOption(s, {}, {}, {}, {})); }},
      {"listTableRows", [](CommandSender& s) { return shown(quorvane::listTableRows(s, {}, {}, {}, {})); }},
      {"getTableRow", [](CommandSender& s) { return shown(quorvane::getTableRow(s, {}, {}, {})); }},
      {"setDocumentValue", [](CommandSender& s) { return shown(quorvane::setDocumentValue(s, {}, {}, {}, {}, {})); }},
      {"listVersions", [](CommandSender& s) { return shown(quorvane::listVersions(s, {}, {})); }},
      {"getVersion", [](CommandSender& s) { return shown(quorvane::getVersion(s, {}, {})); }},
      {"restoreVersion", [](CommandSender& s) { return shown(quorvane::restoreVersion(s, {}, {})); }},
      {"listDeletedItems", [](CommandSender& s) { return shown(quorvane::listDeletedItems(s, {})); }},
  };
}

}  // namespace quorvane::testing
