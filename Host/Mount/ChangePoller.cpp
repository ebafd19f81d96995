// Changes made elsewhere: the extension only pulls, so a thread asks it for
// the sync anchor's changes every few seconds, and when the anchor expired
// lists again the folders the kernel holds, compares them with what the
// mount answered and tells the kernel what changed. It never waits: each
// step's completion comes back to it as a job. It is the one thread that
// sends the kernel notifications, and never under the inode table's lock.

#include <set>
#include <utility>

#include "Host/Mount/MountSession.hpp"

namespace quorvane::host::mount {

namespace {

const fp::ItemIdentifier workingSet(fp::workingSetContainerItemIdentifier);

class Changes final : public fp::ChangeObserver {
 public:
  using Done = std::function<void(std::optional<fp::SyncAnchor>)>;  // none: expired
  explicit Changes(Done done) : done_(std::move(done)) {}
  void didUpdateItems(std::vector<fp::ItemPtr>) override {}
  void didDeleteItemsWithIdentifiers(std::vector<fp::ItemIdentifier>) override {}
  void finishEnumeratingChanges(fp::SyncAnchor anchor, bool) override { end(std::move(anchor)); }
  void finishEnumeratingWithError(fp::Error) override { end(std::nullopt); }

 private:
  void end(std::optional<fp::SyncAnchor> anchor) {
    std::lock_guard lock(mutex_);
    if (done_) std::exchange(done_, nullptr)(std::move(anchor));
  }
  std::mutex mutex_;
  Done done_;
};

class Pages final : public fp::EnumerationObserver {
 public:
  using Done = std::function<void(std::vector<fp::ItemPtr>, std::optional<fp::Error>)>;
  explicit Pages(Done done) : done_(std::move(done)) {}
  void didEnumerateItems(std::vector<fp::ItemPtr> items) override {
    std::lock_guard lock(mutex_);
    for (auto& i : items) items_.push_back(std::move(i));
  }
  // This extension answers in one page; a next one is not followed here,
  // and the listing counts as failed rather than as short.
  void finishEnumeratingUpToPage(std::optional<fp::Page> next) override {
    end(next ? std::optional<fp::Error>(fp::Error::cocoa(fp::CocoaErrorCode::featureUnsupported)) : std::nullopt);
  }
  void finishEnumeratingWithError(fp::Error error) override { end(std::move(error)); }

 private:
  void end(std::optional<fp::Error> error) {
    Done done;
    std::vector<fp::ItemPtr> items;
    {
      std::lock_guard lock(mutex_);
      done = std::exchange(done_, nullptr);
      items.swap(items_);
    }
    if (done) done(std::move(items), std::move(error));
  }
  std::mutex mutex_;
  std::vector<fp::ItemPtr> items_;
  Done done_;
};

}  // namespace

// One round of listing again, and what it found to tell the kernel.
struct Session::Relist {
  Clock::time_point started = Clock::now();
  Clock::time_point asked;  // the listing under way
  std::vector<Ino> folders;
  std::size_t next = 0;
  struct Gone {
    Ino parent, child;
    std::string name;
  };
  std::vector<Gone> gone;                          // names no longer there
  std::vector<std::pair<Ino, std::string>> added;  // names new, or naming another item
  std::vector<Ino> contents;                       // items whose contents changed
  std::vector<Ino> attributes;                     // items whose other facts changed
  std::set<Ino> seen;                              // every item of the new listings
};

void Session::post(std::function<void()> job) {
  {
    std::lock_guard lock(jobMutex_);
    if (!stopping_) {
      jobs_.push_back(std::move(job));
      job = nullptr;
    }
  }
  // After the end a job still runs, here: it may owe an answer.
  if (job) {
    job();
    return;
  }
  jobsChanged_.notify_one();
}

void Session::expireEntry(Ino parent, const std::string& name) {
#if FUSE_VERSION >= FUSE_MAKE_VERSION(3, 14)
  // A kernel without expiry says so; it is then invalidated.
  if (fuse_lowlevel_notify_expire_entry(session_, parent, name.c_str(), name.size(), FUSE_LL_EXPIRE_ONLY) == 0) return;
#endif
  fuse_lowlevel_notify_inval_entry(session_, parent, name.c_str(), name.size());
}

void Session::postPollStep(std::function<void()> job) {
  {
    std::lock_guard lock(jobMutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  jobsChanged_.notify_one();
}

void Session::startPoller() {
  poller_ = std::thread([this] { pollerLoop(); });
}

void Session::stopPoller() {
  {
    std::lock_guard lock(jobMutex_);
    stopping_ = true;
  }
  jobsChanged_.notify_one();
  if (poller_.joinable()) poller_.join();
}

void Session::pollerLoop() {
  Clock::time_point nextPoll = Clock::now();
  std::unique_lock lock(jobMutex_);
  for (;;) {
    if (jobs_.empty() && !stopping_) jobsChanged_.wait_until(lock, nextPoll, [this] { return !jobs_.empty() || stopping_; });
    std::deque<std::function<void()>> jobs;
    jobs.swap(jobs_);
    const bool stopping = stopping_;
    lock.unlock();
    for (auto& job : jobs) job();
    if (stopping) break;
    if (Clock::now() >= nextPoll) {
      nextPoll = Clock::now() + options_.pollInterval;
      pollStep();
    }
    lock.lock();
  }
  if (stepEnumerator_) stepEnumerator_->invalidate();
  stepEnumerator_.reset();
  relist_.reset();
}

void Session::pollStarted(std::shared_ptr<fp::Enumerator> enumerator) {
  busy_ = true;
  stepDeadline_ = Clock::now() + options_.requestLimit;
  stepEnumerator_ = std::move(enumerator);
}

void Session::pollEnded() {
  if (stepEnumerator_) stepEnumerator_->invalidate();
  stepEnumerator_.reset();
  busy_ = false;
}

void Session::pollStep() {
  if (busy_) {
    if (Clock::now() < stepDeadline_) return;
    // A step the extension never answered: given up, and its late answer
    // (another generation's) ignored.
    ++generation_;
    relist_.reset();
    pollEnded();
    const fp::Error late = fp::Error::timedOut("The request took too long.");
    reach_.heard(late);
    log_.error("changes: " + late.localizedDescription());
  }
  if (relistAgain_) {
    relistAgain_ = false;
    startRelist();
  } else if (!anchor_) {
    pollAnchor(false);
  } else {
    pollChanges();
  }
}

void Session::startRelist() {
  relist_ = std::make_shared<Relist>();
  for (const auto& [folder, listing] : table_.heldListings()) relist_->folders.push_back(folder);
  relistNext();
}

void Session::pollAnchor(bool relistAfter) {
  std::optional<fp::Error> error;
  auto enumerator = extension_->enumerator(workingSet, error);
  if (!enumerator) return;
  pollStarted(enumerator);
  const std::uint64_t generation = generation_;
  enumerator->currentSyncAnchor([this, generation, relistAfter](std::optional<fp::SyncAnchor> anchor) {
    postPollStep([this, generation, relistAfter, anchor = std::move(anchor)] {
      if (generation != generation_) return;
      pollEnded();
      anchor_ = anchor;
      if (relistAfter) startRelist();
    });
  });
}

void Session::pollChanges() {
  std::optional<fp::Error> error;
  auto enumerator = extension_->enumerator(workingSet, error);
  if (!enumerator) return;
  pollStarted(enumerator);
  const std::uint64_t generation = generation_;
  enumerator->enumerateChanges(std::make_shared<Changes>([this, generation](std::optional<fp::SyncAnchor> next) {
                                 postPollStep([this, generation, next = std::move(next)] {
                                   if (generation != generation_) return;
                                   pollEnded();
                                   if (next) {
                                     reach_.heard(std::nullopt);
                                     anchor_ = next;
                                     return;
                                   }
                                   // Expired: a new anchor first, so that what changes
                                   // while the folders are listed shows next time. The
                                   // extension may still answer from before the change:
                                   // listed again until its answers are newer.
                                   relistUntil_ = Clock::now() + options_.presenterFreshness;
                                   pollAnchor(true);
                                 });
                               }),
                               *anchor_);
}

void Session::relistNext() {
  while (relist_ && relist_->next < relist_->folders.size()) {
    Ino folder = relist_->folders[relist_->next++];
    auto identifier = table_.identifierOf(folder);
    if (!identifier || (folder != rootIno && table_.lookups(folder) == 0)) continue;
    std::optional<fp::Error> error;
    auto enumerator = extension_->enumerator(*identifier, error);
    if (!enumerator) continue;
    pollStarted(enumerator);
    relist_->asked = Clock::now();
    const std::uint64_t generation = generation_;
    // One folder at a time: the first listing of a workspace fetches it,
    // the others are answered from what that fetched.
    enumerator->enumerateItems(std::make_shared<Pages>([this, generation, folder](std::vector<fp::ItemPtr> items,
                                                                                   std::optional<fp::Error> e) {
                                 postPollStep([this, generation, folder, items = std::move(items), e = std::move(e)]() mutable {
                                   if (generation != generation_) return;
                                   pollEnded();
                                   relisted(folder, std::move(items), std::move(e));
                                 });
                               }),
                               fp::initialPageSortedByName);
    return;
  }
  if (relist_) finishRelist();
}

void Session::relisted(Ino folder, std::vector<fp::ItemPtr> items, std::optional<fp::Error> error) {
  reach_.heard(error);
  if (!relist_) return;
  if (error) {
    // What the kernel holds stays as it is; the next expiry tries again.
    logFailure("list " + shownPath(folder), *error);
    relistNext();
    return;
  }
  auto made = table_.setListing(folder, items, relist_->asked);
  Relist& r = *relist_;
  const Listing& now = *made.now;
  for (const auto& e : now.entries) r.seen.insert(e.ino);
  if (made.raced) {
    // The folder changed here while it was listed: compared next round,
    // never told to the kernel from a listing that may be older.
    relistAgain_ = true;
    relistNext();
    return;
  }
  if (made.before) {
    for (const auto& old : made.before->entries) {
      const Listing::Entry* still = now.find(old.name);
      if (!still || still->ino != old.ino) r.gone.push_back({folder, old.ino, old.name});
    }
  }
  for (const auto& e : now.entries) {
    const Listing::Entry* was = made.before ? made.before->find(e.name) : nullptr;
    if (!was || was->ino != e.ino) {
      r.added.emplace_back(folder, e.name);
      continue;
    }
    fp::ItemVersion a = was->item->itemVersion(), b = e.item->itemVersion();
    if (a.contentVersion != b.contentVersion)
      r.contents.push_back(e.ino);
    else if (a.metadataVersion != b.metadataVersion || was->item->documentSize() != e.item->documentSize() ||
             was->item->capabilities() != e.item->capabilities())
      r.attributes.push_back(e.ino);
  }
  relistNext();
}

void Session::finishRelist() {
  std::shared_ptr<Relist> r = std::move(relist_);
  if (r->started <= relistUntil_) relistAgain_ = true;
  // Outside the table's lock, on this thread only.
  for (const auto& g : r->gone) {
    int done = -1;
    // Gone from everywhere the mount looked: deleted, so that a process
    // inside it sees so; otherwise moved, and only the name is dropped.
    if (!r->seen.count(g.child)) done = fuse_lowlevel_notify_delete(session_, g.parent, g.child, g.name.c_str(), g.name.size());
    if (done != 0) expireEntry(g.parent, g.name);
  }
  for (const auto& [parent, name] : r->added) expireEntry(parent, name);
  for (Ino ino : r->contents) {
    table_.swapCachedVersion(ino, std::nullopt);
    fuse_lowlevel_notify_inval_inode(session_, ino, 0, 0);
  }
  for (Ino ino : r->attributes) fuse_lowlevel_notify_inval_inode(session_, ino, -1, 0);
}

}  // namespace quorvane::host::mount
