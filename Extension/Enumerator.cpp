/*
 * Runs an enumerator's requests as coroutines on the library's actor. Each goes through start,
 * which wraps the work in tracked; tracked drops whatever the work throws, then calls finished to
 * take the task off the list. cancelTasks asks the listed tasks to stop. The list and the done
 * flags are guarded by lock_, because start and finished may run on different threads.
 */
#include "Extension/Enumerator.hpp"

#include <algorithm>

#include "Extension/FileProviderExtension.hpp"
#include "Extension/FilesError.hpp"

namespace quorvane {

namespace {

// Each answer runs on the library's actor and tells its observer from there.
awaitable<void> listItems(fp::ItemIdentifier container, std::shared_ptr<Library> library,
                          std::shared_ptr<fp::EnumerationObserver> observer) {
  std::vector<FileItemPtr> items;
  std::exception_ptr error;
  try {
    if (container == fp::workingSetContainerItemIdentifier) {
      auto walking = library->workingSet();
      items = co_await std::move(walking);
    } else {
      auto node = Node::init(container);
      if (!node || !node->isContainer()) throw FilesError::noSuchItem();
      auto listing = library->childItems(*node);
      items = co_await std::move(listing);
    }
  } catch (...) {
    error = std::current_exception();
  }
  // The observer is told outside the try, so an exception from its own callbacks isn't taken for a
  // listing failure and reported to it a second time.
  if (error) {
    observer->finishEnumeratingWithError(FileProviderExtension::providerError(error));
    co_return;
  }
  // The items move to the observer's list, whose storage the observer
  // keeps: a folder of hundreds of thousands is held in two lists only
  // while it is handed over.
  std::vector<fp::ItemPtr> handed;
  handed.reserve(items.size());
  for (FileItemPtr& item : items) handed.push_back(std::move(item));
  // clear() would keep the old buffer until the coroutine ends; the swap frees it before the
  // observer starts work.
  std::vector<FileItemPtr>().swap(items);
  observer->didEnumerateItems(std::move(handed));
  observer->finishEnumeratingUpToPage(std::nullopt);
}

awaitable<void> listChanges(std::shared_ptr<Library> library, std::shared_ptr<fp::ChangeObserver> observer, fp::SyncAnchor anchor) {
  auto asking = library->changes(std::move(anchor));
  std::optional<std::string> next = co_await std::move(asking);
  // No single change is passed on here: either the anchor moves on with nothing more to come, or
  // it counts as expired, which makes the platform list afresh.
  if (next)
    observer->finishEnumeratingChanges(std::move(*next), false);
  else
    observer->finishEnumeratingWithError(FileProviderExtension::providerError(fp::FileProviderErrorCode::syncAnchorExpired, std::nullopt));
}

awaitable<void> giveAnchor(std::shared_ptr<Library> library, std::function<void(std::optional<fp::SyncAnchor>)> completion) {
  auto asking = library->currentSyncAnchor();
  std::string anchor = co_await std::move(asking);
  completion(std::move(anchor));
}

}  // namespace

void Enumerator::enumerateItems(std::shared_ptr<fp::EnumerationObserver> observer, fp::Page) {
  start(listItems(container_, library_, std::move(observer)));
}

void Enumerator::enumerateChanges(std::shared_ptr<fp::ChangeObserver> observer, fp::SyncAnchor anchor) {
  start(listChanges(library_, std::move(observer), std::move(anchor)));
}

void Enumerator::currentSyncAnchor(std::function<void(std::optional<fp::SyncAnchor>)> completion) {
  start(giveAnchor(library_, std::move(completion)));
}

// The owner is held weakly, so a running task doesn't keep its enumerator alive; once that is
// gone, there is no list left to update.
awaitable<void> Enumerator::tracked(awaitable<void> work, std::weak_ptr<Enumerator> owner, std::shared_ptr<Running> running) {
  try {
    co_await std::move(work);
  } catch (...) {
    // Observers have had their answer; nothing is left to report.
  }
  if (auto self = owner.lock()) self->finished(running);
}

void Enumerator::start(awaitable<void> work) {
  auto running = std::make_shared<Running>();
  auto body = tracked(std::move(work), weak_from_this(), running);
  auto task = startTask(std::move(body), library_->actor());
  // The task may end before this lock is taken. finished then sets done and finds nothing to
  // erase, and without the check below the ended task would stay listed for good.
  std::lock_guard lock(lock_);
  running->task = std::move(task);
  // A task that already ended is not kept.
  if (!running->done) tasks_.push_back(std::move(running));
}

void Enumerator::finished(const std::shared_ptr<Running>& running) {
  std::lock_guard lock(lock_);
  running->done = true;
  tasks_.erase(std::remove(tasks_.begin(), tasks_.end(), running), tasks_.end());
}

void Enumerator::cancelTasks() {
  std::vector<std::shared_ptr<Running>> copy;
  {
    std::lock_guard lock(lock_);
    copy = tasks_;
  }
  // Stop callbacks run on this thread, and finished takes lock_, so the lock is released first.
  // Tasks stay listed until they end, so runningTasks may still count them after this.
  for (const auto& r : copy)
    if (r->task) r->task->stop.request_stop();
}

std::size_t Enumerator::runningTasks() const {
  std::lock_guard lock(lock_);
  return tasks_.size();
}

}  // namespace quorvane
