#include "Host/Mount/LimitedExtension.hpp"

#include <cerrno>
#include <mutex>
#include <tuple>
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

// Makes the request with `completion` wrapped so that its limit ends
// first, then sets the limit. Every completion's last argument is the error.
template <class Completion, class Request>
fp::ProgressPtr LimitedExtension::limited(Completion completion, Request request) {
  auto limit = std::make_shared<Limit>(timer_, heard_);
  auto progress = request([limit, completion = std::move(completion)](auto... results) {
    auto& error = std::get<sizeof...(results) - 1>(std::tie(results...));
    limit->end(error);
    completion(std::move(results)...);
  });
  limit->start(limit_, progress, limit);
  return progress;
}

fp::ProgressPtr LimitedExtension::item(fp::ItemIdentifier identifier, fp::ItemCompletion completion) {
  return limited(std::move(completion), [&](fp::ItemCompletion done) { return extension_->item(std::move(identifier), std::move(done)); });
}

fp::ProgressPtr LimitedExtension::fetchContents(fp::ItemIdentifier identifier, std::optional<fp::ItemVersion> requestedVersion,
                                                fp::ContentsCompletion completion) {
  return limited(std::move(completion), [&](fp::ContentsCompletion done) {
    return extension_->fetchContents(std::move(identifier), std::move(requestedVersion), std::move(done));
  });
}

fp::ProgressPtr LimitedExtension::createItem(fp::ItemPtr itemTemplate, std::uint64_t fields, std::optional<std::filesystem::path> contents,
                                             std::uint64_t options, fp::WriteCompletion completion) {
  return limited(std::move(completion), [&](fp::WriteCompletion done) {
    return extension_->createItem(std::move(itemTemplate), fields, std::move(contents), options, std::move(done));
  });
}

fp::ProgressPtr LimitedExtension::modifyItem(fp::ItemPtr item, fp::ItemVersion baseVersion, std::uint64_t changedFields,
                                             std::optional<std::filesystem::path> contents, std::uint64_t options,
                                             fp::WriteCompletion completion) {
  return limited(std::move(completion), [&](fp::WriteCompletion done) {
    return extension_->modifyItem(std::move(item), std::move(baseVersion), changedFields, std::move(contents), options, std::move(done));
  });
}

fp::ProgressPtr LimitedExtension::deleteItem(fp::ItemIdentifier identifier, fp::ItemVersion baseVersion, std::uint64_t options,
                                             fp::DeleteCompletion completion) {
  return limited(std::move(completion), [&](fp::DeleteCompletion done) {
    return extension_->deleteItem(std::move(identifier), std::move(baseVersion), options, std::move(done));
  });
}

}  // namespace quorvane::host::mount
