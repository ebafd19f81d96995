// Written by tools/catalogue from calls.table. Do not edit.

#include "QuorvaneKit/Commands/DatabaseCalls.hpp"

#include "QuorvaneKit/Admin/Administration.hpp"
#include "QuorvaneKit/Admin/Storage.hpp"
#include "QuorvaneKit/Commands/detail/CallSupport.hpp"

namespace quorvane {

awaitable<DatabaseSize> getDatabaseSize(SenderRef sender) {
  return sender->call<DatabaseSize>("getDatabaseSize");
}

awaitable<BackupDestination> getBackupDestination(SenderRef sender) {
  return sender->call<BackupDestination>("getBackupDestination");
}

awaitable<DatabaseBackup> backupDatabase(SenderRef sender) {
  return sender->call<DatabaseBackup>("backupDatabase");
}

awaitable<DatabaseExport> exportDatabase(SenderRef sender) {
  return sender->call<DatabaseExport>("exportDatabase");
}

awaitable<BinaryPayload> readDatabaseExport(SenderRef sender, qstring id, std::int64_t offset) {
  return sender->download("readDatabaseExport", ReadDatabaseExportRequest{.id = std::move(id), .offset = offset});
}

awaitable<DatabaseImport> beginDatabaseImport(SenderRef sender) {
  return sender->call<DatabaseImport>("beginDatabaseImport");
}

awaitable<void> writeDatabaseImport(SenderRef sender, qstring id, std::int64_t offset, BinaryPayload payload) {
  WriteDatabaseImportRequest request{.id = std::move(id), .offset = offset};
  return discardResult(sender->upload<Ignored>("writeDatabaseImport", request, std::move(payload)));
}

awaitable<void> finishDatabaseImport(SenderRef sender, qstring id) {
  return discardResult(sender->call<Ignored>("finishDatabaseImport", FinishDatabaseImportRequest{.id = std::move(id)}));
}

awaitable<Profile> getProfile(SenderRef sender) {
  return sender->call<Profile>("getProfile");
}

awaitable<Profile> setProfileName(SenderRef sender, std::optional<qstring> name) {
  return sender->call<Profile>("setProfileName", SetProfileNameRequest{.name = std::move(name)});
}

awaitable<Profile> setProfileBio(SenderRef sender, std::optional<qstring> bio) {
  return sender->call<Profile>("setProfileBio", SetProfileBioRequest{.bio = std::move(bio)});
}

awaitable<Profile> setProfilePhoto(SenderRef sender, std::optional<std::int64_t> photoID) {
  return sender->call<Profile>("setProfilePhoto", SetProfilePhotoRequest{.photoID = photoID});
}

awaitable<BinaryPayload> getImage(SenderRef sender, std::int64_t imageID) {
  return sender->download("getImage", GetImageRequest{.imageID = imageID});
}

awaitable<UploadedImage> uploadImage(SenderRef sender, BinaryPayload payload) {
  return sender->upload<UploadedImage>("uploadImage", UploadImageRequest{}, std::move(payload));
}

}  // namespace quorvane
