#pragma once

// The errors of calls. Each is a plain value whose user-facing description
// (`what()`) is exactly its message, a whole sentence.

#include <chrono>
#include <cstdint>
#include <exception>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

namespace wire {
struct In;
}

// Whether a failed call may nevertheless have taken effect on the server.
enum class Outcome : std::uint8_t { didNotRun, mayHaveRun };

std::ostream& operator<<(std::ostream& os, Outcome o);

// The server refused the call (the "error" member of a reply envelope), or
// the client made a refusal of an HTTP status ("http" + status).
class ServerError : public std::exception {
 public:
  ServerError() = default;
  ServerError(std::string code, std::string message, std::optional<std::string> field = std::nullopt)
      : code_(std::move(code)), message_(std::move(message)), field_(std::move(field)) {}

  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }
  const std::optional<std::string>& field() const { return field_; }
  const char* what() const noexcept override { return message_.c_str(); }

  bool operator==(const ServerError& o) const {
    return code_ == o.code_ && message_ == o.message_ && field_ == o.field_;
  }

 private:
  std::string code_;
  std::string message_;
  std::optional<std::string> field_;
};

// Reads "code" and "message" (required text) and "field" (optional text).
void decode(wire::In in, ServerError& out);
std::ostream& operator<<(std::ostream& os, const ServerError& e);

// A call that was not carried, or whose answer was unreadable.
class TransportError : public std::exception {
 public:
  TransportError(Outcome outcome, std::string message, std::exception_ptr underlying = nullptr)
      : outcome_(outcome), message_(std::move(message)), underlying_(std::move(underlying)) {}

  Outcome outcome() const { return outcome_; }
  const std::string& message() const { return message_; }
  const std::exception_ptr& underlying() const { return underlying_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  Outcome outcome_;
  std::string message_;
  std::exception_ptr underlying_;
};

std::ostream& operator<<(std::ostream& os, const TransportError& e);

// There is no usable credential, identity or authorization for the call.
class CredentialError : public std::exception {
 public:
  enum class Reason : std::uint8_t {
    invalid,
    denied,
    callbackMismatch,
    setupCodeRefused,
    refused,
    reconnectRequired,
    notKept,
    unavailable,
  };

  CredentialError(Reason reason, std::string message, std::exception_ptr underlying = nullptr)
      : reason_(reason), message_(std::move(message)), underlying_(std::move(underlying)) {}

  Reason reason() const { return reason_; }
  const std::string& message() const { return message_; }
  const std::exception_ptr& underlying() const { return underlying_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  Reason reason_;
  std::string message_;
  std::exception_ptr underlying_;
};

std::ostream& operator<<(std::ostream& os, CredentialError::Reason r);
std::ostream& operator<<(std::ostream& os, const CredentialError& e);

// A refusal by one of the HTTP JSON endpoints.
class APIError : public std::exception {
 public:
  // An open code: any text makes one; equal when the texts are equal byte for byte.
  struct Code {
    std::string rawValue;
    Code() = default;
    Code(std::string raw) : rawValue(std::move(raw)) {}
    Code(const char* raw) : rawValue(raw) {}
    bool operator==(const Code&) const = default;

    static const Code badRequest;
    static const Code unauthorized;
    static const Code wrongKind;
    static const Code tooLarge;
    static const Code scriptFailed;
    static const Code agentFailed;
    static const Code noModel;
    static const Code spendLimitReached;
    static const Code tooManyCalls;
    static const Code internal;
    static const Code shuttingDown;
    static const Code stopped;
    static const Code unavailable;
    static const Code temporarilyUnavailable;
  };

  // Never fails: an unreadable body gives the empty code and a fixed
  // message, an unreadable Retry-After value gives no delay.
  APIError(int status, std::string_view body, std::optional<std::string_view> retryAfter);

  int status() const { return status_; }
  const Code& code() const { return code_; }
  const std::string& message() const { return message_; }
  const std::optional<std::chrono::seconds>& retryAfter() const { return retryAfter_; }
  Outcome outcome() const;
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  int status_;
  Code code_;
  std::string message_;
  std::optional<std::chrono::seconds> retryAfter_;
};

std::ostream& operator<<(std::ostream& os, const APIError& e);

// The calling task was cancelled.
class CancellationError : public std::exception {
 public:
  const char* what() const noexcept override;
};

// The error an exception_ptr holds, when it is a T.
template <class T>
const T* errorAs(const std::exception_ptr& p) {
  if (!p) return nullptr;
  try {
    std::rethrow_exception(p);
  } catch (const T& e) {
    // The exception object lives as long as the exception_ptr that holds it.
    return &e;
  } catch (...) {
  }
  return nullptr;
}

}  // namespace quorvane

template <>
struct std::hash<quorvane::APIError::Code> {
  std::size_t operator()(const quorvane::APIError::Code& c) const noexcept { return std::hash<std::string>()(c.rawValue); }
};
