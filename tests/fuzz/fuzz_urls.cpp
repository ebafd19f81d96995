// URLs: the library's reader, the credential rule, a path appended to a
// base (whatever the path, the URL made reads back) and the printed form
// (no user information shows).

#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Transport/HTTPS/HTTPSURL.hpp"
#include "QuorvaneKit/Transport/HTTPS/detail/HTTPSSender.hpp"
#include "fuzz/Fuzz.hpp"

using namespace quorvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::textOf(data, size);
  auto url = parseURL(text);
  if (url) {
    (void)url->hostName();
    (void)url->portNumber();
    (void)isLoopbackHost(url->hostName());
    if (url->userinfo && !url->userinfo->empty() && url->hasAuthority) {
      // The user information stands right after the first "//".
      std::string printed = redactingUserInfo(text);
      std::size_t at = text.find("//") + 2;
      fuzz::require(printed.compare(0, at, text.substr(0, at)) == 0 && printed.compare(at, 11, "<redacted>@") == 0,
                    "user information printed", text);
    }
  }
  try {
    requireSafeForCredential(text);
  } catch (const CredentialError&) {
  }
  for (std::string_view base : {"https://h:1", "https://h/base/", "http://[::1]:8/a?q=1#f"}) {
    std::string made = appendingPath(base, text);
    fuzz::require(parseURL(made).has_value(), "a path appended to a base makes no URL", text);
  }
  return 0;
}
