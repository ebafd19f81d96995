#pragma once

// The mount's write side, between the kernel's requests and the extension's
// write requests: files open for writing are staged and sent when the
// writer closes or syncs; names the presenter does not synchronize stay in
// the overlay, as do folders it does not and all that is in them; an
// editor's save (a temporary renamed over the document, or
// vim's rename to a backup and a new file of the old name) becomes one save
// of the same document; renames, folders and deletions go to the extension
// as the platform would send them. What is excluded or refused is the
// extension's to say (its write rules and its answers); this only keeps
// the places and the handles.
//
// Every operation answers through its callback, from the extension's
// completion where it makes a request, so that no thread waits on the
// server. An answer is 0 or an errno; a refusal's sentence goes to the log.

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Host/Mount/KeptTimes.hpp"
#include "Host/Mount/Overlay.hpp"
#include "Host/Mount/SaveRecognizer.hpp"
#include "Host/Mount/Staging.hpp"
#include "Host/WriteOutcome.hpp"
#include "Platform/FileProvider/Extension.hpp"

namespace quorvane::host::mount {

// Who opened a handle, and how. A handle opened only for reading (of a
// file open for writing elsewhere) reads the staged copy, as a disk
// would show it, and its close never sends. Only the process that opened
// a writing handle saves by closing it: a child closing the descriptor
// it inherited (at exec, or a subprocess's cleanup) is not that program
// asking for a save.
struct HandleOpener {
  bool writes = true;
  pid_t process = 0;  // 0 when not known: then every close counts
};

class Saving {
 public:
  struct Unsent;
  struct Settings {
    // Where staged copies live: the domain's private temporary folder.
    std::filesystem::path stagingFolder;
    // A text larger than this is refused at write with EFBIG, before
    // anything is sent: its save's answer could not be read back. By
    // default the extension's own limit (0 here).
    std::uint64_t largestText = 0;
    std::chrono::milliseconds hold = SaveRecognizer::defaultHold;
    SaveRecognizer::Now now = SaveRecognizer::Clock::now;
    // How the log names the file at (parent, name): the mount gives its
    // path in the mount; by default the name.
    std::function<std::string(const std::string& parent, const std::string& name)> pathOf;
    // Where times set on items are kept; a save or rename carries them
    // over to the version it makes. None: times are not kept.
    KeptTimes* times = nullptr;
  };
  // Where refusals and kept files are told: one line each.
  using Log = std::function<void(std::string_view line)>;

  Saving(std::shared_ptr<fp::ReplicatedExtension> extension, Overlay& overlay, Settings settings, Log log);
  ~Saving();
  Saving(const Saving&) = delete;
  Saving& operator=(const Saving&) = delete;

  using Done = std::function<void(int error)>;

  // ---------------------------------------------------------------- places

  // What stands at a place of the tree besides (or instead of) the
  // extension's items.
  struct Local {
    enum class Kind {
      none,     // ask the extension
      absent,   // the old name of a held document: shown as free
      kept,     // a file or folder of the overlay
      alias,    // the backup name of a held document: shows that document
      pending,  // a new file not yet created (open, never closed)
    } kind = Kind::none;
    std::string identifier;  // alias: the document's; kept and pending: the local one
    struct stat info {};     // kept and pending: size, mode, times
  };
  Local local(const std::string& parent, const std::string& name) const;
  // What a folder's listing gains and loses here.
  struct Listing {
    std::vector<std::pair<std::string, Local>> added;
    std::set<std::string> hidden;
  };
  Listing listing(const std::string& parent) const;
  // The local identifier of a kept file: the place, written so that it
  // never reads as an item of the extension.
  static std::string keptIdentifier(const std::string& parent, const std::string& name);
  static bool isLocalIdentifier(std::string_view identifier);
  // The place of a kept file's identifier; none for another identifier.
  static std::optional<std::pair<std::string, std::string>> placeOfKept(std::string_view identifier);
  // The attributes of a local identifier's file (kept or pending): 0, or
  // ENOENT when it is gone.
  int attributesOfLocal(const std::string& identifier, struct stat& info) const;

  // ----------------------------------------------------------- open files

  struct Handle;
  using HandlePtr = std::shared_ptr<Handle>;

  using Opener = HandleOpener;

  // A new file at (parent, name), open for writing. A name the extension
  // does not synchronize, and any name in a kept folder, is made in the
  // overlay (and logged once, with the reason); a name that is not UTF-8
  // is refused (EILSEQ); the old name of a held document is bound to that document; any
  // other is a pending new file, created with its whole text at its first
  // close. Gives the handle, or an errno.
  void create(const std::string& parent, const std::string& name, int flags, mode_t mode,
              std::function<void(int, HandlePtr)> done, Opener by = {});
  // An existing file opened for writing: a synced item (its staged copy is
  // fetched first unless `truncate`, and shared by every handle of the
  // item), a kept file or a pending one. Also a reading handle of a file
  // that is staged (`by.writes` false).
  void open(fp::ItemPtr item, bool truncate, std::function<void(int, HandlePtr)> done, Opener by = {});
  void openLocal(const std::string& parent, const std::string& name, int flags, std::function<void(int, HandlePtr)> done,
                 Opener by = {});

  // Whether a handle's file is kept in the overlay or staged.
  static bool isKept(const Handle& handle);
  // The identifier a handle's file has now (a pending file's local one
  // until it is created).
  static std::string identifierOf(const Handle& handle);
  // Where a handle's file is now: its folder's identifier and its name.
  static std::pair<std::string, std::string> placeOfHandle(const Handle& handle);

  // The contents calls. A staged copy of an existing file is fetched at
  // the first of them that needs its bytes (a cut to nothing needs none),
  // so they answer through `done`. `append` writes at the end.
  void write(const HandlePtr& handle, std::uint64_t offset, std::string bytes, bool append, Done done);
  void read(const HandlePtr& handle, std::uint64_t offset, std::size_t size, std::function<void(int, std::string)> done);
  void truncate(const HandlePtr& handle, std::uint64_t size, Done done);
  // The size as the writer sees it; none while the copy is not fetched.
  std::optional<std::uint64_t> size(const Handle& handle) const;
  // A close (flush) by `process`: the opener of a handle that was written
  // through sends the copy when it changed since it was last sent or tried,
  // and is answered with the send's errno, or with the errno of a write
  // that failed (then nothing is sent). Any other close sends nothing and
  // succeeds.
  void flush(Handle& handle, pid_t process, Done done);
  // fsync: as the opener's close, whoever asks, since it is never implicit.
  void sync(Handle& handle, Done done);
  // The last close of the handle: a writing handle's changes that no
  // close sent are sent, and their failure is logged.
  void release(HandlePtr handle);

  // The staged copy of an item open for writing, for reads through other
  // handles and for its size; none when it is not open for writing.
  std::shared_ptr<StagedFile> staged(const std::string& identifier) const;
  // The last change of an item's (or a new file's) copy while it has
  // changes that are not saved yet; none otherwise.
  std::optional<std::uint64_t> unsavedChange(const std::string& identifier) const;

  // ------------------------------------------------------ names, folders

  // A place of the tree and the synced item there, if any (from the
  // mount's own lookup).
  struct Place {
    std::string parent;
    std::string name;
    fp::ItemPtr item;
  };
  // rename(2): flags 0, RENAME_NOREPLACE or RENAME_EXCHANGE. Between a
  // kept folder's tree and the server's, what would have to be copied
  // fails with EXDEV.
  void rename(Place from, Place to, unsigned flags, Done done);
  void unlink(Place at, Done done);
  // A folder the extension does not synchronize (or any in a kept folder)
  // is made in the overlay and given with its kept identifier; any other
  // is created on the server.
  void mkdir(const std::string& parent, const std::string& name, std::function<void(int, fp::ItemPtr)> done);
  void rmdir(Place at, Done done);
  // truncate(2) of a path no handle holds open.
  void truncateClosed(Place at, std::uint64_t size, Done done);

  // After a change the mount must tell the kernel of: a pending or kept
  // file became an item (created), or was renamed over one and saved into it
  // (replaced): the kernel holds it under its local identifier, which names
  // that item from now on; a held rename was carried out (renamed); a save
  // changed the text (contents); a kept folder was renamed (moved): what
  // the kernel holds in it is named from its new place. Before a pending
  // file stops being pending, the server's item for it is told (made): its
  // number is the item's too, and its folder's listing is made again, so
  // that a lookup between the two finds the file one way or the other.
  struct Changed {
    enum class Kind { created, replaced, renamed, contents, moved, made } kind;
    std::string parent, name;
    std::string oldIdentifier, identifier;
  };
  void onChange(std::function<void(const Changed&)> handler);
  // Called with the error of each refusal, after its log line.
  void onRefusal(std::function<void(const fp::Error&)> handler);
  // Called with a copy whose save failed again when its last descriptor
  // went: the writer has gone, and only the handler can keep its text.
  void onLost(std::function<void(const Unsent&)> handler);

  // ---------------------------------------------------------------- time

  // Carries out the holds whose time ran out; the mount calls it from a
  // thread of its own (never in a request).
  void tick();

  // The staged copies (of synced or new files) that handles hold open: a
  // stop waits for them to be closed.
  std::size_t openForWriting() const;
  // The stop has begun: what is closed from now on stays at hand for
  // finish, saved or not.
  void stopping();

  // What did not reach the server at a stop: a copy (open, or closed with
  // its save refused or unanswered), or a held rename that failed (no copy).
  struct Unsent {
    std::string parent, name;
    std::string path;  // as the log names it
    std::shared_ptr<StagedFile> copy;
    bool open = false;            // still open for writing
    bool mayHaveReached = false;  // its last send had no answer: the server may have it
  };
  // At stop: carries out every hold and waits up to `limit` for the saves
  // under way. Sends nothing more: a copy still open is a text its program
  // had not finished, not a save anyone asked for. Gives every copy, open or
  // closed, whose changes did not reach the server, and the held renames
  // that failed.
  std::vector<Unsent> finish(std::chrono::milliseconds limit);

 private:
  // `last`: the last close (or the stop), where a change by opening alone
  // is sent too.
  void send(const HandlePtr& handle, bool last, Done done);
  // Runs `then` once the handle's copy holds the file's bytes.
  void whenReady(const HandlePtr& handle, Done then);
  void sendNew(const HandlePtr& handle, std::uint64_t change, Done done);
  // The errno of a failed write to the handle's copy (logged once), or 0.
  int failedWrite(const Handle& handle);
  // Says once that the file (or folder) at (parent, name) is kept here,
  // and why; nothing for what is made in a kept folder.
  void keepInOverlay(const std::string& parent, const std::string& name, const std::string& why, bool folder = false);
  // A name that would reach the server but is not UTF-8: logged, EILSEQ.
  int notText(const std::string& parent, const std::string& name) const;
  void modifyNames(fp::ItemPtr item, const std::string& parent, const std::string& name, Done done);
  void saveInto(fp::ItemPtr target, std::filesystem::path contents, std::function<void(const std::string&)> afterwards,
                std::optional<KeptTimes::Times> times, Done done);
  void carryOut(const SaveRecognizer::Held& held, Done done);
  void emit(const Changed& change);
  void refused(const fp::Error& error, std::string_view what);
  // A write that failed: `who` `notDone` and why, or, when the server may
  // have made it all the same, that it may have, in the hosts' words.
  void writeFailed(const fp::Error& error, Write write, const std::string& who, std::string_view notDone);
  // A file as the log names it, and the same in quotation marks.
  std::string pathOf(const std::string& parent, const std::string& name) const;
  std::string shown(const std::string& parent, const std::string& name) const;
  std::optional<std::string> whyNotSynced(const std::string& parent, const std::string& name) const;

  std::shared_ptr<fp::ReplicatedExtension> extension_;
  Overlay& overlay_;
  Settings settings_;
  Log log_;
  SaveRecognizer recognizer_;

  mutable std::mutex mutex_;
  // Staged copies by item identifier, shared by the item's handles.
  std::map<std::string, std::weak_ptr<StagedFile>> staged_;
  // Pending new files by place.
  std::map<std::pair<std::string, std::string>, std::weak_ptr<Handle>> pending_;
  std::set<std::pair<std::string, std::string>> toldKept_;
  std::vector<std::weak_ptr<Handle>> handles_;
  // Handles closed whose last send may still be under way, for the stop;
  // from the stop's start, every one closed, so that a copy whose save
  // fails then is still there to keep.
  std::vector<std::weak_ptr<Handle>> released_;
  bool stopping_ = false;
  std::vector<HandlePtr> closedInStop_;
  // Fetches under way, by copy, with what waits for each.
  std::map<StagedFile*, std::vector<Done>> fetching_;
  std::function<void(const Changed&)> onChange_;
  std::function<void(const fp::Error&)> onRefusal_;
  std::function<void(const Unsent&)> onLost_;
  std::uint64_t nextPending_ = 1;

  // The extension's requests under way: each completion holds a token, and
  // the destructor waits until every one has answered, so that none runs
  // into a Saving that is gone.
  std::shared_ptr<void> flight();
  std::mutex flightMutex_;
  std::condition_variable flightsDone_;
  int flights_ = 0;
};

}  // namespace quorvane::host::mount
