#pragma once

// The web authentication session of a Linux desktop. The sign-in page opens
// in the user's browser through the desktop's opener ("xdg-open", started
// with posix_spawn, the URL one argument and never seen by a shell). The
// redirect back is a URL of the application's own scheme, which the desktop
// hands to the application's registered scheme handler (an
// "x-scheme-handler/<scheme>" .desktop entry); that handler passes it on to
// the waiting session with deliverWebAuthenticationCallback.
//
// The session waits on a listening socket on 127.0.0.1. Where it listens,
// and a random token that a delivery must carry, are written to a file only
// this user can read ("<scheme>.callback", 0600, in a 0700 folder), so other
// users of the machine cannot hand the session a redirect.
//
// An https redirect cannot be caught from an outside browser: such a
// session does not start.

#include <filesystem>
#include <optional>
#include <string>

#include "Platform/WebAuthentication.hpp"

namespace quorvane::platform {

class DesktopWebAuthentication final : public WebAuthentication {
 public:
  struct Options {
    std::string opener = "xdg-open";  // looked up in PATH
    // Where the rendezvous files are; none: rendezvousFolder().
    std::optional<std::filesystem::path> folder;
  };

  DesktopWebAuthentication() = default;
  explicit DesktopWebAuthentication(Options options) : options_(std::move(options)) {}

  std::shared_ptr<WebAuthenticationSession> makeSession(std::string url, WebAuthenticationCallback callback,
                                                        WebAuthenticationSession::Completion completion) override;

 private:
  Options options_;
};

// $XDG_RUNTIME_DIR/quorvane, else /tmp/quorvane-<uid>.
std::filesystem::path rendezvousFolder();

// Hands `url` to the session waiting for its scheme. True when a session
// took it; false when none waits, the rendezvous file is not this user's
// alone, or the session refused the URL.
bool deliverWebAuthenticationCallback(const std::string& url,
                                      const std::optional<std::filesystem::path>& folder = std::nullopt);

}  // namespace quorvane::platform
