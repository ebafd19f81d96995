#pragma once

// Lists one container, the working set, or the changes since a sync anchor.
// Each answer runs in a task of its own on the library's actor, which the
// enumerator keeps until it ends, so that invalidating the enumerator
// cancels whatever still runs.

#include <memory>
#include <mutex>
#include <vector>

#include "Extension/Library.hpp"
#include "Platform/FileProvider/Enumeration.hpp"

namespace quorvane {

class Enumerator final : public fp::Enumerator, public std::enable_shared_from_this<Enumerator> {
 public:
  Enumerator(fp::ItemIdentifier container, std::shared_ptr<Library> library)
      : container_(std::move(container)), library_(std::move(library)) {}

  const fp::ItemIdentifier& container() const { return container_; }

  // The page is ignored: there is only ever one.
  void enumerateItems(std::shared_ptr<fp::EnumerationObserver> observer, fp::Page page) override;
  void enumerateChanges(std::shared_ptr<fp::ChangeObserver> observer, fp::SyncAnchor anchor) override;
  void currentSyncAnchor(std::function<void(std::optional<fp::SyncAnchor>)> completion) override;
  void invalidate() override { cancelTasks(); }

  // Cancels every task still running; the enumerator stays usable.
  void cancelTasks();
  // How many of its tasks are still running.
  std::size_t runningTasks() const;

 private:
  struct Running {
    std::shared_ptr<TaskContext> task;
    bool done = false;
  };
  void start(awaitable<void> work);
  void finished(const std::shared_ptr<Running>& running);
  static awaitable<void> tracked(awaitable<void> work, std::weak_ptr<Enumerator> owner, std::shared_ptr<Running> running);

  const fp::ItemIdentifier container_;
  const std::shared_ptr<Library> library_;
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<Running>> tasks_;
};

}  // namespace quorvane
