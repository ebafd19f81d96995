#pragma once

// A stream of bytes behind one interface: Beast's composed operations (an
// HTTP message written or read, a WebSocket frame) are then compiled once
// for every kind of link, plain or TLS, instead of once per stream type.
// Internal to the HTTPS session and the WebSocket transport.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>

#include <array>
#include <cstddef>

namespace quorvane::detail {

// The first buffers of a sequence, at most this many: reading or writing
// "some" bytes may always do less than it was offered.
inline constexpr std::size_t erasedBufferCount = 16;

template <class Buffer>
struct BufferRun {
  using value_type = Buffer;
  using const_iterator = const Buffer*;

  std::array<Buffer, erasedBufferCount> items{};
  std::size_t count = 0;

  const Buffer* begin() const { return items.data(); }
  const Buffer* end() const { return items.data() + count; }

  // Empty buffers carry nothing and are left out.
  template <class Sequence>
  static BufferRun of(const Sequence& buffers) {
    BufferRun run;
    auto it = boost::asio::buffer_sequence_begin(buffers);
    auto end = boost::asio::buffer_sequence_end(buffers);
    for (; it != end && run.count < erasedBufferCount; ++it) {
      Buffer b(*it);
      if (b.size() != 0) run.items[run.count++] = b;
    }
    return run;
  }
};

class ErasedStream {
 public:
  using executor_type = boost::asio::any_io_executor;
  using Handler = boost::asio::any_completion_handler<void(boost::system::error_code, std::size_t)>;

  ErasedStream() = default;
  ErasedStream(const ErasedStream&) = delete;
  ErasedStream& operator=(const ErasedStream&) = delete;
  virtual ~ErasedStream() = default;

  virtual executor_type get_executor() = 0;

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const BufferRun<boost::asio::mutable_buffer>& run) {
          readSome(run, Handler(std::move(handler)));
        },
        token, BufferRun<boost::asio::mutable_buffer>::of(buffers));
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const BufferRun<boost::asio::const_buffer>& run) {
          writeSome(run, Handler(std::move(handler)));
        },
        token, BufferRun<boost::asio::const_buffer>::of(buffers));
  }

 protected:
  virtual void readSome(const BufferRun<boost::asio::mutable_buffer>& buffers, Handler handler) = 0;
  virtual void writeSome(const BufferRun<boost::asio::const_buffer>& buffers, Handler handler) = 0;
};

// A stream it does not own, seen as an ErasedStream. Its operations complete
// on the stream's own executor (for a link, its strand, where the callers
// run): the erased handler's executor is not one Beast's streams can post to.
template <class Stream>
class ErasedStreamOf : public ErasedStream {
 public:
  explicit ErasedStreamOf(Stream& stream) : stream_(stream) {}

  executor_type get_executor() override { return stream_.get_executor(); }
  Stream& stream() { return stream_; }

 private:
  void readSome(const BufferRun<boost::asio::mutable_buffer>& buffers, Handler handler) override {
    stream_.async_read_some(buffers, boost::asio::bind_executor(stream_.get_executor(), std::move(handler)));
  }
  void writeSome(const BufferRun<boost::asio::const_buffer>& buffers, Handler handler) override {
    stream_.async_write_some(buffers, boost::asio::bind_executor(stream_.get_executor(), std::move(handler)));
  }

  Stream& stream_;
};

}  // namespace quorvane::detail
