#pragma once

// The close codes a WebSocket client takes from its server. Internal to the
// WebSocket transport.
//
// The WebSocket library underneath judges a close frame's code by a rule of
// its own that is out of date both ways: it refuses 1014 (registered since,
// a proxy's "bad gateway") as a broken protocol, and accepts, and echoes,
// every code from 5000 up, which nobody may send. So the transport watches
// the bytes it reads from the server, frame by frame, and mends each close
// code before the library sees it: 1014 reaches it as 1000 (normal closure)
// and is remembered, a code from 5000 up as one it refuses.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quorvane::detail {

// Whether a server may close with `code`: a registered code a close frame
// may carry (1000-1003, 1007-1014), or one of those left to libraries and
// applications (3000-4999).
constexpr bool isCloseCodeToAccept(std::uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

class CloseFrameWatch {
 public:
  // Looks at the `n` bytes just read from the server, after those it looked
  // at before, and mends them in place. Returns how many it looked at: all,
  // or all but the last when that is the first byte of a close code, which
  // the reader then holds back and hands over again in front of the next
  // bytes, so that a code is always mended whole. With `takeAll` (a reader
  // that can hold nothing back) it looks at all of them, and mends a code
  // split there by its first byte alone.
  std::size_t look(unsigned char* bytes, std::size_t n, bool takeAll);

  // The code of the last close frame, before it was mended; none when no
  // close frame came or its code was left as it was.
  std::optional<std::uint16_t> mendedFrom() const { return mendedFrom_; }

 private:
  enum class Step : std::uint8_t { upgradeAnswer, first, second, extendedLength, mask, payload };

  void startFrame();
  void lengthKnown();
  void payloadStarts();
  void mend(unsigned char* code);

  Step step_ = Step::upgradeAnswer;
  int matched_ = 0;  // of the blank line that ends the upgrade's answer
  bool close_ = false;
  bool masked_ = false;
  int lengthBytes_ = 0;  // of the extended length (or the mask) still to come
  std::uint64_t length_ = 0;
  std::uint64_t left_ = 0;  // of the payload
  std::optional<std::uint16_t> mendedFrom_;
};

}  // namespace quorvane::detail
