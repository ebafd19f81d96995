#pragma once

// The mock transport: Transport::mock(replies) answers requests and posts
// from a table of sample replies, and its connections are MockFrames, a
// live-session peer that greets the client and answers its session frames.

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

  // Queues a frame for receive(); dropped after close().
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
