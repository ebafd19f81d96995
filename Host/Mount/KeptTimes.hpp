#pragma once

// The times programs set on items (`touch -d`, `cp -p`, `rsync -a`), which
// the server does not keep: each is kept here for the item and the content
// version it was set on, and shown while the item has that version, so that
// a program comparing times sees what it set until the content changes on
// the server. One entry per item, replaced when a time is set again and
// dropped when the mount deletes the item. Kept in one file of the mount's
// private folder, appended to as times are set and written anew when it is
// opened, so that they hold across mounts. Thread-safe; nothing in it waits
// for the server.

#include <time.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/PrivateFolder.hpp"

namespace quorvane::host::mount {

class KeptTimes {
 public:
  struct Times {
    timespec accessed{};
    timespec modified{};
    bool operator==(const Times& o) const {
      return accessed.tv_sec == o.accessed.tv_sec && accessed.tv_nsec == o.accessed.tv_nsec &&
             modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
  };

  // Reads what `file` holds (none when it is missing or unreadable: the
  // server's times are shown then) and writes it anew, without what was
  // dropped since.
  explicit KeptTimes(std::filesystem::path file);

  // The times set on the item at this content version; none for another
  // version (the content changed since).
  std::optional<Times> of(const std::string& identifier, const std::string& version) const;
  void set(const std::string& identifier, const std::string& version, const Times& times);
  void forget(const std::string& identifier);
  // The mount renamed or moved the item, which the server counts as a
  // new version: what is kept for it holds for that version.
  void moved(const std::string& identifier, const std::string& version);

  // A time set on a file whose changes are not yet saved (`cp -p` sets it
  // before it closes): it belongs to the version that the save of change
  // `change` makes. Shown meanwhile through shownBeforeSave.
  void setForSave(const std::string& identifier, std::uint64_t change, const Times& times);
  std::optional<Times> shownBeforeSave(const std::string& identifier) const;
  // The save of `change` made `version` of the item, now `identifier` (a
  // new file's local identifier becomes its item's): a time set for that
  // change is kept for that version. A later change's time waits on.
  void saved(const std::string& before, std::uint64_t change, const std::string& identifier, const std::string& version);

 private:
  struct Entry {
    std::string version;
    Times times;
  };
  void append(const std::string& identifier, const Entry* entry);
  void rewrite();

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry> kept_;
  struct ForSave {
    std::uint64_t change;
    Times times;
  };
  std::map<std::string, ForSave> forSave_;
  platform::Fd log_;
  std::size_t lines_ = 0;
};

}  // namespace quorvane::host::mount
