/*
 * Builds error values from what a server sent and renders errors as text. A refusal in a reply
 * envelope is decoded member by member into a ServerError. An HTTP refusal goes through the
 * APIError constructor, which reads the body and the retry delay separately, so either can be
 * unreadable without losing the other. The code kept there later decides, in outcome(), whether
 * the call may have taken effect. The stream operators hand over to the print members.
 */
#include "QuorvaneKit/Transport/Errors.hpp"

#include <boost/json/monotonic_resource.hpp>

#include <charconv>
#include <ostream>

#include "QuorvaneKit/Transport/Messages.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

std::ostream& operator<<(std::ostream& os, Outcome o) {
  return os << (o == Outcome::didNotRun ? "didNotRun" : "mayHaveRun");
}

// Each value in m stands at the index of its key, so keys and the indices used below must change
// together. The result is assigned only after all three reads, so a read that throws leaves out as
// it was.
void decode(wire::In in, ServerError& out) {
  static constexpr std::string_view keys[] = {"code", "message", "field"};
  const boost::json::value* m[3];
  wire::collect(in, keys, m);
  qstring code, message;
  std::optional<qstring> field;
  wire::required(in, m[0], keys[0], code);
  wire::required(in, m[1], keys[1], message);
  wire::optional(in, m[2], keys[2], field);
  out = ServerError(std::move(code).str(), std::move(message).str(),
                    field ? std::optional<std::string>(std::move(*field).str()) : std::nullopt);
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
  printUnderlying(os, underlying_);
  os << ')';
}

std::ostream& operator<<(std::ostream& os, const TransportError& e) {
  e.print(os);
  return os;
}

std::ostream& operator<<(std::ostream& os, CredentialError::Reason r) {
  // Indexed by the enumerator's value, so the names must keep the order in which Reason declares
  // them: setupCodeRefused is 3 and takes the fourth name. A new reason needs its name at the same
  // place, or the lookup names the wrong one or runs past the end.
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

// These hold strings built during start-up, so a static initialiser in another source file must
// not count on them being ready.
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
const APIError::Code APIError::Code::temporarilyUnavailable{"temporarily_unavailable"};

namespace {

// An optional sign and one or more ASCII digits, nothing else, within 64 bits.
std::optional<std::chrono::seconds> readRetryAfter(std::optional<std::string_view> header) {
  if (!header || header->empty()) return std::nullopt;
  std::string_view s = *header;
  bool negative = false;
  // std::from_chars accepts a minus but no plus, so the sign is cut off here and only a minus is
  // put back: "+120" gives 120 seconds, "-5" gives minus 5. A second sign fails the digit check
  // below.
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  // Read with the sign so that the most negative value fits.
  std::string text = negative ? "-" + std::string(s) : std::string(s);
  std::int64_t v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // Twenty nines pass the digit check but do not fit 64 bits; that gives no delay rather than a
  // clamped one.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return std::chrono::seconds(v);
}

// What a readable error body gave; message stays empty when the body has only a code, and the
// APIError constructor then shows the code instead.
struct ReadBody {
  std::string code;
  std::optional<std::string> message;
};

std::optional<ReadBody> readBody(std::string_view body) {
  try {
    // Declared before the parsed value, which lives in its memory and so must be destroyed first.
    // The strings returned are copies that outlive both.
    boost::json::monotonic_resource arena;
    boost::json::value v = wire::parse(body, &arena);
    if (!v.is_object()) return std::nullopt;
    const boost::json::value* error = v.get_object().if_contains("error");
    if (!error) return std::nullopt;
    // The short form: {"error":"stopped"} gives "stopped" as both code and message.
    if (error->is_string()) {
      std::string s(error->get_string());
      return ReadBody{s, s};
    }
    if (!error->is_object()) return std::nullopt;
    const auto& o = error->get_object();
    const boost::json::value* code = o.if_contains("code");
    if (!code || !code->is_string()) return std::nullopt;
    ReadBody out{std::string(code->get_string()), std::nullopt};
    // A null message counts as absent, but one of another type, such as a number, makes the whole
    // body unreadable, even with a good code.
    if (const boost::json::value* m = o.if_contains("message"); m && !m->is_null()) {
      if (!m->is_string()) return std::nullopt;
      out.message = std::string(m->get_string());
    }
    return out;
  } catch (const DecodingError&) {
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
    message_ = "The answer wasn’t Quorvane’s (status " + std::to_string(status) + ").";
  }
}

Outcome APIError::outcome() const {
  // Only a listed code rules out an effect on the server. Any other, including an unknown code or
  // the empty one of an unreadable body, gives the cautious answer, so a new code belongs here
  // only if it proves the call did not run.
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

const char* CancellationError::what() const noexcept { return messages::taskCancelled.data(); }

const char* SocketFailure::what() const noexcept {
  // A detail given wins over the fixed texts; its pointer is valid only while this object lives
  // and is unchanged.
  if (!detail_.empty()) return detail_.c_str();
  switch (case_) {
    case closedBeforeReply: return "the socket closed before the reply";
    case closed: return "the socket closed in the middle of a message";
    case timedOut: return "no data came within the receive limit";
    case tooLarge: return "a message went past its limit";
  }
  return "the socket failed";
}

}  // namespace quorvane
