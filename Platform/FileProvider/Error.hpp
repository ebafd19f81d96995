#pragma once

// Errors as the platform hands them around: a domain, a code and the user
// information (a message for the user, or the error that caused this one).

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace fp {

inline constexpr std::string_view fileProviderErrorDomain = "NSFileProviderErrorDomain";
inline constexpr std::string_view cocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr std::string_view posixErrorDomain = "NSPOSIXErrorDomain";

// Codes of the File Provider domain.
enum class FileProviderErrorCode : std::int64_t {
  notAuthenticated = -1000,
  filenameCollision = -1001,
  syncAnchorExpired = -1002,
  serverUnreachable = -1004,
  noSuchItem = -1005,
  directoryNotEmpty = -1007,
  cannotSynchronize = -2005,
  excludedFromSync = -2010,
};

// Codes of the Cocoa domain.
enum class CocoaErrorCode : std::int64_t {
  fileReadUnknown = 256,
  fileWriteUnknown = 512,
  userCancelled = 3072,
  featureUnsupported = 3328,
  xpcConnectionReplyInvalid = 4101,
};

// An error value; thrown as it is by the platform's own calls.
class Error : public std::exception {
 public:
  Error(std::string domain, std::int64_t code) : domain_(std::move(domain)), code_(code) { refresh(); }

  static Error fileProvider(FileProviderErrorCode code, std::optional<std::string> message = std::nullopt);
  static Error cocoa(CocoaErrorCode code, std::optional<std::string> message = std::nullopt);
  // A POSIX error (errno value), with strerror's text as its description.
  static Error posix(int errnoValue);
  // A host gave up waiting for a request: a cancellation, as the user's own
  // is, with ETIMEDOUT underneath so that the two can be told apart.
  static Error timedOut(std::optional<std::string> message = std::nullopt);

  const std::string& domain() const { return domain_; }
  std::int64_t code() const { return code_; }
  bool is(FileProviderErrorCode c) const { return domain_ == fileProviderErrorDomain && code_ == std::int64_t(c); }
  bool is(CocoaErrorCode c) const { return domain_ == cocoaErrorDomain && code_ == std::int64_t(c); }

  // NSLocalizedDescriptionKey of the user information.
  const std::optional<std::string>& localizedDescriptionKey() const { return message_; }
  // NSUnderlyingErrorKey of the user information.
  const std::exception_ptr& underlyingError() const { return underlying_; }
  // The user information is empty.
  bool userInfoEmpty() const { return !message_ && !underlying_; }

  Error& withMessage(std::string message) {
    message_ = std::move(message);
    refresh();
    return *this;
  }
  Error& withUnderlying(std::exception_ptr underlying) {
    underlying_ = std::move(underlying);
    refresh();
    return *this;
  }

  // What the user sees: the message, or the platform's own wording of the code.
  std::string localizedDescription() const;
  // The textual description: domain, code and user information.
  std::string description() const;
  const char* what() const noexcept override;

 private:
  std::string domain_;
  std::int64_t code_;
  std::optional<std::string> message_;
  std::exception_ptr underlying_;
  // Made whenever the error changes, so that what() only reads and may be
  // called from several threads at once.
  std::string what_;
  void refresh() noexcept;
};

// The errno a POSIX host answers with for `error`, by one table:
//   notAuthenticated EACCES, filenameCollision EEXIST, noSuchItem ENOENT,
//   directoryNotEmpty ENOTEMPTY, serverUnreachable EIO (never ENOTCONN,
//   which reads as a dead mount), cannotSynchronize and excludedFromSync
//   EPERM; a cancellation EINTR, a host's own time limit (timedOut)
//   ETIMEDOUT; a file that cannot be read or written its POSIX error
//   underneath, else EIO; a POSIX error its own number; anything else EIO.
int errnoOf(const Error& error);

// The textual description of any error: an fp::Error's description, the
// what() of another exception, or a fixed text for anything else.
std::string describeError(const std::exception_ptr& error);

}  // namespace fp
