#pragma once

// The File Provider manager of a domain: where the extension writes the
// files it hands over. Each domain's temporary directory is a folder of its
// own (mode 0700) below a root folder that belongs to the current user
// alone. Contents handed to a host are unnamed files (HandedOverFile), so
// that reading needs no folder that can be written.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/FileProvider/Extension.hpp"
#include "Platform/PrivateFolder.hpp"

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

// Contents the extension hands to a host with a completion: a file without
// a name, so that handing them over needs no folder that can be written (a
// read-only or full temporary directory) and leaves nothing behind however
// the process ends. It lies in the domain's temporary directory where that
// takes it, else in memory; mode 0600 either way. Its path opens it while
// this value lives: the extension keeps the value until the completion it
// hands the path to has returned, and the host opens the file there
// (openHandedOver).
class HandedOverFile {
 public:
  // Throws Error (Cocoa write error, the POSIX reason beneath) when neither
  // place can hold the bytes.
  static HandedOverFile write(const Manager& manager, std::string_view bytes);

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit HandedOverFile(quorvane::platform::Fd fd);
  quorvane::platform::Fd fd_;
  std::filesystem::path path_;
};

// Opens a contents file an extension handed over, for reading, from the
// completion it came with. A named file is removed from its folder once it
// is open, a link in its place never followed; an unnamed one is opened
// through its descriptor's path. Gives the descriptor, or an invalid one
// with errno set.
quorvane::platform::Fd openHandedOver(const std::filesystem::path& file);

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
