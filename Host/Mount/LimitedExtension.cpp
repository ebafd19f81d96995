#include "Host/Mount/LimitedExtension.hpp"

#include <cerrno>
#include <mutex>
#include <utility>

namespace quorvane::host::mount {

// One request's limit. Its completion and its limit may come at once, from
// two threads: whichever is first decides, under the lock.
struct LimitedExtension::Limit {
  using Heard = LimitedExtension::Heard;
  Timer& timer;
  Heard heard;
  std::mutex mutex;
  bool ended = false;
  bool passed = false;
  std::uint64_t due = 0;

  Limit(Timer& t, Heard h) : timer(t), heard(std::move(h)) {}

  // Set once the request is made, unless it has ended already.
  void start(std::chrono::milliseconds limit, fp::ProgressPtr progress, const std::shared_ptr<Limit>& self) {
    if (!progress) return;
    std::lock_guard lock(mutex);
    if (ended) return;
    due = timer.at(Timer::Clock::now() + limit, [self, progress] {
      {
        std::lock_guard lock(self->mutex);
        if (self->ended) return;
        self->passed = true;
      }
      progress->cancel();
    });
  }

  // At the completion: the limit let go, and a cancellation it caused
  // answered as the time-out it was.
  void end(std::optional<fp::Error>& error) {
    std::uint64_t id;
    bool timedOut;
    {
      std::lock_guard lock(mutex);
      ended = true;
      id = std::exchange(due, 0);
      timedOut = passed;
    }
    if (id) timer.cancel(id);
    if (timedOut && error && error->is(fp::CocoaErrorCode::userCancelled) && fp::errnoOf(*error) != ETIMEDOUT)
      error = fp::Error::timedOut("The request took too long.");
    if (heard) heard(error);
  }
};

fp::ProgressPtr LimitedExtension::item(fp::ItemIdentifier identifier, fp::ItemCompletion completion) {
  auto limit = std::make_shared<Limit>(timer_, heard_);
  auto progress = extension_->item(std::move(identifier), [limit, completion = std::move(completion)](fp::ItemPtr item,
                                                                                                     std::optional<fp::Error> error) {
    limit->end(error);
    completion(std::move(item), std::move(error));
  });
  limit->start(limit_, progress, limit);
  return progress;
}

fp::ProgressPtr LimitedExtension::fetchContents(fp::ItemIdentifier identifier, std::optional<fp::ItemVersion> requestedVersion,
                                                fp::ContentsCompletion completion) {
  auto limit = std::make_shared<Limit>(timer_, heard_);
  auto progress = extension_->fetchContents(
      std::move(identifier), std::move(requestedVersion),
      [limit, completion = std::move(completion)](std::optional<std::filesystem::path> file, fp::ItemPtr item,
                                                  std::optional<fp::Error> error) {
        limit->end(error);
        completion(std::move(file), std::move(item), std::move(error));
      });
  limit->start(limit_, progress, limit);
  return progress;
}

fp::ProgressPtr LimitedExtension::createItem(fp::ItemPtr itemTemplate, std::uint64_t fields, std::optional<std::filesystem::path> contents,
                                             std::uint64_t options, fp::WriteCompletion completion) {
  auto limit = std::make_shared<Limit>(timer_, heard_);
  auto progress = extension_->createItem(
      std::move(itemTemplate), fields, std::move(contents), options,
      [limit, completion = std::move(completion)](fp::ItemPtr item, std::uint64_t pending, bool fetch, std::optional<fp::Error> error) {
        limit->end(error);
        completion(std::move(item), pending, fetch, std::move(error));
      });
  limit->start(limit_, progress, limit);
  return progress;
}

fp::ProgressPtr LimitedExtension::modifyItem(fp::ItemPtr item, fp::ItemVersion baseVersion, std::uint64_t changedFields,
                                             std::optional<std::filesystem::path> contents, std::uint64_t options,
                                             fp::WriteCompletion completion) {
  auto limit = std::make_shared<Limit>(timer_, heard_);
  auto progress = extension_->modifyItem(
      std::move(item), std::move(baseVersion), changedFields, std::move(contents), options,
      [limit, completion = std::move(completion)](fp::ItemPtr made, std::uint64_t pending, bool fetch, std::optional<fp::Error> error) {
        limit->end(error);
        completion(std::move(made), pending, fetch, std::move(error));
      });
  limit->start(limit_, progress, limit);
  return progress;
}

fp::ProgressPtr LimitedExtension::deleteItem(fp::ItemIdentifier identifier, fp::ItemVersion baseVersion, std::uint64_t options,
                                             fp::DeleteCompletion completion) {
  auto limit = std::make_shared<Limit>(timer_, heard_);
  auto progress = extension_->deleteItem(std::move(identifier), std::move(baseVersion), options,
                                         [limit, completion = std::move(completion)](std::optional<fp::Error> error) {
                                           limit->end(error);
                                           completion(std::move(error));
                                         });
  limit->start(limit_, progress, limit);
  return progress;
}

}  // namespace quorvane::host::mount
