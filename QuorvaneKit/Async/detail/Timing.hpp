#pragma once

// Every fixed duration of the client (handshake deadlines, the idle limit of
// pooled connections, the reaper's pause) goes through `scaled`, so that
// tests can shrink them. Production code never changes the scale.

#include <chrono>
#include <optional>

namespace quorvane::timing {

double scale();

// A duration multiplied by the current scale, at least one microsecond when
// it is positive.
std::chrono::steady_clock::duration scaled(std::chrono::nanoseconds d);

// The limit a call's timeout gives it: not scaled (the caller chose it), at
// full precision and at least a millisecond, so that a tiny (or zero or
// negative) timeout still limits the call; none for a timeout too long for
// the clock to count to from now (nanoseconds::max() among them). The one
// place a call's timeout is clamped.
std::optional<std::chrono::steady_clock::duration> callLimit(std::chrono::nanoseconds timeout);

// Tests only: sets the scale while it lives.
class ScopedScale {
 public:
  explicit ScopedScale(double factor);
  ~ScopedScale();
  ScopedScale(const ScopedScale&) = delete;
  ScopedScale& operator=(const ScopedScale&) = delete;

 private:
  double previous_;
};

}  // namespace quorvane::timing
