#include "QuorvaneKit/Transport/FrameTransport.hpp"

namespace quorvane {

boost::asio::any_io_executor FrameTransport::executor() { return newStrand(); }

}  // namespace quorvane
