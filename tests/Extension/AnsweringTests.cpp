// How requests are answered: each completion exactly once, whatever
// cancels the request or tears it down; never on the caller's stack; a
// completion may ask again; work in flight outlives its extension.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <condition_variable>
#include <fstream>
#include <thread>

#include "Extension/FilesSupport.hpp"
#include "Platform/FileProvider/Manager.hpp"

namespace {

using namespace quorvane;
using namespace quorvane::testing;
using namespace std::chrono_literals;

// Counts the answers of many requests and waits for them.
class Answers {
 public:
  // The slot of a new request.
  std::size_t open() {
    std::lock_guard lock(mutex_);
    counts_.push_back(0);
    errors_.emplace_back();
    threads_.emplace_back();
    return counts_.size() - 1;
  }
  // Notifies under the lock: a waiter that sees the last answer may destroy
  // this object at once, so nothing may touch it after the lock is released.
  void answer(std::size_t slot, std::optional<fp::Error> error) {
    std::lock_guard lock(mutex_);
    ++counts_[slot];
    errors_[slot] = std::move(error);
    threads_[slot] = std::this_thread::get_id();
    changed_.notify_all();
  }
  // Waits until every request has been answered at least once.
  bool waitAll(std::chrono::seconds limit = 20s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (int c : counts_)
        if (c == 0) return false;
      return true;
    });
  }
  int count(std::size_t slot) {
    std::lock_guard lock(mutex_);
    return counts_[slot];
  }
  std::optional<fp::Error> error(std::size_t slot) {
    std::lock_guard lock(mutex_);
    return errors_[slot];
  }
  std::thread::id thread(std::size_t slot) {
    std::lock_guard lock(mutex_);
    return threads_[slot];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> counts_;
  std::vector<std::optional<fp::Error>> errors_;
  std::vector<std::thread::id> threads_;
};

bool finishes(const fp::ProgressPtr& progress) {
  return eventually([&] { return progress->isFinished(); }, 2s);
}

class AnsweringTest : public ExtensionFixture {
 protected:
  AnsweringTest() {
    server.writeCredential(group.path(), "test");
    workspace = server.addWorkspace("Work");
    doc = server.addDocument(workspace, "Plan", "# Plan\n");
    ext = std::make_shared<FileProviderExtension>(fp::Domain{"test", "Test"});
  }

  // One request of each shape: on the actor (item, an unchanged modify,
  // delete) and on a strand of its own (contents, a modify that reads its
  // file), each answering into `answers`.
  fp::ProgressPtr request(int kind, Answers& answers, const std::filesystem::path& contentsFile) {
    std::size_t slot = answers.open();
    const std::string document = Node::document(doc).identifier();
    auto written = [&answers, slot](fp::ItemPtr, std::uint64_t, bool, std::optional<fp::Error> e) { answers.answer(slot, e); };
    switch (kind) {
      case 0:
        return ext->item(Node::workspace(workspace).identifier(),
                         [&answers, slot](fp::ItemPtr, std::optional<fp::Error> e) { answers.answer(slot, e); });
      case 1:
        return ext->fetchContents(document, std::nullopt, [&answers, slot](std::optional<std::filesystem::path>, fp::ItemPtr,
                                                                           std::optional<fp::Error> e) { answers.answer(slot, e); });
      case 2: {
        auto item = std::make_shared<fp::PlainItem>(document, Node::workspace(workspace).identifier(), "Plan.md");
        return ext->modifyItem(item, {}, 0, std::nullopt, 0, written);
      }
      case 3: {
        auto item = std::make_shared<fp::PlainItem>(document, Node::workspace(workspace).identifier(), "Plan.md");
        return ext->modifyItem(item, {}, fp::itemField::contents, contentsFile, 0, written);
      }
      default:
        // A node that is not ours: answered without the library.
        return ext->deleteItem("workspace/x", {}, 0, [&answers, slot](std::optional<fp::Error> e) { answers.answer(slot, e); });
    }
  }

  FakeServer server;
  std::int64_t workspace = 0, doc = 0;
  std::shared_ptr<FileProviderExtension> ext;
};

TEST_F(AnsweringTest, EveryRequestIsAnsweredOnceWhenEverItIsCancelled) {
  server.setLatency(5ms);
  std::filesystem::path contents = temporary.path() / "contents";
  std::ofstream(contents) << "# Plan\n";
  Answers answers;
  std::vector<fp::ProgressPtr> progresses;
  // Cancelled before the task starts, while it waits for the server, after
  // it answered, twice, or never.
  for (int round = 0; round < 40; ++round) {
    std::vector<fp::ProgressPtr> batch;
    for (int kind = 0; kind < 5; ++kind) batch.push_back(request(kind, answers, contents));
    switch (round % 5) {
      case 0:
        for (auto& p : batch) p->cancel();
        break;
      case 1:
        std::this_thread::sleep_for(2ms);
        for (auto& p : batch) p->cancel();
        break;
      case 2:
        for (auto& p : batch) ASSERT_TRUE(finishes(p));
        for (auto& p : batch) p->cancel();
        break;
      case 3:
        for (auto& p : batch) {
          p->cancel();
          p->cancel();
        }
        break;
      default: break;
    }
    for (auto& p : batch) progresses.push_back(std::move(p));
  }
  ASSERT_TRUE(answers.waitAll());
  // Once the progress is complete the task has ended: no later answer can come.
  for (const auto& p : progresses) ASSERT_TRUE(finishes(p));
  for (std::size_t i = 0; i < progresses.size(); ++i) {
    SCOPED_TRACE("request " + std::to_string(i));
    EXPECT_EQ(answers.count(i), 1);
    // Success, or the user's cancellation: nothing else went wrong.
    if (auto e = answers.error(i)) {
      EXPECT_TRUE(e->is(fp::CocoaErrorCode::userCancelled)) << e->description();
    }
  }
}

TEST_F(AnsweringTest, ACompletionMayAskAgainAndIsNeverAnsweredOnItsCallersStack) {
  const auto caller = std::this_thread::get_id();
  Answers answers;
  std::size_t outer = answers.open(), inner = answers.open(), deleted = answers.open();
  std::atomic<bool> insideCall{false};
  std::atomic<bool> answeredInside{false};
  std::thread::id askedFrom;
  const std::string root(fp::rootContainerItemIdentifier);
  ext->item(root, [&](fp::ItemPtr item, std::optional<fp::Error> error) {
    askedFrom = std::this_thread::get_id();
    insideCall = true;
    // From the actor itself, where the next request would start.
    ext->item(root, [&](fp::ItemPtr again, std::optional<fp::Error> e) {
      if (insideCall && std::this_thread::get_id() == askedFrom) answeredInside = true;
      answers.answer(inner, again ? e : fp::Error::fileProvider(fp::FileProviderErrorCode::noSuchItem));
    });
    ext->deleteItem("workspace/x", {}, 0, [&](std::optional<fp::Error> e) {
      if (insideCall && std::this_thread::get_id() == askedFrom) answeredInside = true;
      answers.answer(deleted, e);
    });
    insideCall = false;
    answers.answer(outer, item ? error : fp::Error::fileProvider(fp::FileProviderErrorCode::noSuchItem));
  });
  ASSERT_TRUE(answers.waitAll());
  EXPECT_FALSE(answeredInside);
  for (std::size_t slot : {outer, inner, deleted}) {
    EXPECT_EQ(answers.count(slot), 1);
    EXPECT_FALSE(answers.error(slot));
    EXPECT_NE(answers.thread(slot), caller);
  }
}

TEST_F(AnsweringTest, WorkInFlightOutlivesItsExtension) {
  server.setLatency(200ms);
  Answers answers;
  std::vector<fp::ProgressPtr> progresses;
  for (int kind = 0; kind < 4; ++kind) progresses.push_back(request(kind, answers, temporary.path() / "missing"));
  std::weak_ptr<Library> library = ext->library();
  ext.reset();
  ASSERT_TRUE(answers.waitAll());
  for (const auto& p : progresses) ASSERT_TRUE(finishes(p));
  for (std::size_t i = 0; i < progresses.size(); ++i) EXPECT_EQ(answers.count(i), 1) << i;
  EXPECT_FALSE(answers.error(0));
  EXPECT_FALSE(answers.error(1));
  EXPECT_FALSE(answers.error(2));
  // The contents file is missing: a read error, answered like any other.
  ASSERT_TRUE(answers.error(3));
  EXPECT_EQ(answers.error(3)->domain(), fp::cocoaErrorDomain);
  // And then nothing keeps the library.
  eventually([&] { return library.expired(); }, 2s);
  EXPECT_TRUE(library.expired());
}

awaitable<void> waitForever(std::atomic<bool>* waiting) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 1h);
  *waiting = true;
  auto waited = timer.async_wait(boost::asio::use_awaitable);
  co_await std::move(waited);
}

TEST(Launcher, ATaskTornDownBeforeItEndsIsAnsweredAsCancelled) {
  auto io = std::make_unique<boost::asio::io_context>();
  int answered = 0;
  std::optional<fp::Error> got;
  FileProviderExtension::Failure answer = FileProviderExtension::answeredOnce(FileProviderExtension::Failure([&](fp::Error e) {
    ++answered;
    got = std::move(e);
  }));
  std::atomic<bool> waiting{false};
  FileProviderExtension::Operation forever = [&waiting] { return waitForever(&waiting); };
  auto progress = FileProviderExtension::launch(forever, answer, boost::asio::make_strand(io->get_executor()));
  // Started later, never inside launch.
  EXPECT_FALSE(waiting);
  while (!waiting) io->run_one();
  EXPECT_EQ(answered, 0);
  io.reset();
  EXPECT_EQ(answered, 1);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->is(fp::CocoaErrorCode::userCancelled));
  EXPECT_TRUE(progress->isFinished());
  answer(fp::Error::fileProvider(fp::FileProviderErrorCode::noSuchItem));
  EXPECT_EQ(answered, 1);
}

}  // namespace
