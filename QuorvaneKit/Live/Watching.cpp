#include "QuorvaneKit/Live/Watching.hpp"

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include "QuorvaneKit/Async/detail/Timing.hpp"
#include "QuorvaneKit/Transport/RawCalls.hpp"

namespace quorvane {

ContinuousClock::time_point ContinuousClock::now() noexcept {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

namespace {

// Asio's own timers wait on CLOCK_MONOTONIC, which stops while the machine
// sleeps; a timer file descriptor on CLOCK_BOOTTIME fires on waking once its
// time has passed. Without a descriptor to spare, a timer that reads the
// continuous clock still measures the pause on it, though it may then only
// notice a suspend late.
using ContinuousTimer = boost::asio::basic_waitable_timer<ContinuousClock>;

// A boot-clock timer descriptor set to fire once after `wait`; -1 if none
// could be made.
int bootTimer(std::chrono::nanoseconds wait) {
  int fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd < 0) return -1;
  // A zero time would disarm the timer instead of firing it.
  if (wait <= std::chrono::nanoseconds::zero()) wait = std::chrono::nanoseconds(1);
  itimerspec due{};
  due.it_value.tv_sec = static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(wait).count());
  due.it_value.tv_nsec = static_cast<long>((wait % std::chrono::seconds(1)).count());
  if (::timerfd_settime(fd, 0, &due, nullptr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One pause's timer. Armed, cancelled and fired only on its own strand, so
// a cancellation that comes before the timer is armed keeps it from being
// armed at all, and a cancelled pause lets go of its descriptor at once.
class PauseTimer : public std::enable_shared_from_this<PauseTimer> {
 public:
  explicit PauseTimer(std::chrono::nanoseconds wait) : strand_(newStrand()) {
    if (int fd = bootTimer(wait); fd >= 0) {
      boot_.emplace(strand_, fd);
    } else {
      fallback_.emplace(strand_);
      fallback_->expires_after(wait);
    }
  }

  // Resumes `c` with true once the time has passed.
  void arm(std::shared_ptr<Continuation<bool>> c) {
    boost::asio::post(strand_, [self = shared_from_this(), c] {
      if (self->cancelled_) return;
      auto fired = [self, c](boost::system::error_code) { c->resume(true); };
      if (self->boot_)
        self->boot_->async_wait(boost::asio::posix::stream_descriptor::wait_read, std::move(fired));
      else
        self->fallback_->async_wait(std::move(fired));
    });
  }

  void cancel() {
    boost::asio::post(strand_, [self = shared_from_this()] {
      self->cancelled_ = true;
      boost::system::error_code ignored;
      if (self->boot_)
        self->boot_->cancel(ignored);
      else
        self->fallback_->cancel();
    });
  }

 private:
  boost::asio::any_io_executor strand_;
  std::optional<boost::asio::posix::stream_descriptor> boot_;
  std::optional<ContinuousTimer> fallback_;
  bool cancelled_ = false;
};

}  // namespace

awaitable<void> pauseFor(std::chrono::steady_clock::duration duration) {
  auto timer = std::make_shared<PauseTimer>(std::chrono::duration_cast<std::chrono::nanoseconds>(timing::scaled(duration)));
  auto start = [timer](std::shared_ptr<Continuation<bool>> c) { timer->arm(std::move(c)); };
  auto cancel = [timer](std::shared_ptr<Continuation<bool>> c) {
    c->resume(false);
    timer->cancel();
  };
  auto sleeping = Continuation<bool>::suspend(std::move(start), std::move(cancel));
  bool slept = co_await std::move(sleeping);
  if (!slept) throw CancellationError();
}

awaitable<void> waitForChange(std::shared_ptr<Changes> changes) {
  const std::shared_ptr<Listener>& listener = changes->listening.listener();
  for (;;) {
    auto waiting = listener->next();
    std::optional<ClientEvent> event = co_await std::move(waiting);
    if (!event) throw CancellationError();
    bool relevant = false;
    switch (event->kind()) {
      case ClientEvent::Case::connected:
        break;
      case ClientEvent::Case::changed:
        for (const Invalidation& i : *event->invalidations()) {
          if (changes->when(i)) {
            relevant = true;
            break;
          }
        }
        break;
      case ClientEvent::Case::resync:
        relevant = true;
        break;
    }
    if (relevant) break;
  }
  while (listener->take()) {
  }
}

bool wakesMirror(const Invalidation& invalidation) {
  using Case = Invalidation::Case;
  switch (invalidation.kind()) {
    case Case::workspace:
    case Case::agent:
    case Case::agentMessage:
    case Case::taskFolders:
    case Case::documents:
    case Case::documentText:
    case Case::documentFolders:
    case Case::documentTable:
    case Case::taskList:
    case Case::taskDescription:
    case Case::tags:
    case Case::savedTaskViews:
    case Case::automations:
    case Case::workflows:
    case Case::feeds:
    case Case::feedArticles:
    case Case::feedRules:
    case Case::mesh:
    case Case::agentSkills:
    case Case::unrecognized:
      return true;
    default:
      return false;
  }
}

namespace {

struct Mirroring {
  std::shared_ptr<CommandSender> client;
  std::vector<ChangeKind> kinds;
  std::optional<std::int64_t> workspaceID;
  std::shared_ptr<Changes> changes;
  std::optional<qstring> cursor;
  bool more = true;
  bool empty = true;
};

bool hasContent(const ChangeList& page) {
  const ChangedRecords& r = page.records;
  return page.reset || !page.removed.empty() || !r.workspaces.empty() || !r.tasks.empty() || !r.taskFolders.empty() ||
         !r.tags.empty() || !r.savedTaskViews.empty() || !r.documents.empty() || !r.documentFolders.empty() ||
         !r.automations.empty() || !r.agents.empty() || !r.agentSkills.empty() || !r.workflows.empty() ||
         !r.agentMessages.empty() || !r.feeds.empty() || !r.articles.empty();
}

awaitable<std::optional<ChangeList>> nextPage(std::shared_ptr<Mirroring> m) {
  for (;;) {
    if (!m->more) {
      auto pausing = pauseFor(mirrorPause);
      co_await std::move(pausing);
      auto waiting = waitForChange(m->changes);
      co_await std::move(waiting);
    }
    ListChangesRequest request{.cursor = m->cursor, .kinds = m->kinds, .workspaceID = m->workspaceID, .limit = std::nullopt};
    auto listing = m->client->call<ChangeList>("listChanges", request);
    ChangeList page = co_await std::move(listing);
    m->cursor = page.cursor;
    m->more = page.more;
    if (hasContent(page) || m->empty) {
      m->empty = false;
      std::optional<ChangeList> delivered(std::move(page));
      co_return delivered;
    }
  }
}

}  // namespace

AsyncStream<ChangeList> mirror(std::shared_ptr<EventHub> hub, std::shared_ptr<CommandSender> sender,
                               std::vector<ChangeKind> kinds, std::optional<std::int64_t> workspaceID,
                               std::optional<qstring> cursor) {
  auto m = std::make_shared<Mirroring>();
  m->client = std::move(sender);
  m->kinds = std::move(kinds);
  m->workspaceID = workspaceID;
  m->changes = std::make_shared<Changes>(std::move(hub), wakesMirror);
  m->empty = !cursor.has_value();
  m->cursor = std::move(cursor);
  return AsyncStream<ChangeList>([m] { return nextPage(m); });
}

}  // namespace quorvane
