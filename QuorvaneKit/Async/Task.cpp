#include <boost/asio/io_context.hpp>

#include "QuorvaneKit/Async/Async.hpp"

namespace quorvane {

boost::asio::any_io_executor newStrand() { return newStrand(Runtime::shared().executor()); }

boost::asio::any_io_executor newStrand(const boost::asio::any_io_executor& executor) {
  // A strand of an any_io_executor is too large to be held in place.
  if (const auto* io = executor.target<boost::asio::io_context::executor_type>()) return boost::asio::make_strand(*io);
  return boost::asio::make_strand(executor);
}

}  // namespace quorvane
