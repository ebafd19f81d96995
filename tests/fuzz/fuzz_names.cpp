// Item identifiers from the platform and file names made of server titles.
// An input is both an identifier and a title.

#include <vector>

#include "Extension/Node.hpp"
#include "fuzz/Fuzz.hpp"

using namespace quorvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::textOf(data, size);
  if (auto node = Node::init(input)) {
    // An identifier of ours reads back as the same item.
    auto again = Node::init(node->identifier());
    fuzz::require(again && *again == *node, "an item's identifier reads as another item", input);
  }
  // The extensions are the presenter's own; the title is the server's.
  static constexpr std::string_view extensions[] = {"", ".md", ".ts", ""};
  std::string_view title = input;
  std::string_view extension = extensions[input.size() % 4];
  std::string name = fileName(title, extension);
  fuzz::require(!name.empty() && name.size() <= maxFileNameBytes, "a file name of no or too many bytes", input);
  fuzz::require(name.find('/') == std::string::npos && name.find('\0') == std::string::npos,
                "a file name with a slash or NUL", input);
  fuzz::require(name != "." && name != "..", "a file name that names a folder", input);
  std::string safe = safeName(title);
  fuzz::require(safe.find('/') == std::string::npos && safe.find('\0') == std::string::npos, "an unsafe name", input);
  (void)titleOrderKey(title);
  // Names made for a listing are distinct, whatever the titles.
  std::vector<std::pair<std::int64_t, std::string_view>> titles;
  std::size_t start = 0;
  for (std::int64_t id = 1; start <= input.size() && id <= 16; ++id) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    titles.emplace_back(id, input.substr(start, end - start));
    start = end + 1;
  }
  NameSet used;
  auto names = uniqueNames(titles, extension, used);
  NameSet distinct;
  for (const auto& [id, name] : names) {
    fuzz::require(name.size() <= maxFileNameBytes && name.find('/') == std::string::npos, "a listed name is unsafe", input);
    fuzz::require(distinct.insert(name), "two items of a listing got one name", input);
  }
  return 0;
}
