#include "QuorvaneKit/Live/Watching.hpp"

#include <boost/asio/steady_timer.hpp>

#include "QuorvaneKit/Transport/RawCalls.hpp"
#include "QuorvaneKit/Transport/Timing.hpp"

namespace quorvane {

awaitable<void> pauseFor(std::chrono::steady_clock::duration duration) {
  auto timer = std::make_shared<boost::asio::steady_timer>(Runtime::shared().executor());
  timer->expires_after(timing::scaled(duration));
  auto start = [timer](std::shared_ptr<Continuation<bool>> c) {
    // The timer keeps itself until it fires, even after a cancelled sleep:
    // touching it from the cancelling thread would race its own handler.
    timer->async_wait([c, timer](boost::system::error_code) { c->resume(true); });
  };
  auto cancel = [](std::shared_ptr<Continuation<bool>> c) { c->resume(false); };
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
