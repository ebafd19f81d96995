/*
 * Writes errors as text and turns the answer to a refused HTTP call into an APIError. Printing is
 * recursive: a stream operator calls the virtual print, which passes a held cause to
 * printUnderlying, which rethrows it to learn its type and calls print again if it is a library
 * error. APIError works the other way, from bytes to members: readBody and readRetryAfter give
 * nothing for input they can't read, so the constructor falls back to defaults, and outcome()
 * later judges the call by the resulting code alone.
 */
#include "QuorvaneKit/Errors/Errors.hpp"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parse.hpp>
#include <boost/system/system_error.hpp>

#include <charconv>
#include <ostream>
#include <system_error>

#include "QuorvaneKit/Errors/Messages.hpp"

namespace quorvane {
void Error::print(std::ostream& os) const {
  os << what();
  printUnderlying(os, underlying());
}

// print is virtual, so an error caught as a plain Error still comes out in its own type's format.
std::ostream& operator<<(std::ostream& os, const Error& e) {
  e.print(os);
  return os;
}

namespace {

// Boost's what() ends with where the error was raised, a path and a function
// of the machine that built the library: that says nothing to whoever reads
// the chain, so only the prefix, the message and the code are written.
void printSystemError(std::ostream& os, const boost::system::system_error& e) {
  const boost::system::error_code ec = e.code();
  std::string_view what = e.what();
  // Boost builds e.what() as the prefix, ": " and this text. Cutting this text and the 2 separator
  // characters off the end leaves the prefix, such as "connect"; without a prefix the two texts
  // are equal and nothing is written before the message.
  const std::string own = ec.what();
  if (what.size() > own.size() + 2 && what.substr(what.size() - own.size()) == own) {
    os << what.substr(0, what.size() - own.size() - 2) << ": ";
  }
  os << ec.message() << " [" << ec.to_string() << "]";
}

}  // namespace

void printUnderlying(std::ostream& os, const std::exception_ptr& p) {
  if (!p) return;
  os << ", underlying: ";
  // Rethrowing is how the held type is found. The handlers go from specific to general:
  // std::exception is a base of the three types above it and, placed first, would take them all
  // and lose their codes and chains.
  try {
    std::rethrow_exception(p);
  } catch (const Error& e) {
    e.print(os);
  } catch (const boost::system::system_error& e) {
    printSystemError(os, e);
  } catch (const std::system_error& e) {
    os << e.what() << " [" << e.code().category().name() << ':' << e.code().value() << "]";
  } catch (const std::exception& e) {
    os << e.what();
  } catch (...) {
    os << "(unknown)";
  }
}

// what_ is declared before path_ and detail_, so it is built while both parameters are still
// whole; declared after them, it would read strings already moved from. Kind::keyNotFound with
// path "a.b" and detail "x" gives "A required member is missing at a.b: x", and an empty path or
// detail drops its part.
DecodingError::DecodingError(Kind kind, std::string path, std::string detail)
    : what_([&] {
        std::string what;
        switch (kind) {
          case Kind::keyNotFound: what = "A required member is missing"; break;
          case Kind::valueNotFound: what = "A required value is null"; break;
          case Kind::typeMismatch: what = "A value has the wrong type"; break;
          case Kind::dataCorrupted: what = "The data can’t be read"; break;
        }
        if (!path.empty()) what += " at " + path;
        if (!detail.empty()) what += ": " + detail;
        return what;
      }()),
      kind_(kind),
      path_(std::move(path)),
      detail_(std::move(detail)) {}

std::ostream& operator<<(std::ostream& os, Outcome o) {
  return os << (o == Outcome::didNotRun ? "didNotRun" : "mayHaveRun");
}

void ServerError::print(std::ostream& os) const {
  os << "ServerError(" << code_ << ": " << message_;
  if (field_) os << ", field: " << *field_;
  os << ')';
}

std::ostream& operator<<(std::ostream& os, const ServerError& e) {
  e.print(os);
  return os;
}

void TransportError::print(std::ostream& os) const {
  os << "TransportError(" << outcome_ << ": " << message_;
  // Written before the closing parenthesis, so that a nested chain shows which error holds which.
  printUnderlying(os, underlying_);
  os << ')';
}

std::ostream& operator<<(std::ostream& os, const TransportError& e) {
  e.print(os);
  return os;
}

std::ostream& operator<<(std::ostream& os, CredentialError::Reason r) {
  // Indexed by the enum's value: the names must stay in the order of CredentialError::Reason, and
  // a new reason needs its name at the same position, or the lookup gives a wrong name or reads
  // past the end.
  static constexpr const char* names[] = {"invalid", "denied", "callbackMismatch", "setupCodeRefused",
                                          "refused", "reconnectRequired", "notKept", "unavailable"};
  return os << names[static_cast<int>(r)];
}

void CredentialError::print(std::ostream& os) const {
  os << "CredentialError(" << reason_ << ": " << message_;
  printUnderlying(os, underlying_);
  os << ')';
}

std::ostream& operator<<(std::ostream& os, const CredentialError& e) {
  e.print(os);
  return os;
}

const APIError::Code APIError::Code::badRequest{"badRequest"};
const APIError::Code APIError::Code::unauthorized{"unauthorized"};
const APIError::Code APIError::Code::wrongKind{"wrongKind"};
const APIError::Code APIError::Code::tooLarge{"tooLarge"};
const APIError::Code APIError::Code::scriptFailed{"scriptFailed"};
const APIError::Code APIError::Code::agentFailed{"agentFailed"};
const APIError::Code APIError::Code::noModel{"noModel"};
const APIError::Code APIError::Code::spendLimitReached{"spendLimitReached"};
const APIError::Code APIError::Code::tooManyCalls{"tooManyCalls"};
const APIError::Code APIError::Code::internal{"internal"};
const APIError::Code APIError::Code::shuttingDown{"shuttingDown"};
const APIError::Code APIError::Code::stopped{"stopped"};
const APIError::Code APIError::Code::unavailable{"unavailable"};
// Here the text differs from the constant's name. outcome() compares with the text, so its list
// spells it this way too.
const APIError::Code APIError::Code::temporarilyUnavailable{"temporarily_unavailable"};

namespace {

// An optional sign and one or more ASCII digits, nothing else, within 64 bits.
std::optional<std::chrono::seconds> readRetryAfter(std::optional<std::string_view> header) {
  // "+30" gives 30 seconds and "-5" gives -5, so a caller must expect a negative delay. "+-5"
  // fails in the loop, as only one sign is removed, and so does an HTTP date.
  if (!header || header->empty()) return std::nullopt;
  std::string_view digits = *header;
  if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // from_chars reads a minus sign but no plus: read with the minus, so that
  // the most negative value fits.
  std::string_view number = header->front() == '-' ? *header : digits;
  std::int64_t v = 0;
  auto r = std::from_chars(number.data(), number.data() + number.size(), v);
  // A number beyond 64 bits sets r.ec and gives no delay rather than a clamped one.
  if (r.ec != std::errc() || r.ptr != number.data() + number.size()) return std::nullopt;
  return std::chrono::seconds(v);
}

// `message` is empty when the body has a code but no message; APIError then shows the code
// instead.
struct ReadBody {
  std::string code;
  std::optional<std::string> message;
};

// Accepts two shapes: {"error": "text"} and {"error": {"code": "…", "message": "…"}}. Other
// members are ignored.
std::optional<ReadBody> readBody(std::string_view body) {
  try {
    // Declared before the parsed value, which lives in it and so must be destroyed first. What is
    // returned is copied into std::string, as the arena ends with this block.
    boost::json::monotonic_resource arena;
    // As deep as the wire reader goes; an unreadable body is no error body.
    boost::json::parse_options options;
    options.max_depth = 512;
    // Malformed JSON is reported here rather than thrown; the catch below is for what can still
    // throw, such as a failed allocation.
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(body, ec, &arena, options);
    if (ec) return std::nullopt;
    if (!v.is_object()) return std::nullopt;
    const boost::json::value* error = v.get_object().if_contains("error");
    if (!error) return std::nullopt;
    if (error->is_string()) {
      std::string s(error->get_string());
      // The single text serves as both code and message.
      return ReadBody{s, s};
    }
    if (!error->is_object()) return std::nullopt;
    const auto& o = error->get_object();
    const boost::json::value* code = o.if_contains("code");
    if (!code || !code->is_string()) return std::nullopt;
    ReadBody out{std::string(code->get_string()), std::nullopt};
    // A null message counts as absent, but one of another type, such as a number, discards the
    // whole body, even with a good code.
    if (const boost::json::value* m = o.if_contains("message"); m && !m->is_null()) {
      if (!m->is_string()) return std::nullopt;
      out.message = std::string(m->get_string());
    }
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

APIError::APIError(int status, std::string_view body, std::optional<std::string_view> retryAfter)
    : status_(status), retryAfter_(readRetryAfter(retryAfter)) {
  if (auto read = readBody(body)) {
    code_ = Code(read->code);
    message_ = read->message ? *read->message : read->code;
  } else {
    // code_ stays empty here, so a 502 with an HTML page gives a message naming 502 and the
    // outcome mayHaveRun.
    message_ = "The answer wasn’t Quorvane’s (status " + std::to_string(status) + ").";
  }
}

Outcome APIError::outcome() const {
  // Only these codes promise that the call had no effect. An unknown or empty code falls through
  // to mayHaveRun, the cautious answer, and so does "unavailable", unlike
  // "temporarily_unavailable". The HTTP status plays no part.
  static constexpr std::string_view didNotRun[] = {"badRequest",   "wrongKind", "noModel",
                                                   "tooManyCalls", "shuttingDown", "stopped",
                                                   "temporarily_unavailable"};
  for (auto w : didNotRun)
    if (code_.rawValue == w) return Outcome::didNotRun;
  return Outcome::mayHaveRun;
}

void APIError::print(std::ostream& os) const {
  os << "APIError(" << status_ << ", " << code_.rawValue << ": " << message_;
  if (retryAfter_) os << ", retry after " << retryAfter_->count() << " s";
  os << ')';
}

std::ostream& operator<<(std::ostream& os, const APIError& e) {
  e.print(os);
  return os;
}

// data() passes on no length, so the constant must end in a NUL, as a string literal does.
const char* CancellationError::what() const noexcept { return messages::taskCancelled.data(); }

const char* SocketFailure::what() const noexcept {
  // A given detail replaces the fixed sentence. The pointer is into this object and is valid only
  // as long as it lives.
  if (!detail_.empty()) return detail_.c_str();
  switch (case_) {
    case closedBeforeReply: return "the socket closed before the reply";
    case closed: return "the socket closed in the middle of a message";
    case timedOut: return "no data came within the receive limit";
    case tooLarge: return "a message went past its limit";
    case unread: return "the peer closed the socket without reading what was written to it";
    case outOfStep: return "the reply answers another call";
  }
  // Reached only for a value that is none of the named cases; a new case without a line above
  // would end here too.
  return "the socket failed";
}

}  // namespace quorvane
