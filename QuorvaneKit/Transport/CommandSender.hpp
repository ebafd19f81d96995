#pragma once

// The four primitive calls through which every typed call is sent.

#include <memory>
#include <optional>
#include <string>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Transport/Framing.hpp"

namespace quorvane {

// The calls build their message and hand it to `sendMessage` at once, and
// return the operation that carries it: they are not coroutines themselves,
// so arguments given as temporaries in a `co_await` expression never become
// coroutine parameters (g++ 12 destroys such parameters twice), and the
// operation never reads the sender: a sender may be dropped, or be a
// temporary, before the operation is awaited.
class CommandSender {
 public:
  virtual ~CommandSender() = default;

  // A sender that a handle keeps and sends through: a shared sender gives
  // itself, a value (a client with a key) a copy of itself.
  virtual std::shared_ptr<CommandSender> retained() = 0;

  // The method with `args` as its "args"; the reply's data decoded as R.
  template <class R, class A>
  awaitable<R> call(std::string method, const A& args) {
    auto sending = sendMessage(RequestMessage::init(std::move(method), args, requestKey()));
    return decoded<R>(std::move(sending));
  }

  // The method without any "args" member.
  template <class R>
  awaitable<R> call(std::string method) {
    auto sending = sendMessage(RequestMessage::init(std::move(method), std::nullopt, requestKey()));
    return decoded<R>(std::move(sending));
  }

  // The method with `args` and the payload's bytes after the header.
  template <class R, class A>
  awaitable<R> upload(std::string method, const A& args, BinaryPayload payload) {
    auto sending = sendMessage(RequestMessage::init(std::move(method), args, requestKey(), std::move(payload)));
    return decoded<R>(std::move(sending));
  }

  // The method with `args`; the bytes the reply announces.
  template <class A>
  awaitable<BinaryPayload> download(std::string method, const A& args) {
    auto sending = sendMessage(RequestMessage::init(std::move(method), args, requestKey()));
    return downloaded(std::move(sending));
  }

 protected:
  // Carries one message (resending it when the rules allow). Called when the
  // call is made; the operation it returns runs only when awaited, and holds
  // by value what it uses then (the client, say), since the sender may be
  // gone by that time.
  virtual awaitable<ReplyMessage> sendMessage(RequestMessage message) = 0;
  // The request key every message of this sender carries.
  virtual std::optional<std::string> requestKey() const = 0;

 private:
  // A reply payload is ignored: only the header is decoded.
  template <class R>
  static awaitable<R> decoded(awaitable<ReplyMessage> sending) {
    ReplyMessage reply = co_await std::move(sending);
    co_return reply.template decode<R>();
  }

  static awaitable<BinaryPayload> downloaded(awaitable<ReplyMessage> sending) {
    ReplyMessage reply = co_await std::move(sending);
    co_return reply.binaryPayload();
  }
};

}  // namespace quorvane
