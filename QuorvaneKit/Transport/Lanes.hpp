#pragma once

// The carriers of request messages. A client hands every message to its
// lanes, chosen once when it is made.

#include <functional>
#include <memory>
#include <string>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Transport/Answer.hpp"
#include "QuorvaneKit/Transport/Framing.hpp"
#include "QuorvaneKit/Wire/JSONValue.hpp"

namespace quorvane {

// The carrier of a live session's frames (the live-session code defines it).
class FrameTransport;

class Lanes {
 public:
  virtual ~Lanes() = default;
  // Carries one message and returns its reply. Called by concurrent tasks.
  // The message becomes the operation's own: it is moved from during the
  // call (taken by reference, so that it is not moved again on each step on
  // its way to the operation), and a temporary may be given. The operation
  // may use the lanes until it ends: their owner keeps them (a client holds
  // its lanes while its calls run); the two lanes below hold what they use
  // themselves.
  virtual awaitable<ReplyMessage> send(RequestMessage&& message) = 0;
  // Releases what the lanes hold open; cannot fail.
  virtual void close() = 0;
  // Whether every operation of send holds what it uses (neither the lanes
  // nor their owner need outlive it) and fails the call of a cancelled task
  // with CancellationError, before anything is sent as after one of its
  // own waits is stopped: a client then hands such lanes a message it never
  // sends again as it is, without an operation of its own around theirs.
  virtual bool sendsAlone() const { return false; }
};

// Three functions through which a test double (the mock transport) stands in
// for the real carriers. Each may be called from any task at the same time.
struct Transport {
  std::function<std::shared_ptr<FrameTransport>()> connect;
  // The message is given by value: the operation keeps it while it runs.
  std::function<awaitable<ReplyMessage>(RequestMessage)> request;
  std::function<awaitable<Answer>(std::string path, std::string body)> post;

  // An in-process stand-in for a server (see MockTransport.hpp): every call
  // answers from `replies` (a method name, or "invoke", "ask" or "docs" for
  // the posts) first and from the built-in sample replies second.
  static Transport mock(JSONValue::Object replies = {});
};

// Lanes over a Transport: its `request` carries every message.
class TransportLanes final : public Lanes {
 public:
  explicit TransportLanes(Transport transport) : transport_(std::move(transport)) {}
  awaitable<ReplyMessage> send(RequestMessage&& message) override;
  void close() override {}
  const Transport& transport() const { return transport_; }

 private:
  Transport transport_;
};

// The lanes of a client whose credential cannot reach its server: every
// message fails at once with a copy of `why`.
class UnusableLanes final : public Lanes {
 public:
  explicit UnusableLanes(CredentialError why) : why_(std::move(why)) {}
  awaitable<ReplyMessage> send(RequestMessage&& message) override;
  void close() override {}
  const CredentialError& why() const { return why_; }

 private:
  CredentialError why_;
};

}  // namespace quorvane
