// Written by tools/catalogue from calls.table. Do not edit.
#pragma once

// Database, profile and image calls. A database export is read and an import written piece by
// piece; the caller chooses the offsets. The bulk-transfer calls carry their bytes beside the
// request or the reply. Each call sends the server method of its own name and returns the reply's
// data decoded as its result; it checks nothing and passes every failure on unchanged. The sender
// is needed only while the call is made: its operation holds what it uses from then on (the client,
// and a keyed sender's key), so a temporary sender, or one dropped before the operation is awaited,
// is safe.

#include <cstdint>
#include <optional>

#include "QuorvaneKit/Admin/Administration.hpp"
#include "QuorvaneKit/Admin/Storage.hpp"
#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

class CommandSender;
struct BinaryPayload;

// Database.
awaitable<DatabaseSize> getDatabaseSize(CommandSender& sender);
awaitable<BackupDestination> getBackupDestination(CommandSender& sender);
awaitable<DatabaseBackup> backupDatabase(CommandSender& sender);
awaitable<DatabaseExport> exportDatabase(CommandSender& sender);
// The piece of the export at `offset`, as the reply's bytes.
awaitable<BinaryPayload> readDatabaseExport(CommandSender& sender, qstring id, std::int64_t offset);
awaitable<DatabaseImport> beginDatabaseImport(CommandSender& sender);
// Sends `payload`, the piece of the import at `offset`, as the request's bytes.
awaitable<void> writeDatabaseImport(CommandSender& sender, qstring id, std::int64_t offset, BinaryPayload payload);
awaitable<void> finishDatabaseImport(CommandSender& sender, qstring id);

// Profile and images.
awaitable<Profile> getProfile(CommandSender& sender);
awaitable<Profile> setProfileName(CommandSender& sender, std::optional<qstring> name);
awaitable<Profile> setProfileBio(CommandSender& sender, std::optional<qstring> bio);
awaitable<Profile> setProfilePhoto(CommandSender& sender, std::optional<std::int64_t> photoID);
// The image, as the reply's bytes.
awaitable<BinaryPayload> getImage(CommandSender& sender, std::int64_t imageID);
// Sends `payload` as the request's bytes, with an empty record.
awaitable<UploadedImage> uploadImage(CommandSender& sender, BinaryPayload payload);

}  // namespace quorvane
