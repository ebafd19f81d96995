#pragma once

// The mock transport: Transport::mock(replies) answers requests and posts
// from a table of sample replies, and its connections are MockFrames, a
// live-session peer that greets the client and answers its session frames.
//
// A reply in `replies` is the "data" of the method's answer, and must hold
// every member its record requires (a reply that lacks one fails the call
// with a DecodingError, below it, that names the record and the member).
// The surest way to write one is from a value of the model, written with
// toJSON and read back as a JSONValue:
//
//   Workspace work{.id = 7, .revision = 1, .title = qstring("Work"), .color = PaletteColor::green};
//   auto replies = JSONValue::Object{
//       {"listWorkspaces", fromJSON<JSONValue>(toJSON(std::vector<Workspace>{work}))}};
//   auto client = QuorvaneClient::make(Transport::mock(std::move(replies)), 10s);
//
// The server's side of a live session is the test's to speak: a frame given
// to MockFrames::queue reaches the client as if the server had sent it. To
// hold the connections a client opens, give the transport a `connect` of
// its own, made of the same parts as the mock's:
//
//   Transport transport = Transport::mock();
//   auto opened = std::make_shared<std::shared_ptr<MockFrames>>();  // set before `connected` comes
//   transport.connect = [opened] {
//     auto frames = std::make_shared<MockFrames>(&mockSessionAnswer);
//     frames->queue(mockHelloFrame());
//     *opened = frames;
//     return frames;
//   };
//
// Once the client's events() has given `connected` and then `resync` (the
// client has subscribed), queueing
//   {"type":"invalidate","keys":[{"kind":"workspace","id":7}]}
// gives a `changed` event holding that invalidation;
//   {"type":"clientServiceCall","call_id":1,"service":"echo","function":"f","args":{}}
// is a call of a client host's service, whose answer the host sends: an
// Answerer of the test's own, given to MockFrames in place of
// mockSessionAnswer, sees it (and may pass other frames on to
// mockSessionAnswer).

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Transport/FrameTransport.hpp"
#include "QuorvaneKit/Transport/Lanes.hpp"
#include "QuorvaneKit/Wire/JSONValue.hpp"

namespace quorvane {

// A sample with a larger "length" is refused rather than allocated.
inline constexpr std::int64_t maxMockBinaryLength = 64ll << 20;

// The frames of one mock connection: what a client sends is answered into
// the same queue that receive() reads. Safe for any number of senders and one
// receiver at a time.
class MockFrames final : public FrameTransport, public std::enable_shared_from_this<MockFrames> {
 public:
  // From a decoded client frame to the frame that answers it, if any.
  using Answerer = std::function<std::optional<JSONValue>(const JSONValue::Object&)>;

  explicit MockFrames(Answerer answer);

  // Decodes the frame; one that is not a JSON object is dropped. Queues the
  // answer, if there is one, then calls `completion` (always without error,
  // also after close(), when the answer is lost). Never blocks.
  void send(std::string frame, Completion completion) override;
  // The next queued frame. After close() and once the queue is empty, throws
  // TransportError (mayHaveRun) "The connection was closed.". Cancelling the
  // waiting task ends the wait with CancellationError.
  awaitable<std::string> receive() override;
  // Finishes the queue: frames already queued can still be received.
  void close() override;

  // Queues a frame for receive(), behind those already queued: a frame the
  // server sends of its own accord (an invalidation, a call; see above).
  // Dropped after close(). Safe from any thread.
  void queue(std::string frame);

 private:
  struct Next;
  struct Wait;
  static awaitable<std::string> receiving(std::shared_ptr<MockFrames> self);

  Answerer answer_;
  std::mutex mutex_;
  std::deque<std::string> frames_;
  bool finished_ = false;
  std::deque<std::shared_ptr<Wait>> receivers_;
};

// The mock server's answer to a session frame: a "reply" carrying the frame's
// "id" for a frame with an "id" and a string "type"; nothing otherwise.
std::optional<JSONValue> mockSessionAnswer(const JSONValue::Object& frame);

// The mock server's greeting frame, with the built-in "$vocabulary" sample.
std::string mockHelloFrame();

}  // namespace quorvane
