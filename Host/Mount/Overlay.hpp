#pragma once

// The files that stay on this computer: new files whose names the presenter
// does not synchronize (editors' swap files, backups and temporaries, a
// sed or Python temporary), kept as the platform keeps what it excludes.
// They live in a private folder of the domain (0700, kept across mounts),
// one subfolder per folder of the presented tree, named after the folder's
// item identifier, and are shown only through the mount. New folders whose
// names the presenter does not synchronize (".git", ".vscode") are kept the
// same way, as folders of that subfolder with everything made in them.
// Every call gives 0 or an errno, as the file system gave it.
//
// A `parent` is a folder of the tree, by its identifier, or a kept folder,
// by its kept identifier: the prefix, its tree folder's subfolder, then the
// names down to it ("local:workspace%2F1/.git/refs"); what is made in a kept
// folder is named by that identifier, "/" and its name.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/PrivateFolder.hpp"

namespace quorvane::host::mount {

class Overlay {
 public:
  // Opens the folder, making it (and what is missing above it) 0700; gives
  // the errno in `error` when it cannot be had or is not this user's alone.
  Overlay(std::filesystem::path folder, int& error);

  const std::filesystem::path& folder() const { return folder_; }

  struct Entry {
    std::string name;
    struct stat info;
  };
  static constexpr std::string_view keptPrefix = "local:";
  // Whether `parent` is a kept folder's identifier.
  static bool isKeptFolder(std::string_view parent);
  // The identifier of what is kept at (parent, name).
  static std::string identifierOf(std::string_view parent, std::string_view name);

  // The files and folders kept in the folder `parent`.
  std::vector<Entry> list(std::string_view parent) const;
  int stat(std::string_view parent, std::string_view name, struct stat& info) const;
  bool holds(std::string_view parent, std::string_view name) const;

  // open(2) of the file in `parent`'s subfolder, `flags` as given (O_CREAT,
  // O_EXCL, O_TRUNC, O_APPEND...), never following a link.
  int open(std::string_view parent, std::string_view name, int flags, mode_t mode, platform::Fd& fd);
  int unlink(std::string_view parent, std::string_view name);
  int mkdir(std::string_view parent, std::string_view name);
  int rmdir(std::string_view parent, std::string_view name);
  // renameat2(2) between two kept names (files or folders); `flags` RENAME_NOREPLACE or
  // RENAME_EXCHANGE as the writer gave them.
  int rename(std::string_view fromParent, std::string_view fromName, std::string_view toParent, std::string_view toName,
             unsigned flags);
  int truncate(std::string_view parent, std::string_view name, std::uint64_t size);
  int chmod(std::string_view parent, std::string_view name, mode_t mode);
  // Times as utimensat(2) takes them (UTIME_NOW, UTIME_OMIT).
  int setTimes(std::string_view parent, std::string_view name, const struct timespec times[2]);

  // The subfolder of a folder of the tree: its identifier with "%" and "/"
  // written as "%25" and "%2F" (and a leading "." as "%2E"), so that every
  // identifier is one plain name.
  static std::string subfolderName(std::string_view parent);
  // The identifier a subfolder's name was made from.
  static std::string parentOf(std::string_view subfolder);
  // Whether the name can be a kept file's: not empty, ".", "..", not
  // holding "/" or NUL, at most 255 bytes.
  static bool usableName(std::string_view name);

 private:
  // The folder's descriptor; a tree folder's subfolder is made when
  // `make`. -1 with errno set.
  int subfolder(std::string_view parent, bool make, platform::Fd& fd) const;

  std::filesystem::path folder_;
  platform::Fd root_;
};

}  // namespace quorvane::host::mount
