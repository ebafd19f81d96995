// Record decoding by type name over the whole wire model. An input is a
// type's name, a line feed and JSON text; a name that is no type picks one
// by its hash, so that mutated names still reach some decoder.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <functional>
#include <string_view>

#include "fuzz/RoundTrip.hpp"

using namespace quorvane::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t line = input.find('\n');
  if (line == std::string_view::npos) return 0;
  std::string_view name = input.substr(0, line), text = input.substr(line + 1);
  // The table is sorted by name.
  const ModelEntry* begin = modelEntries;
  const ModelEntry* end = modelEntries + modelEntryCount;
  const ModelEntry* found = std::lower_bound(begin, end, name, [](const ModelEntry& e, std::string_view n) { return e.name < n; });
  if (found == end || found->name != name) found = begin + std::hash<std::string_view>()(name) % modelEntryCount;
  found->check(text);
  return 0;
}
