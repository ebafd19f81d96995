// Signs in to the Quorvane cloud in the user's browser, and hands the
// browser's redirect back to the waiting sign-in.
//
//   quorvane-sign-in <client-id> <redirect-url>   sign in (the page opens with xdg-open)
//   quorvane-sign-in --deliver <url>              the redirect scheme's handler
//
// The redirect URL is of the application's own scheme (myapp://signed-in);
// the desktop runs that scheme's registered handler (an
// x-scheme-handler/myapp .desktop entry) with the URL the page redirected
// to, and the handler passes it on with deliverWebAuthenticationCallback.

#include <iostream>
#include <string>

#include "Platform/WebAuthentication.hpp"
#include "Platform/WebAuthenticationDesktop.hpp"
#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Credentials/CloudCredential.hpp"
#include "QuorvaneKit/Errors/Errors.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " <client-id> <redirect-url>\n"
              << "       " << argv[0] << " --deliver <url>\n";
    return 2;
  }
  if (std::string(argv[1]) == "--deliver") {
    // False when no sign-in of this user waits for the URL's scheme.
    if (quorvane::platform::deliverWebAuthenticationCallback(argv[2])) return 0;
    std::cerr << "no sign-in waits for " << argv[2] << "\n";
    return 1;
  }
  try {
    quorvane::platform::DesktopWebAuthentication browser;
    quorvane::platform::PresentationAnchor anyWindow;
    auto signingIn = quorvane::CloudCredential::authorize(argv[1], argv[2], anyWindow, quorvane::CloudEndpoints::quorvaneCloud(),
                                                          browser);
    auto credential = quorvane::spawnTask(std::move(signingIn)).get();
    // Keep the tokens (saveCredential) to sign in once; they print redacted.
    std::cout << "signed in: " << *credential << "\n";
    return 0;
  } catch (const quorvane::CredentialError& e) {
    // The reason (denied: the page was closed or refused; unavailable: it
    // could not be shown) and the chain of causes below the sentence.
    std::cerr << "not signed in (" << e.reason() << "): " << e << "\n";
  } catch (const quorvane::Error& e) {
    std::cerr << "error: " << e << "\n";
  }
  return 1;
}
