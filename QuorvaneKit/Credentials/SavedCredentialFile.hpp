#pragma once

// Files that hold secrets (saved credentials, pending authorizations, the
// per-domain client credential): only this user can read them. A file is
// written 0600 in a folder only this user can change, and a file that
// anyone else could read or change, or that lies in a folder others can
// change, is not read.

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

// The bytes of a file written so. Every folder from `from` down to the
// file's own (that folder alone when `from` is empty or does not hold the
// file) must be a folder of this user that neither group nor others may
// write to, as the writer requires: whoever may could remove the file or
// move another in its place. Links are not followed, but for `from` itself.
// Throws CredentialError: invalid when the file is not a regular file of
// this user, or group or others may read or write it, or a folder breaks
// that rule; unavailable when it cannot be read. Its underlying error (a
// std::system_error) names the file or folder and what is wrong with it.
std::string readSecretFile(const std::filesystem::path& path, const std::filesystem::path& from = {});

// A saved credential's stored form, as a secret file.
void saveCredential(const SavedCredential& credential, const std::filesystem::path& path);
SavedCredential loadSavedCredential(const std::filesystem::path& path);

}  // namespace quorvane
