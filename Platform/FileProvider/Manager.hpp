#pragma once

// The File Provider manager of a domain: where the extension writes the
// files it hands over. Each domain's temporary directory is a folder of its
// own (mode 0700) below a root folder that belongs to the current user
// alone.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/FileProvider/Extension.hpp"

namespace fp {

class Manager {
 public:
  // None when the domain's identifier cannot name a folder (it is not a
  // plain file name).
  static std::shared_ptr<Manager> forDomain(const Domain& domain);

  // The domain's temporary directory, made on first use. Throws Error
  // (Cocoa domain) when it cannot be made or is not ours alone.
  std::filesystem::path temporaryDirectory() const;

  // The folder below which every domain's temporary directory lies: by
  // default "$XDG_RUNTIME_DIR/quorvane-files", else
  // "<temp>/quorvane-files-<uid>". Hosts and tests may move it.
  static void setTemporaryRoot(std::optional<std::filesystem::path> root);
  static std::filesystem::path temporaryRoot();

  explicit Manager(std::string domainIdentifier) : domain_(std::move(domainIdentifier)) {}

 private:
  std::string domain_;
};

// Creates `path` as a new file of mode 0600 holding `bytes`; never follows
// a symbolic link or replaces an existing file. Throws Error (Cocoa domain,
// with the POSIX error underneath).
void writeNewFile(const std::filesystem::path& path, std::string_view bytes);

// Makes `path` a folder of mode 0700 that belongs to the current user
// (creating it when missing) and refuses a symbolic link or a folder that
// others may use. Throws Error (Cocoa domain).
void ensurePrivateFolder(const std::filesystem::path& path);

// A new random (version 4) UUID in its standard upper-case form.
std::string uuidString();

}  // namespace fp
