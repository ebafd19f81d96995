#pragma once

// The record fuzzer's oracle: what reads, writes, and what it wrote reads
// back to an equal value.

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane::fuzz {

[[noreturn]] inline void fault(std::string_view what, std::string_view in, std::string_view out) {
  std::fprintf(stderr, "%.*s\n  read: %.*s\n  wrote: %.*s\n", int(what.size()), what.data(), int(in.size()), in.data(),
               int(out.size()), out.data());
  std::abort();
}

template <class T>
void roundTrip(std::string_view text) {
  T first;
  try {
    first = fromJSON<T>(text);
  } catch (const DecodingError&) {
    return;  // refused: fine, as long as it is refused cleanly
  }
  std::string written;
  try {
    written = toJSON(first);
  } catch (const EncodingError& e) {
    fault(std::string("what was read can't be written: ") + e.what(), text, "");
  }
  T second;
  try {
    second = fromJSON<T>(written);
  } catch (const DecodingError& e) {
    fault(std::string("what was written doesn't read: ") + e.what(), text, written);
  }
  if (!(second == first)) fault("what was written reads back as another value", text, written);
  // Printing (with secrets redacted) takes every value that reads.
  (void)describe(first);
}

struct ModelEntry {
  std::string_view name;
  void (*check)(std::string_view text);
};

extern const ModelEntry modelEntries[];
extern const std::size_t modelEntryCount;

}  // namespace quorvane::fuzz
