#pragma once

// The tokens of a signed-in cloud credential.

#include <chrono>
#include <iosfwd>
#include <string>

namespace quorvane {

// A point in time as seconds since 1970, fractions included.
using CloudDate = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;

CloudDate cloudNow();

struct CloudTokens {
  std::string accessToken;   // a secret: the bearer token
  std::string refreshToken;  // a secret: the token that renews it
  CloudDate expiresAt;       // when the access token stops being valid

  bool operator==(const CloudTokens&) const = default;
};

// "CloudTokens(<redacted>, expiresAt: 2026-05-01 10:00:00 +0000)".
std::ostream& operator<<(std::ostream& os, const CloudTokens& t);

// "yyyy-MM-dd HH:mm:ss +0000", in UTC.
std::string dateText(CloudDate date);

}  // namespace quorvane

template <>
struct std::hash<quorvane::CloudTokens> {
  std::size_t operator()(const quorvane::CloudTokens& t) const noexcept;
};
