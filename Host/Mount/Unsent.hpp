#pragma once

// What a stop of the mount could not send, kept whole on this computer: a
// copy still open for writing (a text its program had not finished) or one
// whose save was not answered or was refused. It is never sent cut and
// never dropped. Each stop that keeps something has a folder of its own,
// named for when it stopped, in the "Unsent" folder beside the files kept
// here; in it each copy stands at its path in the mount:
// Local/<domain>/Unsent/2026-12-18T072903Z/Work/Notes/Plan.md. A copy whose save failed
// again when its writer had closed it and gone is kept the same way, in a
// folder named for that moment.

#include <chrono>
#include <filesystem>
#include <string_view>

#include "Platform/PrivateFolder.hpp"

namespace quorvane::host::mount {

class UnsentFolder {
 public:
  // `kept`: the folder of the files kept on this computer (the overlay's).
  // Nothing is made until the first copy is kept.
  UnsentFolder(std::filesystem::path kept, std::chrono::system_clock::time_point stopped);

  // Where the copies of this stop go: "<kept>/Unsent/<when it stopped>".
  static constexpr std::string_view folderName = "Unsent";

  struct Kept {
    int error = 0;  // an errno; then nothing of the copy is kept
    std::filesystem::path where;
  };
  // Copies the whole of the open file `from` (read by position: its offset
  // is left alone) to `path`, its path in the mount ("Work/Notes/Plan.md"),
  // in folders of mode 0700, itself 0600 and synced to the disk. Never over
  // another: a second copy of one path is "Plan (2).md". Only the plain
  // names of the path are used ("..", "." and empty ones are left out), so
  // that nothing lands outside the folder.
  Kept keep(std::string_view path, int from);

 private:
  int openFolder();

  std::filesystem::path kept_;
  std::chrono::system_clock::time_point stopped_;
  std::filesystem::path folder_;
  platform::Fd dir_;
  int error_ = 0;
};

}  // namespace quorvane::host::mount
