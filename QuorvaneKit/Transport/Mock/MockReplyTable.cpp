#include "QuorvaneKit/Transport/Mock/MockReplyTable.hpp"

#include <cstdio>
#include <cstdlib>

#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

const JSONValue::Object& mockReplyTable() {
  // The text is fixed: failing to read it is a fault of the build, not a
  // condition a caller could handle.
  static const JSONValue::Object table = [] {
    try {
      return fromJSON<JSONValue::Object>(mockReplyText);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "The mock reply table can't be read: %s\n", e.what());
      std::abort();
    }
  }();
  return table;
}

const JSONValue* mockReply(std::string_view name) {
  const auto& table = mockReplyTable();
  // Names are compared byte for byte, not by canonical equivalence.
  auto it = table.find(qstring(name));
  if (it == table.end() || it->first.view() != name) return nullptr;
  return &it->second;
}

}  // namespace quorvane
