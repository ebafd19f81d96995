/*
 * Carries file operations out in one of two ways: names the server does not take go to the overlay
 * on this computer, the rest become calls to the extension. Writes go to a staged copy shared by
 * the handles of an item, and a flush, a sync or the release sends that copy. What a name stands
 * for here is asked of local first, and rename, unlink and their like choose their way by its
 * answer. A new file is pending, with an identifier made here, until its first send creates the
 * item. Answers come through callbacks, and a flight token held by each call to the extension
 * keeps the object from being destroyed before them.
 */
#include "Host/Mount/Saving.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>

#include "Extension/Node.hpp"
#include "Extension/WriteRules.hpp"
#include "Platform/FileProvider/ContentType.hpp"
#include "Platform/FileProvider/Manager.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane::host::mount {

namespace {

using Code = fp::FileProviderErrorCode;

// Begins the identifiers made on this computer, those of kept items and of pending files alike. A
// pending one goes on with "new/" and a number, such as "new/7".
constexpr std::string_view localPrefix = Overlay::keptPrefix;

bool isFolderItem(const fp::Item& item) {
  auto type = item.contentType();
  return type && type->conforms(fp::ContentType::directory());
}

std::string describe(const fp::Error& error) { return error.localizedDescription(); }

}  // namespace

// ------------------------------------------------------------------ handles

struct Saving::Handle {
  // What the handle writes to: an overlay file, the staged copy of an item the server has, or a
  // staged copy with no item yet. A pending handle turns synced when its item is created, or kept
  // when the server excludes the file.
  enum class Kind { kept, synced, pending };
  // Guards the names, the identifier and the descriptor, which a send's
  // completion changes (a pending file created, or kept here).
  std::mutex mutex;
  // Atomic because it is read in many places without the mutex, while the answer to a create may
  // change it.
  std::atomic<Kind> kind;
  std::string parent, name;
  // kept: the overlay file.
  platform::Fd fd;
  // synced and pending: the staged copy, and the item it saves into.
  std::shared_ptr<StagedFile> copy;
  std::string identifier;
  // A pending file removed before its first close: nothing is sent.
  std::atomic<bool> dropped = false;
  // Set once, when it is made.
  bool writes = true;
  // Zero when no process is known; flush then takes a close by whatever process as the opener's.
  pid_t opener = 0;
  // This handle changed the copy (wrote, truncated, or made or emptied it
  // at open): only then are its close and its release a save. A handle
  // opened for writing that only read sends nothing.
  std::atomic<bool> wrote = false;
  // The last send failed with no answer, after it may have reached the
  // server: it may be saved all the same.
  std::atomic<bool> mayHaveReached = false;
};

bool Saving::isKept(const Handle& handle) { return handle.kind == Handle::Kind::kept; }
// Folder and name are copied under one lock, so a completion that changes both can't leave the
// caller with the folder of one place and the name of another.
std::pair<std::string, std::string> Saving::placeOfHandle(const Handle& handle) {
  std::lock_guard lock(const_cast<std::mutex&>(handle.mutex));
  return {handle.parent, handle.name};
}
std::string Saving::identifierOf(const Handle& handle) {
  std::lock_guard lock(const_cast<std::mutex&>(handle.mutex));
  return handle.identifier;
}

// The recognizer takes its hold time and clock from settings_, not from the parameter, which has
// been moved from by then. So settings_ has to be declared before recognizer_.
Saving::Saving(std::shared_ptr<fp::ReplicatedExtension> extension, Overlay& overlay, Settings settings, Log log)
    : extension_(std::move(extension)),
      overlay_(overlay),
      settings_(std::move(settings)),
      log_(std::move(log)),
      recognizer_(settings_.hold, settings_.now) {
  // Zero asks for the default limit. The checks in write and truncate pass over a limit of zero,
  // so a default of zero would mean no limit.
  if (settings_.largestText == 0) settings_.largestText = largestSavedText();
}

// Completions use this object, so it waits here until the last flight has ended. It must not be
// destroyed from inside a completion, whose own token would keep it waiting for ever.
Saving::~Saving() {
  std::unique_lock lock(flightMutex_);
  flightsDone_.wait(lock, [this] { return flights_ == 0; });
}

std::shared_ptr<void> Saving::flight() {
  {
    std::lock_guard lock(flightMutex_);
    ++flights_;
  }
  // A shared pointer to nothing still runs its deleter when its last copy goes. Held in a
  // completion's capture, it ends the flight once the completion is destroyed, even if that was
  // never called.
  return std::shared_ptr<void>(nullptr, [this](void*) {
    std::lock_guard lock(flightMutex_);
    // Notified with the lock held, so the waiting destructor can't go on and destroy the condition
    // variable while this call still uses it.
    if (--flights_ == 0) flightsDone_.notify_all();
  });
}

void Saving::onChange(std::function<void(const Changed&)> handler) {
  std::lock_guard lock(mutex_);
  onChange_ = std::move(handler);
}

// The handler is copied out and called without mutex_, so it may call back into methods that take
// it.
void Saving::emit(const Changed& change) {
  std::function<void(const Changed&)> handler;
  {
    std::lock_guard lock(mutex_);
    handler = onChange_;
  }
  if (handler) handler(change);
}

void Saving::onRefusal(std::function<void(const fp::Error&)> handler) {
  std::lock_guard lock(mutex_);
  onRefusal_ = std::move(handler);
}

void Saving::onLost(std::function<void(const Unsent&)> handler) {
  std::lock_guard lock(mutex_);
  onLost_ = std::move(handler);
}

void Saving::refused(const fp::Error& error, std::string_view what) {
  if (log_) log_(std::string(what) + ": " + describe(error));
  std::function<void(const fp::Error&)> handler;
  {
    std::lock_guard lock(mutex_);
    handler = onRefusal_;
  }
  if (handler) handler(error);
}

// An error that leaves the outcome open is logged as something that may have been done and does
// not reach the refusal handler, as nobody has refused anything. Other errors go the way of a
// refusal.
void Saving::writeFailed(const fp::Error& error, Write write, const std::string& who, std::string_view notDone) {
  if (!outcomeUnknown(error)) return refused(error, who + " " + std::string(notDone));
  if (log_) log_(who + ": " + mayHaveDone(write) + ". " + describe(error));
}

std::string Saving::pathOf(const std::string& parent, const std::string& name) const {
  return settings_.pathOf ? settings_.pathOf(parent, name) : name;
}

std::string Saving::shown(const std::string& parent, const std::string& name) const { return "\u201c" + pathOf(parent, name) + "\u201d"; }

std::optional<std::string> Saving::whyNotSynced(const std::string& parent, const std::string& name) const {
  // What is in a kept folder is kept with it.
  if (Overlay::isKeptFolder(parent)) return "its folder is kept only on this computer";
  auto node = Node::init(parent);
  // The rules for a name depend on its folder: one that holds automations has its own. An
  // identifier that gives no node is judged by the ordinary rules. A reason sends the name to the
  // overlay, none sends it to the server.
  return quorvane::whyNotSynced(name, node && node->kind == Node::Kind::automations);
}

void Saving::keepInOverlay(const std::string& parent, const std::string& name, const std::string& why, bool folder) {
  // Told for the kept folder, not for each of the many files a program
  // makes in it.
  if (Overlay::isKeptFolder(parent)) return;
  {
    std::lock_guard lock(mutex_);
    // The insert fails for a place told before, so a file that a program makes again and again
    // under one name is logged once.
    if (!toldKept_.insert({parent, name}).second) return;
  }
  if (log_)
    log_((folder ? "The folder " : "") + shown(parent, name) + " is kept only on this computer" + (folder ? ", with all that is made in it: " : ": ") +
         why);
}

int Saving::notText(const std::string& parent, const std::string& name) const {
  if (log_) log_(shown(parent, name) + " isn\u2019t a name the server can hold: its names are UTF-8 text");
  return EILSEQ;
}

// ------------------------------------------------------------------ places

std::string Saving::keptIdentifier(const std::string& parent, const std::string& name) { return Overlay::identifierOf(parent, name); }

bool Saving::isLocalIdentifier(std::string_view identifier) { return identifier.starts_with(localPrefix); }

// Splits a kept item's identifier back into its folder and name. After the prefix, "a/b/c" gives
// the prefix with "a/b" as the folder and "c" as the name; "a/b" gives whatever parentOf makes of
// "a", and "b". A pending file's identifier has no place in it and gives none, as does one without
// a slash.
std::optional<std::pair<std::string, std::string>> Saving::placeOfKept(std::string_view identifier) {
  if (!identifier.starts_with(localPrefix)) return std::nullopt;
  identifier.remove_prefix(localPrefix.size());
  if (identifier.starts_with("new/")) return std::nullopt;
  // The last name is the item's; before it, its tree folder's subfolder
  // alone, or the way down to the kept folder it is in.
  std::size_t slash = identifier.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view folder = identifier.substr(0, slash);
  std::string name(identifier.substr(slash + 1));
  if (folder.find('/') != std::string_view::npos) return std::pair{std::string(localPrefix) + std::string(folder), std::move(name)};
  return std::pair{Overlay::parentOf(folder), std::move(name)};
}

// Kept items are asked of the overlay by their place. What remains is a pending file, found by its
// identifier: size and times come from its staged copy, while type and mode are set to a regular
// file with 0644. A file that was removed or whose handle has gone gives ENOENT.
int Saving::attributesOfLocal(const std::string& identifier, struct stat& info) const {
  if (auto place = placeOfKept(identifier)) return overlay_.stat(place->first, place->second, info);
  std::lock_guard lock(mutex_);
  for (const auto& [place, weak] : pending_)
    if (auto handle = weak.lock(); handle && !handle->dropped && handle->identifier == identifier) {
      if (::fstat(handle->copy->fd(), &info) != 0) return errno;
      info.st_mode = S_IFREG | 0644;
      return 0;
    }
  return ENOENT;
}

// The order of the questions matters. A backup name comes before a kept file of the same name, and
// a freed name is absent although the server still has the document there. When nothing matches,
// no local thing speaks for the name, and callers go by the server's item, if there is one.
Saving::Local Saving::local(const std::string& parent, const std::string& name) const {
  Local found;
  if (auto held = recognizer_.shownAt({parent, name})) {
    found.kind = Local::Kind::alias;
    // Just the document's identifier is filled in; the attributes have to be asked of the document
    // itself.
    found.identifier = held->item;
    return found;
  }
  if (recognizer_.freed({parent, name})) {
    found.kind = Local::Kind::absent;
    return found;
  }
  {
    std::lock_guard lock(mutex_);
    auto it = pending_.find({parent, name});
    // The map holds weak pointers, so an entry may outlast its handle. Such an entry no longer
    // counts as a pending file.
    if (it != pending_.end())
      if (auto handle = it->second.lock(); handle && !handle->dropped && handle->kind == Handle::Kind::pending) {
        found.kind = Local::Kind::pending;
        found.identifier = handle->identifier;
        ::fstat(handle->copy->fd(), &found.info);
        found.info.st_mode = S_IFREG | 0644;
        return found;
      }
  }
  if (overlay_.stat(parent, name, found.info) == 0) {
    found.kind = Local::Kind::kept;
    found.identifier = keptIdentifier(parent, name);
  }
  return found;
}

// Does for a whole folder what local does for one name: gives what to add to the server's list
// (backup names, pending and kept files) and what to hide from it, the old names of held documents
// that the server still lists.
Saving::Listing Saving::listing(const std::string& parent) const {
  Listing result;
  for (const auto& held : recognizer_.shownIn(parent)) {
    Local l;
    l.kind = Local::Kind::alias;
    l.identifier = held.item;
    result.added.emplace_back(held.to.name, std::move(l));
  }
  for (auto& name : recognizer_.freedIn(parent)) result.hidden.insert(name);
  {
    std::lock_guard lock(mutex_);
    for (const auto& [place, weak] : pending_) {
      if (place.first != parent) continue;
      auto handle = weak.lock();
      if (!handle || handle->dropped || handle->kind != Handle::Kind::pending) continue;
      Local l;
      l.kind = Local::Kind::pending;
      l.identifier = handle->identifier;
      ::fstat(handle->copy->fd(), &l.info);
      l.info.st_mode = S_IFREG | 0644;
      result.added.emplace_back(place.second, std::move(l));
    }
  }
  for (auto& entry : overlay_.list(parent)) {
    Local l;
    l.kind = Local::Kind::kept;
    l.identifier = keptIdentifier(parent, entry.name);
    l.info = entry.info;
    result.added.emplace_back(std::move(entry.name), std::move(l));
  }
  return result;
}

// The map does not own the copies: one lives as long as a handle or another owner holds it, and
// after that the answer is null.
std::shared_ptr<StagedFile> Saving::staged(const std::string& identifier) const {
  std::lock_guard lock(mutex_);
  auto it = staged_.find(identifier);
  return it == staged_.end() ? nullptr : it->second.lock();
}

// Looks among the copies of synced items first, then among the pending files, which are not in
// staged_ before they are created. None can mean that there is no copy, or that the copy has
// nothing unsaved.
std::optional<std::uint64_t> Saving::unsavedChange(const std::string& identifier) const {
  std::lock_guard lock(mutex_);
  std::shared_ptr<StagedFile> copy;
  if (auto it = staged_.find(identifier); it != staged_.end()) copy = it->second.lock();
  if (!copy)
    for (const auto& [place, weak] : pending_)
      if (auto handle = weak.lock(); handle && !handle->dropped && handle->identifier == identifier) copy = handle->copy;
  if (!copy || !copy->unsaved()) return std::nullopt;
  return copy->lastChange();
}

// ------------------------------------------------------------ open files

void Saving::create(const std::string& parent, const std::string& name, int flags, mode_t mode,
                    std::function<void(int, HandlePtr)> done, Opener by) {
  auto handle = std::make_shared<Handle>();
  handle->parent = parent;
  handle->name = name;
  handle->opener = by.process;
  if (auto why = whyNotSynced(parent, name)) {
    handle->kind = Handle::Kind::kept;
    // O_APPEND is taken off because write finds the end itself and uses pwrite, and on Linux
    // pwrite ignores its offset on a descriptor opened for appending.
    int error = overlay_.open(parent, name, (flags & ~O_APPEND) | O_CREAT, mode, handle->fd);
    if (error) return done(error, nullptr);
    keepInOverlay(parent, name, *why);
    handle->identifier = keptIdentifier(parent, name);
    return done(0, handle);
  }
  // Asked after the kept case, since the rule is for names that go to the server.
  if (!isValidUTF8(name)) return done(notText(parent, name), nullptr);
  int error = 0;
  handle->copy = std::make_shared<StagedFile>(settings_.stagingFolder, error);
  if (error) return done(error, nullptr);
  // Created at its first close, even when nothing was written.
  handle->copy->markChanged();
  handle->copy->setReady();
  handle->wrote = true;
  // A hold that waits for this name makes the new file the next save of the held document. The
  // copy is entered under that document's identifier, so later opens of it share this copy.
  // Without a hold the file is pending and has no item until its first send.
  if (auto document = recognizer_.claim({parent, name})) {
    handle->kind = Handle::Kind::synced;
    handle->identifier = *document;
    std::lock_guard lock(mutex_);
    staged_[*document] = handle->copy;
    handles_.push_back(handle);
  } else {
    std::lock_guard lock(mutex_);
    handle->kind = Handle::Kind::pending;
    // The number is counted under mutex_, so two files created at once get different identifiers.
    // The identifier stays the same when the file is renamed before it is created.
    handle->identifier = std::string(localPrefix) + "new/" + std::to_string(nextPending_++);
    pending_[{parent, name}] = handle;
    handles_.push_back(handle);
  }
  done(0, handle);
}

// Handles opened on one item share its staged copy, so what one writes another reads. The contents
// are not fetched here: the first read or write that needs them does it through whenReady, and a
// file opened and closed without either costs no transfer.
void Saving::open(fp::ItemPtr item, bool truncate, std::function<void(int, HandlePtr)> done, Opener by) {
  auto handle = std::make_shared<Handle>();
  handle->writes = by.writes;
  handle->opener = by.process;
  handle->kind = Handle::Kind::synced;
  handle->identifier = item->itemIdentifier();
  handle->parent = item->parentItemIdentifier();
  handle->name = item->filename();
  std::shared_ptr<StagedFile> made;
  {
    std::lock_guard lock(mutex_);
    // The copy is looked for and made under one lock, so two opens at the same time can't end up
    // with two copies of one item.
    auto& slot = staged_[handle->identifier];
    handle->copy = slot.lock();
    if (!handle->copy) {
      int error = 0;
      made = std::make_shared<StagedFile>(settings_.stagingFolder, error);
      if (error) return done(error, nullptr);
      slot = made;
      handle->copy = made;
    }
    handles_.push_back(handle);
  }
  if (truncate) {
    if (int error = handle->copy->truncateAtOpen()) return done(error, nullptr);
    // Emptied at open, the copy needs nothing from the server, so it counts as ready and no fetch
    // is made. It also counts as written: closing it at once saves an empty document.
    handle->copy->setReady();
    handle->wrote = true;
  }
  done(0, handle);
}

// Calls the continuation at once for a kept file or a filled copy, and otherwise when the contents
// have come. The first caller for a copy starts the fetch; those who come meanwhile wait in
// fetching_ and get the same answer. The continuation may therefore run later, after the caller
// has returned.
void Saving::whenReady(const HandlePtr& handle, Done then) {
  if (handle->kind == Handle::Kind::kept || handle->copy->ready()) return then(0);
  // Serves as the key in fetching_. The handle captured by the fetch's completion keeps the copy
  // alive until the answer.
  StagedFile* copy = handle->copy.get();
  {
    std::lock_guard lock(mutex_);
    auto [it, first] = fetching_.try_emplace(copy);
    it->second.push_back(std::move(then));
    if (!first) return;
  }
  // The waiting list is taken out and its entry removed before the continuations run, and they run
  // without mutex_. One that comes back here after a failed fetch then starts a new fetch instead
  // of joining a list that nobody will call.
  auto finished = [this, copy](int error) {
    std::vector<Done> waiting;
    {
      std::lock_guard lock(mutex_);
      auto it = fetching_.find(copy);
      if (it != fetching_.end()) {
        waiting.swap(it->second);
        fetching_.erase(it);
      }
    }
    for (auto& w : waiting) w(error);
  };
  std::string identifier, name;
  {
    std::lock_guard lock(handle->mutex);
    identifier = handle->identifier;
    name = shown(handle->parent, handle->name);
  }
  extension_->fetchContents(identifier, std::nullopt,
                            [this, handle, name, finished, f = flight()](std::optional<std::filesystem::path> path, fp::ItemPtr,
                                                                         std::optional<fp::Error> error) {
                              if (error) {
                                refused(*error, name + " can\u2019t be read for writing");
                                return finished(fp::errnoOf(*error));
                              }
                              int failed = 0;
                              // No error and no path leaves nothing to fill in: the copy stays as
                              // it is and becomes ready.
                              if (path) {
                                platform::Fd in = fp::openHandedOver(*path);
                                failed = in ? 0 : errno;
                                // A writer may have cut it to nothing meanwhile.
                                if (!failed && !handle->copy->ready()) failed = handle->copy->fill(in.get());
                              }
                              if (!failed) handle->copy->setReady();
                              finished(failed);
                            });
}

// Opens a file that exists on this computer alone. If it is pending, the new handle joins the
// staged copy of the one that made it; otherwise the overlay's file is opened.
void Saving::openLocal(const std::string& parent, const std::string& name, int flags,
                       std::function<void(int, HandlePtr)> done, Opener by) {
  {
    std::unique_lock lock(mutex_);
    auto it = pending_.find({parent, name});
    if (it != pending_.end())
      if (auto other = it->second.lock(); other && !other->dropped) {
        auto handle = std::make_shared<Handle>();
        handle->writes = by.writes;
        handle->opener = by.process;
        // Kind and identifier are taken as they stand now. If the file is created later through
        // the other handle, sendNew finds this one by the shared copy and makes it synced too.
        handle->kind = other->kind.load();
        handle->parent = parent;
        handle->name = name;
        handle->identifier = other->identifier;
        handle->copy = other->copy;
        // Both handles are the one pending file: the first close creates it.
        handles_.push_back(handle);
        // Let go before the copy is cut and done is called, so that done may call methods that
        // take mutex_.
        lock.unlock();
        if (flags & O_TRUNC) {
          handle->copy->truncateAtOpen();
          handle->wrote = true;
        }
        return done(0, handle);
      }
  }
  auto handle = std::make_shared<Handle>();
  handle->kind = Handle::Kind::kept;
  handle->writes = by.writes;
  handle->opener = by.process;
  handle->parent = parent;
  handle->name = name;
  handle->identifier = keptIdentifier(parent, name);
  // This opens a file and does not make one, so the creating flags come off; O_APPEND comes off
  // for the same reason as in create. O_TRUNC is left in and empties the file here.
  int error = overlay_.open(parent, name, flags & ~(O_CREAT | O_EXCL | O_APPEND), 0, handle->fd);
  done(error, error ? nullptr : handle);
}

void Saving::write(const HandlePtr& handle, std::uint64_t offset, std::string bytes, bool append, Done done) {
  // Set before the write is tried: a close passes over a handle that wrote nothing, and a failed
  // write would then not be reported at the close.
  handle->wrote = true;
  // A staged copy that missed a write is short of the program's text from
  // then on.
  if (handle->kind != Handle::Kind::kept)
    done = [copy = handle->copy, done = std::move(done)](int error) {
      if (error) copy->fail(error);
      done(error);
    };
  whenReady(handle, [this, handle, offset, bytes = std::move(bytes), append, done](int error) {
    if (error) return done(error);
    // The kind is read again under this lock, because the file may have moved from its staged copy
    // to the overlay while the write waited. On the paths below done is called with the lock still
    // held, so it must not take this handle's lock itself.
    std::lock_guard lock(handle->mutex);
    // The end is asked now and not when the write came in, because a staged copy has no size
    // before its contents are there.
    std::uint64_t at = append ? size(*handle).value_or(0) : offset;
    if (handle->kind == Handle::Kind::kept) {
      // pwrite may take just a part of the bytes, and the loop goes on from there: if 4096 of
      // 10000 bytes were taken, the next call writes the other 5904 at 4096 further on. A call
      // broken off by a signal is made again.
      for (std::size_t written = 0; written < bytes.size();) {
        ssize_t n = ::pwrite(handle->fd.get(), bytes.data() + written, bytes.size() - written, off_t(at + written));
        if (n < 0) {
          if (errno == EINTR) continue;
          return done(errno);
        }
        written += std::size_t(n);
      }
      return done(0);
    }
    // The limit is on where the write ends, not on its length. With a limit of 100, 20 bytes at
    // offset 90 would end at 110 and give EFBIG, and the wrapped done then marks the copy as
    // failed.
    if (settings_.largestText && at + bytes.size() > settings_.largestText) return done(EFBIG);
    done(handle->copy->write(at, bytes));
  });
}

// Waits for the contents like a write does, then reads from the staged copy or the overlay's file
// under the handle's lock. The lock is let go before done is called.
void Saving::read(const HandlePtr& handle, std::uint64_t offset, std::size_t size, std::function<void(int, std::string)> done) {
  whenReady(handle, [handle, offset, size, done](int error) {
    std::string out;
    if (error) return done(error, std::move(out));
    std::unique_lock lock(handle->mutex);
    if (handle->kind != Handle::Kind::kept) {
      int failed = handle->copy->read(offset, size, out);
      lock.unlock();
      return done(failed, std::move(out));
    }
    out.resize(size);
    ssize_t n = ::pread(handle->fd.get(), out.data(), size, off_t(offset));
    int failed = n < 0 ? errno : 0;
    lock.unlock();
    if (failed) return done(failed, {});
    // Near the end of the file pread gives fewer bytes than asked, and none at the end itself.
    // That is no error; the string is cut to what came.
    out.resize(std::size_t(n));
    done(0, std::move(out));
  });
}

// A kept file is cut in place. A staged copy is filled first, unless it is cut to nothing, because
// the part that remains has to be the server's text.
void Saving::truncate(const HandlePtr& handle, std::uint64_t size, Done done) {
  handle->wrote = true;
  if (handle->kind == Handle::Kind::kept) {
    std::unique_lock lock(handle->mutex);
    int error = ::ftruncate(handle->fd.get(), off_t(size)) == 0 ? 0 : errno;
    lock.unlock();
    return done(error);
  }
  done = [copy = handle->copy, done = std::move(done)](int error) {
    if (error) copy->fail(error);
    done(error);
  };
  // Refused through the wrapped done, so the copy is marked as failed: its length is no longer
  // what the program asked for, and a later close must report that instead of saving it.
  if (settings_.largestText && size > settings_.largestText) return done(EFBIG);
  // Cut to nothing: what was there is not needed (vim's other way to save).
  if (size == 0 && !handle->copy->ready()) {
    if (int error = handle->copy->truncate(0)) return done(error);
    // A fetch already under way finds the copy ready when it ends and does not fill it with the
    // old text.
    handle->copy->setReady();
    return done(0);
  }
  whenReady(handle, [handle, size, done](int error) {
    if (error) return done(error);
    done(handle->copy->truncate(size));
  });
}

// None means not known yet, which is the case for a staged copy whose contents have not come. A
// kept file whose attributes can't be read counts as 0 bytes long.
std::optional<std::uint64_t> Saving::size(const Handle& handle) const {
  if (handle.kind == Handle::Kind::kept) {
    // Called with the handle's lock held, or before anyone else has it.
    struct stat info {};
    return ::fstat(handle.fd.get(), &info) == 0 ? std::uint64_t(info.st_size) : 0;
  }
  if (!handle.copy->ready()) return std::nullopt;
  return handle.copy->size();
}

// A child process that inherited the descriptor closes it too, and such a close is not the end of
// the opener's writing, so it sends nothing. With either process unknown (0) the close counts.
// What is passed over here is sent at the release.
void Saving::flush(Handle& handle, pid_t process, Done done) {
  if (!handle.wrote || (process && handle.opener && process != handle.opener)) return done(0);
  sync(handle, std::move(done));
}

// The send needs shared ownership, so that the handle outlives the call until the answer; the
// pointer is found in handles_ by address. A handle that was released is no longer there and gets
// 0 with nothing sent.
void Saving::sync(Handle& handle, Done done) {
  if (handle.kind == Handle::Kind::kept || !handle.writes) return done(0);
  HandlePtr self;
  {
    std::lock_guard lock(mutex_);
    for (auto& weak : handles_)
      if (auto h = weak.lock(); h.get() == &handle) self = h;
  }
  if (!self) return done(0);
  send(self, false, std::move(done));
}

// Sends the staged copy, as a save of its item or, for a pending file, as a new item. A removed
// file and a copy with nothing to send are answered with 0 and no call, and a copy that missed a
// write is answered with that write's error.
void Saving::send(const HandlePtr& handle, bool last, Done done) {
  std::unique_lock lock(handle->mutex);
  if (handle->dropped) return done(0);
  if (handle->copy->failure()) {
    // The lock has to go first, because failedWrite takes it to read the name.
    lock.unlock();
    return done(failedWrite(*handle));
  }
  // Zero means there is nothing to send. Another number stands for the state being sent, and the
  // copy is told the outcome together with it, so that the outcome can be matched to this send.
  std::uint64_t change = handle->copy->beginSend(last);
  if (change == 0) return done(0);
  if (handle->kind == Handle::Kind::pending) {
    lock.unlock();
    return sendNew(handle, change, std::move(done));
  }
  auto item = std::make_shared<fp::PlainItem>(handle->identifier, handle->parent, handle->name);
  std::string name = shown(handle->parent, handle->name);
  lock.unlock();
  extension_->modifyItem(item, {}, fp::itemField::contents, handle->copy->path(), 0,
                         [this, handle, item, change, name, done, f = flight()](fp::ItemPtr saved, std::uint64_t, bool fetchContent,
                                                            std::optional<fp::Error> error) {
                           // Set anew at each answer that gets here, so a later send with a clear
                           // outcome takes back the doubt left by an earlier one.
                           handle->mayHaveReached = error && outcomeUnknown(*error);
                           if (error) {
                             handle->copy->sendFailed(change);
                             writeFailed(*error, Write::save, name, "wasn\u2019t saved");
                             return done(fp::errnoOf(*error));
                           }
                           handle->copy->sendSucceeded(change);
                           if (settings_.times && saved)
                             settings_.times->saved(item->itemIdentifier(), change, saved->itemIdentifier(),
                                                    saved->itemVersion().contentVersion);
                           // The provider asks for the contents to be fetched again, so the change
                           // is told to the handler under the name and identifier that came back.
                           if (fetchContent && saved)
                             emit({Changed::Kind::contents, saved->parentItemIdentifier(), saved->filename(),
                                   saved->itemIdentifier(), saved->itemIdentifier()});
                           done(0);
                         });
}

// Creates the item of a pending file from its staged copy. It can end in three ways: the server
// excludes the file, whose text then moves to the overlay while the handle turns kept; the call
// fails and the handle stays pending; or the item is made and the handles of the copy turn synced.
void Saving::sendNew(const HandlePtr& handle, std::uint64_t change, Done done) {
  std::string parent, name;
  {
    std::lock_guard lock(handle->mutex);
    parent = handle->parent;
    name = handle->name;
  }
  auto itemTemplate = std::make_shared<fp::PlainItem>("", parent, name, fp::typeForName(name));
  extension_->createItem(
      itemTemplate, 0, handle->copy->path(), 0,
      [this, handle, change, parent, name, done, f = flight()](fp::ItemPtr made, std::uint64_t, bool, std::optional<fp::Error> error) {
        if (error && error->is(Code::excludedFromSync)) {
          // The server does not take it: kept here, as the platform keeps
          // what it excludes, so nothing written is lost.
          platform::Fd kept;
          int failed = overlay_.open(parent, name, O_WRONLY | O_CREAT | O_TRUNC, 0600, kept);
          if (!failed) {
            StagedFile& copy = *handle->copy;
            std::string bytes;
            std::uint64_t at = 0, total = copy.size();
            // Copied in blocks of up to 65536 bytes: 150000 bytes take three full reads at 0,
            // 65536 and 131072, the last giving 18928. A read that gives nothing ends the loop. A
            // write that takes fewer bytes than given counts as a failure, with EIO when errno
            // says nothing.
            while (!failed && at < total) {
              failed = copy.read(at, 1 << 16, bytes);
              if (!failed && bytes.empty()) break;
              if (!failed && ::pwrite(kept.get(), bytes.data(), bytes.size(), off_t(at)) != ssize_t(bytes.size()))
                failed = errno ? errno : EIO;
              at += bytes.size();
            }
          }
          // Nothing of the handle has been changed yet, so after a failed copy it is still pending
          // and still has its staged text.
          if (failed) return done(failed);
          keepInOverlay(parent, name, "the server doesn\u2019t take it");
          std::string old;
          {
            std::lock_guard lock(handle->mutex);
            old = handle->identifier;
            // Kind, descriptor and identifier change under one lock. A read or write that holds
            // the lock works on the staged copy or on the overlay's file, and can't meet the new
            // kind with the old descriptor.
            handle->kind = Handle::Kind::kept;
            handle->fd = std::move(kept);
            handle->identifier = keptIdentifier(parent, name);
          }
          {
            // Taken after the handle's lock has been let go. Elsewhere, as in unlink, a handle's
            // lock is taken inside mutex_; the other way round here could leave two threads
            // waiting for each other.
            std::lock_guard lock(mutex_);
            pending_.erase({parent, name});
          }
          emit({Changed::Kind::created, parent, name, old, keptIdentifier(parent, name)});
          return done(0);
        }
        handle->mayHaveReached = error && outcomeUnknown(*error);
        if (error) {
          handle->copy->sendFailed(change);
          writeFailed(*error, Write::create, shown(parent, name), "wasn\u2019t created");
          return done(fp::errnoOf(*error));
        }
        handle->copy->sendSucceeded(change);
        std::string old, identifier = made->itemIdentifier();
        {
          std::lock_guard lock(handle->mutex);
          old = handle->identifier;
        }
        // Told before the handle and the maps change: while the handler runs, the name is still
        // found as pending under its old identifier. The second message, created, follows when the
        // change is complete.
        emit({Changed::Kind::made, parent, name, old, identifier});
        {
          std::lock_guard lock(handle->mutex);
          // The times are carried over before the handle takes the new identifier, so they are
          // there for whoever then asks by it.
          if (settings_.times) settings_.times->saved(old, change, identifier, made->itemVersion().contentVersion);
          handle->kind = Handle::Kind::synced;
          handle->identifier = identifier;
          // Folder and name are taken from the item that came back, which need not have those that
          // were asked for.
          handle->parent = made->parentItemIdentifier();
          handle->name = made->filename();
        }
        {
          std::lock_guard lock(mutex_);
          // Out of the pending files and into the staged copies in one step under mutex_, so
          // nobody finds the file in neither. Opens by the new identifier share this copy from now
          // on.
          pending_.erase({parent, name});
          staged_[identifier] = handle->copy;
          // Every other handle of the pending file now saves into the item.
          for (auto& weak : handles_)
            if (auto other = weak.lock(); other && other != handle && other->copy == handle->copy) {
              std::lock_guard inner(other->mutex);
              other->kind = Handle::Kind::synced;
              other->identifier = identifier;
              other->parent = made->parentItemIdentifier();
              other->name = made->filename();
            }
        }
        emit({Changed::Kind::created, parent, name, old, identifier});
        done(0);
      });
}

// Gives the errno of a write the copy missed, or 0. The copy decides through tellFailure whether
// the message is logged, but the error is returned either way, so a later close or sync of the
// same copy fails as well.
int Saving::failedWrite(const Handle& handle) {
  int failure = handle.copy->failure();
  if (failure && handle.copy->tellFailure() && log_) {
    std::string name;
    {
      std::lock_guard lock(const_cast<std::mutex&>(handle.mutex));
      name = shown(handle.parent, handle.name);
    }
    log_(name + " wasn\u2019t saved: writing it failed (" + std::strerror(failure) +
         "), so the server keeps what it had. Write the file again from its start to save it.");
  }
  return failure;
}

// Ends a handle: takes it off the list of open ones and sends what its closes left unsent. There
// is no caller to answer any more, so text that could not be saved goes to the lost handler, or at
// a stop is left for finish.
void Saving::release(HandlePtr handle) {
  {
    std::lock_guard lock(mutex_);
    std::erase_if(handles_, [&](const std::weak_ptr<Handle>& w) {
      auto h = w.lock();
      return !h || h == handle;
    });
    // Handles that have gone are cleared out here, so the list does not grow with the files
    // closed.
    std::erase_if(released_, [](const std::weak_ptr<Handle>& w) { return w.expired(); });
    // Watched for finish, which has to name a copy whose last send is still under way. During a
    // stop the handle is also held strongly, since otherwise its text would go with it before
    // finish looks.
    if (handle->kind != Handle::Kind::kept) released_.push_back(handle);
    if (handle->kind != Handle::Kind::kept && stopping_) closedInStop_.push_back(handle);
  }
  if (handle->kind == Handle::Kind::kept || !handle->writes || !handle->wrote) return;
  // A copy that missed a write lacks part of the program's text, so it ends here and is not sent
  // over what the server has.
  if (failedWrite(*handle)) return;
  // What no close of its opener sent (a program's child wrote and closed
  // it, or a change through a mapping) is sent here; its failure can reach
  // only the log.
  std::string name = shown(handle->parent, handle->name);
  // Taken now: the answer may come under the handle's lock.
  auto [parent, leaf] = placeOfHandle(*handle);
  send(handle, true, [this, handle, name, parent = parent, leaf = leaf](int error) {
    // A copy whose last send failed (here, or at a close that told its
    // writer) is not sent again: once its writer has gone, the text is kept
    // rather than dropped with the copy, and the handler names where.
    if (!error && !handle->copy->lastSendFailed()) return;
    std::function<void(const Unsent&)> lost;
    {
      std::lock_guard lock(mutex_);
      // Another handle of the copy decides at its own release; a stop keeps
      // what is closed during it itself.
      bool held = std::any_of(handles_.begin(), handles_.end(), [&](const std::weak_ptr<Handle>& w) {
        auto h = w.lock();
        return h && h->copy == handle->copy;
      });
      if (!stopping_ && !held) lost = onLost_;
    }
    // There is no handler to give the text to, or another handle or the stop looks after it, so a
    // line in the log is what remains to be done.
    if (!lost) {
      // A send that may have been made said so itself.
      if (error && log_ && !handle->mayHaveReached) log_(name + " wasn\u2019t saved after it was closed");
      return;
    }
    // The copy goes along, so the handler can keep its text, and with it the place where the file
    // was, as taken before the send.
    Unsent unsent;
    unsent.parent = parent;
    unsent.name = leaf;
    unsent.path = pathOf(parent, leaf);
    unsent.copy = handle->copy;
    unsent.mayHaveReached = handle->mayHaveReached;
    lost(unsent);
  });
}

// ------------------------------------------------------- names, folders

void Saving::modifyNames(fp::ItemPtr item, const std::string& parent, const std::string& name, Done done) {
  // Only what differs is sent: moving "Untitled.md" must not rename it.
  std::uint64_t fields = 0;
  if (parent != item->parentItemIdentifier()) fields |= fp::itemField::parentItemIdentifier;
  if (name != item->filename()) fields |= fp::itemField::filename;
  // The same folder and the same name need no call and count as done.
  if (!fields) return done(0);
  auto changed = std::make_shared<fp::PlainItem>(item->itemIdentifier(), parent, name, item->contentType());
  // Messages name the old place, because a move that fails leaves the item there.
  std::string who = shown(item->parentItemIdentifier(), item->filename());
  extension_->modifyItem(changed, item->itemVersion(), fields, std::nullopt, 0,
                         [this, who, done, f = flight()](fp::ItemPtr moved, std::uint64_t, bool, std::optional<fp::Error> error) {
                           if (error) {
                             writeFailed(*error, Write::move, who, "can\u2019t be moved or renamed");
                             return done(fp::errnoOf(*error));
                           }
                           // A rename keeps the times, though the server counts a new version.
                           if (settings_.times && moved) settings_.times->moved(moved->itemIdentifier(), moved->itemVersion().contentVersion);
                           done(0);
                         });
}

// Saves a file's contents as the next version of an item that keeps its identifier, folder and
// name. The step given as afterwards, which removes the source, runs when the save went through
// and not before, so a failed save leaves the source with its text. The path in contents has to
// stay readable until the answer.
void Saving::saveInto(fp::ItemPtr target, std::filesystem::path contents, std::function<void(const std::string&)> afterwards,
                      std::optional<KeptTimes::Times> times, Done done) {
  auto item = std::make_shared<fp::PlainItem>(target->itemIdentifier(), target->parentItemIdentifier(), target->filename(),
                                              target->contentType());
  std::string name = shown(target->parentItemIdentifier(), target->filename());
  extension_->modifyItem(item, target->itemVersion(), fp::itemField::contents, std::move(contents), 0,
                         [this, item, name, afterwards, times, done, f = flight()](fp::ItemPtr saved, std::uint64_t, bool fetchContent,
                                                              std::optional<fp::Error> error) {
                           if (error) {
                             writeFailed(*error, Write::save, name, "wasn\u2019t saved");
                             return done(fp::errnoOf(*error));
                           }
                           // The temporary's times are the document's now, as a rename keeps them.
                           if (settings_.times && times && saved)
                             settings_.times->set(saved->itemIdentifier(), saved->itemVersion().contentVersion, *times);
                           afterwards(item->itemIdentifier());
                           if (fetchContent && saved)
                             emit({Changed::Kind::contents, saved->parentItemIdentifier(), saved->filename(),
                                   saved->itemIdentifier(), saved->itemIdentifier()});
                           done(0);
                         });
}

// Decides by what local says of both names, and the order of the cases matters. Kept folders come
// first, as they stay on this computer; then a rename between two kept names. A kept or pending
// file that takes a synced name is a save or a creation. Last come a held document renamed on from
// its backup name and the plain rename of a synced item.
void Saving::rename(Place from, Place to, unsigned flags, Done done) {
  Local source = local(from.parent, from.name);
  Local target = local(to.parent, to.name);
  // The server still has the held document under this name, but it is shown as free, so the rename
  // has to take it as an empty place.
  if (target.kind == Local::Kind::absent) to.item = nullptr;
  bool targetTaken = to.item || target.kind == Local::Kind::kept || target.kind == Local::Kind::alias ||
                     target.kind == Local::Kind::pending;
  if (source.kind == Local::Kind::absent) return done(ENOENT);

  const bool sourceFolder = source.kind == Local::Kind::kept && S_ISDIR(source.info.st_mode);
  const bool targetFolder = target.kind == Local::Kind::kept && S_ISDIR(target.info.st_mode);
  // What is in a kept folder is this computer's alone: what the server has
  // (or is about to have) comes in only as a copy, which mv makes on EXDEV.
  if (Overlay::isKeptFolder(to.parent) && source.kind != Local::Kind::kept)
    return done(source.kind == Local::Kind::none && !from.item ? ENOENT : EXDEV);
  if (sourceFolder) {
    // A kept folder stays this computer's: renamed among the names the
    // server does not take, and copied (EXDEV) to one that it does.
    if (to.item || target.kind == Local::Kind::alias || target.kind == Local::Kind::pending) return done(EEXIST);
    // An existing kept target is left to the overlay's rename to judge. Without one, the new name
    // has to lie in a kept folder or be one the server does not take for folders.
    if (target.kind != Local::Kind::kept && !Overlay::isKeptFolder(to.parent) && !quorvane::whyFolderNotSynced(to.name))
      return done(EXDEV);
    if (int error = overlay_.rename(from.parent, from.name, to.parent, to.name, flags)) return done(error);
    // A kept item's identifier is made from its folder and name, so a rename gives it another one,
    // and the handler is told both.
    emit({Changed::Kind::moved, to.parent, to.name, keptIdentifier(from.parent, from.name), keptIdentifier(to.parent, to.name)});
    return done(0);
  }
  // Never over a kept folder, which the server's item cannot replace.
  if (targetFolder && source.kind != Local::Kind::kept) return done(from.item && isFolderItem(*from.item) ? EEXIST : EISDIR);

  // Two kept files: the file system's own rename, flags and all.
  if (source.kind == Local::Kind::kept && !to.item && target.kind != Local::Kind::alias &&
      target.kind != Local::Kind::pending && (target.kind == Local::Kind::kept || whyNotSynced(to.parent, to.name))) {
    return done(overlay_.rename(from.parent, from.name, to.parent, to.name, flags));
  }
  // From here on the new name is the server's to hold.
  if (!isValidUTF8(to.name)) return done(notText(to.parent, to.name));
  // An exchange would need both names changed in one step, and the extension is called for one
  // item at a time.
  if (flags & RENAME_EXCHANGE) return done(EINVAL);
  if ((flags & RENAME_NOREPLACE) && targetTaken) return done(EEXIST);

  if (source.kind == Local::Kind::kept || source.kind == Local::Kind::pending) {
    // An editor's temporary renamed over a document: one save of that
    // document, then the temporary is gone.
    std::filesystem::path contents;
    platform::Fd keptFd;
    HandlePtr pendingHandle;
    std::optional<KeptTimes::Times> times;
    if (source.kind == Local::Kind::kept) {
      if (int error = overlay_.open(from.parent, from.name, O_RDONLY, 0, keptFd)) return done(error);
      // This path leads to the open descriptor and not to the name, so the text can still be read
      // if the kept file is renamed or removed before the send has read it.
      contents = "/proc/self/fd/" + std::to_string(keptFd.get());
      struct stat info {};
      // The temporary's times become the document's after the save. If they can't be read, none
      // are set and the save goes on without them.
      if (::fstat(keptFd.get(), &info) == 0) times = KeptTimes::Times{info.st_atim, info.st_mtim};
    } else {
      if (settings_.times) times = settings_.times->shownBeforeSave(source.identifier);
      std::lock_guard lock(mutex_);
      // Looked up again, because the file may have been removed since local was asked. The strong
      // pointer, captured by dropSource below, keeps the staged file in place until the save is
      // answered.
      if (auto it = pending_.find({from.parent, from.name}); it != pending_.end()) pendingHandle = it->second.lock();
      if (!pendingHandle) return done(ENOENT);
      contents = pendingHandle->copy->path();
    }
    // The completions hold this, so the descriptor stays open until the answer. Closed earlier,
    // the path above would lead nowhere.
    auto fd = std::make_shared<platform::Fd>(std::move(keptFd));
    // Run after a save that went through. A kept source is deleted. A pending one may still be
    // open in its program, so it is marked as dropped, and its later close does not create a
    // second document.
    auto dropSource = [this, from, to, source, pendingHandle](const std::string& identifier) {
      if (source.kind == Local::Kind::kept) {
        overlay_.unlink(from.parent, from.name);
      } else {
        std::lock_guard lock(mutex_);
        pending_.erase({from.parent, from.name});
        std::lock_guard inner(pendingHandle->mutex);
        pendingHandle->dropped = true;
      }
      emit({Changed::Kind::replaced, to.parent, to.name, source.identifier, identifier});
    };
    if (to.item) {
      if (isFolderItem(*to.item)) return done(EISDIR);
      auto target = to.item;
      return saveInto(target, contents, dropSource, times, [fd, done](int error) { done(error); });
    }
    // The name is free because its document is held under a backup name. With "Plan.md" renamed to
    // "Plan.md~" and a temporary then renamed to "Plan.md", the temporary's text is saved into the
    // held document, and claiming binds the hold. Should the hold have run out meanwhile, there is
    // none to claim and the cases below apply.
    if (auto document = target.kind == Local::Kind::absent ? recognizer_.claim({to.parent, to.name}) : std::nullopt) {
      auto item = std::make_shared<fp::PlainItem>(*document, to.parent, to.name);
      return saveInto(item, contents, dropSource, times, [fd, done](int error) { done(error); });
    }
    if (target.kind == Local::Kind::alias || target.kind == Local::Kind::pending) return done(EEXIST);
    if (source.kind == Local::Kind::pending) {
      // Not created yet: it is created under the new name at its close.
      std::lock_guard lock(mutex_);
      // The map's key and the names in the handle have to change together under mutex_: sendNew
      // creates the item under the handle's names and afterwards removes the entry with that key.
      pending_.erase({from.parent, from.name});
      {
        std::lock_guard inner(pendingHandle->mutex);
        pendingHandle->parent = to.parent;
        pendingHandle->name = to.name;
      }
      pending_[{to.parent, to.name}] = pendingHandle;
      return done(0);
    }
    // A kept file renamed to a name that is synced: a new item with its
    // whole text.
    auto itemTemplate = std::make_shared<fp::PlainItem>("", to.parent, to.name, fp::typeForName(to.name));
    std::string name = shown(to.parent, to.name);
    extension_->createItem(itemTemplate, 0, contents, 0,
                           [this, fd, from, to, name, times, done, f = flight()](fp::ItemPtr made, std::uint64_t, bool, std::optional<fp::Error> error) {
                             if (error) {
                               writeFailed(*error, Write::create, name, "wasn\u2019t created");
                               return done(fp::errnoOf(*error));
                             }
                             if (settings_.times && times)
                               settings_.times->set(made->itemIdentifier(), made->itemVersion().contentVersion, *times);
                             // Removed now that the server has the text; after a failed create the
                             // kept file is still where it was.
                             overlay_.unlink(from.parent, from.name);
                             emit({Changed::Kind::created, to.parent, to.name, keptIdentifier(from.parent, from.name),
                                   made->itemIdentifier()});
                             done(0);
                           });
    return;
  }

  if (source.kind == Local::Kind::alias) {
    // Ends the hold, as the document is being renamed on from its backup name. A bound hold is
    // just an alias of a document that is back at its old name, so dropping it is the whole rename
    // and nothing is sent.
    auto held = recognizer_.release({from.parent, from.name});
    if (!held) return done(ENOENT);
    if (held->bound) return done(0);
    // Renamed back where it was (vim putting its backup back after a failed
    // write): nothing ever reached the server.
    if (held->from.parent == to.parent && held->from.name == to.name) return done(0);
    auto item = std::make_shared<fp::PlainItem>(held->item, held->from.parent, held->from.name);
    // From here on the source is the document under the name the server knows. "Plan.md" held as
    // "Plan.md~" and renamed on to "Other.md" is sent as one rename from "Plan.md" to "Other.md".
    from = Place{held->from.parent, held->from.name, item};
  }

  if (!from.item) return done(ENOENT);
  // Both names lead to the same item, and a rename onto itself succeeds and changes nothing, as it
  // does in a file system.
  if (to.item && to.item->itemIdentifier() == from.item->itemIdentifier()) return done(0);
  // A rename never replaces a synced item: the server could be left with
  // both or with neither.
  if (to.item || target.kind == Local::Kind::alias || target.kind == Local::Kind::pending) return done(EEXIST);
  if (!isFolderItem(*from.item) && to.parent == from.parent && whyNotSynced(to.parent, to.name)) {
    // Perhaps an editor's backup before its save (made beside the file):
    // held, not sent yet. A move elsewhere is the extension's to judge.
    if (target.kind == Local::Kind::kept) overlay_.unlink(to.parent, to.name);
    // Answered as done though nothing has been sent. The hold ends when the backup name is removed
    // or renamed on, or when tick or finish finds its time over; a new file of the old name binds
    // it meanwhile.
    recognizer_.hold(from.item->itemIdentifier(), {from.parent, from.name}, {to.parent, to.name});
    return done(0);
  }
  modifyNames(from.item, to.parent, to.name, std::move(done));
}

// Removes a name according to what it stands for here. What is kept or pending goes without a call
// to the server; a synced item, or a document held under its backup name and not yet saved anew,
// is deleted there.
void Saving::unlink(Place at, Done done) {
  Local here = local(at.parent, at.name);
  switch (here.kind) {
    case Local::Kind::absent: return done(ENOENT);
    case Local::Kind::kept: return done(overlay_.unlink(at.parent, at.name));
    case Local::Kind::pending: {
      std::lock_guard lock(mutex_);
      if (auto it = pending_.find({at.parent, at.name}); it != pending_.end())
        if (auto handle = it->second.lock()) {
          std::lock_guard inner(handle->mutex);
          // The file may still be open. Its handles can go on reading and writing the copy, as
          // with an unlinked file, but a close through this handle sends nothing.
          handle->dropped = true;
        }
      pending_.erase({at.parent, at.name});
      return done(0);
    }
    case Local::Kind::alias: {
      auto held = recognizer_.release({at.parent, at.name});
      // The backup of a save that took the document: nothing to send.
      if (!held || held->bound) return done(0);
      // No new file has claimed the hold, so removing the backup name removes the document itself.
      // The server knows it by its old name.
      at.item = std::make_shared<fp::PlainItem>(held->item, held->from.parent, held->from.name);
      break;
    }
    case Local::Kind::none: break;
  }
  if (!at.item) return done(ENOENT);
  std::string who = shown(at.parent, at.name);
  extension_->deleteItem(at.item->itemIdentifier(), at.item->itemVersion(), 0,
                         [this, who, identifier = at.item->itemIdentifier(), done, f = flight()](std::optional<fp::Error> error) {
    if (error) {
      writeFailed(*error, Write::remove, who, "can\u2019t be deleted");
      return done(fp::errnoOf(*error));
    }
    // Forgotten after the deletion went through; an item that could not be deleted keeps its
    // times.
    if (settings_.times) settings_.times->forget(identifier);
    done(0);
  });
}

// Looks for local contents alone, which the server does not know of: with the folder deleted
// there, kept files, backup names and pending files would be left without a folder.
void Saving::rmdir(Place at, Done done) {
  if (local(at.parent, at.name).kind == Local::Kind::kept) return done(overlay_.rmdir(at.parent, at.name));
  if (!at.item) return done(ENOENT);
  // What is kept here in the folder is in it as much as what the server has.
  if (!overlay_.list(at.item->itemIdentifier()).empty() || !recognizer_.shownIn(at.item->itemIdentifier()).empty())
    return done(ENOTEMPTY);
  {
    std::lock_guard lock(mutex_);
    for (const auto& [place, weak] : pending_)
      if (place.first == at.item->itemIdentifier() && !weak.expired()) return done(ENOTEMPTY);
  }
  // Called after the lock above has ended, since unlink takes mutex_ itself and a std::mutex can't
  // be locked twice by one thread.
  unlink(std::move(at), std::move(done));
}

// A freed name may be taken by a folder just like an unused one. Whether the server already has an
// item of this name is not asked here; that is left to the create call.
void Saving::mkdir(const std::string& parent, const std::string& name, std::function<void(int, fp::ItemPtr)> done) {
  if (local(parent, name).kind != Local::Kind::none && local(parent, name).kind != Local::Kind::absent)
    return done(EEXIST, nullptr);
  // A folder the server does not take (".git") is kept here with all that
  // is made in it; one already on the server is the server's.
  auto why = Overlay::isKeptFolder(parent) ? whyNotSynced(parent, name) : quorvane::whyFolderNotSynced(name);
  // Inside a kept folder there is a reason for whatever name is given, so nothing made below one
  // is sent. The item handed back is made here, with the identifier of its place in the overlay.
  if (why) {
    if (int error = overlay_.mkdir(parent, name)) return done(error, nullptr);
    keepInOverlay(parent, name, *why, true);
    return done(0, std::make_shared<fp::PlainItem>(keptIdentifier(parent, name), parent, name, fp::ContentType::folder()));
  }
  if (!isValidUTF8(name)) return done(notText(parent, name), nullptr);
  auto itemTemplate = std::make_shared<fp::PlainItem>("", parent, name, fp::ContentType::folder());
  extension_->createItem(itemTemplate, 0, std::nullopt, 0,
                         [this, who = "The folder " + shown(parent, name), done, f = flight()](fp::ItemPtr made, std::uint64_t, bool,
                                                                                            std::optional<fp::Error> error) {
                           if (error) {
                             writeFailed(*error, Write::makeFolder, who, "can\u2019t be made");
                             return done(fp::errnoOf(*error), nullptr);
                           }
                           done(0, std::move(made));
                         });
}

// Cuts a file that the caller has no handle for. A kept file is cut in the overlay; a synced one
// is opened, cut and sent through a handle of its own, so done gets the result of the save and not
// just of the cut.
void Saving::truncateClosed(Place at, std::uint64_t size, Done done) {
  Local here = local(at.parent, at.name);
  if (here.kind == Local::Kind::kept) return done(overlay_.truncate(at.parent, at.name, size));
  if (here.kind == Local::Kind::absent) return done(ENOENT);
  // The backup name stands for the held document, so that document is cut, found by its
  // identifier.
  if (here.kind == Local::Kind::alias)
    at.item = std::make_shared<fp::PlainItem>(here.identifier, at.parent, at.name);
  if (!at.item) return done(ENOENT);
  if (settings_.largestText && size > settings_.largestText) return done(EFBIG);
  // Opened, cut and closed: one save, whose answer is truncate's.
  open(at.item, size == 0, [this, size, done](int error, HandlePtr handle) {
    if (error) return done(error);
    // With size 0 the copy was emptied at open and no contents are fetched. With another size,
    // truncate fetches them first: a text of 100 bytes cut to 40 is saved as its first 40.
    truncate(handle, size, [this, handle, done](int cut) {
      if (cut) {
        // Once open has given a handle, both ways out release it; otherwise it would stay listed
        // as open. The failed cut has marked the copy, so this release does not send it.
        release(handle);
        return done(cut);
      }
      // Sent before the release, because the answer to a release's own send does not come back to
      // a caller.
      send(handle, true, [this, handle, done](int sent) {
        release(handle);
        done(sent);
      });
    });
  });
}

// ------------------------------------------------------------------ time

void Saving::carryOut(const SaveRecognizer::Held& held, Done done) {
  // The document is already back under its old name, so just the alias goes. The handler is told
  // that the backup name changed, and no call is made.
  if (held.bound) {
    emit({Changed::Kind::renamed, held.to.parent, held.to.name, held.item, held.item});
    return done(0);
  }
  auto item = std::make_shared<fp::PlainItem>(held.item, held.from.parent, held.from.name);
  modifyNames(item, held.to.parent, held.to.name, [this, held, done](int error) {
    // Told whether the rename went through or not: the hold is gone either way, so the backup name
    // is no longer an alias and the old name no longer hidden.
    emit({Changed::Kind::renamed, held.to.parent, held.to.name, held.item, held.item});
    emit({Changed::Kind::renamed, held.from.parent, held.from.name, held.item, held.item});
    done(error);
  });
}

// Has to be called from time to time, since holds run out just here and in finish. The result is
// not needed, because modifyNames has already reported a failure.
void Saving::tick() {
  for (auto& held : recognizer_.expired()) carryOut(held, [](int) {});
}

// Counts copies and not handles, so a document open through two handles counts once. Kept files
// have nothing to send and are left out, as are removed pending ones.
std::size_t Saving::openForWriting() const {
  std::set<StagedFile*> copies;
  std::lock_guard lock(mutex_);
  for (const auto& weak : handles_)
    if (auto h = weak.lock(); h && h->kind != Handle::Kind::kept && !h->dropped) copies.insert(h->copy.get());
  return copies.size();
}

// To be called before finish. From here on release holds on to the handles that are closed and
// does not call the lost handler, so their unsaved text is named by finish.
void Saving::stopping() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
}

// Ends the work at a stop and returns what did not reach the server, or may not have. Held renames
// are sent first, then calls under way get up to the limit to be answered, and after that the
// copies are looked through. The other order would name files whose save was just about to
// succeed.
std::vector<Saving::Unsent> Saving::finish(std::chrono::milliseconds limit) {
  struct Failed {
    std::mutex mutex;
    std::vector<Unsent> renames;
  };
  // Shared with the callbacks, because a rename may be answered after the limit, when this method
  // has already returned.
  auto failed = std::make_shared<Failed>();
  // Renames held for an editor's save are carried out as they were asked:
  // they carry no text. One that fails is named.
  for (auto& held : recognizer_.expired(true)) {
    Unsent rename{held.from.parent, held.from.name, pathOf(held.from.parent, held.from.name), nullptr, false, false};
    carryOut(held, [failed, rename](int error) mutable {
      if (!error) return;
      // A timeout leaves it open whether the server made the rename; other errors count as not
      // made.
      rename.mayHaveReached = error == ETIMEDOUT;
      std::lock_guard lock(failed->mutex);
      failed->renames.push_back(std::move(rename));
    });
  }
  // What is under way (a save that a close started, those renames)
  // decides for itself.
  bool underWay;
  {
    std::unique_lock lock(flightMutex_);
    // True when calls are still without an answer at the limit. They are not broken off here, and
    // the destructor still waits for them.
    underWay = !flightsDone_.wait_for(lock, limit, [this] { return flights_ == 0; });
  }
  // Open handles first: a copy that one of them holds is open, whoever
  // else closed it.
  std::vector<std::pair<HandlePtr, bool>> live;
  {
    std::lock_guard lock(mutex_);
    // Strong pointers, so the copies looked at below can't go away when a late answer lets go of
    // its handle.
    for (const auto& weak : handles_)
      if (auto h = weak.lock()) live.emplace_back(std::move(h), true);
    for (const auto& weak : released_)
      if (auto h = weak.lock()) live.emplace_back(std::move(h), false);
    for (const auto& h : closedInStop_) live.emplace_back(h, false);
  }
  // A copy's last send may have gone through any of its handles.
  auto mayHaveReached = [&live](const HandlePtr& handle) {
    return std::any_of(live.begin(), live.end(), [&](const auto& l) { return l.first->copy == handle->copy && l.first->mayHaveReached; });
  };
  std::vector<Unsent> unsent;
  {
    std::lock_guard lock(failed->mutex);
    unsent = failed->renames;
  }
  std::set<StagedFile*> seen;
  for (auto& [handle, open] : live) {
    if (handle->kind == Handle::Kind::kept || handle->dropped || !handle->copy) continue;
    // One entry for a copy, however many handles it has. The first handle seen decides whether it
    // counts as open, which is why the open ones come first: a copy with one open and one closed
    // handle is listed once, as open.
    if (!seen.insert(handle->copy.get()).second || !handle->copy->unsaved()) continue;
    auto [parent, name] = placeOfHandle(*handle);
    // A closed copy whose save did not answer in time may be on the server.
    unsent.push_back(Unsent{parent, name, pathOf(parent, name), handle->copy, open, !open && (underWay || mayHaveReached(handle))});
  }
  return unsent;
}

}  // namespace quorvane::host::mount
