#pragma once

#include <exception>
#include <iosfwd>
#include <stdexcept>
#include <string>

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
// itself (with its own chain), any other as its what(); nothing for null.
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

}  // namespace quorvane
