/*
 * Plays a login in memory, with no browser. The factory keeps a shared reference to each session
 * it makes, so another thread can wait for one and drive it. A redirect, a close, a failure and,
 * if the owner so chooses, a cancel all end a started session through one private method, which
 * runs the completion at most once. Sessions refer back to their factory, which must outlive their
 * use.
 */
#include "Platform/WebAuthenticationDouble.hpp"

#include <chrono>
#include <condition_variable>

namespace quorvane::platform {

ScriptedWebAuthentication::Session::Session(ScriptedWebAuthentication& owner, std::string url, WebAuthenticationCallback callback,
                                            Completion completion)
    : owner_(owner), url_(std::move(url)), callback_(std::move(callback)), completion_(std::move(completion)) {}

void ScriptedWebAuthentication::Session::setPresentationContextProvider(std::weak_ptr<const PresentationContextProviding> provider) {
  std::lock_guard lock(mutex_);
  provider_ = std::move(provider);
}

bool ScriptedWebAuthentication::Session::start() {
  std::weak_ptr<const PresentationContextProviding> provider;
  {
    std::lock_guard lock(mutex_);
    // A refused start leaves `started_` false, so a later attempt can still succeed; a second
    // start after a success returns false.
    if (started_ || !owner_.startSucceeds) return false;
    started_ = true;
    provider = provider_;
  }
  std::optional<PresentationAnchor> anchor;
  // Asked without the lock held; an expired provider leaves the anchor absent.
  if (auto p = provider.lock()) anchor = p->presentationAnchor();
  {
    std::lock_guard lock(mutex_);
    anchor_ = std::move(anchor);
  }
  // Called unlocked because the hook may call `redirect` or `close`, which take `mutex_`. The
  // completion can thus run before `start` returns.
  if (owner_.onStart) owner_.onStart(*this);
  return true;
}

void ScriptedWebAuthentication::Session::cancel() {
  bool complete = false;
  {
    std::lock_guard lock(mutex_);
    if (!started_) return;
    cancelled_ = true;
    complete = owner_.cancelCompletes;
  }
  // The local flag hides the method of the same name, hence `this->`.
  if (complete) this->complete(std::nullopt, std::make_exception_ptr(WebAuthenticationCancelled()));
}

std::optional<PresentationAnchor> ScriptedWebAuthentication::Session::anchor() const {
  std::lock_guard lock(mutex_);
  return anchor_;
}

bool ScriptedWebAuthentication::Session::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

bool ScriptedWebAuthentication::Session::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

bool ScriptedWebAuthentication::Session::redirect(const std::string& url) {
  if (!callback_.matches(url)) return false;
  {
    std::lock_guard lock(mutex_);
    if (!started_ || !completion_) return false;
  }
  complete(url, nullptr);
  return true;
}

void ScriptedWebAuthentication::Session::close() { complete(std::nullopt, std::make_exception_ptr(WebAuthenticationCancelled())); }

void ScriptedWebAuthentication::Session::fail(std::exception_ptr error) { complete(std::nullopt, std::move(error)); }

void ScriptedWebAuthentication::Session::complete(std::optional<std::string> url, std::exception_ptr error) {
  Completion done;
  {
    std::lock_guard lock(mutex_);
    if (!started_) return;
    done = std::move(completion_);
    // Cleared explicitly, since a move need not leave its source empty; later endings then find
    // nothing to call.
    completion_ = nullptr;
  }
  // Runs outside the lock, so the completion may call back into the session.
  if (done) done(std::move(url), std::move(error));
}

std::shared_ptr<WebAuthenticationSession> ScriptedWebAuthentication::makeSession(std::string url, WebAuthenticationCallback callback,
                                                                                 WebAuthenticationSession::Completion completion) {
  auto session = std::make_shared<Session>(*this, std::move(url), std::move(callback), std::move(completion));
  {
    std::lock_guard lock(mutex_);
    sessions_.push_back(session);
  }
  made_.notify_all();
  return session;
}

std::vector<std::shared_ptr<ScriptedWebAuthentication::Session>> ScriptedWebAuthentication::sessions() const {
  std::lock_guard lock(mutex_);
  return sessions_;
}

std::shared_ptr<ScriptedWebAuthentication::Session> ScriptedWebAuthentication::awaitSession(std::size_t index) const {
  std::unique_lock lock(mutex_);
  // Index 1 needs two sessions, so the wait ends once the size exceeds the index.
  made_.wait_for(lock, std::chrono::seconds(2), [&] { return sessions_.size() > index; });
  return sessions_.size() > index ? sessions_[index] : nullptr;
}

}  // namespace quorvane::platform
