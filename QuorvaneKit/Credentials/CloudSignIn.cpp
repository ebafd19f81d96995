// The cloud sign-in sheet: one call that shows the authorization page in
// the platform's web authentication session and finishes the sign-in with
// the redirect it brings back.

#include <mutex>

#include "Platform/WebAuthentication.hpp"
#include "QuorvaneKit/Credentials/AppAuthorizationQuery.hpp"
#include "QuorvaneKit/Credentials/CloudAuthorization.hpp"
#include "QuorvaneKit/Credentials/CloudCredential.hpp"
#include "QuorvaneKit/Transport/HTTPS/detail/HTTPSSender.hpp"

namespace quorvane {

namespace {

constexpr std::string_view redirectSchemeRefused = "authorize needs a redirect URL by the app’s own scheme, or https.";
constexpr std::string_view notConnected = "The app wasn’t connected.";
constexpr std::string_view sheetNotShown = "Couldn’t show the sign-in sheet.";

// Tells the session which window it belongs to, and keeps the session while
// it runs so that a cancelled call can stop it.
class SignInSheet final : public platform::PresentationContextProviding {
 public:
  explicit SignInSheet(platform::PresentationAnchor anchor) : anchor_(std::move(anchor)) {}

  platform::PresentationAnchor presentationAnchor() const override { return anchor_; }

  // False when the call was cancelled first: the session is then not kept.
  bool keep(std::shared_ptr<platform::WebAuthenticationSession> session) {
    std::lock_guard lock(mutex_);
    if (cancelled_) return false;
    session_ = std::move(session);
    return true;
  }
  void drop() {
    std::shared_ptr<platform::WebAuthenticationSession> dropped;
    std::lock_guard lock(mutex_);
    dropped = std::move(session_);
  }
  // Marks the call cancelled and hands back the session to stop.
  std::shared_ptr<platform::WebAuthenticationSession> cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    return session_;
  }
  bool cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }

 private:
  const platform::PresentationAnchor anchor_;
  mutable std::mutex mutex_;
  std::shared_ptr<platform::WebAuthenticationSession> session_;
  bool cancelled_ = false;
};

struct SheetOutcome {
  std::optional<std::string> url;
  std::exception_ptr error;
};
using SheetWaiter = Continuation<SheetOutcome>;

std::exception_ptr sheetError(const std::exception_ptr& error) {
  const auto* session = errorAs<platform::WebAuthenticationError>(error);
  if (session && session->code() == platform::WebAuthenticationError::Code::canceledLogin)
    return std::make_exception_ptr(CredentialError(CredentialError::Reason::denied, std::string(notConnected), error));
  return std::make_exception_ptr(CredentialError(CredentialError::Reason::unavailable, std::string(sheetNotShown), error));
}

awaitable<std::shared_ptr<CloudCredential>> showAndFinish(CloudAuthorization authorization, platform::WebAuthenticationCallback callback,
                                                          platform::PresentationAnchor anchor, platform::WebAuthentication& web) {
  auto sheet = std::make_shared<SignInSheet>(std::move(anchor));
  std::string url = authorization.url();

  auto start = [sheet, url, callback, &web](std::shared_ptr<SheetWaiter> waiter) {
    if (sheet->cancelled()) return;  // already ended by the cancellation
    auto completion = [waiter](std::optional<std::string> redirect, std::exception_ptr error) {
      if (redirect)
        waiter->resume(SheetOutcome{std::move(redirect), nullptr});
      else
        waiter->resume(SheetOutcome{std::nullopt, sheetError(error)});
    };
    auto session = web.makeSession(url, callback, completion);
    session->setPresentationContextProvider(sheet);
    if (!sheet->keep(session)) return;
    if (!session->start()) {
      // A session that does not start never completes: the call ends here.
      sheet->drop();
      waiter->resume(SheetOutcome{std::nullopt, sheetError(nullptr)});
      return;
    }
    // Cancelled while starting: the cancellation found no running session.
    if (sheet->cancelled()) session->cancel();
  };
  auto onCancel = [sheet](std::shared_ptr<SheetWaiter> waiter) {
    if (auto session = sheet->cancel()) session->cancel();
    // Ends the call even when the session reports nothing after its
    // cancellation; when it did report, that came first and stands.
    waiter->resume(SheetOutcome{std::nullopt, sheetError(std::make_exception_ptr(platform::WebAuthenticationCancelled()))});
  };
  auto waiting = SheetWaiter::suspend(start, onCancel);
  SheetOutcome outcome = co_await std::move(waiting);
  sheet->drop();
  if (outcome.error) std::rethrow_exception(outcome.error);
  auto finishing = authorization.finish(std::move(*outcome.url));
  co_return co_await std::move(finishing);
}

}  // namespace

awaitable<std::shared_ptr<CloudCredential>> CloudCredential::authorize(std::string clientID, std::string redirectURL,
                                                                      const platform::PresentationAnchor& anchor,
                                                                      CloudEndpoints endpoints, platform::WebAuthentication& web) {
  // Not a coroutine: everything that can be refused is refused before the
  // caller first waits, and before any window is touched.
  requireSafeForCredential(endpoints.api);
  requireSafeForCredential(endpoints.account);
  CloudAuthorization authorization(std::move(clientID), redirectURL, endpoints);
  auto parts = detail::urlPieces(redirectURL);
  if (!parts || !parts->scheme || *parts->scheme == "http")
    throw CredentialError(CredentialError::Reason::invalid, std::string(redirectSchemeRefused));
  platform::WebAuthenticationCallback callback = *parts->scheme == "https"
                                                     ? platform::WebAuthenticationCallback::https(parts->host.value_or(""), parts->path)
                                                     : platform::WebAuthenticationCallback::customScheme(*parts->scheme);
  return showAndFinish(std::move(authorization), std::move(callback), anchor, web);
}

}  // namespace quorvane
