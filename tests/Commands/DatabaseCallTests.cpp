// Database, profile and image calls, the bulk transfers among them.

#include "CallTables.hpp"
#include "QuorvaneKit/Commands/DatabaseCalls.hpp"
#include "QuorvaneKit/Transport/Framing.hpp"

namespace quorvane::testing {

namespace {

// Wanted by the two downloads, readDatabaseExport at offset 0 and getImage 34, whose replies
// succeed but bring no bytes. Such a reply has to fail instead of giving an empty payload. The
// text is the error's type, its code and its message, and the curly apostrophe is part of what is
// compared.
const char* const noBytes = "error ServerError http200: The server’s reply has no binary payload.";

}  // namespace

// Stands outside the unnamed namespace so that code in other files can call it too. When adding a
// row, keep it in line with the other rows of its method: the catalogue tests require them to
// agree on whether the header has "args", whether nothing is returned and whether bytes are sent
// or downloaded. A header has "binary" exactly when its row states the bytes sent, so an upload
// needs both.
std::vector<CallRow> databaseCallRows() {
  // A few rows turn on small details. The export's bytes are built with an explicit length of 7,
  // because a string made from the bare literal would end at the zero byte and hold 6. Empty
  // uploads still state sending(""), since their headers announce a payload of length 0. The image
  // bytes FF D8 FF count as length 3 although they are not valid text. A reply that starts with
  // "error " holds a server error's code and message, and the call must throw it as a ServerError.
  return {
      row<DatabaseSize>([](auto& s) { return getDatabaseSize(s); }, R"({"type":"getDatabaseSize"})"),
      row<BackupDestination>([](auto& s) { return getBackupDestination(s); }, R"({"type":"getBackupDestination"})"),
      row<DatabaseBackup>([](auto& s) { return backupDatabase(s); }, R"({"type":"backupDatabase"})"),
      row<DatabaseExport>([](auto& s) { return exportDatabase(s); }, R"({"type":"exportDatabase"})",
                          R"({"id":"exp-1","bytes":1048576})"),
      // The reply's bytes come back as they are; its data is not read.
      row<BinaryPayload>([](auto& s) { return readDatabaseExport(s, "exp-1", 65536); },
                         R"({"type":"readDatabaseExport","args":{"id":"exp-1","offset":65536}})", R"({"ignored":true})",
                         R"({"media_type":"application/octet-stream","data":"SQLite\u0000"})")
          .replying(BinaryPayload{"application/octet-stream", std::string("SQLite\0", 7)}),
      row<BinaryPayload>([](auto& s) { return readDatabaseExport(s, "exp-1", 0); },
                         R"({"type":"readDatabaseExport","args":{"id":"exp-1","offset":0}})", "null", noBytes),
      row<DatabaseImport>([](auto& s) { return beginDatabaseImport(s); }, R"({"type":"beginDatabaseImport"})",
                          R"({"id":"imp-1"})"),
      row<void>([](auto& s) { return writeDatabaseImport(s, "imp-1", 0, BinaryPayload{"application/x-sqlite3", "PAGE"}); },
                R"({"type":"writeDatabaseImport","args":{"id":"imp-1","offset":0},"binary":{"media_type":"application\/x-sqlite3","length":4}})",
                R"({"written":4})")
          .sending("PAGE"),
      row<void>([](auto& s) { return writeDatabaseImport(s, "imp-1", 4, BinaryPayload{"", ""}); },
                R"({"type":"writeDatabaseImport","args":{"id":"imp-1","offset":4},"binary":{"media_type":"","length":0}})")
          .sending(""),
      row<void>([](auto& s) { return finishDatabaseImport(s, "imp-1"); },
                R"({"type":"finishDatabaseImport","args":{"id":"imp-1"}})"),
      row<void>([](auto& s) { return finishDatabaseImport(s, "imp-2"); },
                R"({"type":"finishDatabaseImport","args":{"id":"imp-2"}})",
                "error " R"({"code":"notFound","message":"No such import."})", "error ServerError notFound: No such import."),

      row<Profile>([](auto& s) { return getProfile(s); }, R"({"type":"getProfile"})"),
      // An absent member still sends the record: an empty object.
      row<Profile>([](auto& s) { return setProfileName(s, std::nullopt); }, R"({"type":"setProfileName","args":{}})"),
      row<Profile>([](auto& s) { return setProfileName(s, "Ada"); }, R"({"type":"setProfileName","args":{"name":"Ada"}})"),
      row<Profile>([](auto& s) { return setProfileBio(s, std::nullopt); }, R"({"type":"setProfileBio","args":{}})"),
      row<Profile>([](auto& s) { return setProfileBio(s, "Counts things."); },
                   R"({"type":"setProfileBio","args":{"bio":"Counts things."}})"),
      row<Profile>([](auto& s) { return setProfilePhoto(s, std::nullopt); }, R"({"type":"setProfilePhoto","args":{}})"),
      row<Profile>([](auto& s) { return setProfilePhoto(s, 33); }, R"({"type":"setProfilePhoto","args":{"photo_id":33}})"),
      row<BinaryPayload>([](auto& s) { return getImage(s, 33); }, R"({"type":"getImage","args":{"image_id":33}})", "null",
                         R"({"media_type":"image/png","data":"PNG"})")
          .replying(BinaryPayload{"image/png", "PNG"}),
      row<BinaryPayload>([](auto& s) { return getImage(s, 34); }, R"({"type":"getImage","args":{"image_id":34}})", "null", noBytes),
      row<BinaryPayload>([](auto& s) { return getImage(s, 35); }, R"({"type":"getImage","args":{"image_id":35}})",
                         "error " R"({"code":"notFound","message":"No such image."})", "error ServerError notFound: No such image."),
      row<UploadedImage>([](auto& s) { return uploadImage(s, BinaryPayload{"image/jpeg", "\xFF\xD8\xFF"}); },
                         R"({"type":"uploadImage","args":{},"binary":{"media_type":"image\/jpeg","length":3}})",
                         R"({"image_id":36})")
          .sending("\xFF\xD8\xFF"),
      row<UploadedImage>([](auto& s) { return uploadImage(s, BinaryPayload{"image/png", ""}); },
                         R"({"type":"uploadImage","args":{},"binary":{"media_type":"image\/png","length":0}})",
                         R"({"image_id":37})")
          .sending(""),
  };
}

// Plays the rows one by one through their calls; a new database, profile or image call is tested
// here as soon as it has a row above.
TEST(DatabaseCalls, SendTheirRecordsAndReadTheirResults) { runRows(databaseCallRows()); }

}  // namespace quorvane::testing
