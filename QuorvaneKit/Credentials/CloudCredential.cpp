/*
 * Lends a cloud account's access token and renews it first when it is near its expiry, was
 * refused, or was not kept after the last renewal. Callers that need a renewal at the same time
 * share one Renewal, which runRenewal carries out as a task of its own through renew and refresh.
 * The credential's lock covers short reads and writes of state_ and is not held across a co_await;
 * Renewal and ErrorBox have locks of their own. A generation number, raised by adopt, tells a
 * running refresh that its tokens have been replaced. The stored JSON form is written and read at
 * the end.
 */
#include "QuorvaneKit/Credentials/CloudCredential.hpp"


#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include "QuorvaneKit/Credentials/CloudAuthorization.hpp"
#include "QuorvaneKit/Transport/HTTPS/HTTPSURL.hpp"
#include "QuorvaneKit/Transport/HTTPS/detail/HTTPSSender.hpp"
#include "QuorvaneKit/Transport/detail/ReplyDecoding.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

namespace {

// A token this close to its expiry is renewed before it is used.
constexpr std::chrono::seconds renewalMargin{120};
constexpr std::chrono::seconds identityTimeout{30};

constexpr std::string_view unreachable = "Quorvane Cloud couldn’t be reached.";
constexpr std::string_view notKept = "The renewed credential couldn’t be kept.";
constexpr std::string_view notACloudCredential = "That isn’t a cloud credential.";

// Every waiter gets an error of its own rather than the one object all share.
[[noreturn]] void rethrowCopy(const std::exception_ptr& error) {
  // An error of another type matches no clause below and passes on as the shared object itself.
  try {
    std::rethrow_exception(error);
  } catch (const CredentialError& e) {
    throw CredentialError(e);
  } catch (const TransportError& e) {
    throw TransportError(e);
  } catch (const APIError& e) {
    throw APIError(e);
  }
}

}  // namespace

// One renewal, shared by every caller that needed it while it ran.
struct CloudCredential::Renewal {
  struct Outcome {
    bool finished = false;  // false: the waiter's own task was cancelled
    std::exception_ptr error;
  };
  using Waiter = Continuation<Outcome>;

  // Guards done, error and waiters, but not generation.
  std::mutex mutex;
  // Set under the same lock that empties the waiter list, so a newcomer either sees it or is still
  // in the list when the list is taken.
  bool done = false;
  std::exception_ptr error;
  std::vector<std::shared_ptr<Waiter>> waiters;
  // The generation of the tokens its last refresh started from (under the
  // credential's lock).
  std::uint64_t generation = 0;
};

// The renew action's record of its refresh's failure.
struct CloudCredential::ErrorBox {
  // The handler may run its action more than once; a later failure replaces an earlier one.
  std::mutex mutex;
  std::exception_ptr error;
};

CloudCredential::CloudCredential(Made, std::string clientID, std::string api, CloudTokens tokens)
    : clientID_(std::move(clientID)), api_(std::move(api)), sender_(std::make_unique<HTTPSSender>()) {
  state_.tokens = std::move(tokens);
}

CloudCredential::~CloudCredential() = default;

std::shared_ptr<CloudCredential> CloudCredential::make(std::string clientID, CloudTokens tokens, const CloudEndpoints& endpoints) {
  requireSafeForCredential(endpoints.api);
  // The object must be owned by a shared_ptr, because access and identity call shared_from_this.
  // Only the API address is passed on; the account site plays no part after sign-in.
  return std::make_shared<CloudCredential>(Made{}, std::move(clientID), endpoints.api, std::move(tokens));
}

CloudTokens CloudCredential::tokens() const {
  std::lock_guard lock(mutex_);
  // Copied under the lock, so both tokens and the expiry belong to the same set.
  return state_.tokens;
}

void CloudCredential::onRenew(RenewHandler handler) {
  // Declared before the lock, so the old handler is destroyed after unlocking; whatever it
  // captured may then call this credential without a deadlock.
  RenewHandler dropped;
  std::lock_guard lock(mutex_);
  dropped = std::exchange(state_.onRenew, std::move(handler));
}

void CloudCredential::adopt(CloudTokens tokens) {
  std::optional<CredentialError> cleared;
  std::lock_guard lock(mutex_);
  state_.tokens = std::move(tokens);
  cleared = std::exchange(state_.disconnected, std::nullopt);
  // A refresh already under way compares this number when it ends and drops its own result if it
  // has changed.
  ++state_.generation;
}

Access CloudCredential::accessFor(const CloudTokens& tokens) const {
  // lending compares a refused header with this exact text, so the two must change together.
  return Access{api_, {{"Authorization", "Bearer " + tokens.accessToken}}, std::nullopt};
}

// Not coroutines: each operation holds the credential from the moment it is
// asked for, so the caller may drop it before awaiting.
awaitable<Access> CloudCredential::access(std::optional<Access> refused) {
  return lending(shared_from_this(), std::move(refused));
}

awaitable<CloudIdentity> CloudCredential::identity() { return asking(shared_from_this()); }

awaitable<Access> CloudCredential::lending(std::shared_ptr<CloudCredential> self, std::optional<Access> refused) {
  std::shared_ptr<Renewal> renewal;
  bool starts = false;
  {
    std::lock_guard lock(self->mutex_);
    // Once the cloud has refused the refresh token, calls fail here without a request until new
    // tokens clear the mark.
    if (self->state_.disconnected) throw CredentialError(*self->state_.disconnected);
    bool refusedCurrent = false;
    if (refused) {
      auto it = refused->headers.find("Authorization");
      // Only a refusal of the present token calls for renewal. If another caller has renewed
      // since, the refused header holds the old token and the new one is lent at once.
      refusedCurrent = it != refused->headers.end() && it->second == "Bearer " + self->state_.tokens.accessToken;
    }
    // With 120 seconds or less left the token is renewed; with 121 it is lent. Tokens marked
    // unkept are renewed regardless, which gives the handler another chance to store a set.
    bool needed = refusedCurrent || self->state_.unkept || self->state_.tokens.expiresAt - cloudNow() <= renewalMargin;
    if (!needed) co_return self->accessFor(self->state_.tokens);
    // Tested and set under one lock, so one caller starts the renewal and the others join it.
    if (!self->state_.renewing) {
      self->state_.renewing = std::make_shared<Renewal>();
      starts = true;
    }
    renewal = self->state_.renewing;
  }
  // The renewal is a task of its own: cancelling any caller leaves it running.
  if (starts) spawnTask(runRenewal(self, renewal));
  co_await waitForRenewal(renewal);
  // The tokens are read again, since the renewal or adopt has changed them during the wait.
  std::lock_guard lock(self->mutex_);
  co_return self->accessFor(self->state_.tokens);
}

awaitable<void> CloudCredential::waitForRenewal(std::shared_ptr<Renewal> renewal) {
  std::stop_token stop = stopTokenOf(co_await boost::asio::this_coro::executor);
  auto start = [renewal](std::shared_ptr<Renewal::Waiter> waiter) {
    std::optional<Renewal::Outcome> now;
    {
      // Looking at done and joining the list happen under one lock; otherwise a renewal ending in
      // between would leave this waiter asleep.
      std::lock_guard lock(renewal->mutex);
      if (renewal->done)
        now = Renewal::Outcome{true, renewal->error};
      else
        renewal->waiters.push_back(waiter);
    }
    if (now) waiter->resume(std::move(*now));
  };
  // A cancelled waiter stays in the renewal's list and is resumed again when the renewal ends, so
  // the first resume has to be the one that counts.
  auto onCancel = [](std::shared_ptr<Renewal::Waiter> waiter) { waiter->resume(Renewal::Outcome{false, nullptr}); };
  auto waiting = Renewal::Waiter::suspend(start, onCancel);
  Renewal::Outcome outcome = co_await std::move(waiting);
  // A failed renewal is reported before cancellation is looked at. A cancelled wait has finished
  // set to false and goes straight to the check below.
  if (outcome.finished && outcome.error) rethrowCopy(outcome.error);
  checkCancellation(stop);
}

awaitable<void> CloudCredential::runRenewal(std::shared_ptr<CloudCredential> self, std::shared_ptr<Renewal> renewal) {
  std::exception_ptr failure;
  // Every failure is caught, because the waiters learn of it only through the steps below and
  // would otherwise wait forever.
  try {
    co_await renew(self, renewal);
  } catch (...) {
    failure = std::current_exception();
  }
  {
    std::lock_guard lock(self->mutex_);
    if (failure) {
      const auto* refusal = errorAs<CredentialError>(failure);
      // Tokens adopted since this renewal's refresh began are not disconnected
      // by the cloud's refusal of the older refresh token.
      if (refusal && refusal->reason() == CredentialError::Reason::reconnectRequired &&
          renewal->generation == self->state_.generation)
        self->state_.disconnected = *refusal;
    }
    // Cleared before the waiters wake, so a woken caller that asks again starts a new renewal
    // instead of joining this finished one.
    if (self->state_.renewing == renewal) self->state_.renewing.reset();
  }
  std::vector<std::shared_ptr<Renewal::Waiter>> waiters;
  {
    std::lock_guard lock(renewal->mutex);
    renewal->done = true;
    renewal->error = failure;
    waiters.swap(renewal->waiters);
  }
  // Resumed outside the lock, as a waiter may run on at once and take locks itself.
  for (auto& waiter : waiters) waiter->resume(Renewal::Outcome{true, failure});
}

awaitable<void> CloudCredential::renew(std::shared_ptr<CloudCredential> self, std::shared_ptr<Renewal> renewal) {
  RenewHandler handler;
  {
    std::lock_guard lock(self->mutex_);
    // The handler is copied out and called without the lock, so it may read tokens() or replace
    // itself through onRenew.
    handler = self->state_.onRenew;
  }
  if (!handler) {
    co_await refresh(self, renewal);
    co_return;
  }
  // Shared with the action, which the handler may hold longer than this frame lives.
  auto box = std::make_shared<ErrorBox>();
  RenewAction action = [self, renewal, box]() { return refreshRecording(self, renewal, box); };
  std::exception_ptr handlerError;
  try {
    auto handling = handler(self, std::move(action));
    co_await std::move(handling);
  } catch (...) {
    handlerError = std::current_exception();
  }
  // A handler that ends normally counts as having kept the tokens.
  if (!handlerError) {
    std::lock_guard lock(self->mutex_);
    self->state_.unkept = false;
    co_return;
  }
  std::exception_ptr refreshError;
  {
    std::lock_guard lock(box->mutex);
    refreshError = box->error;
  }
  // The refresh's own error goes before the handler's, so that runRenewal can recognise
  // reconnectRequired even if the handler threw something else.
  if (refreshError) std::rethrow_exception(refreshError);
  {
    std::lock_guard lock(self->mutex_);
    // No refresh failed, yet the handler did, so the tokens in memory may not be stored; the next
    // access renews again.
    self->state_.unkept = true;
  }
  throw CredentialError(CredentialError::Reason::notKept, std::string(notKept), handlerError);
}

awaitable<void> CloudCredential::refreshRecording(std::shared_ptr<CloudCredential> self, std::shared_ptr<Renewal> renewal,
                                                  std::shared_ptr<ErrorBox> box) {
  // A successful try ends normally even after an earlier one failed; the box
  // keeps the failure for the handler's caller to report.
  std::exception_ptr error;
  try {
    co_await refresh(self, renewal);
  } catch (...) {
    error = std::current_exception();
  }
  if (!error) co_return;
  {
    std::lock_guard lock(box->mutex);
    box->error = error;
  }
  // Thrown on so that the handler sees the failure and can try again or give up.
  std::rethrow_exception(error);
}

awaitable<void> CloudCredential::refresh(std::shared_ptr<CloudCredential> self, std::shared_ptr<Renewal> renewal) {
  std::map<std::string, std::string> form;
  std::uint64_t generation;
  {
    std::lock_guard lock(self->mutex_);
    // The refresh token and the generation are read under one lock, so the number surely belongs
    // to the token being sent.
    form = {{"grant_type", "refresh_token"}, {"refresh_token", self->state_.tokens.refreshToken}, {"client_id", self->clientID_}};
    generation = self->state_.generation;
    renewal->generation = generation;
  }
  CloudTokens fresh;
  std::exception_ptr failure;
  bool again = false;
  try {
    fresh = co_await detail::requestTokens(form, self->api_, *self->sender_);
  } catch (const TransportError&) {
    // Only a flag is set here, because co_await is not allowed inside a catch clause.
    again = true;
  } catch (...) {
    failure = std::current_exception();
  }
  // One more try, and only after a transport failure; a refusal by the server is final. The form
  // was passed by copy, so it is still whole.
  if (again) {
    try {
      fresh = co_await detail::requestTokens(form, self->api_, *self->sender_);
    } catch (const TransportError&) {
      failure = std::make_exception_ptr(CredentialError(CredentialError::Reason::unavailable, std::string(unreachable),
                                                        std::current_exception()));
    } catch (...) {
      failure = std::current_exception();
    }
  }
  {
    std::lock_guard lock(self->mutex_);
    // Tokens adopted while the request ran are newer than whatever it got:
    // they stay, and a refusal of the older refresh token is no failure.
    if (self->state_.generation != generation) co_return;
    if (!failure) {
      // The generation stays as it is: it marks tokens brought in by adopt, not those a refresh
      // fetched.
      self->state_.tokens = std::move(fresh);
      self->state_.disconnected.reset();
      co_return;
    }
  }
  std::rethrow_exception(failure);
}

awaitable<CloudIdentity> CloudCredential::asking(std::shared_ptr<CloudCredential> self) {
  Access access = co_await self->access(std::nullopt);
  HTTPRequest request = HTTPSSender::request(access, "api/key", identityTimeout);
  // The access is copied, not moved, because a 401 hands it back below as the refused one.
  auto first = self->sender_->send(std::move(request), access);
  Answer answer = co_await std::move(first);
  // One renewal and one repeat at most; a second 401 ends in the APIError below.
  if (answer.status == 401) {
    Access renewed = co_await self->access(access);
    HTTPRequest again = HTTPSSender::request(renewed, "api/key", identityTimeout);
    auto second = self->sender_->send(std::move(again), std::move(renewed));
    answer = co_await std::move(second);
  }
  if (answer.status == 200) co_return decodeAnswer<CloudIdentity>(answer.body);
  throw APIError(answer.status, answer.body, answer.retryAfter);
}

// ------------------------------------------------------------------ stored form

void encode(wire::Writer& w, const CloudCredential& c) {
  CloudTokens tokens = c.tokens();
  std::size_t level = w.beginObject();
  w.key("type");
  w.string("cloud");
  w.key("client_id");
  w.string(c.clientID());
  w.key("access_token");
  w.secret(tokens.accessToken);
  w.key("refresh_token");
  w.secret(tokens.refreshToken);
  w.key("expires_at");
  // Whole seconds, cut toward zero; an expiry beyond what 64 bits hold is
  // written as the farthest they do.
  double seconds = std::trunc(tokens.expiresAt.time_since_epoch().count());
  constexpr double limit = 9.2233720368547748e18;  // 2^63
  // Casting NaN or a value outside 64 bits is undefined, so those cases come before the cast and
  // NaN becomes 0. The upper test uses >= because 2^63 itself does not fit, the lower one <
  // because -2^63 does.
  std::int64_t whole = 0;
  if (std::isnan(seconds))
    whole = 0;
  else if (seconds >= limit)
    whole = std::numeric_limits<std::int64_t>::max();
  else if (seconds < -limit)
    whole = std::numeric_limits<std::int64_t>::min();
  else
    whole = static_cast<std::int64_t>(seconds);
  w.integer(whole);
  if (c.api() != CloudEndpoints::quorvaneCloud().api) {
    w.key("api_url");
    w.string(c.api());
  }
  w.endObject(level);
}

std::shared_ptr<CloudCredential> decodeCloudCredential(wire::In in) {
  static constexpr std::string_view keys[] = {"type", "access_token", "refresh_token", "expires_at", "api_url", "client_id"};
  const boost::json::value* m[6];
  wire::collect(in, keys, m);
  qstring type;
  wire::required(in, m[0], keys[0], type);
  // Checked before the other members are required, so a credential of another type gets this error
  // and not one about a missing token.
  if (type.view() != "cloud") throw CredentialError(CredentialError::Reason::invalid, std::string(notACloudCredential));
  qstring accessToken, refreshToken, clientID;
  double expiresAt = 0;
  std::optional<qstring> api;
  wire::required(in, m[1], keys[1], accessToken);
  wire::required(in, m[2], keys[2], refreshToken);
  wire::required(in, m[3], keys[3], expiresAt);
  wire::optional(in, m[4], keys[4], api);
  if (api && (api->empty() || !parseURL(api->view())))
    wire::fail(DecodingError::Kind::dataCorrupted, in.path, keys[4], "the text isn’t a URL");
  wire::required(in, m[5], keys[5], clientID);
  const CloudEndpoints& standard = CloudEndpoints::quorvaneCloud();
  CloudEndpoints endpoints{api ? std::move(*api).str() : standard.api, standard.account};
  // Seconds since the clock's epoch, as encode writes them; a fraction is accepted here although
  // encode writes whole seconds.
  CloudTokens tokens{std::move(accessToken).str(), std::move(refreshToken).str(), CloudDate(CloudDate::duration(expiresAt))};
  return CloudCredential::make(std::move(clientID).str(), std::move(tokens), endpoints);
}

std::shared_ptr<CloudCredential> cloudCredentialFromJSON(std::string_view json) {
  std::shared_ptr<CloudCredential> out;
  // The lambda captures nothing; the result travels through p, which is the address of out cast
  // back to its type.
  wire::withParsed(
      json, [](wire::In in, void* p) { *static_cast<std::shared_ptr<CloudCredential>*>(p) = decodeCloudCredential(in); }, &out);
  return out;
}

std::ostream& operator<<(std::ostream& os, const CloudCredential& c) {
  return os << "CloudCredential(app: " << c.clientID() << ", tokens: <redacted>)";
}

}  // namespace quorvane
