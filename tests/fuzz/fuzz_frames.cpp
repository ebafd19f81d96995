// The live session's frames from the server.

#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Live/Frames.hpp"
#include "fuzz/Fuzz.hpp"

using namespace quorvane;
using namespace quorvane::live;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes = fuzz::textOf(data, size);
  auto frame = readFrame(bytes);
  try {
    std::string kind = readKind(bytes);
    (void)kind;
  } catch (const DecodingError&) {
    // A frame that reads has a kind.
    fuzz::require(!frame, "a frame read without a readable kind", bytes);
  }
  return 0;
}
