/*
 * Sends framed calls over HTTPS, keeping bulk transfers apart from ordinary requests so that they
 * don't hold each other up. `carry` picks the sender: ordinary calls share one, while a bulk call
 * takes the transfer lane with the fewest calls on it. `post` then makes the HTTP request and
 * turns the answer into a reply or an error. The lane counts in `busy_` are shared between calls
 * and guarded by the mutex.
 */
#include "QuorvaneKit/Transport/HTTPS/detail/HTTPSLanes.hpp"

#include "QuorvaneKit/Transport/BulkMethods.hpp"
#include "QuorvaneKit/Transport/ReadMethods.hpp"
#include "QuorvaneKit/Transport/detail/ReplyDecoding.hpp"

namespace quorvane {

HTTPSLanes::HTTPSLanes(LaneAccess access, std::chrono::nanoseconds timeout, std::unique_ptr<HTTPSSender> requests,
                       std::vector<std::unique_ptr<HTTPSSender>> transfers)
    : access_(std::move(access)), timeout_(timeout), requests_(std::move(requests)), transfers_(std::move(transfers)) {
  // At least one lane must exist, as `leastBusyTransfer` reads the first count unasked.
  if (transfers_.empty()) transfers_.push_back(std::make_unique<HTTPSSender>(1));
  busy_.assign(transfers_.size(), 0);
}

std::unique_ptr<HTTPSLanes> HTTPSLanes::make(LaneAccess access, std::chrono::nanoseconds timeout, int requests,
                                             int transfers) {
  std::vector<std::unique_ptr<HTTPSSender>> transferSenders;
  for (int i = 0; i < std::max(transfers, 1); ++i) transferSenders.push_back(std::make_unique<HTTPSSender>(1));
  return std::make_unique<HTTPSLanes>(std::move(access), timeout, std::make_unique<HTTPSSender>(std::max(requests, 1)),
                                      std::move(transferSenders));
}

std::vector<int> HTTPSLanes::busy() const {
  std::lock_guard lock(mutex_);
  return busy_;
}

// The caller must hold the mutex. Ties go to the lowest index: counts 1, 0, 0 give lane 1 and
// become 1, 1, 0, so the next call gets lane 2.
std::size_t HTTPSLanes::leastBusyTransfer() {
  std::size_t best = 0;
  for (std::size_t i = 1; i < busy_.size(); ++i)
    if (busy_[i] < busy_[best]) best = i;
  ++busy_[best];
  return best;
}

// Not a coroutine: the operation's own message is moved into it here.
awaitable<ReplyMessage> HTTPSLanes::send(RequestMessage&& message) { return carry(std::move(message)); }

awaitable<ReplyMessage> HTTPSLanes::carry(RequestMessage message) {
  // A task cancelled before the call sends nothing.
  checkCancellation(stopTokenOf(co_await boost::asio::this_coro::executor));
  // Access that couldn't be made is kept as its error, and each call reports it here before
  // anything is sent.
  if (const auto* reason = std::get_if<CredentialError>(&access_)) throw CredentialError(*reason);
  const Access& access = std::get<Access>(access_);
  if (!bulkMethodNames.contains(message.type)) {
    auto posting = post(*requests_, access, std::move(message));
    co_return co_await std::move(posting);
  }
  std::size_t lane;
  {
    // The lock ends before the transfer is awaited: a suspended coroutine may resume on another
    // thread, which must not unlock this mutex.
    std::lock_guard lock(mutex_);
    lane = leastBusyTransfer();
  }
  std::exception_ptr failure;
  ReplyMessage reply;
  try {
    auto posting = post(*transfers_[lane], access, std::move(message));
    reply = co_await std::move(posting);
  } catch (...) {
    // Held back until the lane's count has been lowered; otherwise a failed transfer would leave
    // its lane looking busy for good.
    failure = std::current_exception();
  }
  {
    std::lock_guard lock(mutex_);
    --busy_[lane];
  }
  if (failure) std::rethrow_exception(failure);
  co_return reply;
}

awaitable<ReplyMessage> HTTPSLanes::post(HTTPSSender& sender, const Access& access, RequestMessage message) {
  HTTPRequest request = HTTPSSender::request(access, "request", timeout_);
  request.method = "POST";
  request.body = message.frame();
  // A call may be repeated if it carries a request key or only reads.
  request.repeatable = message.key.has_value() || onlyReads(message.type);
  request.setHeader("Content-Type", std::string(messageContentType));
  auto sending = sender.send(std::move(request), access);
  Answer answer = co_await std::move(sending);
  if (answer.status == 200) co_return ReplyMessage::init(std::move(answer.body));
  // With no body to explain the refusal, the status stands in: 503 gives the code "http503".
  if (answer.body.empty())
    throw ServerError("http" + std::to_string(answer.status),
                      "The server refused the request (" + std::to_string(answer.status) + ").");
  // The body as the refusal's text, ill-formed UTF-8 repaired.
  detail::throwStatus(answer.status, answer.body);
}

}  // namespace quorvane
