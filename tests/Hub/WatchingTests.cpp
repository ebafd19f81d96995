// Watching, mirroring and task paging against a local-socket peer that
// answers calls and speaks a live session.

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <boost/json/serialize.hpp>
#include <boost/json/value_to.hpp>

#include "Client/ClientSupport.hpp"
#include "Hub/HubSupport.hpp"
#include "QuorvaneKit/Async/detail/Timing.hpp"
#include "QuorvaneKit/Commands/TaskPaging.hpp"
#include "QuorvaneKit/Commands/WorkspaceHandle.hpp"
#include "QuorvaneKit/Live/ClientSession.hpp"

namespace quorvane::testing {
namespace {

// Drives the client's task paging, its change mirror, its watch sequence and the AsyncStream
// beneath them, with a scripted peer standing in for the service. A test sets the script in Server
// before its first pull, then pulls elements one at a time through pullFrom and compares them with
// the arguments the server recorded. Live events come from the peer's session link, which exists
// once the client has subscribed. The JSON builders supply whole reply pages, so a script need
// choose only offsets, totals and flags. The stream tests at the end use no server: a hand-held
// gate decides when a step may finish.
std::string taskJSON(std::int64_t id) {
  return R"({"id":)" + std::to_string(id) +
         R"(,"revision":1,"workspace_id":3,"title":"Task","description":"","status":"incomplete",)"
         R"("priority":"none","deleted":false,"tag_ids":[]})";
}

// A page of `count` tasks from `first`, with the total the server reports.
boost::json::value taskPage(std::int64_t first, int count, std::int64_t total) {
  // Ids run upwards from `first`: taskPage(3, 2, 5) holds tasks 3 and 4 and reports a total of 5.
  // The page's own offset is fixed at 999, so a pager that trusted it instead of counting the
  // tasks it got would ask for the wrong page.
  std::string tasks;
  // No comma goes before the first task, and a count of 0 leaves an empty array.
  for (int i = 0; i < count; ++i) tasks.append(i ? "," : "").append(taskJSON(first + i));
  return boost::json::parse(R"({"tasks":[)" + tasks + R"(],"offset":999,"total":)" + std::to_string(total) + "}");
}

// A change-feed page: no records unless `documentRemoved`, `reset` or
// `onlyChanges` say otherwise.
boost::json::value changePage(std::string cursor, bool more, bool reset = false, bool removed = false,
                              bool onlyChanges = false) {
  // All the lists are present even when empty, so a page counts as empty by its contents and not
  // by missing keys.
  boost::json::object records;
  for (const char* list : {"workspaces", "tasks", "task_folders", "tags", "saved_task_views", "documents",
                           "document_folders", "automations", "agents", "agent_skills", "workflows",
                           "agent_messages", "feeds", "articles"})
    records[list] = boost::json::array();
  // The one removal names a document, which is enough for the mirror to treat the page as having
  // content.
  boost::json::array removedList;
  if (removed)
    removedList.push_back(boost::json::parse(R"({"id":1,"kind":"document","record_id":9,"change_id":4})"));
  boost::json::array changes;
  // A change record by itself is not content: the mirror tests expect such a page to be followed
  // but not delivered.
  if (onlyChanges) changes.push_back(boost::json::parse(R"({"id":4,"cause":"user","made_at":1})"));
  return boost::json::object{{"cursor", cursor}, {"more", more},        {"reset", reset},
                             {"removed", removedList}, {"records", records}, {"changes", changes}};
}

// Answers "subscribe" on sessions and every call through `calls`.
struct Server {
  // Before the peer, whose handlers use them until it stops.
  std::mutex mutex;
  // Must be set before the client's first call, because calling an empty std::function throws.
  std::function<PeerReply(const std::string&, const boost::json::object&)> calls;
  // Holds one entry per answered call in order of arrival, so its size doubles as the number of
  // calls.
  std::vector<boost::json::object> arguments;
  TestPeer peer;

  Server() {
    peer.useFrames();
    peer.onFrame([](const boost::json::object& frame) -> std::vector<std::string> {
      // The acknowledgement repeats the id of the frame it answers. Other frames get no reply at
      // all.
      if (frame.contains("type") && frame.at("type") == "subscribe") return {frames::ok(frames::idOf(frame), "subscribe")};
      return {};
    });
    peer.onCall([this](const PeerRequest& request) {
      boost::json::object args;
      // A call without args is still recorded, as an empty object, so the call count stays right.
      if (request.header.contains("args")) args = request.header.at("args").as_object();
      std::function<PeerReply(const std::string&, const boost::json::object&)> script;
      {
        // The lock covers the recording and the copy of the script but not the run of it, so a
        // script may take its time without blocking argumentsSoFar.
        std::lock_guard lock(mutex);
        arguments.push_back(args);
        script = calls;
      }
      return script(request.type(), args);
    });
  }
  std::vector<boost::json::object> argumentsSoFar() {
    // Returns a copy, which the test can then examine while the peer goes on answering.
    std::lock_guard lock(mutex);
    return arguments;
  }
};

// Wraps one pull as a coroutine that runTask can run to its end. The stream is taken by reference
// and the coroutine keeps no copy, so the stream must outlive the task.
template <class T>
awaitable<std::optional<T>> pullFrom(AsyncStream<T>& stream) {
  auto pulling = stream.next();
  std::optional<T> element = co_await std::move(pulling);
  co_return element;
}

// ---- Task paging ----

TEST(TaskPaging, PagesByTheRunningOffsetUntilTheTotal) {
  Server server;
  // Offsets 0 and 2 give two tasks and offset 4 gives one: 1 and 2, then 3 and 4, then 5. The
  // running offset is then 5, which is not below the total of 5, so a fourth call is never made.
  server.calls = [](const std::string&, const boost::json::object& args) {
    std::int64_t offset = args.at("offset").as_int64();
    return PeerReply::ok("listTasks", taskPage(offset + 1, offset < 4 ? 2 : 1, 5));
  };
  auto client = clientFor(server.peer);
  ListTasksRequest request{};
  request.workspaceID = 3;
  // Neither this offset nor `around` may reach the server: paging starts from 0 and counts for
  // itself. The limit and the workspace are passed on as given.
  request.offset = 40;
  request.around = 17;
  request.limit = 2;
  auto tasks = client->allTasks(request);
  EXPECT_EQ(server.peer.callsAnswered(), 0);  // nothing before the first pull

  std::vector<std::int64_t> ids;
  while (auto task = runTask(pullFrom(tasks))) ids.push_back(task->id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  auto args = server.argumentsSoFar();
  // An assert, since the loop below reads the entries one by one and has to find all three.
  ASSERT_EQ(args.size(), 3u);
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Two tasks a page put the calls at offsets 0, 2 and 4.
    EXPECT_EQ(args[i].at("offset").as_int64(), static_cast<std::int64_t>(2 * i));
    EXPECT_EQ(args[i].at("limit").as_int64(), 2);
    EXPECT_EQ(args[i].at("workspace_id").as_int64(), 3);
    EXPECT_FALSE(args[i].contains("around")) << boost::json::serialize(args[i]);
  }
  // Over for good: no further call.
  EXPECT_FALSE(runTask(pullFrom(tasks)));
  EXPECT_EQ(server.argumentsSoFar().size(), 3u);
}

// Two conditions end the paging, an empty page and a running offset that has reached the total.
// With a total of 2, a page of three tasks still delivers all three before the end. With a total
// of 9, two tasks and then an empty page end it at 2, since waiting for the total would ask for
// offset 2 again and again.
TEST(TaskPaging, EndsOnAnEmptyPageOrAtTheTotal) {
  struct Row {
    const char* name;
    std::function<boost::json::value(std::int64_t offset)> page;
    std::size_t tasks, calls;
  };
  const Row rows[] = {
      {"a first page with no task ends at once", [](std::int64_t) { return taskPage(1, 0, 10); }, 0, 1},
      {"a total not above the running offset ends after its tasks", [](std::int64_t o) { return taskPage(o + 1, 3, 2); }, 3, 1},
      {"an empty page later ends the sequence", [](std::int64_t o) { return taskPage(o + 1, o == 0 ? 2 : 0, 9); }, 2, 2},
  };
  for (const Row& row : rows) {
    // A new server for each row starts the recorded calls from zero. The script refers to the row,
    // which lives in the table beyond the server's end.
    Server server;
    server.calls = [&row](const std::string&, const boost::json::object& args) {
      return PeerReply::ok("listTasks", row.page(args.at("offset").as_int64()));
    };
    auto client = clientFor(server.peer);
    auto tasks = client->allTasks(ListTasksRequest{});
    std::size_t count = 0;
    while (runTask(pullFrom(tasks))) ++count;
    EXPECT_EQ(count, row.tasks) << row.name;
    EXPECT_EQ(server.argumentsSoFar().size(), row.calls) << row.name;
  }
}

// The first page brings one task of a total of 3, so the second pull has to ask again at offset 1
// and meets the refusal. That pull throws, and the one after it reports a plain end instead of
// repeating the error or the call.
TEST(TaskPaging, AKeyedSenderCarriesItsKeyAndAnErrorEndsTheSequence) {
  Server server;
  server.calls = [](const std::string&, const boost::json::object& args) {
    if (args.at("offset").as_int64() == 0) return PeerReply::ok("listTasks", taskPage(1, 1, 3));
    return PeerReply::refusal("unavailable", "Not now.");
  };
  auto client = clientFor(server.peer);
  // The keyed sender is a temporary that is gone before the first pull, so the sequence itself has
  // to carry the key to its later calls.
  auto tasks = client->keyed("k-1").allTasks(ListTasksRequest{});
  EXPECT_TRUE(runTask(pullFrom(tasks)));
  EXPECT_THROW(runTask(pullFrom(tasks)), ServerError);
  EXPECT_FALSE(runTask(pullFrom(tasks)));
  auto requests = server.peer.requests();
  ASSERT_GE(requests.size(), 2u);
  // Covers the refused call as well as the answered one, so the key is not limited to the first
  // page.
  for (const auto& r : requests) EXPECT_EQ(r.header.at("key"), "k-1");
}

// The handle's workspace 7 replaces the 99 in the request on both calls. Offset 0 gives tasks 1
// and 2, offset 2 gives task 3, and the total of 3 is reached.
TEST(TaskPaging, AWorkspaceHandlePagesItsOwnWorkspaceWhateverTheRequestSays) {
  Server server;
  server.calls = [](const std::string&, const boost::json::object& args) {
    std::int64_t offset = args.at("offset").as_int64();
    return PeerReply::ok("listTasks", taskPage(offset + 1, offset < 2 ? 2 : 1, 3));
  };
  auto client = clientFor(server.peer);
  ListTasksRequest request{};
  request.workspaceID = 99;
  // The handle is a temporary: the sequence keeps what it needs.
  auto tasks = workspace(*client, 7).allTasks(request);
  EXPECT_EQ(server.peer.callsAnswered(), 0);
  std::size_t count = 0;
  while (runTask(pullFrom(tasks))) ++count;
  EXPECT_EQ(count, 3u);
  auto args = server.argumentsSoFar();
  ASSERT_EQ(args.size(), 2u);
  for (const auto& a : args) EXPECT_EQ(a.at("workspace_id").as_int64(), 7);
}

// Collects ids until the stream reports its end. The shared pointer is taken by value, so the
// stream lives as long as the coroutine pulling from it, whichever of the two finishes last.
awaitable<std::vector<std::int64_t>> pullAll(std::shared_ptr<AsyncStream<QuorvaneTask>> tasks) {
  std::vector<std::int64_t> ids;
  for (;;) {
    auto pulling = tasks->next();
    std::optional<QuorvaneTask> task = co_await std::move(pulling);
    if (!task) break;
    ids.push_back(task->id);
  }
  co_return ids;
}

// Both tasks pull from the same stream. With a limit of 2 and a total of 12 there are six pages,
// at offsets 0 to 10, and the two must share them without asking for a page twice or losing a task
// between them.
TEST(TaskPaging, TwoTasksPullingTogetherGetEveryTaskOnceAndPagesAreAskedOnce) {
  Server server;
  server.calls = [](const std::string&, const boost::json::object& args) {
    std::int64_t offset = args.at("offset").as_int64();
    // Slow pages, so that one task's pull comes while the other's waits.
    PeerReply reply = PeerReply::ok("listTasks", taskPage(offset + 1, 2, 12));
    reply.delay = 20ms;
    return reply;
  };
  auto client = clientFor(server.peer);
  ListTasksRequest request{};
  request.limit = 2;
  auto tasks = std::make_shared<AsyncStream<QuorvaneTask>>(client->allTasks(request));
  auto a = spawnTask(pullAll(tasks));
  auto b = spawnTask(pullAll(tasks));
  // A bounded wait turns a pull that never finishes into a failed test instead of a hang.
  ASSERT_EQ(a.result().wait_for(20s), std::future_status::ready);
  ASSERT_EQ(b.result().wait_for(20s), std::future_status::ready);
  std::vector<std::int64_t> ids = a.get();
  std::vector<std::int64_t> fromB = b.get();
  EXPECT_FALSE(ids.empty());
  EXPECT_FALSE(fromB.empty());
  // Which task gets which id is left to timing, so the two lists are joined and sorted. A lost or
  // doubled task would still show in the result.
  ids.insert(ids.end(), fromB.begin(), fromB.end());
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  std::vector<std::int64_t> offsets;
  for (const auto& args : server.argumentsSoFar()) offsets.push_back(args.at("offset").as_int64());
  // Six offsets in rising order also show that neither task asked for more once the total was
  // reached.
  EXPECT_EQ(offsets, (std::vector<std::int64_t>{0, 2, 4, 6, 8, 10}));
}

// ---- Mirroring ----

TEST(Mirroring, DeliversPagesWithContentAndTheFirstOneWithoutACursor) {
  struct Row {
    const char* name;
    std::optional<std::string> cursor;
    std::vector<boost::json::value> pages;  // the last one has content
    std::vector<std::string> delivered;     // cursors of delivered pages
  };
  // A removal or a reset counts as content, and change records alone do not. In the first row the
  // call without a cursor delivers c1 though it is empty, c2 is followed in silence, and c3 is
  // delivered for its removal.
  const Row rows[] = {
      {"without a cursor the empty first page is delivered, later empty ones are not",
       std::nullopt,
       {changePage("c1", true), changePage("c2", true), changePage("c3", false, false, true)},
       {"c1", "c3"}},
      {"with a cursor an empty first page is not delivered",
       "c0",
       {changePage("c1", true), changePage("c2", false, true)},
       {"c2"}},
      {"a page whose only content is its changes is not delivered",
       "c0",
       {changePage("c1", true, false, false, true), changePage("c2", false, false, true)},
       {"c2"}},
  };
  for (const Row& row : rows) {
    Server server;
    server.calls = [&row](const std::string&, const boost::json::object& args) {
      std::size_t i = 0;
      // Turns the cursor into the index of the page that follows it: no cursor or c0 gives page 0,
      // c1 gives page 1. A cursor beyond the table makes at() throw.
      if (args.contains("cursor") && args.at("cursor").is_string()) {
        std::string c(args.at("cursor").as_string());
        i = c == "c0" ? 0 : std::stoul(c.substr(1));
      }
      return PeerReply::ok("listChanges", row.pages.at(i));
    };
    auto client = clientFor(server.peer);
    std::optional<qstring> cursor;
    if (row.cursor) cursor = qstring(*row.cursor);
    auto pages = client->mirror({ChangeKind(ChangeKind::Case::document)}, 3, cursor);
    std::vector<std::string> delivered;
    // Pulls exactly as many pages as the row expects. One pull more would wait for a live event,
    // because the last page says there is nothing further.
    for (std::size_t n = 0; n < row.delivered.size(); ++n) {
      auto page = runTask(pullFrom(pages));
      ASSERT_TRUE(page) << row.name;
      delivered.push_back(page->cursor.str());
    }
    EXPECT_EQ(delivered, row.delivered) << row.name;
    // Every page's cursor was followed, delivered or not; the kinds and the
    // workspace went with each call.
    auto args = server.argumentsSoFar();
    // Compares with all the pages and not just the delivered ones, which shows that the skipped
    // pages were fetched too.
    ASSERT_EQ(args.size(), row.pages.size()) << row.name;
    // Starts at 1 because the first call carries the caller's own cursor or none.
    for (std::size_t i = 1; i < args.size(); ++i)
      EXPECT_EQ(boost::json::value_to<std::string>(args[i].at("cursor")), "c" + std::to_string(i)) << row.name;
    EXPECT_EQ(boost::json::serialize(args[0].at("kinds")), R"(["document"])") << row.name;
    EXPECT_EQ(args[0].at("workspace_id").as_int64(), 3) << row.name;
    // No limit was given to the mirror, so the key is left out of the call.
    EXPECT_FALSE(args[0].contains("limit")) << row.name;
  }
}

// Pins which kinds of event make a caught-up mirror ask for changes again. An unrecognized kind
// does wake it: at worst that costs one more call, while ignoring it could leave a change unseen.
TEST(Mirroring, WhichInvalidationsWakeACaughtUpMirror) {
  const std::pair<Invalidation, bool> rows[] = {
      {Invalidation(Invalidation::Documents{4}), true},
      {Invalidation(Invalidation::TaskList{3, std::nullopt}), true},
      {Invalidation(Invalidation::Mesh{}), true},
      {Invalidation(Invalidation::AgentSkills{}), true},
      {Invalidation(Unrecognized{}), true},
      {Invalidation(Invalidation::Session{1}), false},
      {Invalidation(Invalidation::Notification{"t", "m"}), false},
      {Invalidation(Invalidation::Memories{}), false},
      {Invalidation(Invalidation::ApiKeys{}), false},
  };
  for (const auto& [invalidation, wakes] : rows) EXPECT_EQ(wakesMirror(invalidation), wakes) << invalidation;
}

TEST(Mirroring, ACaughtUpMirrorWaitsForARelevantInvalidation) {
  // Shortens pauses to a hundredth for as long as it is in scope, so one second becomes 10 ms.
  timing::ScopedScale fast(0.01);
  Server server;
  std::atomic<int> listed{0};
  server.calls = [&](const std::string&, const boost::json::object&) {
    // Numbers the calls from 1. Call 1 returns an empty page, which is delivered because no cursor
    // was given, and the later ones carry a removal so that they are delivered too. No page says
    // there is more, so the mirror is caught up after each one.
    int n = ++listed;
    return PeerReply::ok("listChanges", changePage(std::string("c").append(std::to_string(n)), false, false, n > 1));
  };
  auto client = clientFor(server.peer);
  auto pages = client->mirror({}, std::nullopt, std::nullopt);
  ASSERT_TRUE(runTask(pullFrom(pages)));  // the first page, empty, at once
  ASSERT_EQ(listed, 1);

  auto link = server.peer.session();
  ASSERT_TRUE(link);
  // The session's replayed resync wakes the mirror once.
  ASSERT_TRUE(runTask(pullFrom(pages)));
  ASSERT_EQ(listed, 2);

  // Runs in the background because this pull has to wait for the frames sent next.
  auto next = spawnTask(pages.next());
  link->send(R"({"type":"invalidate","keys":[{"kind":"session","id":1},{"kind":"notification","id":{"title":"t","message":"m"}}]})");
  // Only a relevant invalidation lets it ask again.
  link->send(R"({"type":"invalidate","keys":[{"kind":"documents","id":12}]})");
  ASSERT_EQ(next.result().wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(next.get());
  EXPECT_EQ(listed, 3);
}

// ---- Pauses ----

// This process's timer descriptors that run on the boot clock.
int bootClockTimers() {
  // Reads Linux's /proc, where a timer descriptor's link reads "anon_inode:[timerfd]" and its
  // fdinfo entry has a line naming its clock.
  int count = 0;
  const std::string boot = "clockid: " + std::to_string(CLOCK_BOOTTIME);
  std::error_code ec;
  // The error code makes a failed opening yield no entries, so the count is 0 and nothing is
  // thrown.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code linkError;
    auto target = std::filesystem::read_symlink(entry.path(), linkError);
    // A descriptor may be closed between the listing and this read, so a link that can't be read
    // is skipped like one that is no timer.
    if (linkError || target != "anon_inode:[timerfd]") continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    for (std::string line; std::getline(info, line);)
      if (line == boot) ++count;
  }
  return count;
}

TEST(Pauses, RunOnTheClockThatCountsWhileTheMachineSleepsAndScaleForTests) {
  // Reads the boot clock on both sides of the reading under test, which must fall between the two.
  // That clock goes on counting while the machine is suspended, unlike CLOCK_MONOTONIC.
  timespec before{}, after{};
  ::clock_gettime(CLOCK_BOOTTIME, &before);
  auto now = ContinuousClock::now().time_since_epoch();
  ::clock_gettime(CLOCK_BOOTTIME, &after);
  EXPECT_LE(std::chrono::seconds(before.tv_sec) + std::chrono::nanoseconds(before.tv_nsec), now);
  EXPECT_GE(std::chrono::seconds(after.tv_sec) + std::chrono::nanoseconds(after.tv_nsec), now);

  // A pause waits on a boot-clock timer, which a cancelled pause lets go.
  const int others = bootClockTimers();
  auto pausing = spawnTask(pauseFor(std::chrono::hours(1)));
  // An hour is far longer than the test, so the new timer can't run out before the cancel below.
  ASSERT_TRUE(eventually([&] { return bootClockTimers() > others; }));
  pausing.cancel();
  ASSERT_EQ(pausing.result().wait_for(10s), std::future_status::ready);
  EXPECT_THROW(pausing.get(), CancellationError);
  EXPECT_TRUE(eventually([&] { return bootClockTimers() <= others; }));

  // Scaled, a pause still lasts its scaled length on that clock.
  timing::ScopedScale fast(0.001);
  auto start = ContinuousClock::now();
  // Five seconds scaled by 0.001 are 5 ms. Only the lower bound is checked, since a busy machine
  // may wake the task late.
  runTask(pauseFor(std::chrono::seconds(5)));
  EXPECT_GE(ContinuousClock::now() - start, 5ms);
}

// ---- Watching ----

TEST(Watching, LoadsAtOnceThenOnceForEachRelevantChange) {
  timing::ScopedScale fast(0.01);
  Server server;
  server.calls = [](const std::string&, const boost::json::object&) { return PeerReply::ok("ping"); };
  auto client = clientFor(server.peer);
  // The counters are shared with the closures, which the sequence holds. The loader returns the
  // counter's new value, so an element tells how many loads have run so far.
  auto loads = std::make_shared<std::atomic<int>>(0);
  auto asked = std::make_shared<std::atomic<int>>(0);
  auto watching = client->watch<int>(
      [asked](const Invalidation& i) {
        ++*asked;
        return i.kind() == Invalidation::Case::documents;
      },
      [loads]() -> awaitable<int> { co_return ++*loads; });

  EXPECT_EQ(runTask(pullFrom(watching)), 1);  // without waiting for any event
  EXPECT_EQ(runTask(pullFrom(watching)), 2);  // the subscription's resync

  auto link = server.peer.session();
  ASSERT_TRUE(link);
  auto next = spawnTask(watching.next());
  link->send(R"({"type":"invalidate","keys":[{"kind":"session","id":1}]})");
  // Finding the pull unfinished would prove nothing before the frame has arrived, so the test
  // first waits until the predicate has been asked about it.
  ASSERT_TRUE(eventually([&] { return *asked >= 1; }));
  EXPECT_NE(next.result().wait_for(0s), std::future_status::ready);
  // Still the load made at once and the one for the resync: an event the predicate turns down runs
  // no load.
  EXPECT_EQ(*loads, 2);

  link->send(R"({"type":"invalidate","keys":[{"kind":"documents","id":1}]})");
  ASSERT_EQ(next.result().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(next.get(), 3);

  // A reset reloads whatever the test says.
  link->send(R"({"type":"reset"})");
  EXPECT_EQ(runTask(pullFrom(watching)), 4);
}

// The predicate accepts everything, so the three invalidations are all relevant, and the reset
// needs no predicate. The elements are again the running number of loads.
TEST(Watching, ChangesQueuedDuringALoadCauseOneReload) {
  timing::ScopedScale fast(0.01);
  Server server;
  auto client = clientFor(server.peer);
  auto loads = std::make_shared<std::atomic<int>>(0);
  auto watching = client->watch<int>([](const Invalidation&) { return true; },
                                     [loads]() -> awaitable<int> { co_return ++*loads; });
  EXPECT_EQ(runTask(pullFrom(watching)), 1);
  EXPECT_EQ(runTask(pullFrom(watching)), 2);
  auto link = server.peer.session();
  ASSERT_TRUE(link);
  // Nothing is pulling while these frames are sent, so they can gather for the pull that follows.
  for (int i = 0; i < 3; ++i) link->send(R"({"type":"invalidate","keys":[{"kind":"documents","id":1}]})");
  link->send(R"({"type":"reset"})");
  EXPECT_EQ(runTask(pullFrom(watching)), 3);
  // Everything queued was drained by that reload: the next pull waits.
  auto next = spawnTask(watching.next());
  link->send(R"({"type":"invalidate","keys":[{"kind":"tags","id":1}]})");
  ASSERT_EQ(next.result().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(next.get(), 4);
}

// Closing the session makes the pending or next pull throw once, and later pulls report the end.
// An element of 0 is a value and not an absent one, so the two comparisons with 0 do show that a
// load took place.
TEST(Watching, TheSessionsEndEndsTheSequenceWithItsError) {
  timing::ScopedScale fast(0.01);
  Server server;
  auto client = clientFor(server.peer);
  auto watching = client->watch<int>([](const Invalidation&) { return true; }, []() -> awaitable<int> { co_return 0; });
  EXPECT_EQ(runTask(pullFrom(watching)), 0);
  EXPECT_EQ(runTask(pullFrom(watching)), 0);
  auto link = server.peer.session();
  ASSERT_TRUE(link);
  link->close();
  EXPECT_THROW(runTask(pullFrom(watching)), TransportError);
  EXPECT_FALSE(runTask(pullFrom(watching)));
}

// The predicate turns down every invalidation, yet the second pull gets an element, because a
// resync reloads without asking it. The cancelled pull is the one whose step is running, so its
// cancellation finishes the whole sequence.
TEST(Watching, CancellingTheConsumerEndsTheSequence) {
  timing::ScopedScale fast(0.01);
  Server server;
  auto client = clientFor(server.peer);
  auto watching = client->watch<int>([](const Invalidation&) { return false; }, []() -> awaitable<int> { co_return 0; });
  EXPECT_EQ(runTask(pullFrom(watching)), 0);
  EXPECT_EQ(runTask(pullFrom(watching)), 0);  // the subscription's resync
  auto next = spawnTask(watching.next());
  next.cancel();
  ASSERT_EQ(next.result().wait_for(10s), std::future_status::ready);
  EXPECT_THROW(next.get(), CancellationError);
  EXPECT_FALSE(runTask(pullFrom(watching)));
}

// A step that waits on a listener the test holds.
struct GatedSteps {
  std::shared_ptr<Listener> gate = std::make_shared<Listener>();
  // Counts the steps that have started, whether or not they got past the gate.
  std::shared_ptr<std::atomic<int>> entered = std::make_shared<std::atomic<int>>(0);
  AsyncStream<int> stream() const {
    // The closure holds its own shares of the gate and the counter and not a pointer to this
    // object, so the stream stays usable apart from it.
    auto g = gate;
    auto e = entered;
    return AsyncStream<int>([g, e] { return step(g, e); });
  }
  // A static function with parameters taken by value puts both shares into the coroutine's own
  // frame, where they last until the step ends, even if the closure that started it is moved or
  // destroyed. A changed event lets the step return its number.
  static awaitable<std::optional<int>> step(std::shared_ptr<Listener> gate, std::shared_ptr<std::atomic<int>> entered) {
    // The number is taken before the wait, so it gives the order in which steps began.
    int n = ++*entered;
    auto waiting = gate->next();
    std::optional<ClientEvent> event = co_await std::move(waiting);
    // An absent event must not be returned as an absent element, which the stream would take for
    // the end of the sequence.
    if (!event) throw CancellationError();
    // Gives the tests a way to end the sequence without an error.
    if (event->kind() == ClientEvent::Case::resync) co_return std::nullopt;
    co_return n;
  }
};

// Steps that overlapped would both wait on the gate, whose second waiter
// fails at once: each of these tests would see a ConcurrentWaitError.
TEST(AsyncStreamShape, PullsFromSeveralTasksTakeTurnsInTheOrderTheyCame) {
  GatedSteps steps;
  auto stream = steps.stream();
  auto first = spawnTask(stream.next());
  // Spawned tasks may start in any order, so each one is seen in its place before the next is
  // spawned. Otherwise the order of the turns could not be foretold.
  ASSERT_TRUE(eventually([&] { return steps.gate->isWaiting(); }));
  auto second = spawnTask(stream.next());
  ASSERT_TRUE(eventually([&] { return stream.waitingForTurn() == 1; }));
  auto third = spawnTask(stream.next());
  ASSERT_TRUE(eventually([&] { return stream.waitingForTurn() == 2; }));
  EXPECT_EQ(*steps.entered, 1);

  // One event lets one step finish, so the test moves the queue on by one place at a time.
  steps.gate->deliver(ClientEvent::changed({}));
  ASSERT_EQ(first.result().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(first.get(), 1);
  // The second's step runs only now, and the third still waits.
  ASSERT_TRUE(eventually([&] { return steps.gate->isWaiting() && *steps.entered == 2; }));
  EXPECT_EQ(stream.waitingForTurn(), 1u);
  steps.gate->deliver(ClientEvent::changed({}));
  ASSERT_EQ(second.result().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(second.get(), 2);
  steps.gate->deliver(ClientEvent::changed({}));
  ASSERT_EQ(third.result().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(third.get(), 3);
}

TEST(AsyncStreamShape, ACallerCancelledWhileWaitingItsTurnLeavesTheSequenceAsItIs) {
  GatedSteps steps;
  auto stream = steps.stream();
  auto first = spawnTask(stream.next());
  ASSERT_TRUE(eventually([&] { return steps.gate->isWaiting(); }));
  auto cancelled = spawnTask(stream.next());
  ASSERT_TRUE(eventually([&] { return stream.waitingForTurn() == 1; }));
  auto after = spawnTask(stream.next());
  ASSERT_TRUE(eventually([&] { return stream.waitingForTurn() == 2; }));
  // Cancels the middle one of three callers, which has no step of its own yet. The step running
  // for the first caller must not notice.
  cancelled.cancel();
  ASSERT_EQ(cancelled.result().wait_for(10s), std::future_status::ready);
  EXPECT_THROW(cancelled.get(), CancellationError);
  EXPECT_EQ(stream.waitingForTurn(), 1u);

  steps.gate->deliver(ClientEvent::changed({}));
  ASSERT_EQ(first.result().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(first.get(), 1);
  // The turn passes over the cancelled caller to the next one.
  steps.gate->deliver(ClientEvent::changed({}));
  ASSERT_EQ(after.result().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(after.get(), 2);
  // The first and the last caller ran a step. The cancelled one started none, so it used up no
  // number.
  EXPECT_EQ(*steps.entered, 2);
}

TEST(AsyncStreamShape, CallersWaitingWhenTheSequenceEndsGetItsEnd) {
  GatedSteps steps;
  auto stream = steps.stream();
  auto first = spawnTask(stream.next());
  ASSERT_TRUE(eventually([&] { return steps.gate->isWaiting(); }));
  auto second = spawnTask(stream.next());
  auto third = spawnTask(stream.next());
  // The second and third may queue in either order, since both are to get the same outcome.
  ASSERT_TRUE(eventually([&] { return stream.waitingForTurn() == 2; }));
  steps.gate->fail(std::make_exception_ptr(std::runtime_error("gone")));
  ASSERT_EQ(first.result().wait_for(10s), std::future_status::ready);
  EXPECT_THROW(first.get(), std::runtime_error);
  // The error is seen once; the others get the end, and no step runs again.
  for (auto* t : {&second, &third}) {
    ASSERT_EQ(t->result().wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(t->get());
  }
  EXPECT_EQ(*steps.entered, 1);
}

TEST(AsyncStreamShape, AnAbsentElementOrAnErrorEndsTheSequenceForGood) {
  {
    GatedSteps steps;
    auto stream = steps.stream();
    // The event is delivered before the pull, and the gate keeps it until the step asks for it.
    steps.gate->deliver(ClientEvent::resync());
    EXPECT_FALSE(runTask(pullFrom(stream)));
    // A further step could finish on this event and return 2, so the absent element below shows
    // that none was started.
    steps.gate->deliver(ClientEvent::changed({}));
    EXPECT_FALSE(runTask(pullFrom(stream)));
    EXPECT_EQ(*steps.entered, 1);
  }
  {
    GatedSteps steps;
    auto stream = steps.stream();
    steps.gate->fail(std::make_exception_ptr(std::runtime_error("gone")));
    EXPECT_THROW(runTask(pullFrom(stream)), std::runtime_error);
    EXPECT_FALSE(runTask(pullFrom(stream)));
    EXPECT_EQ(*steps.entered, 1);
  }
  {
    // Moving the stream while a step runs leaves that step whole.
    GatedSteps steps;
    auto stream = steps.stream();
    auto first = spawnTask(stream.next());
    ASSERT_TRUE(eventually([&] { return steps.gate->isWaiting(); }));
    // The new stream carries on with the same gate and counter, so its next step is number 2.
    auto moved = std::move(stream);
    steps.gate->deliver(ClientEvent::changed({}));
    ASSERT_EQ(first.result().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(first.get(), 1);
    steps.gate->deliver(ClientEvent::changed({}));
    EXPECT_EQ(runTask(pullFrom(moved)), 2);
  }
}

}  // namespace
}  // namespace quorvane::testing
