/*
 * Builds error values, turns them into text and maps them to errno numbers. An error may carry
 * another one beneath it as an exception_ptr, which can only be inspected by rethrowing and
 * catching it. The errno mapping looks one level down, while the textual description follows the
 * whole chain, because description() and describeError() call each other.
 */
#include "Platform/FileProvider/Error.hpp"

#include <cerrno>
#include <cstring>

namespace fp {

Error Error::fileProvider(FileProviderErrorCode code, std::optional<std::string> message) {
  Error e{std::string(fileProviderErrorDomain), std::int64_t(code)};
  e.message_ = std::move(message);
  return e;
}

Error Error::cocoa(CocoaErrorCode code, std::optional<std::string> message) {
  Error e{std::string(cocoaErrorDomain), std::int64_t(code)};
  e.message_ = std::move(message);
  return e;
}

Error Error::posix(int errnoValue) {
  Error e(std::string(posixErrorDomain), errnoValue);
  char buffer[256];
  // The GNU strerror_r returns its text, which may not be in the buffer.
  const char* text = strerror_r(errnoValue, buffer, sizeof buffer);
  e.message_ = std::string(text);
  return e;
}

// Shares its code with a user's cancellation; errnoOf() tells the two apart by the ETIMEDOUT
// beneath.
Error Error::timedOut(std::optional<std::string> message) {
  Error e = cocoa(CocoaErrorCode::userCancelled, std::move(message));
  e.withUnderlying(std::make_exception_ptr(posix(ETIMEDOUT)));
  return e;
}

namespace {

// The POSIX error directly beneath `e`, or 0.
int underlyingErrno(const Error& e) {
  // Rethrowing a null exception_ptr is undefined, hence the early return. Only the first level
  // counts: a POSIX error wrapped in an error of another domain yields 0.
  if (!e.underlyingError()) return 0;
  try {
    std::rethrow_exception(e.underlyingError());
  } catch (const Error& why) {
    if (why.domain() == posixErrorDomain && why.code() > 0 && why.code() < 4096) return int(why.code());
  } catch (...) {
  }
  return 0;
}

struct ErrnoRow {
  std::string_view domain;
  std::int64_t code;
  int number;
};

// Rows match on domain and code together. Codes without a row, such as syncAnchorExpired and
// featureUnsupported, end as EIO in errnoOf().
constexpr ErrnoRow errnoTable[] = {
    {fileProviderErrorDomain, std::int64_t(FileProviderErrorCode::notAuthenticated), EACCES},
    {fileProviderErrorDomain, std::int64_t(FileProviderErrorCode::filenameCollision), EEXIST},
    {fileProviderErrorDomain, std::int64_t(FileProviderErrorCode::noSuchItem), ENOENT},
    {fileProviderErrorDomain, std::int64_t(FileProviderErrorCode::directoryNotEmpty), ENOTEMPTY},
    {fileProviderErrorDomain, std::int64_t(FileProviderErrorCode::serverUnreachable), EIO},
    {fileProviderErrorDomain, std::int64_t(FileProviderErrorCode::cannotSynchronize), EPERM},
    {fileProviderErrorDomain, std::int64_t(FileProviderErrorCode::excludedFromSync), EPERM},
    {cocoaErrorDomain, std::int64_t(CocoaErrorCode::userCancelled), EINTR},
};

}  // namespace

// The result is never 0, so an error cannot read as success: a POSIX code outside 1 to 4095
// becomes EIO.
int errnoOf(const Error& e) {
  if (e.domain() == posixErrorDomain) return e.code() > 0 && e.code() < 4096 ? int(e.code()) : EIO;
  // Must come before the table, whose userCancelled row would answer EINTR for a timeout as well.
  if (e.is(CocoaErrorCode::userCancelled) && underlyingErrno(e) == ETIMEDOUT) return ETIMEDOUT;
  // A fileWriteUnknown above ENOSPC gives ENOSPC, but above ENOENT, or with nothing beneath, it
  // gives EIO.
  if (e.is(CocoaErrorCode::fileReadUnknown) || e.is(CocoaErrorCode::fileWriteUnknown)) {
    // Only the errors that say what is wrong with the file itself; a
    // missing private folder, say, is no ENOENT of the file asked for.
    switch (underlyingErrno(e)) {
      case ENOSPC: return ENOSPC;
      case EDQUOT: return EDQUOT;
      case EACCES: return EACCES;
      case EROFS: return EROFS;
      case EFBIG: return EFBIG;
      default: return EIO;
    }
  }
  for (const auto& row : errnoTable)
    if (row.domain == e.domain() && row.code == e.code()) return row.number;
  return EIO;
}

namespace {

std::string_view platformWording(const Error& e) {
  if (e.domain() == fileProviderErrorDomain) {
    // The code may be any integer; the enum's fixed underlying type keeps the cast defined. With
    // no default case, an unlisted code leaves the switch and gets the general wording at the end.
    switch (FileProviderErrorCode(e.code())) {
      case FileProviderErrorCode::notAuthenticated: return "You need to sign in.";
      case FileProviderErrorCode::filenameCollision: return "An item with that name already exists.";
      case FileProviderErrorCode::syncAnchorExpired: return "The list of changes has expired.";
      case FileProviderErrorCode::serverUnreachable: return "The server can’t be reached.";
      case FileProviderErrorCode::noSuchItem: return "The item doesn’t exist.";
      case FileProviderErrorCode::directoryNotEmpty: return "The folder isn’t empty.";
      case FileProviderErrorCode::cannotSynchronize: return "The item can’t be synchronized.";
      case FileProviderErrorCode::excludedFromSync: return "The item isn’t synchronized.";
    }
  } else if (e.domain() == cocoaErrorDomain) {
    switch (CocoaErrorCode(e.code())) {
      case CocoaErrorCode::fileReadUnknown: return "The file couldn’t be read.";
      case CocoaErrorCode::fileWriteUnknown: return "The file couldn’t be saved.";
      case CocoaErrorCode::userCancelled: return "The operation was cancelled.";
      case CocoaErrorCode::featureUnsupported: return "The operation isn’t supported.";
      case CocoaErrorCode::xpcConnectionReplyInvalid: return "The operation couldn’t be completed.";
    }
  }
  return "The operation couldn’t be completed.";
}

}  // namespace

std::string Error::localizedDescription() const {
  if (message_) return *message_;
  return std::string(platformWording(*this));
}

// Absent parts are left out. A timedOut() without a message reads "Error Domain=NSCocoaErrorDomain
// Code=3072 (underlying: ...)", with the POSIX error's own description inside the parentheses.
std::string Error::description() const {
  std::string s = "Error Domain=" + domain_ + " Code=" + std::to_string(code_);
  if (message_) s += " \"" + *message_ + "\"";
  if (underlying_) s += " (underlying: " + describeError(underlying_) + ")";
  return s;
}

// Building the text may run out of memory, and this function must not throw. The text is then left
// empty and what() answers with a fixed string.
void Error::refresh() noexcept {
  try {
    what_ = description();
  } catch (...) {
    what_.clear();
  }
}

const char* Error::what() const noexcept { return what_.empty() ? "fp::Error" : what_.c_str(); }

// Error is caught before std::exception, its base; in the other order the base handler would take
// it and return what() instead of the full description. Null is answered first because it cannot
// be rethrown.
std::string describeError(const std::exception_ptr& error) {
  if (!error) return "no error";
  try {
    std::rethrow_exception(error);
  } catch (const Error& e) {
    return e.description();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "an unknown error";
}

}  // namespace fp
