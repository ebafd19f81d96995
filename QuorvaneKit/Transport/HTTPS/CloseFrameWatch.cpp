#include "QuorvaneKit/Transport/HTTPS/detail/CloseFrameWatch.hpp"

#include <algorithm>

namespace quorvane::detail {

namespace {

// What the library is handed instead of 1014: normal closure.
constexpr std::uint16_t acceptedInstead = 1000;
// What it is handed instead of a code to refuse: one it refuses too.
constexpr std::uint16_t refusedInstead = 0;

}  // namespace

void CloseFrameWatch::startFrame() {
  step_ = Step::first;
  close_ = masked_ = false;
  length_ = left_ = 0;
}

void CloseFrameWatch::lengthKnown() {
  if (masked_) {
    lengthBytes_ = 4;
    step_ = Step::mask;
  } else {
    payloadStarts();
  }
}

void CloseFrameWatch::payloadStarts() {
  left_ = length_;
  if (left_ == 0)
    startFrame();
  else
    step_ = Step::payload;
}

void CloseFrameWatch::mend(unsigned char* code) {
  const auto sent = static_cast<std::uint16_t>(code[0] << 8 | code[1]);
  std::uint16_t given = sent;
  if (sent == 1014)
    given = acceptedInstead;
  else if (!isCloseCodeToAccept(sent))
    given = refusedInstead;
  mendedFrom_.reset();
  if (given == sent) return;
  mendedFrom_ = sent;
  code[0] = static_cast<unsigned char>(given >> 8);
  code[1] = static_cast<unsigned char>(given & 0xff);
}

std::size_t CloseFrameWatch::look(unsigned char* bytes, std::size_t n, bool takeAll) {
  static constexpr char blankLine[] = "\r\n\r\n";
  std::size_t i = 0;
  while (i < n) {
    switch (step_) {
      case Step::upgradeAnswer:
        // The answer's head ends with a blank line; it has no body.
        if (bytes[i] == static_cast<unsigned char>(blankLine[matched_]))
          ++matched_;
        else
          matched_ = bytes[i] == '\r' ? 1 : 0;
        ++i;
        if (matched_ == 4) startFrame();
        break;
      case Step::first:
        close_ = (bytes[i++] & 0x0f) == 0x8;
        step_ = Step::second;
        break;
      case Step::second: {
        const unsigned char b = bytes[i++];
        masked_ = (b & 0x80) != 0;
        length_ = b & 0x7f;
        if (length_ >= 126) {
          lengthBytes_ = length_ == 126 ? 2 : 8;
          length_ = 0;
          step_ = Step::extendedLength;
        } else {
          lengthKnown();
        }
        break;
      }
      case Step::extendedLength:
        length_ = length_ << 8 | bytes[i++];
        if (--lengthBytes_ == 0) lengthKnown();
        break;
      case Step::mask:
        ++i;
        if (--lengthBytes_ == 0) payloadStarts();
        break;
      case Step::payload:
        // A masked frame from a server is refused whatever it holds.
        if (close_ && !masked_ && left_ == length_ && length_ >= 2) {
          if (i + 1 < n) {
            mend(bytes + i);
            i += 2;
            left_ -= 2;
          } else if (!takeAll) {
            return i;
          } else {
            // Only the first byte is here: from 0x14 on, no code it starts
            // may be accepted.
            if (bytes[i] >= 0x14) {
              mendedFrom_.reset();
              bytes[i] = 0;
            }
            ++i;
            --left_;
          }
        } else {
          const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(left_, n - i));
          i += k;
          left_ -= k;
        }
        if (left_ == 0) startFrame();
        break;
    }
  }
  return n;
}

}  // namespace quorvane::detail
