/*
 * Answers a client's calls inside the process, without a network. A request is answered from the
 * caller's replies, then from the built-in samples, once its binary payload is found present or
 * absent as the method demands; a post falls back to a fixed value instead. Live sessions don't
 * use the caller's replies: a sent frame is decoded, answered and the answer queued on the same
 * object, for a later receive. Frames, waiting receivers and the closed flag share one mutex, and
 * whichever of a new frame, close or cancellation removes a waiting receiver from the queue
 * resumes it.
 */
#include "QuorvaneKit/Transport/Mock/MockTransport.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "QuorvaneKit/Errors/Messages.hpp"
#include "QuorvaneKit/Transport/BulkMethods.hpp"
#include "QuorvaneKit/Transport/Mock/MockRecords.hpp"
#include "QuorvaneKit/Transport/Mock/MockReplyTable.hpp"
#include "QuorvaneKit/Transport/WireRecords.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

namespace {

using Replies = JSONValue::Object;

// The second comparison insists on the same bytes, since find may match a name that is only
// canonically equivalent. The pointer leads into `replies` and lasts no longer than that entry.
const JSONValue* lookUp(const Replies& replies, std::string_view name) {
  auto it = replies.find(qstring(name));
  if (it != replies.end() && it->first.view() == name) return &it->second;
  return nullptr;
}

JSONValue object(std::initializer_list<std::pair<const qstring, JSONValue>> members) {
  return JSONValue(JSONValue::Object(members));
}

// The bulk-transfer methods whose built-in sample announces bytes: an object
// of exactly "length" and "media_type". Worked out once per process.
const std::vector<std::string_view>& binaryAnswerMethods() {
  static const std::vector<std::string_view> methods = [] {
    std::vector<std::string_view> out;
    for (std::string_view name : bulkMethodNames) {
      const JSONValue* sample = mockReply(name);
      const JSONValue::Object* o = sample ? sample->ifObject() : nullptr;
      // Two members, both found by name, leave no room for a third: a sample that merely has a
      // "length" among other data doesn't count.
      if (o && o->size() == 2 && lookUp(*o, "length") && lookUp(*o, "media_type")) out.push_back(name);
    }
    return out;
  }();
  return methods;
}

bool answersBinary(std::string_view method) {
  const auto& methods = binaryAnswerMethods();
  return std::find(methods.begin(), methods.end(), method) != methods.end();
}

// A bulk method carries bytes one way only: up, unless its built-in sample announces them coming
// down. A caller's own reply for the method doesn't change the direction.
bool takesBinary(std::string_view method) { return bulkMethodNames.contains(method) && !answersBinary(method); }

ReplyMessage refusal(std::string_view code, std::string message) {
  auto header = object({{"error", object({{"code", JSONValue(code)}, {"message", JSONValue(std::move(message))}})}});
  return ReplyMessage{toJSON(header), std::nullopt};
}

// The parameters are held by value, so the operation keeps the replies alive even when the
// Transport is gone before it runs.
awaitable<ReplyMessage> answerRequest(std::shared_ptr<const Replies> replies, RequestMessage message) {
  checkCancellation(stopTokenOf(co_await boost::asio::this_coro::executor));
  const std::string method = fromJSON<MockRequestHeader>(message.header).type.str();

  const JSONValue* sample = lookUp(*replies, method);
  if (!sample) sample = mockReply(method);
  if (!sample) co_return refusal("notFound", "There’s no command " + method + ".");

  if (takesBinary(method) && !message.payload) co_return refusal("badRequest", method + " takes a binary payload.");
  if (!takesBinary(method) && message.payload) co_return refusal("badRequest", method + " takes no binary payload.");

  if (answersBinary(method)) {
    // A sample from `replies` may announce any length: it must still be one a
    // real reply could carry, so a typo cannot ask for gigabytes of zeros.
    auto announced = fromJSONValue<BinaryHeader>(*sample);
    // Both ends are allowed, and 0 gives an empty payload rather than none. A negative length must
    // stop here: the cast to size_t below would turn -1 into the largest size there is.
    if (announced.length < 0 || announced.length > maxMockBinaryLength)
      throw DecodingError(DecodingError::Kind::dataCorrupted, "length",
                          "a binary length from 0 to " + std::to_string(maxMockBinaryLength) + ", not " +
                              std::to_string(announced.length));
    auto header = object({{"ok", object({{"type", "binary"}})}, {"binary", *sample}});
    // The payload is as long as announced, all zero bytes: a sample with length 5 gives five of
    // them.
    co_return ReplyMessage{toJSON(header), std::string(static_cast<std::size_t>(announced.length), '\0')};
  }
  auto header = object({{"ok", object({{"type", JSONValue(method)}, {"data", *sample}})}});
  co_return ReplyMessage{toJSON(header), std::nullopt};
}

// The status is 200 whatever the path, and the built-in table isn't consulted. With {"ask": "hi"}
// in the replies, "api/agent" gives {"reply": "hi"}; without it, {"reply": "mock"}. A path other
// than the two named below is answered as "docs".
awaitable<Answer> answerPost(std::shared_ptr<const Replies> replies, std::string path) {
  checkCancellation(stopTokenOf(co_await boost::asio::this_coro::executor));
  std::string_view name = "docs", member = "docs";
  JSONValue absent = "mock";
  if (path == "api/invoke") {
    name = "invoke";
    member = "result";
    absent = nullptr;
  } else if (path == "api/agent") {
    name = "ask";
    member = "reply";
  }
  const JSONValue* value = lookUp(*replies, name);
  auto body = object({{qstring(member), value ? *value : absent}});
  co_return Answer{
      .status = 200, .body = toJSON(body), .retryAfter = std::nullopt, .contentType = std::nullopt, .contentEncoding = std::nullopt};
}

}  // namespace

Transport Transport::mock(JSONValue::Object replies) {
  auto shared = std::make_shared<const Replies>(std::move(replies));
  Transport t;
  // Each connection gets a carrier of its own with the hello already queued, so its first receive
  // returns the hello before any answer.
  t.connect = []() -> std::shared_ptr<FrameTransport> {
    auto frames = std::make_shared<MockFrames>(&mockSessionAnswer);
    frames->queue(mockHelloFrame());
    return frames;
  };
  t.request = [shared](RequestMessage message) { return answerRequest(shared, std::move(message)); };
  t.post = [shared](std::string path, std::string) { return answerPost(shared, std::move(path)); };
  return t;
}

std::string mockHelloFrame() {
  std::string out;
  wire::Writer w(out);
  auto level = w.beginObject();
  w.key("type");
  w.string("hello");
  w.key("protocol");
  w.integer(quorvaneProtocolVersion);
  w.key("server");
  w.string("mock");
  w.key("client_name");
  w.string("mock");
  w.key("vocabulary");
  // Relies on the built-in table having "$vocabulary": the pointer is dereferenced unchecked.
  encode(w, *mockReply("$vocabulary"));
  w.endObject(level);
  return out;
}

// A frame without an id, or whose type isn't a string, gets no answer. The id is copied back as it
// came, whatever kind of JSON value it is.
std::optional<JSONValue> mockSessionAnswer(const JSONValue::Object& frame) {
  const JSONValue* id = lookUp(frame, "id");
  const JSONValue* type = lookUp(frame, "type");
  if (!id || !type || !type->ifString()) return std::nullopt;
  JSONValue::Object answer{{"type", "reply"}, {"id", *id}};
  std::string_view word = type->ifString()->view();
  if (word == "sessionUpdate") {
    const JSONValue* kind = lookUp(frame, "kind");
    bool message = kind && kind->ifString() && kind->ifString()->view() == "message";
    answer.emplace("ok", object({{"data", message ? *mockReply("$sessionMessage") : JSONValue()}}));
  } else if (word == "subscribe" || word == "hello" || word == "serviceUsage") {
    answer.emplace("ok", object({{"data", nullptr}}));
  } else {
    // An unknown type is still answered, so that a sender waiting on its id gets an error instead
    // of waiting on.
    answer.emplace("error", object({{"code", "badRequest"},
                                    {"message", "A session carries no commands; send it as a request."}}));
  }
  return JSONValue(std::move(answer));
}

// ------------------------------------------------------------------ MockFrames

struct MockFrames::Next {
  enum class Kind { frame, closed, cancelled } kind;
  std::string bytes;
};

// One waiting receive.
struct MockFrames::Wait {
  // Set under the mutex just before the wait joins receivers_, so a queued wait can be resumed.
  std::shared_ptr<Continuation<Next>> continuation;
  // Tells a start that runs after the cancellation not to queue the wait.
  bool cancelled = false;
};

MockFrames::MockFrames(Answerer answer) : answer_(std::move(answer)) {}

// The answer is queued before the completion runs, and the completion reports success even when
// the frame was dropped or the carrier is closed.
void MockFrames::send(std::string frame, Completion completion) {
  std::optional<JSONValue> reply;
  try {
    JSONValue decoded = fromJSON<JSONValue>(frame);
    if (const auto* o = decoded.ifObject(); o && answer_) reply = answer_(*o);
  } catch (const DecodingError&) {
    // Not a JSON object: dropped, like a server ignores a frame it can't read.
  }
  if (reply) queue(toJSON(*reply));
  if (completion) completion(nullptr);
}

// Frames are stored only while nobody waits, and receivers wait only while no frame is stored, so
// one of the two queues is empty at any time. After close, new frames are dropped.
void MockFrames::queue(std::string frame) {
  std::shared_ptr<Wait> receiver;
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    if (receivers_.empty()) {
      frames_.push_back(std::move(frame));
      return;
    }
    receiver = std::move(receivers_.front());
    receivers_.pop_front();
  }
  // Resumed once the lock is released, so that whatever the resumption runs doesn't find the mutex
  // held.
  receiver->continuation->resume(Next{Next::Kind::frame, std::move(frame)});
}

// Frames already queued stay and can still be received; only the receivers waiting now are ended.
// A second close finds none and does nothing more.
void MockFrames::close() {
  std::deque<std::shared_ptr<Wait>> waiting;
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
    waiting.swap(receivers_);
  }
  for (auto& w : waiting) w->continuation->resume(Next{Next::Kind::closed, {}});
}

// Not a coroutine: the wait holds the carrier, which its owner may release
// before awaiting it.
awaitable<std::string> MockFrames::receive() { return receiving(shared_from_this()); }

awaitable<std::string> MockFrames::receiving(std::shared_ptr<MockFrames> self) {
  auto wait = std::make_shared<Wait>();
  auto start = [self, wait](std::shared_ptr<Continuation<Next>> c) {
    std::optional<Next> now;
    {
      std::lock_guard lock(self->mutex_);
      if (wait->cancelled) {
        now = Next{Next::Kind::cancelled, {}};
      } else if (!self->frames_.empty()) {
        // Stored frames come before the closed check: after queueing one frame and closing, the
        // first receive returns it and the second throws.
        now = Next{Next::Kind::frame, std::move(self->frames_.front())};
        self->frames_.pop_front();
      } else if (self->finished_) {
        now = Next{Next::Kind::closed, {}};
      } else {
        wait->continuation = c;
        self->receivers_.push_back(wait);
      }
    }
    // `now` is empty exactly when the wait was queued, so the continuation is either resumed here
    // or left to queue, close or the cancellation.
    if (now) c->resume(std::move(*now));
  };
  auto onCancel = [self, wait](std::shared_ptr<Continuation<Next>> c) {
    bool waiting = false;
    {
      std::lock_guard lock(self->mutex_);
      wait->cancelled = true;
      // Being found in receivers_ is what gives the cancellation the right to resume. If queue or
      // close took the wait first, that one resumes it, and a second resumption must not follow.
      auto it = std::find(self->receivers_.begin(), self->receivers_.end(), wait);
      if (it != self->receivers_.end()) {
        self->receivers_.erase(it);
        waiting = true;
      }
    }
    // A receive that already has its frame keeps it.
    if (waiting) c->resume(Next{Next::Kind::cancelled, {}});
  };
  auto waiting = Continuation<Next>::suspend(std::move(start), std::move(onCancel));
  Next next = co_await std::move(waiting);
  switch (next.kind) {
    case Next::Kind::frame: break;
    case Next::Kind::closed: throw TransportError(Outcome::mayHaveRun, std::string(messages::connectionClosed));
    case Next::Kind::cancelled: throw CancellationError();
  }
  co_return std::move(next.bytes);
}

}  // namespace quorvane
