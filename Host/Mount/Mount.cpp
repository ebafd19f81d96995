// The kernel's requests, each answered from its extension request's
// completion: no thread of the mount waits for the server.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <poll.h>

#include "Host/ExtensionHost.hpp"
#include "Host/WriteOutcome.hpp"
#include "Host/Mount/MountSession.hpp"
#include "Host/Mount/Unsent.hpp"
#include "Platform/FileProvider/Manager.hpp"
#include "QuorvaneKit/Async/detail/Timing.hpp"
#include "QuorvaneKit/Errors/Errors.hpp"

namespace quorvane::host::mount {

namespace {

Session& sessionOf(fuse_req_t req) { return *static_cast<Session*>(fuse_req_userdata(req)); }

// An enumeration's items, all pages, handed to `done` once.
class Collector final : public fp::EnumerationObserver {
 public:
  using Done = std::function<void(std::vector<fp::ItemPtr>, std::optional<fp::Error>)>;
  Collector(std::shared_ptr<fp::Enumerator> enumerator, Done done) : enumerator_(std::move(enumerator)), done_(std::move(done)) {}

  static void start(std::shared_ptr<fp::Enumerator> enumerator, Done done) {
    auto c = std::make_shared<Collector>(enumerator, std::move(done));
    c->self_ = c;
    enumerator->enumerateItems(c, fp::initialPageSortedByName);
  }

  void didEnumerateItems(std::vector<fp::ItemPtr> items) override {
    std::lock_guard lock(mutex_);
    for (auto& i : items) items_.push_back(std::move(i));
  }
  void finishEnumeratingUpToPage(std::optional<fp::Page> next) override {
    if (next) {
      enumerator_->enumerateItems(self(), *next);
      return;
    }
    end(std::nullopt);
  }
  void finishEnumeratingWithError(fp::Error error) override { end(std::move(error)); }

 private:
  std::shared_ptr<Collector> self() {
    std::lock_guard lock(mutex_);
    return self_;
  }
  void end(std::optional<fp::Error> error) {
    std::vector<fp::ItemPtr> items;
    Done done;
    std::shared_ptr<Collector> keep;
    {
      std::lock_guard lock(mutex_);
      items.swap(items_);
      done = std::move(done_);
      keep = std::move(self_);
    }
    enumerator_->invalidate();
    if (done) done(std::move(items), std::move(error));
  }

  std::shared_ptr<fp::Enumerator> enumerator_;
  std::mutex mutex_;
  std::vector<fp::ItemPtr> items_;
  Done done_;
  std::shared_ptr<Collector> self_;
};

fp::Error noSuchItem() { return fp::Error::fileProvider(fp::FileProviderErrorCode::noSuchItem); }

// The request's connection failed: no answer came, as from a server that
// is down. (A refusal the server answered is no such failure.)
bool connectionFailed(const fp::Error& error) {
  if (!error.is(fp::FileProviderErrorCode::serverUnreachable) || !error.underlyingError()) return false;
  try {
    std::rethrow_exception(error.underlyingError());
  } catch (const TransportError&) {
    return true;
  } catch (...) {
  }
  return false;
}

}  // namespace

// ------------------------------------------------------------------ reachability

void Reachability::heard(const std::optional<fp::Error>& error) {
  const bool timedOut = error && fp::errnoOf(*error) == ETIMEDOUT;
  if (error && !timedOut && !connectionFailed(*error)) return;
  std::lock_guard lock(mutex_);
  if (!error) {
    why_.reset();
    return;
  }
  why_ = *error;
  why_->withMessage(timedOut ? "Not asked: the server didn\u2019t answer in time moments ago."
                             : "Not asked: the server couldn\u2019t be reached moments ago.");
  until_ = Clock::now() + timing::scaled(unreachableHeld);
}

std::optional<fp::Error> Reachability::unreachable() const {
  std::lock_guard lock(mutex_);
  if (!why_ || Clock::now() >= until_) return std::nullopt;
  return why_;
}

// ------------------------------------------------------------------ requests

PendingPtr Requests::begin(fuse_req_t req, std::string what) {
  auto p = std::make_shared<Pending>();
  p->req = req;
  p->what = std::move(what);
  {
    std::lock_guard lock(mutex_);
    p->serial = next_++;
    live_.emplace(p->serial, p);
  }
  // The interrupt first: once the limit is set, another thread may answer.
  fuse_req_interrupt_func(req, &Requests::interrupted, reinterpret_cast<void*>(std::uintptr_t(p->serial)));
  std::uint64_t serial = p->serial;
  p->limit = timer_.at(Clock::now() + session_.options().requestLimit, [this, serial] { giveUp(serial, ETIMEDOUT); });
  return p;
}

void Requests::cancel(Pending& p) {
  fp::ProgressPtr progress;
  std::shared_ptr<fp::Enumerator> enumerator;
  {
    std::lock_guard lock(p.mutex);
    p.cancelled = true;
    progress = p.progress;
    enumerator = p.enumerator;
  }
  if (progress) progress->cancel();
  if (enumerator) enumerator->invalidate();
}

void Requests::attach(const PendingPtr& p, fp::ProgressPtr progress) {
  bool cancelled;
  {
    std::lock_guard lock(p->mutex);
    p->progress = progress;
    cancelled = p->cancelled;
  }
  if (cancelled && progress) progress->cancel();
}

void Requests::attach(const PendingPtr& p, std::shared_ptr<fp::Enumerator> enumerator) {
  bool cancelled;
  {
    std::lock_guard lock(p->mutex);
    p->enumerator = enumerator;
    cancelled = p->cancelled;
  }
  if (cancelled && enumerator) enumerator->invalidate();
}

bool Requests::claim(const PendingPtr& p) {
  {
    std::lock_guard lock(mutex_);
    if (live_.erase(p->serial) == 0) return false;
    ++answering_;
  }
  timer_.cancel(p->limit);
  // Waits for an interrupt callback that runs now; none comes after.
  fuse_req_interrupt_func(p->req, nullptr, nullptr);
  return true;
}

void Requests::answered() {
  {
    std::lock_guard lock(mutex_);
    --answering_;
  }
  allAnswered_.notify_all();
}

void Requests::waitForAnswers(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  allAnswered_.wait_for(lock, limit, [this] { return answering_ == 0; });
}

// On libfuse's thread, with the request's lock held: nothing is answered
// here, only cancelled and handed to the timer to answer at once.
void Requests::interrupted(fuse_req_t req, void* serial) {
  Requests& self = sessionOf(req).requests();
  auto number = std::uint64_t(reinterpret_cast<std::uintptr_t>(serial));
  PendingPtr p;
  {
    std::lock_guard lock(self.mutex_);
    auto it = self.live_.find(number);
    if (it == self.live_.end()) return;
    p = it->second;
  }
  cancel(*p);
  self.timer_.at(Clock::now(), [&self, number] { self.giveUp(number, EINTR); });
}

void Requests::giveUp(std::uint64_t serial, int error) {
  PendingPtr p;
  {
    std::lock_guard lock(mutex_);
    auto it = live_.find(serial);
    if (it == live_.end()) return;
    p = it->second;
  }
  if (!claim(p)) return;
  cancel(*p);
  fuse_reply_err(p->req, error);
  answered();
  // No answer in time: the server is taken as unreachable for a while.
  if (error == ETIMEDOUT) session_.reach().heard(fp::Error::timedOut());
  session_.logFailure(p->what, error == ETIMEDOUT ? fp::Error::timedOut("The request took too long.")
                                                  : fp::Error::cocoa(fp::CocoaErrorCode::userCancelled));
}

void Requests::giveUpAll() {
  std::vector<std::uint64_t> serials;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [serial, p] : live_) serials.push_back(serial);
  }
  for (auto serial : serials) giveUp(serial, EINTR);
}

// ------------------------------------------------------------------ session

Session::Session(std::shared_ptr<fp::ReplicatedExtension> extension, MountOptions options)
    : extension_(std::move(extension)),
      options_(std::move(options)),
      log_(std::string(platform::loggerSubsystem()), "mount"),
      requests_(*this, timer_),
      uid_(::getuid()),
      gid_(::getgid()) {
  ::clock_gettime(CLOCK_REALTIME, &started_);
}

Session::~Session() {
  stopPoller();
  timer_.stop();
}

void Session::logFailure(const std::string& what, const fp::Error& error) const {
  log_.error(what + ": " + error.domain() + " " + std::to_string(error.code()) + ": " + error.localizedDescription());
  noteRefusal(error);
}

void Session::noteRefusal(const fp::Error& error) const {
  // Every request fails alike until the mount starts with a new
  // credential: what to do is said once, not with each.
  if (error.is(fp::FileProviderErrorCode::notAuthenticated) && !options_.credentialRefused.empty() &&
      !toldCredentialRefused_.exchange(true))
    for (const auto& line : options_.credentialRefused) log_.error(line);
}

void Session::fail(const PendingPtr& p, const fp::Error& error) {
  if (!requests_.claim(p)) return;
  fuse_reply_err(p->req, fp::errnoOf(error));
  requests_.answered();
  logFailure(p->what, error);
}

struct stat Session::attributesOf(Ino ino, const fp::Item& item) const {
  struct stat st {};
  st.st_ino = ino;
  const bool writable = (item.capabilities() & fp::capability::allowsWriting) != 0;
  if (isFolder(item)) {
    st.st_mode = S_IFDIR | (writable ? 0755 : 0555);
  } else {
    st.st_mode = S_IFREG | (writable ? 0644 : 0444);
    st.st_size = table_.sizeOf(ino, item);
  }
  // One link: tools that count a folder's links to skip its files (find's
  // leaf optimisation) must not guess here.
  st.st_nlink = 1;
  st.st_uid = uid_;
  st.st_gid = gid_;
  st.st_blksize = 4096;
  st.st_blocks = (st.st_size + 511) / 512;
  auto toTime = [&](std::optional<fp::Date> d) {
    if (!d) return started_;
    timespec t{};
    t.tv_sec = time_t(*d);
    t.tv_nsec = long((*d - double(t.tv_sec)) * 1e9);
    return t;
  };
  st.st_mtim = toTime(item.contentModificationDate());
  st.st_ctim = item.creationDate() ? toTime(item.creationDate()) : st.st_mtim;
  st.st_atim = st.st_mtim;
  // What a program set, while the content is the one it was set on.
  if (times_) {
    const std::string identifier = item.itemIdentifier();
    std::optional<KeptTimes::Times> kept = times_->shownBeforeSave(identifier);
    // An item without a version (one the mount made up) says nothing of its content.
    const std::string version = kept || Saving::isLocalIdentifier(identifier) ? std::string() : item.itemVersion().contentVersion;
    if (!version.empty()) kept = times_->of(identifier, version);
    if (kept) {
      st.st_mtim = kept->modified;
      st.st_atim = kept->accessed;
    }
  }
  return st;
}

fuse_entry_param Session::entryOf(Ino ino, const fp::Item& item) {
  fuse_entry_param e{};
  e.ino = ino;
  e.attr = attributesOf(ino, item);
  e.attr_timeout = timeout();
  e.entry_timeout = timeout();
  if (S_ISREG(e.attr.st_mode)) table_.told(ino, e.attr.st_size);
  return e;
}

bool Session::young(const Listing& listing) const { return Clock::now() - listing.made < options_.attributeTimeout; }

void Session::withListing(Ino folder, bool mayReuse, ListingDone done, bool lookingUp) {
  if (mayReuse)
    if (ListingPtr held = table_.listingOf(folder); held && young(*held)) return done(std::move(held), std::nullopt);
  auto identifier = table_.identifierOf(folder);
  if (!identifier) return done(nullptr, noSuchItem());
  // A folder kept on this computer has nothing on the server: what is in
  // it is the write side's to add.
  if (Saving::isLocalIdentifier(*identifier)) {
    auto none = std::make_shared<Listing>();
    none->made = Clock::now();
    return done(std::move(none), std::nullopt);
  }
  // Each part of a path is looked up in turn: once one found the server
  // unreachable, the rest fail at once rather than wait a limit each.
  if (lookingUp)
    if (std::optional<fp::Error> why = reach_.unreachable()) return done(nullptr, std::move(*why));
  {
    std::lock_guard lock(listingMutex_);
    auto [it, first] = listing_.try_emplace(folder);
    it->second.push_back(std::move(done));
    if (!first) return;
  }
  startListing(folder, *identifier, true);
}

void Session::startListing(Ino folder, const fp::ItemIdentifier& identifier, bool mayRepeat) {
  const Clock::time_point asked = Clock::now();
  std::optional<fp::Error> error;
  auto enumerator = extension_->enumerator(identifier, error);
  if (!enumerator) return listed(folder, {}, error.value_or(noSuchItem()), asked, false);
  // Its own limit: a listing that never ends must not hold every later
  // lookup of the folder.
  auto done_ = std::make_shared<std::atomic<bool>>(false);
  std::uint64_t limit = timer_.at(Clock::now() + options_.requestLimit, [this, folder, enumerator, done_, asked] {
    if (done_->exchange(true)) return;
    enumerator->invalidate();
    listed(folder, {}, fp::Error::timedOut("The request took too long."), asked, false);
  });
  Collector::start(enumerator, [this, folder, done_, limit, asked, mayRepeat](std::vector<fp::ItemPtr> items, std::optional<fp::Error> e) {
    if (done_->exchange(true)) return;
    timer_.cancel(limit);
    listed(folder, std::move(items), std::move(e), asked, mayRepeat);
  });
}

void Session::listed(Ino folder, std::vector<fp::ItemPtr> items, std::optional<fp::Error> error, Clock::time_point asked,
                     bool mayRepeat) {
  reach_.heard(error);
  ListingPtr listing;
  if (!error) {
    auto made = table_.setListing(folder, items, asked);
    // Asked for before the mount changed the folder itself: perhaps
    // without that change, which the next lookup must see. Asked once more
    // for everyone waiting.
    if (made.raced && mayRepeat)
      if (auto identifier = table_.identifierOf(folder)) return startListing(folder, *identifier, false);
    listing = made.now;
    for (const auto& name : made.hidden)
      log_.error("list " + shownPath(folder) + ": \u201c" + name + "\u201d isn\u2019t shown: a file name here is at most 255 bytes, without \u201c/\u201d");
  }
  std::vector<ListingDone> waiting;
  {
    std::lock_guard lock(listingMutex_);
    auto it = listing_.find(folder);
    if (it != listing_.end()) {
      waiting.swap(it->second);
      listing_.erase(it);
    }
  }
  for (auto& w : waiting) w(listing, error);
}

void Session::lookup(fuse_req_t req, Ino parent, const char* name) {
  std::string wanted = name;
  if (!isShowableName(wanted)) {
    fuse_reply_err(req, wanted.size() > NAME_MAX ? ENAMETOOLONG : ENOENT);
    return;
  }
  if (lookupLocal(req, parent, wanted)) return;
  auto p = requests_.begin(req, "look up " + pathIn(parent, wanted));
  withListing(parent, true, [this, p, wanted](ListingPtr listing, std::optional<fp::Error> error) {
    if (error) return fail(p, *error);
    const Listing::Entry* entry = listing->find(wanted);
    if (!requests_.claim(p)) return;
    if (!entry) {
      // Remembered as missing for as long as a name is.
      fuse_entry_param none{};
      none.entry_timeout = timeout();
      fuse_reply_entry(p->req, &none);
      requests_.answered();
      return;
    }
    fuse_entry_param e = entryOf(entry->ino, *entry->item);
    table_.lookedUp(entry->ino);
    if (fuse_reply_entry(p->req, &e) != 0) table_.forget(entry->ino, 1);
    requests_.answered();
  }, true);
}

void Session::getattr(fuse_req_t req, Ino ino) {
  auto identifier = table_.identifierOf(ino);
  if (!identifier) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  if (getattrLocal(req, ino)) return;
  auto p = requests_.begin(req, "stat " + shownPath(ino));
  auto progress = extension_->item(*identifier, [this, p, ino](fp::ItemPtr item, std::optional<fp::Error> error) {
    reach_.heard(error);
    if (error || !item) return fail(p, error.value_or(noSuchItem()));
    table_.remember(ino, item);
    if (!requests_.claim(p)) return;
    struct stat st = attributesOf(ino, *item);
    if (S_ISREG(st.st_mode)) table_.told(ino, st.st_size);
    fuse_reply_attr(p->req, &st, timeout());
    requests_.answered();
  });
  requests_.attach(p, progress);
}

void Session::open(fuse_req_t req, Ino ino, fuse_file_info* fi) {
  if (openWriting(req, ino, fi)) return;
  auto identifier = table_.identifierOf(ino);
  if (!identifier) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  auto p = requests_.begin(req, "open " + shownPath(ino));
  const int flags = fi->flags;
  auto progress = extension_->fetchContents(
      *identifier, std::nullopt,
      [this, p, ino, flags](std::optional<std::filesystem::path> file, fp::ItemPtr item, std::optional<fp::Error> error) {
        opened(p, ino, flags, std::move(file), std::move(item), std::move(error));
      });
  requests_.attach(p, progress);
}

void Session::opened(const PendingPtr& p, Ino ino, int, std::optional<std::filesystem::path> file, fp::ItemPtr item,
                     std::optional<fp::Error> error) {
  // The handed-over file opens only during its completion: opened now,
  // whoever answers, and kept as this handle's.
  int fd = -1;
  int openError = 0;
  if (file) {
    fd = fp::openHandedOver(*file).release();
    if (fd < 0) openError = errno;
  }
  struct Closer {
    int& fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{fd};
  reach_.heard(error);
  if (error) return fail(p, *error);
  if (!file || fd < 0 || !item) {
    fp::Error unreadable = fp::Error::cocoa(fp::CocoaErrorCode::fileReadUnknown);
    if (openError) unreadable.withUnderlying(std::make_exception_ptr(fp::Error::posix(openError)));
    return fail(p, unreadable);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(p, fp::Error::posix(errno));
  const std::string version = item->itemVersion().contentVersion;
  table_.remember(ino, item);
  table_.fetched(ino, version, st.st_size);
  if (!requests_.claim(p)) return;

  fuse_file_info fi{};
  fi.flags = O_RDONLY;
  // The size the kernel holds must be the bytes read: where it told
  // another, reads go past its cache, and its attributes are dropped
  // before open returns, so that the next stat sees the true size.
  std::optional<std::int64_t> told = table_.toldSize(ino);
  const bool sizeKnown = told && *told == st.st_size;
  if (sizeKnown) {
    // Pages kept from an earlier open serve while the version is the same.
    std::optional<std::string> before = table_.swapCachedVersion(ino, version);
    fi.keep_cache = before && *before == version;
  } else {
    table_.swapCachedVersion(ino, std::nullopt);
    fi.direct_io = 1;
  }
  OpenFile* handle = files_.add(std::make_unique<OpenFile>(fd));
  fd = -1;
  fi.fh = reinterpret_cast<std::uint64_t>(handle);
  if (sizeKnown) {
    if (fuse_reply_open(p->req, &fi) != 0) files_.remove(handle);
    requests_.answered();
    return;
  }
  table_.told(ino, st.st_size);
  fuse_req_t req = p->req;
  post([this, req, ino, fi] {
    fuse_lowlevel_notify_inval_inode(session_, ino, -1, 0);
    if (fuse_reply_open(req, &fi) != 0) files_.remove(reinterpret_cast<OpenFile*>(fi.fh));
    requests_.answered();
  });
}

void Session::read(fuse_req_t req, std::size_t size, off_t offset, fuse_file_info* fi) {
  if (readWriting(req, size, offset, fi)) return;
  auto* handle = reinterpret_cast<OpenFile*>(fi->fh);
  std::vector<char> buffer(size);
  ssize_t n;
  do {
    n = ::pread(handle->fd, buffer.data(), size, offset);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  fuse_reply_buf(req, buffer.data(), std::size_t(n));
}

void Session::release(fuse_req_t req, fuse_file_info* fi) {
  if (releaseWriting(req, fi)) return;
  files_.remove(reinterpret_cast<OpenFile*>(fi->fh));
  fuse_reply_err(req, 0);
}

void Session::opendir(fuse_req_t req, Ino ino, fuse_file_info* fi) {
  if (!table_.identifierOf(ino)) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  OpenFolder* folder = folders_.add(std::make_unique<OpenFolder>());
  fi->fh = reinterpret_cast<std::uint64_t>(folder);
  if (fuse_reply_open(req, fi) != 0) folders_.remove(folder);
}

void Session::releasedir(fuse_req_t req, fuse_file_info* fi) {
  folders_.remove(reinterpret_cast<OpenFolder*>(fi->fh));
  fuse_reply_err(req, 0);
}

void Session::readdir(fuse_req_t req, Ino ino, std::size_t size, off_t offset, fuse_file_info* fi, bool plus) {
  auto* folder = reinterpret_cast<OpenFolder*>(fi->fh);
  ListingPtr held;
  {
    std::lock_guard lock(folder->mutex);
    // A listing from the start is made anew; the rest of it is read from
    // the one the first read got.
    if (offset != 0) held = folder->listing;
  }
  if (held) {
    answerFolder(req, ino, *held, size, offset, plus);
    return;
  }
  auto p = requests_.begin(req, "list " + shownPath(ino));
  withListing(ino, false, [this, p, ino, folder, size, offset, plus](ListingPtr listing, std::optional<fp::Error> error) {
    if (error) return fail(p, *error);
    if (!requests_.claim(p)) return;
    listing = withLocal(ino, std::move(listing));
    {
      std::lock_guard lock(folder->mutex);
      folder->listing = listing;
    }
    answerFolder(p->req, ino, *listing, size, offset, plus);
    requests_.answered();
  });
}

void Session::answerFolder(fuse_req_t req, Ino ino, const Listing& listing, std::size_t size, off_t offset, bool plus) {
  std::vector<char> buffer(size);
  std::size_t used = 0;
  Ino parent = ino;
  if (ino != rootIno)
    if (fp::ItemPtr self = table_.itemOf(ino)) parent = table_.numberOf(self->parentItemIdentifier());
  // Offsets: 1 after ".", 2 after "..", then 3 and on after each entry.
  for (off_t at = offset;; ++at) {
    const char* name;
    Ino number;
    const Listing::Entry* entry = nullptr;
    if (at == 0) {
      name = ".";
      number = ino;
    } else if (at == 1) {
      name = "..";
      number = parent;
    } else if (std::size_t(at - 2) < listing.entries.size()) {
      entry = &listing.entries[std::size_t(at - 2)];
      name = entry->name.c_str();
      number = entry->ino;
    } else {
      break;
    }
    std::size_t added;
    if (plus) {
      fuse_entry_param e{};
      if (entry) {
        e = entryOf(number, *entry->item);
      } else {
        e.attr.st_ino = number;
        e.attr.st_mode = S_IFDIR;
      }
      added = fuse_add_direntry_plus(req, buffer.data() + used, size - used, name, &e, at + 1);
      if (added > size - used) break;
      if (entry) table_.lookedUp(number);
    } else {
      struct stat st {};
      st.st_ino = number;
      st.st_mode = entry ? (isFolder(*entry->item) ? S_IFDIR : S_IFREG) : S_IFDIR;
      added = fuse_add_direntry(req, buffer.data() + used, size - used, name, &st, at + 1);
      if (added > size - used) break;
    }
    used += added;
  }
  fuse_reply_buf(req, buffer.data(), used);
}

void Session::statfs(fuse_req_t req) {
  // Contents are staged on the disk below the host's temporary root: its
  // free space is what the mount has to give.
  struct statvfs vfs {};
  std::filesystem::path root = fp::Manager::temporaryRoot();
  while (::statvfs(root.c_str(), &vfs) != 0 && root.has_parent_path() && root != root.parent_path()) root = root.parent_path();
  vfs.f_namemax = NAME_MAX;
  vfs.f_flag = 0;
  fuse_reply_statfs(req, &vfs);
}

void Session::access(fuse_req_t req, Ino ino, int mask) {
  if (!table_.identifierOf(ino)) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  // As the mode says: what the presenter does not let be written is not
  // writable; the write itself is the presenter's to refuse.
  fp::ItemPtr item = table_.itemOf(ino);
  const bool writable = !item || (item->capabilities() & fp::capability::allowsWriting) != 0;
  fuse_reply_err(req, (mask & W_OK) && !writable ? EACCES : 0);
}

// ------------------------------------------------------------------ operations

namespace {

void opLookup(fuse_req_t req, fuse_ino_t parent, const char* name) { sessionOf(req).lookup(req, parent, name); }
void opForget(fuse_req_t req, fuse_ino_t ino, std::uint64_t n) {
  sessionOf(req).forget(ino, n);
  fuse_reply_none(req);
}
void opForgetMulti(fuse_req_t req, std::size_t count, fuse_forget_data* forgets) {
  for (std::size_t i = 0; i < count; ++i) sessionOf(req).forget(forgets[i].ino, forgets[i].nlookup);
  fuse_reply_none(req);
}
void opGetattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) { sessionOf(req).getattr(req, ino); }
void opOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) { sessionOf(req).open(req, ino, fi); }
void opRead(fuse_req_t req, fuse_ino_t, std::size_t size, off_t off, fuse_file_info* fi) { sessionOf(req).read(req, size, off, fi); }
void opRelease(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) { sessionOf(req).release(req, fi); }
void opFlush(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) { sessionOf(req).flush(req, fi); }
void opFsync(fuse_req_t req, fuse_ino_t, int, fuse_file_info* fi) { sessionOf(req).fsync(req, fi); }
void opOpendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) { sessionOf(req).opendir(req, ino, fi); }
void opReaddir(fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t off, fuse_file_info* fi) {
  sessionOf(req).readdir(req, ino, size, off, fi, false);
}
void opReaddirplus(fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t off, fuse_file_info* fi) {
  sessionOf(req).readdir(req, ino, size, off, fi, true);
}
void opReleasedir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) { sessionOf(req).releasedir(req, fi); }
void opStatfs(fuse_req_t req, fuse_ino_t) { sessionOf(req).statfs(req); }
void opAccess(fuse_req_t req, fuse_ino_t ino, int mask) { sessionOf(req).access(req, ino, mask); }

void opSetattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int toSet, fuse_file_info* fi) {
  sessionOf(req).setattr(req, ino, attr, toSet, fi);
}
void opMkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t) { sessionOf(req).mkdir(req, parent, name); }
void opUnlink(fuse_req_t req, fuse_ino_t parent, const char* name) { sessionOf(req).remove(req, parent, name, false); }
void opRmdir(fuse_req_t req, fuse_ino_t parent, const char* name) { sessionOf(req).remove(req, parent, name, true); }
void opRename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newParent, const char* newName, unsigned flags) {
  sessionOf(req).rename(req, parent, name, newParent, newName, flags);
}
void opCreate(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, fuse_file_info* fi) {
  sessionOf(req).create(req, parent, name, mode, fi);
}
void opWrite(fuse_req_t req, fuse_ino_t, const char* buffer, std::size_t size, off_t off, fuse_file_info* fi) {
  sessionOf(req).write(req, buffer, size, off, fi);
}
// Space is not reserved ahead on the server: programs fall back to writing.
void opFallocate(fuse_req_t req, fuse_ino_t, int, off_t, off_t, fuse_file_info*) { fuse_reply_err(req, EOPNOTSUPP); }
// What the tree can never hold.
void opSymlink(fuse_req_t req, const char*, fuse_ino_t, const char*) { fuse_reply_err(req, EPERM); }
void opLink(fuse_req_t req, fuse_ino_t, fuse_ino_t, const char*) { fuse_reply_err(req, EPERM); }
void opMknod(fuse_req_t req, fuse_ino_t, const char*, mode_t, dev_t) { fuse_reply_err(req, EPERM); }
// Extended attributes: none, which the kernel remembers after one answer.
void opSetxattr(fuse_req_t req, fuse_ino_t, const char*, const char*, std::size_t, int) { fuse_reply_err(req, ENOSYS); }
void opGetxattr(fuse_req_t req, fuse_ino_t, const char*, std::size_t) { fuse_reply_err(req, ENOSYS); }
void opListxattr(fuse_req_t req, fuse_ino_t, std::size_t) { fuse_reply_err(req, ENOSYS); }
void opRemovexattr(fuse_req_t req, fuse_ino_t, const char*) { fuse_reply_err(req, ENOSYS); }

void opInit(void*, fuse_conn_info* conn) {
  // Listings carry their items' attributes, every time: one listing
  // answers `ls -l` without a lookup per name.
  if (conn->capable & FUSE_CAP_READDIRPLUS) conn->want |= FUSE_CAP_READDIRPLUS;
  conn->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
  conn->want &= ~FUSE_CAP_WRITEBACK_CACHE;
  // open(O_TRUNC) comes as one open, not a truncation sent on its own
  // before it: `echo >` is one save.
  if (conn->capable & FUSE_CAP_ATOMIC_O_TRUNC) conn->want |= FUSE_CAP_ATOMIC_O_TRUNC;
}

fuse_lowlevel_ops operations() {
  fuse_lowlevel_ops ops{};
  ops.init = opInit;
  ops.lookup = opLookup;
  ops.forget = opForget;
  ops.forget_multi = opForgetMulti;
  ops.getattr = opGetattr;
  ops.setattr = opSetattr;
  ops.mknod = opMknod;
  ops.mkdir = opMkdir;
  ops.unlink = opUnlink;
  ops.rmdir = opRmdir;
  ops.symlink = opSymlink;
  ops.rename = opRename;
  ops.link = opLink;
  ops.open = opOpen;
  ops.read = opRead;
  ops.write = opWrite;
  ops.flush = opFlush;
  ops.fsync = opFsync;
  ops.release = opRelease;
  ops.opendir = opOpendir;
  ops.readdir = opReaddir;
  ops.readdirplus = opReaddirplus;
  ops.releasedir = opReleasedir;
  ops.statfs = opStatfs;
  ops.setxattr = opSetxattr;
  ops.getxattr = opGetxattr;
  ops.listxattr = opListxattr;
  ops.removexattr = opRemovexattr;
  ops.access = opAccess;
  ops.create = opCreate;
  ops.fallocate = opFallocate;
  return ops;
}

}  // namespace

// ------------------------------------------------------------------ stopping

namespace {

constexpr int stopSignals[] = {SIGHUP, SIGINT, SIGTERM};

// What the signal handler may touch: the first stop signal, and the pipe
// whose byte wakes the stop's thread (for a signal, or the loop's end).
std::atomic<int> stopSignal{0};
int wakeRead = -1, wakeWrite = -1;

void onStopSignal(int signal) {
  int none = 0;
  stopSignal.compare_exchange_strong(none, signal);
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeWrite, &byte, 1);
  errno = saved;
}

void wake() {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(wakeWrite, &byte, 1);
}

// Until a byte comes or `limit` passes (forever when negative).
void waitForWake(std::chrono::milliseconds limit) {
  pollfd in{wakeRead, POLLIN, 0};
  int got = ::poll(&in, 1, limit.count() < 0 ? -1 : int(limit.count()));
  if (got <= 0) return;
  char bytes[64];
  while (::read(wakeRead, bytes, sizeof bytes) > 0) {
  }
}

// The stop's handlers, over the default ones only, as libfuse sets its own:
// a SIGINT ignored by the shell that started us stays ignored. Gives the
// signals it took over.
std::vector<int> takeStopSignals() {
  std::vector<int> taken;
  struct sigaction handler {};
  handler.sa_handler = onStopSignal;
  sigemptyset(&handler.sa_mask);
  for (int s : stopSignals) {
    struct sigaction before {};
    if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_DFL && ::sigaction(s, &handler, nullptr) == 0)
      taken.push_back(s);
  }
  // A write to a pipe whose reader went must fail, not end the mount.
  struct sigaction before {};
  if (::sigaction(SIGPIPE, nullptr, &before) == 0 && before.sa_handler == SIG_DFL) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (::sigaction(SIGPIPE, &ignore, nullptr) == 0) taken.push_back(SIGPIPE);
  }
  return taken;
}

void giveBackSignals(const std::vector<int>& taken) {
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  for (int s : taken) ::sigaction(s, &plain, nullptr);
}

std::string secondsText(std::chrono::steady_clock::duration d) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", std::chrono::duration<double>(d).count());
  return buffer;
}

}  // namespace

void Session::awaitStop() {
  waitForWake(std::chrono::milliseconds(-1));
  if (loopEnded_) return;
  if (saving_) saving_->stopping();
  // Files open for writing: their programs may still close (and so save)
  // them; the mount goes on serving meanwhile.
  const auto grace = timing::scaled(stopGrace);
  const auto deadline = Clock::now() + grace;
  std::size_t open = saving_ ? saving_->openForWriting() : 0;
  if (open > 0) {
    std::string line = "stopping: waiting up to " + secondsText(grace) + " s for " + std::to_string(open) +
                       (open == 1 ? " file" : " files") + " open for writing to be closed";
    log_.log(platform::LogLevel::info, line);
  }
  while (open > 0 && !loopEnded_ && Clock::now() < deadline) {
    waitForWake(std::min(std::chrono::milliseconds(50),
                         std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now())));
    open = saving_->openForWriting();
  }
  fuse_session_exit(session_);
  // The loop's thread waits in libfuse for a signal (or a worker's end):
  // signalled until it has returned, as a signal may come just before it
  // waits.
  while (!loopEnded_) {
    if (int signal = stopSignal.load()) ::pthread_kill(loopThread_, signal);
    waitForWake(std::chrono::milliseconds(100));
  }
}

int Session::finishWriting() {
  if (!saving_) return 0;
  auto unsent = saving_->finish(options_.requestLimit);
  if (unsent.empty()) return 0;
  UnsentFolder folder(overlay_->folder(), std::chrono::system_clock::now());
  for (const auto& u : unsent) {
    std::string line = "\u201c" + u.path + "\u201d ";
    if (u.open)
      line += "was open for writing when the mount stopped, so it wasn\u2019t saved";
    else if (u.mayHaveReached)
      line += "isn\u2019t known to be saved: " + mayHaveDone(Write::save) + ", but no answer came before the mount stopped";
    else if (u.copy)
      line += "wasn\u2019t saved: its save failed before the mount stopped";
    else
      line += "wasn\u2019t saved: its changes didn\u2019t reach the server before the mount stopped";
    if (!u.copy) {
      log_.error(line + ".");
      continue;
    }
    keepUnsent(folder, u, std::move(line));
  }
  return 1;
}

void Session::keepUnsent(UnsentFolder& folder, const Saving::Unsent& u, std::string line) {
  UnsentFolder::Kept kept = folder.keep(u.path, u.copy->fd());
  if (kept.error)
    line += "; its text couldn\u2019t be kept in " + kept.where.string() + " (" + std::strerror(kept.error) + ") and is lost.";
  else
    line += "; its text is kept in " + kept.where.string() + ".";
  // The log is standard error (and syslog where no terminal watches).
  log_.error(line);
}

void Session::keepLost(const Saving::Unsent& u) {
  std::string line = "\u201c" + u.path + "\u201d ";
  if (u.mayHaveReached)
    line += "isn\u2019t known to be saved: " + mayHaveDone(Write::save) + ", but no answer came, and its writer has closed it";
  else
    line += "wasn\u2019t saved: its save failed, and its writer has closed it";
  UnsentFolder folder(overlay_->folder(), std::chrono::system_clock::now());
  keepUnsent(folder, u, std::move(line));
}

void blockMountSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int Session::run() {
  std::vector<std::string> words{"quorvane-files", "-o", "fsname=quorvane,subtype=quorvane,auto_unmount"};
  if (options_.allowOther) words.back() += ",allow_other";
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  fuse_args args = FUSE_ARGS_INIT(int(argv.size()), argv.data());
  const fuse_lowlevel_ops ops = operations();
  session_ = fuse_session_new(&args, &ops, sizeof ops, this);
  fuse_opt_free_args(&args);
  if (!session_) {
    log_.error("mount " + options_.folder.string() + ": libfuse could not start a session.");
    return 1;
  }
  int wakePipe[2];
  if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    log_.error("mount " + options_.folder.string() + ": " + std::strerror(errno));
    fuse_session_destroy(session_);
    session_ = nullptr;
    return 1;
  }
  wakeRead = wakePipe[0];
  wakeWrite = wakePipe[1];
  // The mount's own handlers: a stop signal starts the stop's grace, and
  // the loop goes on serving through it.
  const std::vector<int> taken = takeStopSignals();
  if (fuse_session_mount(session_, options_.folder.c_str()) != 0) {
    log_.error("mount " + options_.folder.string() + ": the folder couldn\u2019t be mounted (see the line above).");
    giveBackSignals(taken);
    ::close(std::exchange(wakeWrite, -1));
    ::close(std::exchange(wakeRead, -1));
    fuse_session_destroy(session_);
    session_ = nullptr;
    return 1;
  }
  startWriting(options_.domain);
  startPoller();
  std::fprintf(stderr, "quorvane-files: the workspaces are at %s until SIGINT or SIGTERM\n", options_.folder.c_str());
  loopThread_ = ::pthread_self();
  std::thread stopper([this] { awaitStop(); });
  // Only this thread takes the signals: libfuse's loop wakes on them.
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, s);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  fuse_loop_config* config = fuse_loop_cfg_create();
  fuse_loop_cfg_set_clone_fd(config, 0);
  fuse_loop_cfg_set_max_threads(config, 16);
  int looped = fuse_session_loop_mt(session_, config);
  fuse_loop_cfg_destroy(config);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // Ended by a signal or by an unmount from outside: the stop's thread
  // ends either way.
  loopEnded_ = true;
  wake();
  stopper.join();
  // What is still owed is answered now, not awaited: a dead server must
  // not hold the unmount.
  requests_.giveUpAll();
  stopPoller();
  requests_.waitForAnswers(std::chrono::seconds(2));
  // Nothing written is lost at stop: what did not reach the server is kept
  // and named.
  int unsaved = finishWriting();
  timer_.stop();
  fuse_session_unmount(session_);
  giveBackSignals(taken);
  ::close(std::exchange(wakeWrite, -1));
  ::close(std::exchange(wakeRead, -1));
  fuse_session_destroy(session_);
  session_ = nullptr;
  return looped < 0 ? 1 : unsaved;
}

int serve(std::shared_ptr<fp::ReplicatedExtension> extension, const MountOptions& options) {
  // Never destroyed: completions that arrive after the end, on the
  // extension's threads, still find it (and find nothing owed).
  static Session* session = nullptr;
  session = new Session(std::move(extension), options);
  return session->run();
}

}  // namespace quorvane::host::mount
