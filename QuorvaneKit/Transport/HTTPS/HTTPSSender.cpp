#include "QuorvaneKit/Transport/HTTPS/detail/HTTPSSender.hpp"

#include <algorithm>
#include <cctype>

#include "QuorvaneKit/Errors/Messages.hpp"
#include "QuorvaneKit/Transport/HTTPS/HTTPSURL.hpp"
#include "QuorvaneKit/Transport/HTTPS/SessionDelegate.hpp"
#include "QuorvaneKit/Transport/HTTPS/detail/HTTPSSession.hpp"

namespace quorvane {

namespace {

constexpr std::string_view unsafeSuffix = " isn’t safe to send a credential to.";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// 127(\.\d{1,3}){3}, the whole text.
bool isLoopbackAddressText(std::string_view s) {
  if (!s.starts_with("127")) return false;
  std::size_t i = 3;
  for (int group = 0; group < 3; ++group) {
    if (i >= s.size() || s[i] != '.') return false;
    ++i;
    std::size_t digits = 0;
    while (i < s.size() && isDigit(s[i]) && digits < 3) {
      ++i;
      ++digits;
    }
    if (digits == 0) return false;
  }
  return i == s.size();
}

// Whether a Content-Encoding value names no coding but identity: the body
// is the bytes as the server wrote them.
bool namesNoCoding(std::string_view codings) {
  for (;;) {
    std::size_t comma = codings.find(',');
    std::string_view coding = codings.substr(0, comma);
    while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t')) coding.remove_prefix(1);
    while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t')) coding.remove_suffix(1);
    if (!coding.empty()) {
      static constexpr std::string_view identity = "identity";
      if (coding.size() != identity.size()) return false;
      for (std::size_t i = 0; i < coding.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(coding[i])) != identity[i]) return false;
    }
    if (comma == std::string_view::npos) return true;
    codings.remove_prefix(comma + 1);
  }
}

// An answer in a content coding though none was asked for: its bytes are
// not what the server meant, and nothing here undoes a coding. A success
// cannot be read; any other status keeps its meaning, without a text.
Answer refusingCodings(Answer answer) {
  if (!answer.contentEncoding || namesNoCoding(*answer.contentEncoding)) return answer;
  if (answer.status == 200)
    throw TransportError(Outcome::mayHaveRun, std::string(messages::answerUnreadable),
                         std::make_exception_ptr(DecodingError(DecodingError::Kind::dataCorrupted, "",
                                                               "the answer is in the content coding “" +
                                                                   *answer.contentEncoding +
                                                                   "”, and this client reads only answers without one")));
  answer.body.clear();
  answer.contentType.reset();
  return answer;
}

}  // namespace

bool isLoopbackHost(std::string_view host) {
  while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
  return host == "localhost" || host == "::1" || isLoopbackAddressText(host);
}

void requireSafeForCredential(std::string_view url) {
  std::string scheme, host;
  if (auto parsed = parseURL(url)) {
    scheme = std::move(parsed->scheme);
    host = std::move(parsed->host);
  }
  if (!host.empty()) {
    if (scheme == "https") return;
    if (scheme == "http" && isLoopbackHost(host)) return;
  }
  throw CredentialError(CredentialError::Reason::invalid, scheme + "://" + host + std::string(unsafeSuffix));
}

std::string appendingPath(std::string_view baseURL, std::string_view path) {
  // What follows the path of the base stays after it.
  std::size_t tail = baseURL.find_first_of("?#", baseURL.find("//") == std::string_view::npos ? 0 : baseURL.find("//") + 2);
  std::string url(baseURL.substr(0, tail));
  std::string_view after = tail == std::string_view::npos ? std::string_view() : baseURL.substr(tail);
  if (url.empty() || url.back() != '/') url += '/';
  // Empty components are dropped, except a final one after a slash, which
  // makes the last component a directory.
  bool first = true;
  for (std::size_t start = 0;;) {
    std::size_t end = path.find('/', start);
    std::string_view component = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!component.empty()) {
      if (!first) url += '/';
      for (char c : component) {
        // Characters a path cannot hold as they are travel as escapes, so
        // that the URL made always reads back.
        if (!isPathCharacter(c)) {
          static constexpr char digits[] = "0123456789ABCDEF";
          url += '%';
          url += digits[static_cast<unsigned char>(c) >> 4];
          url += digits[static_cast<unsigned char>(c) & 15];
        } else {
          url += c;
        }
      }
      first = false;
    }
    if (end == std::string_view::npos) break;
    if (end + 1 == path.size() && !first) url += '/';
    start = end + 1;
  }
  url += after;
  return url;
}

HTTPSSender::HTTPSSender(std::optional<int> connectionsPerHost) : connectionsPerHost_(connectionsPerHost) {}

HTTPSSender::~HTTPSSender() {
  std::lock_guard lock(mutex_);
  if (open_) open_->session->finishTasksAndInvalidate();
}

std::shared_ptr<HTTPSSession> HTTPSSender::session() const {
  std::lock_guard lock(mutex_);
  return open_ ? open_->session : nullptr;
}

HTTPRequest HTTPSSender::request(const Access& access, std::string_view path, std::chrono::nanoseconds timeout) {
  requireSafeForCredential(access.baseURL);
  HTTPRequest r;
  r.url = appendingPath(access.baseURL, path);
  r.timeout = timeout;
  for (const auto& [name, value] : access.headers) r.setHeader(name, value);
  // Every answer is read as the server wrote it: no coding is undone.
  r.setHeader("Accept-Encoding", "identity");
  return r;
}

HTTPSSender::Open HTTPSSender::take(const std::optional<MutualTLS>& tls) {
  // Held while a new session is made, so that simultaneous sends for the
  // same settings make it once.
  std::lock_guard lock(mutex_);
  if (open_ && open_->tls == tls) return *open_;
  // A session to resume for each connection the session may have open.
  const int connections = connectionsPerHost_.value_or(defaultConnectionsPerHost);
  auto delegate = std::make_shared<SessionDelegate>(tls, static_cast<std::size_t>(std::max(connections, 1)));
  auto session = std::make_shared<HTTPSSession>(delegate, connectionsPerHost_);
  if (open_) open_->session->finishTasksAndInvalidate();
  open_ = Open{tls, std::move(session), std::move(delegate)};
  return *open_;
}

awaitable<Answer> HTTPSSender::send(HTTPRequest request, Access access) {
  std::stop_token stop = stopTokenOf(co_await boost::asio::this_coro::executor);
  Open open = take(access.tls);
  std::exception_ptr failure;
  std::optional<Answer> answer;
  try {
    auto performing = open.session->perform(std::move(request));
    answer = co_await std::move(performing);
  } catch (const CancellationError&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  if (answer) co_return refusingCodings(std::move(*answer));
  if (stop.stop_requested()) throw CancellationError();
  detail::throwTransportFailure(failure, *open.delegate);
}

void detail::throwTransportFailure(std::exception_ptr failure, const SessionDelegate& delegate) {
  // A refused server key explains whatever failed on this session.
  if (delegate.refused()) throw TransportError(Outcome::didNotRun, std::string(wrongServer), failure);
  if (const auto* loading = errorAs<LoadingError>(failure)) {
    Outcome outcome = isDidNotRunCode(loading->code()) ? Outcome::didNotRun : Outcome::mayHaveRun;
    throw TransportError(outcome, loading->message(), failure);
  }
  throw TransportError(Outcome::mayHaveRun, std::string(LoadingError::sentence(LoadingError::Code::unknown)), failure);
}

}  // namespace quorvane
