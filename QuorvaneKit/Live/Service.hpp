#pragma once

// A service the client offers to the server in its live session: the
// manifest the server is shown and the functions that run here.
//
// A function is an ordinary coroutine over typed records:
//
//   ServedFunction lookUp(std::nullopt, true, std::nullopt,
//                         [](LookUpRequest r) -> awaitable<LookUpAnswer> { ... });
//
// Wrapping it reads the server's JSON arguments into the argument record and
// writes the result record back as JSON; the schemas of both are traced once,
// when the Service is built (QuorvaneKit/Live/Tracing.hpp).

#include <boost/asio/awaitable.hpp>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "QuorvaneKit/Admin/BorrowedSessions.hpp"
#include "QuorvaneKit/Live/Tracing.hpp"
#include "QuorvaneKit/Sessions/ServiceTypes.hpp"
#include "QuorvaneKit/Sessions/Sessions.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

// A call into a service failed; the message is what the server is told.
// Equal and hashed by the message.
class ServiceError : public Error {
 public:
  explicit ServiceError(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  bool operator==(const ServiceError& o) const { return message_ == o.message_; }

 private:
  std::string message_;
};

namespace served {

// The argument record read from the server's JSON; a value that does not fit
// is the caller's mistake, told back in a ServiceError, and nothing runs.
template <class A>
A arguments(const JSONValue& args) {
  try {
    return fromJSONValue<A>(args);
  } catch (const std::exception& e) {
    throw ServiceError(std::string("The arguments aren’t what the function takes: ") + e.what());
  }
}

// The result record as JSON; a failure is passed on as it is.
JSONValue resultFromText(const std::string& json);
template <class R>
JSONValue result(const R& r) {
  return resultFromText(toJSON(r));
}

template <class F>
struct Signature;
template <class R, class... A>
struct Signature<std::function<boost::asio::awaitable<R>(A...)>> {
  using Result = R;
  using Arguments = std::tuple<std::remove_cvref_t<A>...>;
  static constexpr std::size_t arity = sizeof...(A);
};

template <class T>
struct FirstArgument {
  using type = void;
};
template <class A>
struct FirstArgument<std::tuple<A>> {
  using type = A;
};

// Each call gets its own copy of the shared routine, so replacing the
// service while a call runs leaves the call intact. The routine comes as a
// std::function: the coroutine's frame, a type of namespace scope, then
// holds no type of its caller's (a lambda of an unnamed namespace would give
// the frame a member of internal linkage).
template <class A, class R, class Function>
boost::asio::awaitable<JSONValue> runWith(std::shared_ptr<Function> f, JSONValue args) {
  if constexpr (std::is_void_v<A>) {
    (void)args;
    if constexpr (std::is_void_v<R>) {
      co_await (*f)();
      co_return JSONValue();
    } else {
      R r = co_await (*f)();
      JSONValue out = result(r);
      co_return out;
    }
  } else {
    A a = arguments<A>(args);
    if constexpr (std::is_void_v<R>) {
      co_await (*f)(std::move(a));
      co_return JSONValue();
    } else {
      R r = co_await (*f)(std::move(a));
      JSONValue out = result(r);
      co_return out;
    }
  }
}

}  // namespace served

// One function of a service, taking and returning free-form JSON.
struct ServedFunction {
  struct Types {
    std::optional<ServiceType> args;
    std::optional<ServiceType> returns;
  };

  std::optional<std::string> description;
  bool readOnly = false;
  std::optional<std::string> effect;
  // The schemas of what it takes and returns; throws when a record cannot be traced.
  std::function<Types()> types;
  std::function<boost::asio::awaitable<JSONValue>(JSONValue)> run;

  ServedFunction() = default;

  // `function` is a coroutine of one of four forms: awaitable<R>(A),
  // awaitable<void>(A), awaitable<R>() or awaitable<void>(), A a decodable
  // record and R a record that is both encodable and decodable.
  template <class F>
  ServedFunction(std::optional<std::string> summary, bool onlyReads, std::optional<std::string> sideEffect, F function)
      : description(std::move(summary)), readOnly(onlyReads), effect(std::move(sideEffect)) {
    using S = served::Signature<decltype(std::function{function})>;
    static_assert(S::arity <= 1, "a served function takes at most one argument record");
    using R = typename S::Result;
    using A = typename served::FirstArgument<typename S::Arguments>::type;
    types = [] {
      Types t;
      if constexpr (!std::is_void_v<A>) t.args = tracing::trace<A>();
      if constexpr (std::is_void_v<R>)
        t.returns = ServiceType::Null{};
      else
        t.returns = tracing::trace<R>();
      return t;
    };
    using Function = decltype(std::function{function});
    auto shared = std::make_shared<Function>(std::move(function));
    run = [shared](JSONValue args) { return served::runWith<A, R, Function>(shared, std::move(args)); };
  }
};

// A service as the application builds it. Immutable once built.
class Service {
 public:
  // Traces every function's records; throws the first tracing error, and
  // then no service exists.
  Service(std::string name, std::optional<std::string> description, std::map<std::string, ServedFunction> functions,
          std::vector<std::string> directories, std::vector<SessionMode> modes, std::vector<SessionModel> models);

  const ClientServiceManifest& manifest() const { return *manifest_; }
  std::string_view name() const { return manifest_->name.view(); }
  const std::map<std::string, ServedFunction>& functions() const { return *functions_; }

  // Runs one function with the server's arguments and answers its result.
  boost::asio::awaitable<JSONValue> call(std::string function, JSONValue args) const;

  // Whether `directory` is, byte for byte, one of the directories this
  // service announced. A session call names its directory itself: check it
  // here before opening anything there, so that the server can only reach
  // the directories the application chose to offer.
  bool offersDirectory(std::string_view directory) const;

 private:
  std::shared_ptr<const ClientServiceManifest> manifest_;
  std::shared_ptr<const std::map<std::string, ServedFunction>> functions_;
};

}  // namespace quorvane

template <>
struct std::hash<quorvane::ServiceError> {
  std::size_t operator()(const quorvane::ServiceError& e) const noexcept { return std::hash<std::string>()(e.message()); }
};
