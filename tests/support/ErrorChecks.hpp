#pragma once

// Checks of the errors a call throws, shared by every area's tests.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <future>
#include <string_view>
#include <type_traits>

#include "QuorvaneKit/Errors/Errors.hpp"

namespace quorvane::testing {

// Whether a CredentialError may wrap another error.
enum class Wraps : std::uint8_t { nothing, anything };

// `f` throws a CredentialError of `reason` with exactly `message`, which by
// default wraps nothing. Gives the error, for checks of what it wraps.
template <class F>
CredentialError expectCredentialError(F f, std::string_view message,
                                      CredentialError::Reason reason = CredentialError::Reason::invalid,
                                      Wraps wraps = Wraps::nothing) {
  try {
    f();
  } catch (const CredentialError& e) {
    EXPECT_EQ(e.reason(), reason) << e.message();
    EXPECT_EQ(e.message(), message);
    if (wraps == Wraps::nothing) {
      EXPECT_FALSE(e.underlying()) << message;
    }
    return e;
  }
  ADD_FAILURE() << "no error; expected " << message;
  return CredentialError(reason, "");
}

// A spawned task fails with an E, which `check` looks at; its success or
// another error is a failure of the test. The wait only guards against a
// hang: some cases push 80 MiB through a sanitized build.
template <class E, class Task, class Check>
void expectFailure(Task& task, Check check, std::chrono::seconds limit = std::chrono::seconds(120)) {
  ASSERT_EQ(task.result().wait_for(limit), std::future_status::ready);
  // One handler, so that E may be std::exception itself.
  try {
    task.get();
    ADD_FAILURE() << "the task succeeded";
  } catch (const std::exception& e) {
    if constexpr (std::is_same_v<E, std::exception>) {
      check(e);
    } else if (auto wanted = dynamic_cast<const E*>(&e)) {
      check(*wanted);
    } else {
      ADD_FAILURE() << "another failure: " << e.what();
    }
  }
}

}  // namespace quorvane::testing
