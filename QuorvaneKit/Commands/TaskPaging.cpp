/*
 * Buffers one reply at a time and hands out its tasks one per pull, calling the server again only
 * when the buffer is empty.
 */
#include "QuorvaneKit/Commands/TaskPaging.hpp"

#include <deque>

#include "QuorvaneKit/Transport/RawCalls.hpp"

namespace quorvane {

namespace {

struct TaskPages {
  std::shared_ptr<CommandSender> client;
  ListTasksRequest request;
  std::deque<QuorvaneTask> page;
  std::int64_t offset = 0;
  bool over = false;
};

// Pulls must not overlap: two that both find the page empty would request the same offset.
awaitable<std::optional<QuorvaneTask>> nextTask(std::shared_ptr<TaskPages> pages) {
  if (pages->page.empty() && !pages->over) {
    pages->request.offset = pages->offset;
    auto listing = pages->client->call<TaskPage>("listTasks", pages->request);
    TaskPage reply = co_await std::move(listing);
    auto count = static_cast<std::int64_t>(reply.tasks.size());
    pages->page.assign(std::make_move_iterator(reply.tasks.begin()), std::make_move_iterator(reply.tasks.end()));
    pages->offset += count;
    // An empty page ends the stream even below the total, or each pull would repeat the same
    // request. With total 5 and pages of 2, the offset goes 2, 4, 5, so no fourth call is made.
    pages->over = count == 0 || pages->offset >= reply.total;
  }
  if (pages->page.empty()) co_return std::nullopt;
  std::optional<QuorvaneTask> task(std::move(pages->page.front()));
  pages->page.pop_front();
  co_return task;
}

}  // namespace

AsyncStream<QuorvaneTask> allTasks(std::shared_ptr<CommandSender> sender, ListTasksRequest request) {
  auto pages = std::make_shared<TaskPages>();
  pages->client = std::move(sender);
  pages->request = std::move(request);
  pages->request.around.reset();
  // The closure and each running pull share ownership of the state, keeping it alive across
  // suspension.
  return AsyncStream<QuorvaneTask>([pages] { return nextTask(pages); });
}

}  // namespace quorvane
