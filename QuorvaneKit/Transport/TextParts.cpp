#include "QuorvaneKit/Transport/detail/TextParts.hpp"

#include <algorithm>
#include <utility>

namespace quorvane::detail {

void TextParts::append(const char* data, std::size_t n) {
  size_ += n;
  while (n != 0) {
    if (parts_.empty() || parts_.back().size() >= partSize) {
      parts_.emplace_back();
      // The first part grows as a string does, so that a short text costs
      // no more than its own size; the later ones are made whole.
      if (parts_.size() > 1) parts_.back().reserve(partSize);
    }
    std::string& last = parts_.back();
    const std::size_t k = std::min(n, partSize - last.size());
    last.append(data, k);
    data += k;
    n -= k;
  }
}

void TextParts::add(std::string part) {
  size_ += part.size();
  parts_.push_back(std::move(part));
}

std::string TextParts::join(std::string_view tail) {
  std::string joined;
  joined.reserve(size_ + tail.size());
  for (std::string& part : parts_) {
    joined += part;
    std::string().swap(part);
  }
  parts_.clear();
  size_ = 0;
  joined += tail;
  return joined;
}

}  // namespace quorvane::detail
