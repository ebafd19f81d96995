// Written by tools/mockgen from calls.table. Do not edit.

#include "Transport/Mock/MockCallRows.hpp"

#include "QuorvaneKit/Commands/DatabaseCalls.hpp"

namespace quorvane::testing {

std::vector<MockCallRow> mockDatabaseCallsRows() {
  return {
      {"getDatabaseSize", [](CommandSender& s) { return shown(quorvane::getDatabaseSize(s)); }},
      {"getBackupDestination", [](CommandSender& s) { return shown(quorvane::getBackupDestination(s)); }},
      {"backupDatabase", [](CommandSender& s) { return shown(quorvane::backupDatabase(s)); }},
      {"exportDatabase", [](CommandSender& s) { return shown(quorvane::exportDatabase(s)); }},
      {"readDatabaseExport", [](CommandSender& s) { return shown(quorvane::readDatabaseExport(s, {}, {})); }},
      {"beginDatabaseImport", [](CommandSender& s) { return shown(quorvane::beginDatabaseImport(s)); }},
      {"writeDatabaseImport", [](CommandSender& s) { return shown(quorvane::writeDatabaseImport(s, {}, {}, uploadedBytes())); }},
      {"finishDatabaseImport", [](CommandSender& s) { return shown(quorvane::finishDatabaseImport(s, {})); }},
      {"getProfile", [](CommandSender& s) { return shown(quorvane::getProfile(s)); }},
      {"setProfileName", [](CommandSender& s) { return shown(quorvane::setProfileName(s, {})); }},
      {"setProfileBio", [](CommandSender& s) { return shown(quorvane::setProfileBio(s, {})); }},
      {"setProfilePhoto", [](CommandSender& s) { return shown(quorvane::setProfilePhoto(s, {})); }},
      {"getImage", [](CommandSender& s) { return shown(quorvane::getImage(s, {})); }},
      {"uploadImage", [](CommandSender& s) { return shown(quorvane::uploadImage(s, uploadedBytes())); }},
  };
}

}  // namespace quorvane::testing
