/*
 * Supplies the clock, the UTC date text and the hash for cloud tokens. Printing shows only the
 * expiry, while the hash takes in both secrets and the expiry.
 */
#include "QuorvaneKit/Credentials/CloudTokens.hpp"

#include <bit>
#include <cmath>
#include <ctime>
#include <ostream>

#include "QuorvaneKit/Wire/Hash.hpp"

namespace quorvane {

CloudDate cloudNow() { return std::chrono::time_point_cast<CloudDate::duration>(std::chrono::system_clock::now()); }

std::string dateText(CloudDate date) {
  // Rounds down instead of toward zero, so half a second before 1970 prints as 1969-12-31
  // 23:59:59; the cast alone would give 1970-01-01 00:00:00.
  double seconds = std::floor(date.time_since_epoch().count());
  // gmtime_r takes years of up to about 2^31; beyond that the number stands.
  if (!std::isfinite(seconds) || std::fabs(seconds) > 6.7e16) return std::to_string(date.time_since_epoch().count());
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (!::gmtime_r(&t, &tm)) return std::to_string(date.time_since_epoch().count());
  char buffer[64];
  std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &tm);
  return std::string(buffer, n);
}

std::ostream& operator<<(std::ostream& os, const CloudTokens& t) {
  return os << "CloudTokens(<redacted>, expiresAt: " << dateText(t.expiresAt) << ')';
}

}  // namespace quorvane

std::size_t std::hash<quorvane::CloudTokens>::operator()(const quorvane::CloudTokens& t) const noexcept {
  quorvane::wire::Hasher h;
  h.bytes(t.accessToken);
  h.bytes(t.refreshToken);
  double seconds = t.expiresAt.time_since_epoch().count();
  // 0.0 and -0.0 compare equal but differ in their bits, so both are hashed as 0.0.
  h.combine(std::bit_cast<std::uint64_t>(seconds == 0 ? 0.0 : seconds));
  return static_cast<std::size_t>(h.finish());
}
