#pragma once

// How an editor's save is told from a rename. vim's default save renames
// the document to its backup name ("Plan.md" to "Plan.md~", a name the
// presenter does not synchronize), makes a new file of the old name, writes
// it and removes the backup. Passed through, that is a renamed document, a
// new one and a deletion: a new identifier and the history gone. So a
// document renamed to a name that stays local is held here instead of sent:
// it is shown under the backup name and its old name is free; a new file of
// the old name in the same folder within the hold's time is bound to the
// same document (its text becomes the document's next save) and the backup
// name is only an alias, removed without a call. A hold that no new file
// claims in time is carried out as the rename it was.
//
// Only state and decisions live here; the mount makes the calls. Keyed by
// the presented folder's item identifier and the file name.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::host::mount {

class SaveRecognizer {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  // How long a held rename waits for the new file: vim makes it within
  // milliseconds, a person who renames by hand waits a moment longer for
  // the rename to reach the server.
  static constexpr std::chrono::milliseconds defaultHold{3000};

  explicit SaveRecognizer(std::chrono::milliseconds hold = defaultHold, Now now = Clock::now)
      : hold_(hold), now_(std::move(now)) {}

  struct Place {
    std::string parent;  // the folder's item identifier
    std::string name;
    auto operator<=>(const Place&) const = default;
  };

  struct Held {
    std::string item;  // the document's identifier
    Place from;        // where it was (its name on the server)
    Place to;          // the backup name it is shown under
    Clock::time_point until;
    // A new file took the old name: the document is there again, and the
    // backup name is an alias to drop.
    bool bound = false;
  };

  // The document `item` renamed from `from` to `to`, a name that stays
  // local: held from now on.
  void hold(std::string item, Place from, Place to);

  // A new file made at `place`: the document it saves into when a hold
  // waits for it (the hold is bound), or none.
  std::optional<std::string> claim(const Place& place);

  // The hold shown at `place` (its backup name), or none.
  std::optional<Held> shownAt(const Place& place) const;
  // Whether `place` is the old name of a document held and not yet bound:
  // shown as absent, so that a new file may take it.
  bool freed(const Place& place) const;
  // The backup names shown in a folder, and the old names freed in it.
  std::vector<Held> shownIn(const std::string& parent) const;
  std::vector<std::string> freedIn(const std::string& parent) const;

  // Ends the hold shown at `place` (the backup removed, or renamed on) and
  // gives it, or none when nothing is held there.
  std::optional<Held> release(const Place& place);

  // The holds whose time ran out (all of them with `everything`, at stop),
  // removed from here: unbound ones are to be carried out as renames, bound
  // ones dropped.
  std::vector<Held> expired(bool everything = false);
  // When the next hold runs out, or none.
  std::optional<Clock::time_point> nextExpiry() const;

 private:
  std::chrono::milliseconds hold_;
  Now now_;
  mutable std::mutex mutex_;
  std::map<Place, Held> shown_;  // by backup place
};

}  // namespace quorvane::host::mount
