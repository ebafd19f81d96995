#pragma once

// The library's error model: the base every error derives from, the errors
// of reading and writing values, and the errors of calls. Each is a plain value whose user-facing description
// (`what()`) is exactly its message, a whole sentence. A TransportError or a
// CredentialError may stand for a failure below it, kept in `underlying()`:
// the sentence says what the call met ("The answer couldn’t be read."), the
// underlying error why ("A required member is missing at ok.data[0].revision:
// the member is missing").
// Underlying errors are public types: the library's own (SocketFailure
// below, LoadingError of HTTPSRequest.hpp, RefusedUpgrade and WebSocketClose
// of WebSocketTransport.hpp, DecodingError, Evicted, another error of this
// file), a std::system_error of a file (naming it), or a
// boost::system::system_error of the network. Two are whatever they were
// raised as, for their what() only: an error of the caller's own code (a
// credential's renewal handler) and one of the sign-in page. Printing an
// error (`os << e`) writes the whole chain.

#include <chrono>
#include <cstdint>
#include <exception>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>


namespace quorvane {

// What every error this library throws derives from, so that a caller can
// catch any of them in one place. `what()` is the error's own description
// alone; the failure that caused it, when there is one, is one level down
// in `underlying()`, and `os << error` prints the whole chain.
class Error : public std::exception {
 public:
  const char* what() const noexcept override = 0;

  // The failure below this one, or null: a TransportError keeps the
  // SocketFailure, LoadingError, DecodingError or library error it stands
  // for, a CredentialError the error that made the credential unusable.
  virtual std::exception_ptr underlying() const noexcept { return nullptr; }

  // Writes the error for a log or a test, the chain below it included: by
  // default its description, then the underlying error's. Errors with
  // members write those too ("TransportError(mayHaveRun: …, underlying: …)").
  virtual void print(std::ostream& os) const;

 protected:
  Error() = default;
  Error(const Error&) = default;
  Error& operator=(const Error&) = default;
};

// The error as it prints itself, with its whole chain.
std::ostream& operator<<(std::ostream& os, const Error& e);

// ", underlying: " and the error `p` holds, a library error as it prints
// itself (with its own chain), a Boost or standard system error as its
// message and code ("Connection refused [system:111]", after its prefix if it
// has one) without the place in the source that raised it, any other as its
// what(); nothing for null.
void printUnderlying(std::ostream& os, const std::exception_ptr& p);

// The calling code used the library in a way it does not allow (a sequence
// used after it was moved from, a client made without its credential): a
// fault to fix in that code, not a failure of the server or the connection.
class UsageError : public Error {
 public:
  explicit UsageError(std::string what) : what_(std::move(what)) {}
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::string what_;
};

// A value could not be read: the JSON was malformed, or a member was missing,
// null where a value is required, or of the wrong type. `path` names the
// failing member ("items[2].workspace_id"); empty for the whole value.
class DecodingError : public Error {
 public:
  enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };
  DecodingError(Kind kind, std::string path, std::string detail);
  Kind kind() const { return kind_; }
  const std::string& path() const { return path_; }
  const std::string& detail() const { return detail_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::string what_;
  Kind kind_;
  std::string path_;
  std::string detail_;
};

// A value could not be written (a non-finite number, text that is not UTF-8).
class EncodingError : public Error {
 public:
  explicit EncodingError(const std::string& what) : what_(what) {}
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::string what_;
};

// Whether a failed call may nevertheless have taken effect on the server.
enum class Outcome : std::uint8_t { didNotRun, mayHaveRun };

std::ostream& operator<<(std::ostream& os, Outcome o);

// The server refused the call (the "error" member of a reply envelope), or
// the client made a refusal of an HTTP status ("http" + status).
class ServerError : public Error {
 public:
  ServerError() = default;
  ServerError(std::string code, std::string message, std::optional<std::string> field = std::nullopt)
      : code_(std::move(code)), message_(std::move(message)), field_(std::move(field)) {}

  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }
  const std::optional<std::string>& field() const { return field_; }
  const char* what() const noexcept override { return message_.c_str(); }
  void print(std::ostream& os) const override;

  bool operator==(const ServerError& o) const {
    return code_ == o.code_ && message_ == o.message_ && field_ == o.field_;
  }

 private:
  std::string code_;
  std::string message_;
  std::optional<std::string> field_;
};

std::ostream& operator<<(std::ostream& os, const ServerError& e);

// A call that was not carried, or whose answer was unreadable.
class TransportError : public Error {
 public:
  TransportError(Outcome outcome, std::string message, std::exception_ptr underlying = nullptr)
      : outcome_(outcome), message_(std::move(message)), underlying_(std::move(underlying)) {}

  Outcome outcome() const { return outcome_; }
  const std::string& message() const { return message_; }
  std::exception_ptr underlying() const noexcept override { return underlying_; }
  const char* what() const noexcept override { return message_.c_str(); }
  void print(std::ostream& os) const override;

 private:
  Outcome outcome_;
  std::string message_;
  std::exception_ptr underlying_;
};

std::ostream& operator<<(std::ostream& os, const TransportError& e);

// There is no usable credential, identity or authorization for the call.
class CredentialError : public Error {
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
  std::exception_ptr underlying() const noexcept override { return underlying_; }
  const char* what() const noexcept override { return message_.c_str(); }
  void print(std::ostream& os) const override;

 private:
  Reason reason_;
  std::string message_;
  std::exception_ptr underlying_;
};

std::ostream& operator<<(std::ostream& os, CredentialError::Reason r);
std::ostream& operator<<(std::ostream& os, const CredentialError& e);

// A refusal by one of the HTTP JSON endpoints.
class APIError : public Error {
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
  void print(std::ostream& os) const override;

 private:
  int status_;
  Code code_;
  std::string message_;
  std::optional<std::chrono::seconds> retryAfter_;
};

std::ostream& operator<<(std::ostream& os, const APIError& e);

// The calling task was cancelled.
class CancellationError : public Error {
 public:
  const char* what() const noexcept override;
};

// How an exchange on a local socket failed: the underlying error of the
// TransportError ("The server closed the connection.", "The server didn’t
// answer in time.", "The server sent a message too large to read.") that a
// socket call or a session on the local socket fails with. Its what() says
// what happened on the socket, such as what was too large and the limit.
class SocketFailure : public Error {
 public:
  enum Case : std::uint8_t {
    closedBeforeReply,  // the socket closed before any byte of the answer
    closed,             // the socket closed in the middle of a message
    timedOut,           // the answer did not come in time
    tooLarge,           // a message went past its limit
    unread,             // the peer closed the socket with what was written to it unread
    outOfStep,          // the reply is another call's (it names another method)
  };
  explicit SocketFailure(Case c) : case_(c) {}
  SocketFailure(Case c, std::string detail) : case_(c), detail_(std::move(detail)) {}
  Case kase() const { return case_; }
  const char* what() const noexcept override;

 private:
  Case case_;
  std::string detail_;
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
