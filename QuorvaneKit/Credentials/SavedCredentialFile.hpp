#pragma once

// Files that hold secrets (saved credentials, pending authorizations, the
// per-domain client credential): only this user can read them. A file is
// written 0600 in a folder only this user can change, and a file that
// anyone else could read or change is not read.

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane {

class SavedCredential;

// Writes `bytes` whole to `path`: under a temporary name in the same folder,
// mode 0600, flushed to disk, then renamed over `path`, so that a reader
// sees the old file or the new one. Missing folders are made with mode
// 0700; the file's own folder must be a directory of this user that neither
// group nor others may write (an existing folder's mode is never changed).
// Throws CredentialError unavailable.
void writeSecretFile(const std::filesystem::path& path, std::string_view bytes);

// The bytes of a file written so. Throws CredentialError: invalid when the
// file is not a regular file of this user (links are not followed), or
// group or others may read or write it; unavailable when it cannot be read.
std::string readSecretFile(const std::filesystem::path& path);

// A saved credential's stored form, as a secret file.
void saveCredential(const SavedCredential& credential, const std::filesystem::path& path);
SavedCredential loadSavedCredential(const std::filesystem::path& path);

}  // namespace quorvane
