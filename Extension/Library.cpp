#include "Extension/Library.hpp"

#include <time.h>

#include <boost/asio/io_context.hpp>

#include "Extension/FilesError.hpp"
#include "Platform/Preferences.hpp"
#include "QuorvaneKit/Client/QuorvaneClient.hpp"

namespace quorvane {

Library::Clocks Library::systemClocks() {
  Clocks c;
  c.monotonic = [] {
    // CLOCK_BOOTTIME keeps counting while the computer sleeps, so a cache
    // never looks younger than it is after a wake.
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return Instant(std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec);
  };
  c.wall = [] { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); };
  return c;
}

namespace {

std::shared_ptr<QuorvaneClient> clientFor(std::optional<ClientCredential> credential) {
  if (!credential) return nullptr;
  return QuorvaneClient::make(std::move(*credential), libraryCallTimeout, libraryRequestLanes,
                                          libraryTransferLanes);
}

}  // namespace

std::shared_ptr<Library> Library::init(std::optional<ClientCredential> credential) {
  return std::make_shared<Library>(std::move(credential), systemClocks());
}

Library::Library(std::optional<ClientCredential> credential, Clocks clocks)
    : Library(clientFor(std::move(credential)), std::move(clocks)) {}

Library::Library(std::shared_ptr<QuorvaneClient> client, Clocks clocks)
    : client_(std::move(client)), clocks_(std::move(clocks)) {}

Library::~Library() = default;

bool Library::fresh(Instant fetched, std::chrono::nanoseconds lifetime) const {
  return clocks_.monotonic() - fetched < lifetime;
}

std::shared_ptr<QuorvaneClient> Library::requireClient() const {
  if (!client_) throw FilesError::notAuthenticated();
  return client_;
}

HomeMap& Library::homes(HomeKind kind) {
  switch (kind) {
    case HomeKind::folder: return folderHomes_;
    case HomeKind::document: return documentHomes_;
    case HomeKind::automation: break;
  }
  return automationHomes_;
}

namespace {

// Whether a handler of `ex` may be running on this thread now, so that
// starting there could run inline. Unknown kinds of executor count as yes.
bool mayRunHere(const boost::asio::any_io_executor& ex) {
  if (const auto* s = ex.target<boost::asio::strand<boost::asio::io_context::executor_type>>()) return s->running_in_this_thread();
  if (const auto* s = ex.target<boost::asio::strand<boost::asio::any_io_executor>>()) return s->running_in_this_thread();
  return true;
}

awaitable<void> startingLater(awaitable<void> work, bool yieldFirst) {
  // Started from the strand itself, co_spawn would run the work on the
  // caller's stack up to its first wait.
  if (yieldFirst) co_await boost::asio::post(boost::asio::use_awaitable);
  co_await std::move(work);
}

}  // namespace

std::shared_ptr<TaskContext> startTask(awaitable<void> work, boost::asio::any_io_executor strand) {
  bool yieldFirst = mayRunHere(strand);
  TaskExecutor ex = TaskExecutor::newTask(std::move(strand));
  std::shared_ptr<TaskContext> context = ex.context();
  auto body = detail::runAsTask<void>(startingLater(std::move(work), yieldFirst), context);
  boost::asio::co_spawn(ex, std::move(body), [](std::exception_ptr) {});
  return context;
}

bool isLocked(const ListedDocument& summary) {
  if (!summary.locked) return false;
  auto defaults = platform::Preferences::appGroup();
  if (!defaults) return true;
  return !defaults->boolean(keepsDocumentsUnlockedKey);
}

void checkUnlocked(const ListedDocument& summary) {
  if (isLocked(summary))
    throw FilesError::notPermitted("\u201c" + summary.title.str() + "\u201d is locked. Unlock it in Quorvane to change it here.");
}

}  // namespace quorvane
