// Written by tools/mockgen from calls.table. Do not edit.

#include "Transport/Mock/MockCallRows.hpp"

#include "QuorvaneKit/Commands/DocumentCalls.hpp"

namespace quorvane::testing {

std::vector<MockCallRow> mockDocumentCallsRows() {
  return {
      {"searchDocuments", [](CommandSender& s) { return shown(quorvane::searchDocuments(s, {}, {})); }},
      {"listDocuments", [](CommandSender& s) { return shown(quorvane::listDocuments(s, {}, {}, {}, {})); }},
      {"getDocument", [](CommandSender& s) { return shown(quorvane::getDocument(s, {}, {})); }},
      {"getDocumentFile", [](CommandSender& s) { return shown(quorvane::getDocumentFile(s, {}, {})); }},
      {"saveDocumentFile", [](CommandSender& s) { return shown(quorvane::saveDocumentFile(s, {}, {}, {})); }},
      {"listDocumentFiles", [](CommandSender& s) { return shown(quorvane::listDocumentFiles(s, {})); }},
      {"readFileName", [](CommandSender& s) { return shown(quorvane::readFileName(s, {}, {})); }},
      {"editDocument", [](CommandSender& s) { return shown(quorvane::editDocument(s, {}, {}, {})); }},
      {"patchDocument", [](CommandSender& s) { return shown(quorvane::patchDocument(s, {}, {}, {}, {})); }},
      {"createDocument", [](CommandSender& s) { return shown(quorvane::createDocument(s, {}, {}, {}, {})); }},
      {"ensureDayDocument", [](CommandSender& s) { return shown(quorvane::ensureDayDocument(s, {}, {})); }},
      {"renameDocument", [](CommandSender& s) { return shown(quorvane::renameDocument(s, {}, {}, {})); }},
      {"setDocumentPinned", [](CommandSender& s) { return shown(quorvane::setDocumentPinned(s, {}, {}, {})); }},
      {"setDocumentLocked", [](CommandSender& s) { return shown(quorvane::setDocumentLocked(s, {}, {}, {})); }},
      {"setDocumentDate", [](CommandSender& s) { return shown(quorvane::setDocumentDate(s, {}, {}, {})); }},
      {"deleteDocument", [](CommandSender& s) { return shown(quorvane::deleteDocument(s, {}, {})); }},
      {"moveDocument", [](CommandSender& s) { return shown(quorvane::moveDocument(s, {}, {}, {})); }},
  };
}

}  // namespace quorvane::testing
