#pragma once

// The mount's session: the kernel's requests, each answered from its
// extension request's completion; the requests still owed an answer, with
// their limits and interrupts; and the change poller. Private to Host/Mount.

#define FUSE_USE_VERSION 312
#include <fuse_lowlevel.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Host/Mount/InodeTable.hpp"
#include "Host/Mount/KeptTimes.hpp"
#include "Host/Mount/Mount.hpp"
#include "Host/Mount/Saving.hpp"
#include "Host/Mount/Timer.hpp"
#include "Platform/Log.hpp"

namespace quorvane::host::mount {

// One kernel request that is owed an answer. Exactly one of its completion,
// its limit, its interrupt or the mount's end answers it: the one that
// claims it first.
struct Pending {
  fuse_req_t req = nullptr;
  std::uint64_t serial = 0;
  std::string what;  // "open Work/Notes/Plan.md", for the log
  std::uint64_t limit = 0;  // the timer's number

  std::mutex mutex;
  fp::ProgressPtr progress;
  std::shared_ptr<fp::Enumerator> enumerator;
  bool cancelled = false;
};
using PendingPtr = std::shared_ptr<Pending>;

class Session;
class UnsentFolder;

// After a request failed at its limit or on its connection, how long the
// server is held unreachable unless a request succeeds first. Lookups in that
// time fail at once, so that a path of many parts waits one limit, not one
// per part; past it the server is asked again, should it be back. Scaled by
// tests (timing::scaled).
inline constexpr std::chrono::milliseconds unreachableHeld{5000};

// Whether the server is known unreachable now: learnt from the end of a
// request to it, forgotten at the first one that succeeds or once
// unreachableHeld has passed since the last that failed so.
class Reachability {
 public:
  // A request to the server ended: with no error (forgets), at its limit or
  // on its connection (remembers); any other error says neither.
  void heard(const std::optional<fp::Error>& error);
  // The error a lookup fails with at once, in its own words; none while the
  // server may be asked.
  std::optional<fp::Error> unreachable() const;

 private:
  mutable std::mutex mutex_;
  std::optional<fp::Error> why_;
  Clock::time_point until_{};
};

// The requests owed an answer, by serial number: what an interrupt names
// (libfuse hands the number back), so that nothing it holds can be gone.
class Requests {
 public:
  Requests(Session& session, Timer& timer) : session_(session), timer_(timer) {}

  PendingPtr begin(fuse_req_t req, std::string what);
  // The extension's request, cancelled at once if the kernel's was
  // interrupted or given up meanwhile.
  void attach(const PendingPtr& p, fp::ProgressPtr progress);
  void attach(const PendingPtr& p, std::shared_ptr<fp::Enumerator> enumerator);
  // True for the one caller that is to answer: the request's limit and
  // interrupt are let go, and it is no longer owed. That caller then
  // answers it and says so (answered), so that the end of the session
  // waits for the answers under way.
  bool claim(const PendingPtr& p);
  void answered();
  // Waits (bounded) until every claimed request was answered.
  void waitForAnswers(std::chrono::milliseconds limit);
  // Every request still owed: cancelled and answered with EINTR.
  void giveUpAll();

  static void interrupted(fuse_req_t req, void* serial);

 private:
  void giveUp(std::uint64_t serial, int error);
  static void cancel(Pending& p);

  Session& session_;
  Timer& timer_;
  std::mutex mutex_;
  std::uint64_t next_ = 1;
  std::unordered_map<std::uint64_t, PendingPtr> live_;
  int answering_ = 0;
  std::condition_variable allAnswered_;
};

// An open file: the handed-over contents, removed from its folder already.
struct OpenFile {
  explicit OpenFile(int descriptor) : fd(descriptor) {}
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd = -1;
  // A file open for writing, kept here, or staged: the write side's handle.
  Saving::HandlePtr writing;
};

// An open folder: the listing its reads are answered from.
struct OpenFolder {
  std::mutex mutex;
  ListingPtr listing;
};

// What the kernel holds open. The kernel keeps a handle's address; the
// mount keeps the handle, so that what is still open when it ends (a
// release not yet come) is let go with it.
template <class T>
class Handles {
 public:
  T* add(std::unique_ptr<T> handle) {
    T* raw = handle.get();
    std::lock_guard lock(mutex_);
    held_.emplace(raw, std::move(handle));
    return raw;
  }
  void remove(T* raw) {
    std::unique_ptr<T> gone;
    std::lock_guard lock(mutex_);
    if (auto it = held_.find(raw); it != held_.end()) {
      gone = std::move(it->second);
      held_.erase(it);
    }
  }

 private:
  std::mutex mutex_;
  std::unordered_map<T*, std::unique_ptr<T>> held_;
};

class Session {
 public:
  Session(std::shared_ptr<fp::ReplicatedExtension> extension, MountOptions options);
  ~Session();

  int run();
  const MountOptions& options() const { return options_; }

  // ---- The kernel's requests (on libfuse's threads; none waits). ----
  void lookup(fuse_req_t req, Ino parent, const char* name);
  void forget(Ino ino, std::uint64_t n) { table_.forget(ino, n); }
  void getattr(fuse_req_t req, Ino ino);
  void open(fuse_req_t req, Ino ino, fuse_file_info* fi);
  void read(fuse_req_t req, std::size_t size, off_t offset, fuse_file_info* fi);
  void release(fuse_req_t req, fuse_file_info* fi);
  void opendir(fuse_req_t req, Ino ino, fuse_file_info* fi);
  void readdir(fuse_req_t req, Ino ino, std::size_t size, off_t offset, fuse_file_info* fi, bool plus);
  void releasedir(fuse_req_t req, fuse_file_info* fi);
  void statfs(fuse_req_t req);
  void access(fuse_req_t req, Ino ino, int mask);

  // ---- Writing (MountWrites.cpp). ----
  void create(fuse_req_t req, Ino parent, const char* name, mode_t mode, fuse_file_info* fi);
  void write(fuse_req_t req, const char* buffer, std::size_t size, off_t offset, fuse_file_info* fi);
  // A close, and fsync: where a failed save reaches the writer.
  void flush(fuse_req_t req, fuse_file_info* fi);
  void fsync(fuse_req_t req, fuse_file_info* fi);
  void setattr(fuse_req_t req, Ino ino, struct stat* attr, int toSet, fuse_file_info* fi);
  void rename(fuse_req_t req, Ino parent, const char* name, Ino newParent, const char* newName, unsigned flags);
  void mkdir(fuse_req_t req, Ino parent, const char* name);
  void remove(fuse_req_t req, Ino parent, const char* name, bool folder);

  Requests& requests() { return requests_; }
  Reachability& reach() { return reach_; }
  const platform::Logger& log() const { return log_; }
  // One log line for a failure, in the command's words.
  void logFailure(const std::string& what, const fp::Error& error) const;
  // After a failure's own line: what to do about a refused credential, once.
  void noteRefusal(const fp::Error& error) const;
  // Claims and answers with the error's errno, with its log line.
  void fail(const PendingPtr& p, const fp::Error& error);

  // ---- The change poller (its own thread; ChangePoller.cpp). ----
  // Runs `job` on the poller's thread, the only one that tells the kernel
  // to drop what it cached.
  void post(std::function<void()> job);
  // The kernel looks `name` up again at its next use, and keeps what it
  // holds where the answer is the same inode: a folder that is some
  // process's current folder stays its folder. Plain invalidation would
  // unhash it, and getcwd fails there until the name is looked up again.
  void expireEntry(Ino parent, const std::string& name);

 private:
  // Runs a step of the poll's own on the poller's thread; after the end it
  // is dropped, as nothing is left to poll for and the poll's state is that
  // thread's alone.
  void postPollStep(std::function<void()> job);
  // A folder's listing, young enough (or made now) for `done`; listings of
  // one folder asked for at once share one enumeration.
  // For a lookup (`lookingUp`) none is asked for while the server is known
  // unreachable: it fails at once.
  using ListingDone = std::function<void(ListingPtr, std::optional<fp::Error>)>;
  void withListing(Ino folder, bool mayReuse, ListingDone done, bool lookingUp = false);
  void startListing(Ino folder, const fp::ItemIdentifier& identifier, bool mayRepeat);
  void listed(Ino folder, std::vector<fp::ItemPtr> items, std::optional<fp::Error> error, Clock::time_point asked,
              bool mayRepeat);
  bool young(const Listing& listing) const;

  fuse_entry_param entryOf(Ino ino, const fp::Item& item);
  struct stat attributesOf(Ino ino, const fp::Item& item) const;
  double timeout() const { return std::chrono::duration<double>(options_.attributeTimeout).count(); }
  void answerFolder(fuse_req_t req, Ino ino, const Listing& listing, std::size_t size, off_t offset, bool plus);
  void opened(const PendingPtr& p, Ino ino, int flags, std::optional<std::filesystem::path> file, fp::ItemPtr item,
              std::optional<fp::Error> error);

  // The write side's part of the reading requests: true when answered.
  bool lookupLocal(fuse_req_t req, Ino parent, const std::string& name);
  bool getattrLocal(fuse_req_t req, Ino ino);
  bool openWriting(fuse_req_t req, Ino ino, fuse_file_info* fi);
  bool readWriting(fuse_req_t req, std::size_t size, off_t offset, fuse_file_info* fi);
  bool releaseWriting(fuse_req_t req, fuse_file_info* fi);
  // A folder's listing with what is kept or held here.
  ListingPtr withLocal(Ino folder, ListingPtr listing);
  void placeOf(Ino parent, std::string name, std::function<void(std::optional<fp::Error>, Saving::Place)> done);
  // A file's path in the mount, as the log names it: by its folder and
  // name, or by what a writing handle holds.
  std::string pathIn(Ino folder, const std::string& name);
  std::string pathIn(const std::string& parent, const std::string& name);
  // An item's path in the mount, for the log: the mounted folder for the top.
  std::string shownPath(Ino ino);
  std::string pathOf(const Saving::Handle& handle);
  void answer(const PendingPtr& p, int error);
  void changedFolder(Ino folder);
  void movedHere(const Saving::Local& moved, const Saving::Place& to, unsigned flags);
  void changedHere(const Saving::Changed& change);
  void startWriting(const fp::Domain& domain);
  OpenFile* openedForWriting(Saving::HandlePtr handle);
  void closedForWriting(OpenFile* file);
  void scheduleTick();
  // At stop: what did not reach the server is kept whole and named; gives
  // 1 when something was kept.
  int finishWriting();
  void keepUnsent(UnsentFolder& folder, const Saving::Unsent& unsent, std::string line);
  // A copy whose save failed again at its last close: kept as a stop keeps.
  void keepLost(const Saving::Unsent& unsent);
  // The stop's own thread: from the signal, waits up to stopGrace for the
  // files open for writing to be closed, then ends the loop.
  void awaitStop();

  void pollerLoop();
  void pollStep();
  void pollAnchor(bool relistAfter);
  void pollChanges();
  void startRelist();
  void relistNext();
  void relisted(Ino folder, std::vector<fp::ItemPtr> items, std::optional<fp::Error> error);
  void finishRelist();
  void pollStarted(std::shared_ptr<fp::Enumerator> enumerator);
  void pollEnded();
  void startPoller();
  void stopPoller();

  std::unique_ptr<Overlay> overlay_;
  // Times programs set, shown over the server's (KeptTimes.hpp).
  std::unique_ptr<KeptTimes> times_;
  std::unique_ptr<Saving> saving_;
  std::shared_ptr<fp::ReplicatedExtension> extension_;
  MountOptions options_;
  platform::Logger log_;
  mutable std::atomic<bool> toldCredentialRefused_ = false;
  InodeTable table_;
  Timer timer_;
  Reachability reach_;
  Requests requests_;
  fuse_session* session_ = nullptr;
  // The stop: the loop's thread (woken by a signal of its own once the
  // grace is over) and whether the loop returned.
  pthread_t loopThread_{};
  std::atomic<bool> loopEnded_ = false;
  uid_t uid_;
  gid_t gid_;
  timespec started_{};

  Handles<OpenFile> files_;
  Handles<OpenFolder> folders_;

  // Enumerations in flight, with who waits for them.
  std::mutex listingMutex_;
  std::unordered_map<Ino, std::vector<ListingDone>> listing_;

  // The poller. Its state is touched on its thread only, but for the jobs.
  std::mutex jobMutex_;
  std::condition_variable jobsChanged_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread poller_;
  std::optional<fp::SyncAnchor> anchor_;
  bool busy_ = false;
  std::uint64_t generation_ = 0;
  Clock::time_point stepDeadline_{};
  // After a change: list again until a round starts past this.
  Clock::time_point relistUntil_{};
  bool relistAgain_ = false;
  std::shared_ptr<fp::Enumerator> stepEnumerator_;
  struct Relist;
  std::shared_ptr<Relist> relist_;
};

}  // namespace quorvane::host::mount
