#pragma once

// The web authentication session: shows a sign-in page to the user (in the
// desktop's browser) and hands back the URL the page finally redirects to.
// This header is only the interface; DesktopWebAuthentication is the Linux
// implementation and ScriptedWebAuthentication the double for tests.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::platform {

// The window a sign-in belongs to. Opaque to the library; on Linux the
// parent-window text of the desktop portals ("x11:<hex id>",
// "wayland:<handle>"), empty for none in particular.
struct PresentationAnchor {
  std::string window;
  bool operator==(const PresentationAnchor&) const = default;
};

// Answers which window a session belongs to.
class PresentationContextProviding {
 public:
  virtual ~PresentationContextProviding() = default;
  virtual PresentationAnchor presentationAnchor() const = 0;
};

// Which redirect ends a session: any URL of a custom scheme, or an https URL
// of one host and path.
struct WebAuthenticationCallback {
  enum class Kind { customScheme, https };
  Kind kind = Kind::customScheme;
  std::string scheme;  // customScheme: the scheme; https: "https"
  std::string host;    // https only, percent-encoded form
  std::string path;    // https only, percent-encoded form

  static WebAuthenticationCallback customScheme(std::string scheme) {
    return {Kind::customScheme, std::move(scheme), {}, {}};
  }
  static WebAuthenticationCallback https(std::string host, std::string path) {
    return {Kind::https, "https", std::move(host), std::move(path)};
  }

  // Whether `url` is the redirect this callback waits for: schemes compare
  // without regard to case, hosts and paths exactly.
  bool matches(std::string_view url) const;

  bool operator==(const WebAuthenticationCallback&) const = default;
};

// A failure of the session itself.
class WebAuthenticationError : public std::exception {
 public:
  enum class Code {
    canceledLogin = 1,  // the user closed the sign-in, or it was cancelled
    presentationContextNotProvided = 2,
    presentationContextInvalid = 3,  // the page could not be shown
  };
  WebAuthenticationError(Code code, std::string message) : code_(code), message_(std::move(message)) {}
  Code code() const { return code_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  Code code_;
  std::string message_;
};

// The cancelled login, distinct from every other failure.
class WebAuthenticationCancelled : public WebAuthenticationError {
 public:
  WebAuthenticationCancelled() : WebAuthenticationError(Code::canceledLogin, "The sign-in was cancelled.") {}
};

class WebAuthenticationSession {
 public:
  // Called at most once, from any thread: with the redirect URL, or with no
  // URL and the error (WebAuthenticationCancelled for a cancelled login).
  using Completion = std::function<void(std::optional<std::string> callbackURL, std::exception_ptr error)>;

  virtual ~WebAuthenticationSession() = default;
  // Held weakly, asked for the anchor when the page is shown.
  virtual void setPresentationContextProvider(std::weak_ptr<const PresentationContextProviding> provider) = 0;
  // Shows the page. False when it could not be shown; the completion is
  // then never called. A session starts once.
  virtual bool start() = 0;
  // Stops a running session, which then completes with
  // WebAuthenticationCancelled unless it has completed already. Any thread.
  virtual void cancel() = 0;
};

// Makes sessions.
class WebAuthentication {
 public:
  virtual ~WebAuthentication() = default;
  virtual std::shared_ptr<WebAuthenticationSession> makeSession(std::string url, WebAuthenticationCallback callback,
                                                                WebAuthenticationSession::Completion completion) = 0;
};

}  // namespace quorvane::platform
