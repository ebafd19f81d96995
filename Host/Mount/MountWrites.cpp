// The kernel's writing requests, handed to the write side (Saving): files
// open for writing, new files, renames, folders and deletions. Like the
// reading requests, each is answered from its completion, and refusals are
// answered with the errno of the presenter's error and its sentence in the
// log.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "Host/ExtensionHost.hpp"
#include "Host/Mount/LimitedExtension.hpp"
#include "Host/Mount/MountSession.hpp"
#include "Platform/Container.hpp"
#include "Platform/FileProvider/Manager.hpp"

namespace quorvane::host::mount {

namespace {

// A file or folder the mount keeps itself (in the overlay, or new and not
// yet created), as an item, so that it is answered as every other.
class LocalItem final : public fp::Item {
 public:
  LocalItem(std::string identifier, std::string parent, std::string name, const struct stat& info)
      : identifier_(std::move(identifier)), parent_(std::move(parent)), name_(std::move(name)), info_(info) {}
  fp::ItemIdentifier itemIdentifier() const override { return identifier_; }
  fp::ItemIdentifier parentItemIdentifier() const override { return parent_; }
  std::string filename() const override { return name_; }
  std::optional<std::int64_t> documentSize() const override { return std::int64_t(info_.st_size); }
  std::optional<fp::Date> contentModificationDate() const override {
    return double(info_.st_mtim.tv_sec) + double(info_.st_mtim.tv_nsec) / 1e9;
  }
  std::optional<fp::ContentType> contentType() const override {
    return S_ISDIR(info_.st_mode) ? fp::ContentType::folder() : fp::ContentType::data();
  }

 private:
  std::string identifier_, parent_, name_;
  struct stat info_;
};

bool writes(int flags) { return (flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC); }

// The process of the thread that made a request (the kernel names the
// thread): a program's threads are one opener. 0 when it is not known.
pid_t processOf(fuse_req_t req) {
  pid_t thread = fuse_req_ctx(req)->pid;
  if (thread <= 0) return 0;
  std::ifstream status("/proc/" + std::to_string(thread) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("Tgid:")) return pid_t(std::atol(line.c_str() + 5));
  return thread;
}

}  // namespace

// ------------------------------------------------------------------ set-up

void Session::startWriting(const fp::Domain& domain) {
  Saving::Settings settings;
  if (auto manager = fp::Manager::forDomain(domain)) {
    try {
      settings.stagingFolder = manager->temporaryDirectory() / "staged";
    } catch (const fp::Error&) {
    }
  }
  if (settings.stagingFolder.empty()) settings.stagingFolder = fp::Manager::temporaryRoot() / "staged";
  settings.pathOf = [this](const std::string& parent, const std::string& name) { return pathIn(parent, name); };
  std::filesystem::path kept;
  // Only a plain name is joined to the path: never a way out of the folder.
  if (auto group = platform::appGroupContainer(); group && platform::isPlainFileName(domain.identifier))
    kept = *group / "Local" / domain.identifier;
  int error = ENOENT;
  if (!kept.empty()) overlay_ = std::make_unique<Overlay>(kept, error);
  if (error) {
    // Kept for this session only, beside the staged copies, and said so.
    std::filesystem::path instead = settings.stagingFolder.parent_path() / "kept";
    log_.error("mount: the folder for files kept on this computer (" + (kept.empty() ? std::string("none") : kept.string()) +
               ") can\u2019t be used: " + std::strerror(error) + "; they are kept in " + instead.string() +
               " instead, which the computer empties when it restarts.");
    overlay_ = std::make_unique<Overlay>(instead, error);
  }
  // The write side's requests have the mount's limit as its own requests
  // do, cancelled past it: none holds a connection to a server that never
  // answers.
  auto limited = std::make_shared<LimitedExtension>(extension_, timer_, options_.requestLimit,
                                                    [this](const std::optional<fp::Error>& error) { reach_.heard(error); });
  // Beside the kept files, under a name no folder's subfolder can have.
  times_ = std::make_unique<KeptTimes>(overlay_->folder() / ".times");
  settings.times = times_.get();
  saving_ = std::make_unique<Saving>(limited, *overlay_, settings, [this](std::string_view line) { log_.error(std::string(line)); });
  saving_->onChange([this](const Saving::Changed& change) { changedHere(change); });
  saving_->onRefusal([this](const fp::Error& error) { noteRefusal(error); });
  saving_->onLost([this](const Saving::Unsent& unsent) { keepLost(unsent); });
  scheduleTick();
}

void Session::scheduleTick() {
  timer_.at(Clock::now() + std::chrono::milliseconds(500), [this] {
    saving_->tick();
    scheduleTick();
  });
}

OpenFile* Session::openedForWriting(Saving::HandlePtr handle) {
  auto file = std::make_unique<OpenFile>(-1);
  file->writing = std::move(handle);
  return files_.add(std::move(file));
}

void Session::closedForWriting(OpenFile* file) {
  saving_->release(std::move(file->writing));
  files_.remove(file);
}

void Session::changedHere(const Saving::Changed& change) {
  // A kept folder renamed: the numbers the kernel holds for it and what is
  // in it now name the new place, as a disk's would.
  if (change.kind == Saving::Changed::Kind::moved) return table_.rebindUnder(change.oldIdentifier, change.identifier);
  // Still pending: the file the kernel holds is the item from now on (a
  // stat or open of it asks the server), and a listing held from before
  // the server made it is not answered from.
  if (change.kind == Saving::Changed::Kind::made) {
    table_.madeAs(change.oldIdentifier, change.identifier);
    return changedFolder(table_.numberOf(change.parent));
  }
  // The kernel holds the new file under the number of its local identifier:
  // that number now names the item.
  if ((change.kind == Saving::Changed::Kind::created || change.kind == Saving::Changed::Kind::replaced) &&
      change.oldIdentifier != change.identifier)
    table_.rebind(change.oldIdentifier, change.identifier);
  Ino parent = table_.numberOf(change.parent);
  changedFolder(parent);
  std::string name = change.name;
  Ino ino = table_.numberOf(change.identifier);
  bool contents = change.kind == Saving::Changed::Kind::contents;
  post([this, parent, name, ino, contents] {
    if (contents)
      fuse_lowlevel_notify_inval_inode(session_, ino, 0, 0);
    else
      expireEntry(parent, name);
  });
}

// A folder's listing as it is shown: the names held or kept here added, a
// held document's old name left out.
ListingPtr Session::withLocal(Ino folder, ListingPtr listing) {
  auto identifier = table_.identifierOf(folder);
  if (!saving_ || !identifier || !listing) return listing;
  Saving::Listing local = saving_->listing(*identifier);
  if (local.added.empty() && local.hidden.empty()) return listing;
  auto shown = std::make_shared<Listing>();
  shown->made = listing->made;
  for (const auto& entry : listing->entries)
    if (!local.hidden.count(entry.name)) shown->entries.push_back(entry);
  for (auto& [name, what] : local.added) {
    if (listing->find(name) && !local.hidden.count(name)) continue;
    Listing::Entry entry;
    entry.name = name;
    if (what.kind == Saving::Local::Kind::alias) {
      entry.ino = table_.numberOf(what.identifier);
      entry.item = table_.itemOf(entry.ino);
      if (!entry.item)
        for (const auto& e : listing->entries)
          if (e.item->itemIdentifier() == what.identifier) entry.item = e.item;
      if (!entry.item) continue;
    } else {
      entry.ino = table_.numberOf(what.identifier);
      entry.item = std::make_shared<LocalItem>(what.identifier, *identifier, name, what.info);
    }
    shown->entries.push_back(std::move(entry));
  }
  for (std::size_t i = 0; i < shown->entries.size(); ++i) shown->byName.emplace(shown->entries[i].name, i);
  return shown;
}

// ------------------------------------------------------------------ names

bool Session::lookupLocal(fuse_req_t req, Ino parent, const std::string& name) {
  auto folder = table_.identifierOf(parent);
  if (!saving_ || !folder) return false;
  Saving::Local here = saving_->local(*folder, name);
  switch (here.kind) {
    case Saving::Local::Kind::none: return false;
    case Saving::Local::Kind::absent: {
      // Free for the new file an editor is about to make: not remembered.
      fuse_entry_param none{};
      fuse_reply_entry(req, &none);
      return true;
    }
    case Saving::Local::Kind::kept:
    case Saving::Local::Kind::pending: {
      Ino ino = table_.numberOf(here.identifier);
      LocalItem item(here.identifier, *folder, name, here.info);
      fuse_entry_param e = entryOf(ino, item);
      table_.lookedUp(ino);
      if (fuse_reply_entry(req, &e) != 0) table_.forget(ino, 1);
      return true;
    }
    case Saving::Local::Kind::alias: {
      auto p = requests_.begin(req, "look up " + pathIn(parent, name));
      if (std::optional<fp::Error> why = reach_.unreachable()) {
        fail(p, *why);
        return true;
      }
      Ino ino = table_.numberOf(here.identifier);
      auto progress = extension_->item(here.identifier, [this, p, ino](fp::ItemPtr item, std::optional<fp::Error> error) {
        reach_.heard(error);
        if (error || !item) return fail(p, error.value_or(fp::Error::fileProvider(fp::FileProviderErrorCode::noSuchItem)));
        table_.remember(ino, item);
        if (!requests_.claim(p)) return;
        fuse_entry_param e = entryOf(ino, *item);
        table_.lookedUp(ino);
        if (fuse_reply_entry(p->req, &e) != 0) table_.forget(ino, 1);
        requests_.answered();
      });
      requests_.attach(p, progress);
      return true;
    }
  }
  return false;
}

bool Session::getattrLocal(fuse_req_t req, Ino ino) {
  auto identifier = table_.identifierOf(ino);
  if (!saving_ || !identifier) return false;
  if (Saving::isLocalIdentifier(*identifier)) {
    struct stat info {};
    if (int error = saving_->attributesOfLocal(*identifier, info)) {
      fuse_reply_err(req, error);
      return true;
    }
    LocalItem item(*identifier, "", "", info);
    struct stat st = attributesOf(ino, item);
    fuse_reply_attr(req, &st, timeout());
    return true;
  }
  // Open for writing: its size is the staged copy's.
  if (auto copy = saving_->staged(*identifier); copy && copy->ready())
    if (fp::ItemPtr item = table_.itemOf(ino)) {
      struct stat st = attributesOf(ino, *item);
      st.st_size = off_t(copy->size());
      st.st_blocks = (st.st_size + 511) / 512;
      fuse_reply_attr(req, &st, 0);
      return true;
    }
  return false;
}

// The place (parent, name) with the synced item there, from the folder's
// listing.
void Session::placeOf(Ino parent, std::string name, std::function<void(std::optional<fp::Error>, Saving::Place)> done) {
  auto folder = table_.identifierOf(parent);
  if (!folder) return done(fp::Error::fileProvider(fp::FileProviderErrorCode::noSuchItem), {});
  withListing(parent, true, [folder = *folder, name, done](ListingPtr listing, std::optional<fp::Error> error) {
    if (error) return done(error, {});
    Saving::Place place{folder, name, nullptr};
    if (const Listing::Entry* entry = listing->find(name)) place.item = entry->item;
    done(std::nullopt, std::move(place));
  });
}

std::string Session::pathIn(Ino folder, const std::string& name) {
  if (folder == rootIno) return name;
  std::string path = shownPath(folder);
  return path.empty() ? name : path + "/" + name;
}

std::string Session::shownPath(Ino ino) {
  // The top is the mounted folder itself; what is kept here is named by
  // where it is shown, not by its identifier.
  if (ino == rootIno) return options_.folder.string();
  if (auto identifier = table_.identifierOf(ino))
    if (auto place = Saving::placeOfKept(*identifier)) return pathIn(place->first, place->second);
  return table_.pathOf(ino);
}

std::string Session::pathIn(const std::string& parent, const std::string& name) { return pathIn(table_.numberOf(parent), name); }

std::string Session::pathOf(const Saving::Handle& handle) {
  auto [parent, name] = Saving::placeOfHandle(handle);
  return pathIn(parent, name);
}

// Answers an errno; the sentence was logged where the error was met.
void Session::answer(const PendingPtr& p, int error) {
  if (!requests_.claim(p)) return;
  fuse_reply_err(p->req, error);
  requests_.answered();
}

// The folder's listing is made again at its next use: it changed here.
void Session::changedFolder(Ino folder) { table_.dropListing(folder); }

// ------------------------------------------------------------- open files

bool Session::openWriting(fuse_req_t req, Ino ino, fuse_file_info* fi) {
  auto identifier = table_.identifierOf(ino);
  if (!saving_ || !identifier) return false;
  const bool local = Saving::isLocalIdentifier(*identifier);
  if (!local && !writes(fi->flags) && !saving_->staged(*identifier)) return false;
  auto p = requests_.begin(req, (writes(fi->flags) ? "open for writing " : "open ") + shownPath(ino));
  const int flags = fi->flags;
  const Saving::Opener by{writes(flags), processOf(req)};
  auto opened = [this, p, flags](int error, Saving::HandlePtr handle) {
    if (error) return answer(p, error);
    if (!requests_.claim(p)) return saving_->release(handle);
    fuse_file_info info{};
    info.flags = flags;
    auto* file = openedForWriting(std::move(handle));
    info.fh = reinterpret_cast<std::uint64_t>(file);
    if (fuse_reply_open(p->req, &info) != 0) closedForWriting(file);
    requests_.answered();
  };
  if (local) {
    if (auto place = Saving::placeOfKept(*identifier))
      return saving_->openLocal(place->first, place->second, flags, opened, by), true;
    fp::ItemPtr item = table_.itemOf(ino);
    if (item) return saving_->openLocal(item->parentItemIdentifier(), item->filename(), flags, opened, by), true;
    // Made on the server since its identifier was read (which let go of
    // the place it had here): opened as that item.
    identifier = table_.identifierOf(ino);
    if (!identifier || Saving::isLocalIdentifier(*identifier)) return answer(p, ENOENT), true;
  }
  auto progress = extension_->item(*identifier, [this, p, ino, flags, by, opened](fp::ItemPtr item, std::optional<fp::Error> error) {
    if (error || !item) return fail(p, error.value_or(fp::Error::fileProvider(fp::FileProviderErrorCode::noSuchItem)));
    table_.remember(ino, item);
    saving_->open(item, (flags & O_TRUNC) != 0, opened, by);
  });
  requests_.attach(p, progress);
  return true;
}

void Session::create(fuse_req_t req, Ino parent, const char* name, mode_t mode, fuse_file_info* fi) {
  std::string wanted = name;
  auto folder = table_.identifierOf(parent);
  if (!folder) return (void)fuse_reply_err(req, ENOENT);
  if (!isShowableName(wanted)) return (void)fuse_reply_err(req, wanted.size() > NAME_MAX ? ENAMETOOLONG : EINVAL);
  auto p = requests_.begin(req, "create " + pathIn(parent, wanted));
  const int flags = fi->flags;
  const Saving::Opener by{true, processOf(req)};
  saving_->create(*folder, wanted, flags, mode, [this, p, folder = *folder, wanted, flags](int error, Saving::HandlePtr handle) {
    if (error) return answer(p, error);
    std::string identifier = Saving::identifierOf(*handle);
    Ino ino = table_.numberOf(identifier);
    auto reply = [this, p, ino, flags, handle](const fp::Item& item) {
      if (!requests_.claim(p)) return saving_->release(handle);
      fuse_entry_param e = entryOf(ino, item);
      fuse_file_info info{};
      info.flags = flags;
      auto* file = openedForWriting(handle);
      info.fh = reinterpret_cast<std::uint64_t>(file);
      table_.lookedUp(ino);
      if (fuse_reply_create(p->req, &e, &info) != 0) {
        table_.forget(ino, 1);
        closedForWriting(file);
      }
      requests_.answered();
    };
    if (Saving::isLocalIdentifier(identifier)) {
      struct stat info {};
      info.st_mode = S_IFREG | 0644;
      saving_->attributesOfLocal(identifier, info);
      // Its place, for an open before the server made it.
      auto item = std::make_shared<LocalItem>(identifier, folder, wanted, info);
      table_.remember(ino, item);
      return reply(*item);
    }
    // The old name of a held document: the same document again.
    auto progress = extension_->item(identifier, [this, p, ino, reply, handle](fp::ItemPtr item, std::optional<fp::Error> e) {
      if (e || !item) {
        saving_->release(handle);
        return fail(p, e.value_or(fp::Error::fileProvider(fp::FileProviderErrorCode::noSuchItem)));
      }
      table_.remember(ino, item);
      reply(*item);
    });
    requests_.attach(p, progress);
  }, by);
}

void Session::write(fuse_req_t req, const char* buffer, std::size_t size, off_t offset, fuse_file_info* fi) {
  auto* file = reinterpret_cast<OpenFile*>(fi->fh);
  if (!file || !file->writing) return (void)fuse_reply_err(req, EBADF);
  auto p = requests_.begin(req, "write " + pathOf(*file->writing));
  saving_->write(file->writing, std::uint64_t(offset), std::string(buffer, size), (fi->flags & O_APPEND) != 0,
                 [this, p, size](int error) {
                   if (error) return answer(p, error);
                   if (!requests_.claim(p)) return;
                   fuse_reply_write(p->req, size);
                   requests_.answered();
                 });
}

bool Session::readWriting(fuse_req_t req, std::size_t size, off_t offset, fuse_file_info* fi) {
  auto* file = reinterpret_cast<OpenFile*>(fi->fh);
  if (!file || !file->writing) return false;
  auto p = requests_.begin(req, "read " + pathOf(*file->writing));
  saving_->read(file->writing, std::uint64_t(offset), size, [this, p](int error, std::string bytes) {
    if (error) return answer(p, error);
    if (!requests_.claim(p)) return;
    fuse_reply_buf(p->req, bytes.data(), bytes.size());
    requests_.answered();
  });
  return true;
}

void Session::flush(fuse_req_t req, fuse_file_info* fi) {
  auto* file = reinterpret_cast<OpenFile*>(fi->fh);
  if (!file || !file->writing) return (void)fuse_reply_err(req, 0);
  pid_t closer = processOf(req);
  auto p = requests_.begin(req, "save " + pathOf(*file->writing));
  saving_->flush(*file->writing, closer, [this, p](int error) { answer(p, error); });
}

void Session::fsync(fuse_req_t req, fuse_file_info* fi) {
  auto* file = reinterpret_cast<OpenFile*>(fi->fh);
  if (!file || !file->writing) return (void)fuse_reply_err(req, 0);
  auto p = requests_.begin(req, "save " + pathOf(*file->writing));
  saving_->sync(*file->writing, [this, p](int error) { answer(p, error); });
}

bool Session::releaseWriting(fuse_req_t req, fuse_file_info* fi) {
  auto* file = reinterpret_cast<OpenFile*>(fi->fh);
  if (!file || !file->writing) return false;
  closedForWriting(file);
  fuse_reply_err(req, 0);
  return true;
}

void Session::setattr(fuse_req_t req, Ino ino, struct stat* attr, int toSet, fuse_file_info* fi) {
  auto identifier = table_.identifierOf(ino);
  if (!identifier) return (void)fuse_reply_err(req, ENOENT);
  auto* file = fi ? reinterpret_cast<OpenFile*>(fi->fh) : nullptr;
  auto p = requests_.begin(req, "change " + shownPath(ino));
  // Times set on a synced item are kept here (the server keeps its own),
  // for the version the item has, or for the one that the save of its
  // unsaved changes makes. A change of size makes a new version and its
  // own time.
  std::function<KeptTimes::Times(const struct stat&)> setTimes;
  if ((toSet & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME)) && !(toSet & FUSE_SET_ATTR_SIZE) && !Saving::placeOfKept(*identifier)) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    setTimes = [toSet, now, a = attr->st_atim, m = attr->st_mtim](const struct stat& shown) {
      KeptTimes::Times t{shown.st_atim, shown.st_mtim};
      if (toSet & FUSE_SET_ATTR_ATIME) t.accessed = (toSet & FUSE_SET_ATTR_ATIME_NOW) ? now : a;
      if (toSet & FUSE_SET_ATTR_MTIME) t.modified = (toSet & FUSE_SET_ATTR_MTIME_NOW) ? now : m;
      return t;
    };
    if (auto change = saving_->unsavedChange(*identifier)) {
      struct stat shown {};
      if (Saving::isLocalIdentifier(*identifier)) {
        if (saving_->attributesOfLocal(*identifier, shown) == 0) shown = attributesOf(ino, LocalItem(*identifier, "", "", shown));
      } else if (fp::ItemPtr item = table_.itemOf(ino)) {
        shown = attributesOf(ino, *item);
      }
      times_->setForSave(*identifier, *change, setTimes(shown));
      setTimes = nullptr;
    }
  }
  // What it is afterwards, for the answer.
  auto answerAttributes = [this, p, ino, identifier = *identifier, setTimes](int error) {
    if (error) return answer(p, error);
    if (Saving::isLocalIdentifier(identifier)) {
      struct stat info {};
      if (int gone = saving_->attributesOfLocal(identifier, info)) return answer(p, gone);
      if (!requests_.claim(p)) return;
      LocalItem item(identifier, "", "", info);
      struct stat st = attributesOf(ino, item);
      fuse_reply_attr(p->req, &st, timeout());
      return requests_.answered();
    }
    auto progress = extension_->item(identifier, [this, p, ino, identifier, setTimes](fp::ItemPtr item, std::optional<fp::Error> e) {
      if (e || !item) return fail(p, e.value_or(fp::Error::fileProvider(fp::FileProviderErrorCode::noSuchItem)));
      table_.remember(ino, item);
      if (setTimes) times_->set(identifier, item->itemVersion().contentVersion, setTimes(attributesOf(ino, *item)));
      if (!requests_.claim(p)) return;
      struct stat st = attributesOf(ino, *item);
      if (auto copy = saving_->staged(identifier); copy && copy->ready()) st.st_size = off_t(copy->size());
      fuse_reply_attr(p->req, &st, 0);
      requests_.answered();
    });
    requests_.attach(p, progress);
  };
  if (auto place = Saving::placeOfKept(*identifier)) {
    // A kept file is a file of this computer: the calls as they are.
    int error = 0;
    if (toSet & FUSE_SET_ATTR_SIZE) error = overlay_->truncate(place->first, place->second, std::uint64_t(attr->st_size));
    if (!error && (toSet & FUSE_SET_ATTR_MODE)) error = overlay_->chmod(place->first, place->second, attr->st_mode);
    if (!error && (toSet & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME))) {
      timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
      if (toSet & FUSE_SET_ATTR_ATIME) times[0] = (toSet & FUSE_SET_ATTR_ATIME_NOW) ? timespec{0, UTIME_NOW} : attr->st_atim;
      if (toSet & FUSE_SET_ATTR_MTIME) times[1] = (toSet & FUSE_SET_ATTR_MTIME_NOW) ? timespec{0, UTIME_NOW} : attr->st_mtim;
      error = overlay_->setTimes(place->first, place->second, times);
    }
    return answerAttributes(error);
  }
  // Modes and owners of a synced item are not the server's: they succeed
  // and change nothing, so an editor's fchmod never fails a save.
  if (!(toSet & FUSE_SET_ATTR_SIZE)) return answerAttributes(0);
  if (file && file->writing) return saving_->truncate(file->writing, std::uint64_t(attr->st_size), answerAttributes);
  fp::ItemPtr item = table_.itemOf(ino);
  if (!item) return answer(p, ENOENT);
  Saving::Place at{item->parentItemIdentifier(), item->filename(), item};
  saving_->truncateClosed(at, std::uint64_t(attr->st_size), answerAttributes);
}

// ------------------------------------------------------- names, folders

void Session::rename(fuse_req_t req, Ino parent, const char* name, Ino newParent, const char* newName, unsigned flags) {
  std::string from = name, to = newName;
  if (!isShowableName(to)) return (void)fuse_reply_err(req, to.size() > NAME_MAX ? ENAMETOOLONG : EINVAL);
  auto p = requests_.begin(req, "rename " + pathIn(parent, from) + " to " + pathIn(newParent, to));
  placeOf(parent, from, [this, p, parent, newParent, to, flags](std::optional<fp::Error> error, Saving::Place source) {
    if (error) return fail(p, *error);
    placeOf(newParent, to, [this, p, parent, newParent, flags, source](std::optional<fp::Error> error, Saving::Place target) {
      if (error) return fail(p, *error);
      Saving::Local moving = saving_->local(source.parent, source.name);
      saving_->rename(source, target, flags, [this, p, parent, newParent, flags, target, moving](int e) {
        if (!e) {
          movedHere(moving, target, flags);
          changedFolder(parent);
          changedFolder(newParent);
        }
        answer(p, e);
      });
    });
  });
}

// Once the rename is answered the kernel holds the source's number under
// the target's name: a file of this computer, named by its place, has its
// number follow it there, so that the next open of the new name is that
// file and not the old place's (gone) one. A rename that made or saved an
// item on the server rebound the number already. Runs in the write side's
// answer, perhaps under its lock: it asks the write side nothing.
void Session::movedHere(const Saving::Local& moved, const Saving::Place& to, unsigned flags) {
  std::optional<Ino> ino = table_.numberIfAny(moved.identifier);
  if (!ino) return;
  if (moved.kind == Saving::Local::Kind::kept)
    table_.renamed(moved.identifier, Saving::keptIdentifier(to.parent, to.name), (flags & RENAME_EXCHANGE) != 0);
  else if (moved.kind == Saving::Local::Kind::pending)
    // Not created yet: its number stays, its place is the new one.
    table_.remember(*ino, std::make_shared<LocalItem>(moved.identifier, to.parent, to.name, moved.info));
}

void Session::mkdir(fuse_req_t req, Ino parent, const char* name) {
  std::string wanted = name;
  auto folder = table_.identifierOf(parent);
  if (!folder) return (void)fuse_reply_err(req, ENOENT);
  if (!isShowableName(wanted)) return (void)fuse_reply_err(req, wanted.size() > NAME_MAX ? ENAMETOOLONG : EINVAL);
  auto p = requests_.begin(req, "make the folder " + pathIn(parent, wanted));
  placeOf(parent, wanted, [this, p, parent, folder = *folder, wanted](std::optional<fp::Error> error, Saving::Place place) {
    if (error) return fail(p, *error);
    if (place.item) return answer(p, EEXIST);
    saving_->mkdir(folder, wanted, [this, p, parent, folder, wanted](int e, fp::ItemPtr made) {
      if (e) return answer(p, e);
      changedFolder(parent);
      Ino ino = table_.numberOf(made->itemIdentifier());
      // A folder kept here shows what this computer has for it.
      struct stat info {};
      if (Saving::isLocalIdentifier(made->itemIdentifier()) && saving_->attributesOfLocal(made->itemIdentifier(), info) == 0)
        made = std::make_shared<LocalItem>(made->itemIdentifier(), folder, wanted, info);
      table_.remember(ino, made);
      if (!requests_.claim(p)) return;
      fuse_entry_param entry = entryOf(ino, *made);
      table_.lookedUp(ino);
      if (fuse_reply_entry(p->req, &entry) != 0) table_.forget(ino, 1);
      requests_.answered();
    });
  });
}

void Session::remove(fuse_req_t req, Ino parent, const char* name, bool folder) {
  std::string wanted = name;
  auto p = requests_.begin(req, (folder ? "remove the folder " : "remove ") + pathIn(parent, wanted));
  placeOf(parent, wanted, [this, p, parent, folder](std::optional<fp::Error> error, Saving::Place place) {
    if (error) return fail(p, *error);
    if (place.item && isFolder(*place.item) != folder) return answer(p, folder ? ENOTDIR : EISDIR);
    auto done = [this, p, parent](int e) {
      if (!e) changedFolder(parent);
      answer(p, e);
    };
    if (folder)
      saving_->rmdir(std::move(place), done);
    else
      saving_->unlink(std::move(place), done);
  });
}

}  // namespace quorvane::host::mount
