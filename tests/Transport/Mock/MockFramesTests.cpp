// The mock's frame connections, used directly as a frame transport.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

#include "QuorvaneKit/Transport/Mock/MockReplyTable.hpp"
#include "QuorvaneKit/Transport/Mock/MockTransport.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace {

using namespace quorvane;
using namespace std::chrono_literals;

JSONValue json(std::string_view text) { return fromJSON<JSONValue>(text); }

// The replies are the text of a JSON object that maps names to replies, and the default "{}"
// replaces none. Each call opens a fresh connection whose first frame is the hello, so a test that
// cares only about answers must receive once before it looks for them.
std::shared_ptr<FrameTransport> connect(std::string_view replies = "{}") {
  return Transport::mock(fromJSON<JSONValue::Object>(replies)).connect();
}

// Runs the receive to its end on the calling thread. With nothing queued and the connection open
// it would go on waiting, so call it only when a frame is due or the connection has been closed.
std::string receive(FrameTransport& f) { return runTask(f.receive()); }

// Sends a frame and returns the error its completion got.
std::exception_ptr send(FrameTransport& f, std::string frame) {
  // The completion writes to this local through a reference, so the promise has to outlive it. The
  // get() at the end sees to that, since it returns only once the value is set.
  std::promise<std::exception_ptr> done;
  f.send(std::move(frame), [&](std::exception_ptr e) { done.set_value(e); });
  // The completion runs before send returns.
  auto result = done.get_future();
  // A wait of zero only asks whether the value is already there. The check is not fatal: a late
  // completion is recorded as a failure, and get() then waits for it.
  EXPECT_EQ(result.wait_for(0s), std::future_status::ready);
  return result.get();
}

// The vocabulary is spliced in from the table, so the expected hello follows the sample when the
// table is generated again. Tests compare parsed values, so spacing in the frame does not matter.
const JSONValue& hello() {
  static const JSONValue h = json(R"({"type":"hello","protocol":1,"server":"mock","client_name":"mock","vocabulary":)" +
                                  toJSON(*mockReply("$vocabulary")) + "}");
  return h;
}

// The id "end" is used by no row of SessionAnswers, so the reply to the mark cannot be taken for
// the reply to a row's own frame.
const std::string endMark = R"({"type":"subscribe","id":"end"})";
const JSONValue endReply = json(R"({"type":"reply","id":"end","ok":{"data":null}})");

// Both frames are sent before anything is received, so this also shows that the hello was queued
// ahead of the answers. A hello from the client is answered like a subscribe, with null data, and
// brings no second greeting.
TEST(MockFrames, TheHelloComesFirstAndAnswersFollowInOrder) {
  auto f = connect();
  EXPECT_EQ(send(*f, R"({"type":"subscribe","id":1})"), nullptr);
  EXPECT_EQ(send(*f, R"({"type":"hello","id":2})"), nullptr);
  EXPECT_EQ(json(receive(*f)), hello());
  EXPECT_EQ(json(receive(*f)), json(R"({"type":"reply","id":1,"ok":{"data":null}})"));
  EXPECT_EQ(json(receive(*f)), json(R"({"type":"reply","id":2,"ok":{"data":null}})"));
  // Each connection is a connection of its own.
  auto other = connect();
  EXPECT_EQ(json(receive(*other)), hello());
}

TEST(MockFrames, SessionAnswers) {
  // A bare member without braces: each row puts it after the id and closes the object itself.
  const std::string noCommands =
      R"("error":{"code":"badRequest","message":"A session carries no commands; send it as a request."})";
  const std::string message = toJSON(*mockReply("$sessionMessage"));
  struct Row {
    std::string frame;
    // Without a value the frame must go unanswered, and the next frame received is the reply to
    // the mark.
    std::optional<std::string> answer;
  };
  const Row rows[] = {
      {R"({"type":"subscribe","id":7,"keys":["a"]})", R"({"type":"reply","id":7,"ok":{"data":null}})"},
      {R"({"type":"hello","id":1,"client":"x"})", R"({"type":"reply","id":1,"ok":{"data":null}})"},
      {R"({"type":"serviceUsage","id":2})", R"({"type":"reply","id":2,"ok":{"data":null}})"},
      {R"({"type":"sessionUpdate","id":3,"kind":"message","session_id":1})",
       R"({"type":"reply","id":3,"ok":{"data":)" + message + "}}"},
      {R"({"type":"sessionUpdate","id":4,"kind":"status"})", R"({"type":"reply","id":4,"ok":{"data":null}})"},
      {R"({"type":"sessionUpdate","id":5})", R"({"type":"reply","id":5,"ok":{"data":null}})"},
      {R"({"type":"sessionUpdate","id":6,"kind":["message"]})", R"({"type":"reply","id":6,"ok":{"data":null}})"},
      {R"({"type":"call","id":"x-1","method":"about"})", R"({"type":"reply","id":"x-1",)" + noCommands + "}"},
      {R"({"type":"Subscribe","id":8})", R"({"type":"reply","id":8,)" + noCommands + "}"},
      {R"({"type":"listTasks","id":9})", R"({"type":"reply","id":9,)" + noCommands + "}"},
      // The id comes back exactly as it came, whatever it is.
      {R"({"type":"subscribe","id":{"n":[1,2.5,null]}})", R"({"type":"reply","id":{"n":[1,2.5,null]},"ok":{"data":null}})"},
      {R"({"type":"subscribe","id":null})", R"({"type":"reply","id":null,"ok":{"data":null}})"},
      // No answer without an id or a text type.
      {R"({"type":"subscribe"})", {}},
      {R"({"id":10})", {}},
      {R"({"type":3,"id":11})", {}},
      {R"({"type":null,"id":12})", {}},
      // Frames that are not JSON objects are dropped.
      {"subscribe", {}},
      {R"([{"type":"subscribe","id":13}])", {}},
      {"13", {}},
      {R"("text")", {}},
      {"", {}},
      {"{\"type\":\"subscribe\",\"id\":\"\xff\"}", {}},
  };
  // All rows share this connection, so a dropped frame must also leave it usable for the rows
  // after it. The hello is taken off first, which leaves only answers for the loop.
  auto f = connect();
  EXPECT_EQ(json(receive(*f)), hello());
  for (const auto& r : rows) {
    SCOPED_TRACE(r.frame);
    EXPECT_EQ(send(*f, r.frame), nullptr);
    // A mark after each frame shows what, if anything, it was answered with.
    EXPECT_EQ(send(*f, endMark), nullptr);
    // For the frame with id 7 the queue holds the reply to 7 and then the end reply. For a
    // subscribe without an id it holds the end reply alone. An unexpected answer would be read in
    // place of the end reply and fail the comparison below.
    if (r.answer) {
      EXPECT_EQ(json(receive(*f)), json(*r.answer));
    }
    EXPECT_EQ(json(receive(*f)), endReply);
  }
}

TEST(MockFrames, TheGreetingAndTheMessageAreAlwaysTheBuiltInOnes) {
  // Both special names are given values unlike the samples. The expected values come from
  // mockReply, which takes no account of the replies handed to a connection.
  auto f = connect(R"({"$vocabulary":{"colors":[]},"$sessionMessage":"other"})");
  EXPECT_EQ(json(receive(*f)), hello());
  send(*f, R"({"type":"sessionUpdate","id":1,"kind":"message"})");
  EXPECT_EQ(*json(receive(*f)).find("ok")->find("data"), *mockReply("$sessionMessage"));
}

// Only a TransportError is caught, so an exception of another type leaves the function and fails
// the test.
void expectClosed(FrameTransport& f) {
  try {
    receive(f);
    ADD_FAILURE() << "received after close";
  } catch (const TransportError& e) {
    EXPECT_EQ(e.outcome(), Outcome::mayHaveRun);
    EXPECT_EQ(e.message(), "The connection was closed.");
    EXPECT_EQ(e.underlying(), nullptr);
  }
}

TEST(MockFrames, CloseEndsReceivingOnceTheQueueIsEmpty) {
  auto f = connect();
  send(*f, R"({"type":"subscribe","id":1})");
  // Two frames are still queued here, the hello and the reply to 1. Both must be delivered, and
  // only the third receive fails.
  f->close();
  EXPECT_EQ(json(receive(*f)), hello());
  EXPECT_EQ(json(receive(*f)), json(R"({"type":"reply","id":1,"ok":{"data":null}})"));
  expectClosed(*f);
  // Asked again because being closed is a lasting state: the error is not used up by the first
  // receive that gets it.
  expectClosed(*f);
  // Later sends still complete, and their answers are lost.
  EXPECT_EQ(send(*f, R"({"type":"subscribe","id":2})"), nullptr);
  expectClosed(*f);
  f->close();
  expectClosed(*f);
}

TEST(MockFrames, AWaitingReceiveGetsTheNextFrameOrTheClose) {
  auto f = connect();
  // Takes the hello, so that the receive spawned next finds the queue empty.
  receive(*f);
  // The test holds whether this task is already waiting when the frame is sent or starts only
  // afterwards, when it finds the frame queued.
  auto waiting = spawnTask(f->receive());
  send(*f, R"({"type":"subscribe","id":1})");
  EXPECT_EQ(json(waiting.get()), json(R"({"type":"reply","id":1,"ok":{"data":null}})"));

  auto closing = spawnTask(f->receive());
  f->close();
  try {
    closing.get();
    ADD_FAILURE() << "received after close";
  } catch (const TransportError& e) {
    EXPECT_EQ(e.message(), "The connection was closed.");
  }
}

TEST(MockFrames, CancellingAWaitingReceiveLosesNoFrame) {
  auto f = connect();
  receive(*f);
  auto waiting = spawnTask(f->receive());
  waiting.cancel();
  // Getting the result here makes sure the cancelled receive is over before the frame is sent. If
  // it could still take a frame, the last receive would wait without end.
  EXPECT_THROW(waiting.get(), CancellationError);
  send(*f, R"({"type":"subscribe","id":1})");
  EXPECT_EQ(json(receive(*f)), json(R"({"type":"reply","id":1,"ok":{"data":null}})"));
}

TEST(MockFrames, SendersOnManyThreads) {
  auto f = connect();
  receive(*f);
  constexpr int threads = 4, each = 100;
  std::vector<std::thread> senders;
  for (int t = 0; t < threads; ++t)
    senders.emplace_back([&, t] {
      // Ids run from 0 to 399 without a repeat, and the sender can be read back from one: 237 /
      // 100 is 2, so thread 2 sent it as its message 37.
      for (int i = 0; i < each; ++i) send(*f, R"({"type":"subscribe","id":)" + std::to_string(t * each + i) + "}");
    });
  std::set<std::int64_t> ids;
  std::vector<std::int64_t> perThread[threads];
  // Receives exactly 400 answers while the senders are still running. A lost answer would show as
  // a wait here, a repeated one as a set smaller than 400.
  for (int n = 0; n < threads * each; ++n) {
    auto id = *json(receive(*f)).find("id")->ifInt();
    ids.insert(id);
    perThread[id / each].push_back(id);
  }
  for (auto& s : senders) s.join();
  EXPECT_EQ(ids.size(), std::size_t(threads * each));
  // The answers of one sender come in the order it sent.
  for (const auto& p : perThread) EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
}

}  // namespace
