#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Transport/HTTPS/detail/HTTPSSender.hpp"
#include "QuorvaneKit/Transport/TLS/ClientIdentity.hpp"
#include "support/ErrorChecks.hpp"
#include "support/SilentListener.hpp"
#include "support/TlsPeer.hpp"

namespace quorvane::testing {

using namespace std::chrono_literals;

// One identity for the whole test program: making one is cheap, but the
// tests read better when the client is always the same.
inline const ClientIdentity& testIdentity() {
  static const ClientIdentity identity = ClientIdentity::named("Quorvane tests");
  return identity;
}

inline MutualTLS pinning(std::vector<std::string> fingerprints, const ClientIdentity& identity = testIdentity()) {
  MutualTLS tls{identity.certificate, identity.privateKey, {}};
  for (auto& f : fingerprints) tls.serverFingerprints.emplace_back(std::move(f));
  return tls;
}

// The access of a client that pins the peer's key.
inline Access pinnedAccess(const TlsPeer& peer, const ClientIdentity& identity = testIdentity()) {
  return Access{peer.baseURL(), {}, pinning({peer.fingerprint()}, identity)};
}

// Every operation is named before it is awaited: g++ 12 destroys
// temporaries of a co_await expression twice.
inline awaitable<Answer> sendTo(HTTPSSender& sender, Access access, std::string path, std::string body = {},
                                std::chrono::nanoseconds timeout = 10s,
                                std::string method = "POST") {
  HTTPRequest request = HTTPSSender::request(access, path, timeout);
  request.method = std::move(method);
  request.body = std::move(body);
  auto sending = sender.send(std::move(request), std::move(access));
  co_return co_await std::move(sending);
}

// The call that `start` spawns, whose answer trickles in for far longer than
// its `deadline`, fails as timed out at that deadline: not before it, and well
// before the answer would have ended.
template <class Start>
void expectCutOffAt(std::chrono::milliseconds deadline, Start start) {
  auto started = std::chrono::steady_clock::now();
  auto task = start();
  expectFailure<TransportError>(task, [](const TransportError& e) {
    EXPECT_EQ(e.outcome(), Outcome::mayHaveRun);
    EXPECT_EQ(e.message(), "The request timed out.");
    const auto* loading = errorAs<LoadingError>(e.underlying());
    ASSERT_TRUE(loading);
    EXPECT_EQ(loading->code(), LoadingError::Code::timedOut);
  });
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, deadline);
  EXPECT_LT(took, 2s);
}

// Sets an environment variable while it lives.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* v = std::getenv(name)) saved_ = v;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (saved_)
      setenv(name_, saved_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

}  // namespace quorvane::testing
