// Item links: a link that reads is written back as text that reads as the
// same link.

#include "QuorvaneKit/Client/ItemLink.hpp"
#include "fuzz/Fuzz.hpp"

using namespace quorvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::textOf(data, size);
  if (auto link = ItemLink::init(text)) {
    if (auto written = link->text()) {
      auto again = ItemLink::init(*written);
      fuzz::require(again && *again == *link, "an item link's text reads as another link", text);
    }
  }
  return 0;
}
