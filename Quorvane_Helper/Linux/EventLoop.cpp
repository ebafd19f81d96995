/*
 * Waits with epoll for readable descriptors and runs the callback registered for each, on the
 * calling thread. Timers and signals become descriptors of their own through timerfd and signalfd,
 * so add() registers them just like a caller's fd. Callbacks may post tasks, which drainPosted
 * runs before the next event or wait. quit() sets a flag that is tested between callbacks, so the
 * one already running still finishes.
 */
#include "Quorvane_Helper/Linux/EventLoop.hpp"

#include <sys/epoll.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <system_error>
#include <utility>

namespace quorvane::helper {
namespace {

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

timespec toTimespec(Duration d) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

EventLoop::EventLoop() {
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0) fail("epoll_create1");
}

EventLoop::~EventLoop() {
  for (int fd : ownedFds_) ::close(fd);
  ::close(epoll_);
}

std::uint64_t EventLoop::add(int fd, Callback action) {
  // Events carry a token rather than the fd number: once an fd is unwatched and closed, the kernel
  // may give its number to a new one, and a stale event would then reach the wrong watch.
  const std::uint64_t token = nextToken_++;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = token;
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) fail("epoll_ctl");
  watches_.emplace(token, Watch{fd, std::move(action)});
  return token;
}

void EventLoop::addRepeatingTimer(Duration interval, Callback action) {
  // An all-zero it_value would disarm the timer, so a zero or negative interval becomes one
  // nanosecond.
  if (interval <= Duration::zero()) interval = std::chrono::nanoseconds(1);
  const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (fd < 0) fail("timerfd_create");
  ownedFds_.push_back(fd);
  itimerspec timer{};
  timer.it_interval = toTimespec(interval);
  timer.it_value = timer.it_interval;
  if (::timerfd_settime(fd, 0, &timer, nullptr) != 0) fail("timerfd_settime");
  add(fd, [fd, action = std::move(action)] {
    std::uint64_t expirations = 0;
    if (::read(fd, &expirations, sizeof expirations) == sizeof expirations && expirations > 0) action();
  });
}

void EventLoop::addSignals(std::initializer_list<int> signals, std::function<void(int)> action) {
  sigset_t set;
  sigemptyset(&set);
  for (int s : signals) sigaddset(&set, s);
  // Blocked before the signalfd exists, since an unblocked signal would take its usual disposition
  // instead of waiting to be read.
  if (::sigprocmask(SIG_BLOCK, &set, nullptr) != 0) fail("sigprocmask");
  const int fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd < 0) fail("signalfd");
  ownedFds_.push_back(fd);
  add(fd, [fd, action = std::move(action)] {
    signalfd_siginfo info{};
    while (::read(fd, &info, sizeof info) == sizeof info) action(static_cast<int>(info.ssi_signo));
  });
}

void EventLoop::watchReadable(int fd, Callback action) { add(fd, std::move(action)); }

void EventLoop::unwatch(int fd) {
  for (auto it = watches_.begin(); it != watches_.end(); ++it) {
    if (it->second.fd == fd) {
      ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
      watches_.erase(it);
      return;
    }
  }
}

void EventLoop::post(Callback task) { posted_.push_back(std::move(task)); }

void EventLoop::drainPosted() {
  while (!quitting_ && !posted_.empty()) {
    // Taken off the queue before it runs, because the task may itself post more.
    auto task = std::move(posted_.front());
    posted_.pop_front();
    task();
  }
}

void EventLoop::run() {
  while (!quitting_) runOnce(std::nullopt);
}

void EventLoop::runOnce(std::optional<Duration> timeout) {
  // Tasks posted outside a callback must run before a wait that may have no time limit.
  drainPosted();
  if (quitting_) return;

  int timeoutMs = -1;
  if (timeout) {
    // Rounded up, so 1.2 ms waits 2 ms; rounding down would turn waits below a millisecond into a
    // busy loop.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*timeout).count();
    timeoutMs = ms < 0 ? 0 : static_cast<int>(ms);
  }
  std::array<epoll_event, 16> events{};
  const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeoutMs);
  if (n < 0) {
    if (errno == EINTR) return;
    fail("epoll_wait");
  }
  for (int i = 0; i < n && !quitting_; ++i) {
    // epoll_event is packed: its data is copied out, never bound by
    // reference at its unaligned place.
    const std::uint64_t key = events[i].data.u64;
    auto it = watches_.find(key);
    if (it == watches_.end()) continue;  // unwatched by an earlier callback of this round
    // A copy: the action may unwatch its own fd.
    auto action = it->second.action;
    action();
    drainPosted();
  }
}

}  // namespace quorvane::helper
