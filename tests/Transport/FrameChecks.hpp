#pragma once

// What the tests of every road's frame carrier share: a receive run as a
// task, and a send waited for.

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <string>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Transport/FrameTransport.hpp"

namespace quorvane::testing {

inline awaitable<std::string> receiveFrom(std::shared_ptr<FrameTransport> t) {
  auto receiving = t->receive();
  co_return co_await std::move(receiving);
}

// Sends a frame and waits for its completion; returns its error.
inline std::exception_ptr sendAndWait(FrameTransport& t, std::string frame) {
  auto done = std::make_shared<std::promise<std::exception_ptr>>();
  t.send(std::move(frame), [done](std::exception_ptr e) { done->set_value(e); });
  auto future = done->get_future();
  EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  return future.get();
}

}  // namespace quorvane::testing
