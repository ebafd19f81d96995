// Written by tools/catalogue from calls.table. Do not edit.
#pragma once

// Database, profile and image calls. A database export is read and an import written piece by
// piece; the caller chooses the offsets. The bulk-transfer calls carry their bytes beside the
// request or the reply. Each call sends the server method of its own name and returns the reply's
// data decoded as its result; it checks nothing and passes every failure on unchanged. The sender
// is needed only while the call is made: its operation holds what it uses from then on (the client,
// and a keyed sender's key), so a temporary sender (`getDatabaseSize(client->keyed("k"))`), or one
// dropped before the operation is awaited, is safe.

#include <cstdint>
#include <optional>

#include "QuorvaneKit/Admin/Administration.hpp"
#include "QuorvaneKit/Admin/Storage.hpp"
#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Transport/SenderRef.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {
struct BinaryPayload;

// Database.
awaitable<DatabaseSize> getDatabaseSize(SenderRef sender);
awaitable<BackupDestination> getBackupDestination(SenderRef sender);
awaitable<DatabaseBackup> backupDatabase(SenderRef sender);
awaitable<DatabaseExport> exportDatabase(SenderRef sender);
// The piece of the export at `offset`, as the reply's bytes.
awaitable<BinaryPayload> readDatabaseExport(SenderRef sender, qstring id, std::int64_t offset);
awaitable<DatabaseImport> beginDatabaseImport(SenderRef sender);
// Sends `payload`, the piece of the import at `offset`, as the request's bytes.
awaitable<void> writeDatabaseImport(SenderRef sender, qstring id, std::int64_t offset, BinaryPayload payload);
awaitable<void> finishDatabaseImport(SenderRef sender, qstring id);

// Profile and images.
awaitable<Profile> getProfile(SenderRef sender);
awaitable<Profile> setProfileName(SenderRef sender, std::optional<qstring> name);
awaitable<Profile> setProfileBio(SenderRef sender, std::optional<qstring> bio);
awaitable<Profile> setProfilePhoto(SenderRef sender, std::optional<std::int64_t> photoID);
// The image, as the reply's bytes.
awaitable<BinaryPayload> getImage(SenderRef sender, std::int64_t imageID);
// Sends `payload` as the request's bytes, with an empty record.
awaitable<UploadedImage> uploadImage(SenderRef sender, BinaryPayload payload);

}  // namespace quorvane
