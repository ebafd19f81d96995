#pragma once

// A blocking client of a local socket written with plain POSIX calls and none
// of the library's code: the baseline that the benchmarks measure the client
// against, with the same bytes and the same peer.

#include <string>
#include <string_view>

#include "support/TestPeer.hpp"

namespace quorvane::testing {

class RawSocketClient {
 public:
  // Connects to `path`; `connected()` tells whether it did.
  explicit RawSocketClient(const std::string& path);
  ~RawSocketClient();
  RawSocketClient(const RawSocketClient&) = delete;
  RawSocketClient& operator=(const RawSocketClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Writes `bytes` and reads until as many bytes came back (from an echo).
  bool echo(std::string_view bytes);
  // Writes `bytes` and reads one line back, without its line feed (from a
  // peer that answers each line, such as TestPeer).
  bool exchangeLine(std::string_view bytes, std::string& line);

 private:
  bool writeAll(std::string_view bytes);
  int fd_ = -1;
  std::string pending_;
};

// The body of a raw-echo benchmark: `frame` written to the EchoPeer at
// `echoPath` and read back, once per iteration. A template, so that this library needs no
// benchmark library.
template <class State>
void runRawEcho(State& state, const std::string& echoPath, std::string_view frame) {
  RawSocketClient raw(echoPath);
  if (!raw.connected()) {
    state.SkipWithError("connect failed");
    return;
  }
  for ([[maybe_unused]] auto _ : state)
    if (!raw.echo(frame)) {
      state.SkipWithError("the echo ended");
      break;
    }
}

// The body of a raw-call benchmark against the peer at `peerPath` (a
// TestPeer, or an EchoPeer that answers calls): a handshake, then
// `frame` written and one reply line read, once per iteration.
template <class State>
void runRawCall(State& state, const std::string& peerPath, std::string_view frame) {
  RawSocketClient raw(peerPath);
  std::string line;
  if (!raw.connected() || !raw.exchangeLine("{\"use\":\"request\"}\n", line)) {
    state.SkipWithError("no handshake");
    return;
  }
  for ([[maybe_unused]] auto _ : state)
    if (!raw.exchangeLine(frame, line)) {
      state.SkipWithError("the peer closed");
      break;
    }
}

}  // namespace quorvane::testing
