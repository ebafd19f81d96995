#pragma once

// The four primitive calls through which every typed call is sent.

#include <optional>
#include <string>

#include "QuorvaneKit/Client/Async.hpp"
#include "QuorvaneKit/Client/Framing.hpp"

namespace quorvane {

class CommandSender {
 public:
  virtual ~CommandSender() = default;

  // The method with `args` as its "args"; the reply's data decoded as R.
  template <class R, class A>
  awaitable<R> call(std::string method, A args) {
    RequestMessage message = RequestMessage::init(std::move(method), args, requestKey());
    ReplyMessage reply = co_await sendMessage(std::move(message));
    co_return reply.template decode<R>();
  }

  // The method without any "args" member.
  template <class R>
  awaitable<R> call(std::string method) {
    RequestMessage message = RequestMessage::init(std::move(method), std::nullopt, requestKey());
    ReplyMessage reply = co_await sendMessage(std::move(message));
    co_return reply.template decode<R>();
  }

  // The method with `args` and the payload's bytes after the header.
  template <class R, class A>
  awaitable<R> upload(std::string method, A args, BinaryPayload payload) {
    RequestMessage message = RequestMessage::init(std::move(method), args, requestKey(), std::move(payload));
    ReplyMessage reply = co_await sendMessage(std::move(message));
    co_return reply.template decode<R>();
  }

  // The method with `args`; the bytes the reply announces.
  template <class A>
  awaitable<BinaryPayload> download(std::string method, A args) {
    RequestMessage message = RequestMessage::init(std::move(method), args, requestKey());
    ReplyMessage reply = co_await sendMessage(std::move(message));
    co_return reply.binaryPayload();
  }

 protected:
  // Carries one message (resending it when the rules allow).
  virtual awaitable<ReplyMessage> sendMessage(RequestMessage message) = 0;
  // The request key every message of this sender carries.
  virtual std::optional<std::string> requestKey() const = 0;
};

}  // namespace quorvane
