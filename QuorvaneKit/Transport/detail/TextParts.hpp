#pragma once

// A long text that arrives in pieces (a reply line on the socket, a chunked
// answer over HTTPS), collected in parts rather than in one string that
// doubles as it grows: a doubling string holds its old and new storage at
// once while it grows, and keeps up to twice the text once read. The parts
// are joined once the text is whole, into a string of exactly its size.
// Internal to the carriers.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::detail {

class TextParts {
 public:
  // The size of a part: bytes appended fill one before another is made, so
  // that a long text costs one allocation about every this many bytes.
  static constexpr std::size_t partSize = 1u << 20;

  // The bytes after those collected: into the last part until it is full,
  // the rest into new parts.
  void append(const char* data, std::size_t n);
  // A whole part, with its storage, after those collected.
  void add(std::string part);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // What was collected, then `tail`, in one string of exactly their size.
  // Each part is given back as soon as it is copied, and none is left.
  std::string join(std::string_view tail = {});

 private:
  std::vector<std::string> parts_;
  std::size_t size_ = 0;
};

}  // namespace quorvane::detail
