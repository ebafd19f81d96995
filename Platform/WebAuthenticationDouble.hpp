#pragma once

// A web authentication that shows nothing, for tests: each session it makes
// is kept, and the test plays the user and the browser through it.

#include <condition_variable>
#include <mutex>
#include <vector>

#include "Platform/WebAuthentication.hpp"

namespace quorvane::platform {

class ScriptedWebAuthentication final : public WebAuthentication {
 public:
  class Session final : public WebAuthenticationSession, public std::enable_shared_from_this<Session> {
   public:
    Session(ScriptedWebAuthentication& owner, std::string url, WebAuthenticationCallback callback, Completion completion);

    void setPresentationContextProvider(std::weak_ptr<const PresentationContextProviding> provider) override;
    bool start() override;
    void cancel() override;

    const std::string& url() const { return url_; }
    const WebAuthenticationCallback& callback() const { return callback_; }
    // The anchor the provider gave when the session started.
    std::optional<PresentationAnchor> anchor() const;
    bool started() const;
    bool cancelled() const;

    // The page redirects to `url`; a URL the callback does not wait for is
    // ignored, as the real session ignores it. Returns whether it ended the
    // session.
    bool redirect(const std::string& url);
    // The user closes the page: a cancelled login.
    void close();
    // The session fails on its own.
    void fail(std::exception_ptr error);

   private:
    void complete(std::optional<std::string> url, std::exception_ptr error);

    ScriptedWebAuthentication& owner_;
    mutable std::mutex mutex_;
    std::string url_;
    WebAuthenticationCallback callback_;
    Completion completion_;
    std::weak_ptr<const PresentationContextProviding> provider_;
    std::optional<PresentationAnchor> anchor_;
    bool started_ = false;
    bool cancelled_ = false;
  };

  // Whether start() succeeds.
  bool startSucceeds = true;
  // Whether cancel() completes the session (a platform might not).
  bool cancelCompletes = true;
  // Runs inside start(), on the starting thread, once the session counts as
  // started: plays the browser (for example redirecting at once).
  std::function<void(Session&)> onStart;

  std::shared_ptr<WebAuthenticationSession> makeSession(std::string url, WebAuthenticationCallback callback,
                                                        WebAuthenticationSession::Completion completion) override;

  // The sessions made so far, oldest first.
  std::vector<std::shared_ptr<Session>> sessions() const;
  // The session made `index`-th (from 0), waiting up to two seconds for it
  // to be made; none when it is not made by then.
  std::shared_ptr<Session> awaitSession(std::size_t index = 0) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable made_;
  std::vector<std::shared_ptr<Session>> sessions_;
};

}  // namespace quorvane::platform
