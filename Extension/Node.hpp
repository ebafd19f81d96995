#pragma once

// The identity of every item the extension shows, and the text the platform
// knows it by ("document/42"). Also the two rules that turn server titles
// into file names.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Platform/FileProvider/Item.hpp"

namespace quorvane {

struct Node {
  enum class Kind : std::uint8_t { workspace, folder, document, automations, automation, support, root };
  // A generated file of an "Automations" folder.
  enum class Support : std::uint8_t { declarations, tsconfig };

  // The two small members first: a node is two words, however many a
  // listing holds.
  Kind kind = Kind::root;
  Support support = Support::declarations;  // support nodes only
  std::int64_t id = 0;                 // the workspace id of automations and support nodes

  static Node root() { return {}; }
  static Node workspace(std::int64_t w) { return {Kind::workspace, Support::declarations, w}; }
  static Node folder(std::int64_t f) { return {Kind::folder, Support::declarations, f}; }
  static Node document(std::int64_t d) { return {Kind::document, Support::declarations, d}; }
  static Node automations(std::int64_t w) { return {Kind::automations, Support::declarations, w}; }
  static Node automation(std::int64_t a) { return {Kind::automation, Support::declarations, a}; }
  static Node supportFile(std::int64_t w, Support s) { return {Kind::support, s, w}; }

  // Reads an identifier from the platform; none when it is not one of ours.
  static std::optional<Node> init(std::string_view identifier);
  fp::ItemIdentifier identifier() const;

  // Root, workspaces, folders and "Automations" folders have children.
  bool isContainer() const {
    return kind == Kind::root || kind == Kind::workspace || kind == Kind::folder || kind == Kind::automations;
  }

  friend bool operator==(const Node& a, const Node& b) {
    if (a.kind != b.kind) return false;
    if (a.kind == Kind::root) return true;
    return a.id == b.id && (a.kind != Kind::support || a.support == b.support);
  }
};

// "declarations" or "tsconfig".
std::string_view rawValue(Node::Support s);

// Names already given in one directory, compared as Unicode text: case
// matters, canonically equivalent names are the same name.
class NameSet {
 public:
  NameSet() = default;
  NameSet(std::initializer_list<std::string_view> names) {
    for (auto n : names) insert(n);
  }
  bool contains(std::string_view name) const;
  // Returns whether the name was new.
  bool insert(std::string_view name);
  std::size_t size() const { return keys_.size(); }

 private:
  std::unordered_set<std::string> keys_;  // NFC forms
};

// The longest file name, in bytes, that a file system takes.
inline constexpr std::size_t maxFileNameBytes = 255;

// A title made safe as the base of a file name: NUL dropped, "/" turned
// into "∕" (U+2215), "Untitled" for a title that is blank, "." or "..".
std::string safeName(std::string_view title);

// `base` + `extension` shortened at a character boundary so that it fits
// in maxFileNameBytes.
std::string fittedName(std::string_view base, std::string_view extension);

// The file name of a title with no name of its own: safe, and fitted.
std::string fileName(std::string_view title, std::string_view extension);

// Distinct file names for (id, title) pairs in display order, against the
// names already taken (which it extends). A name that is taken gets the id
// in brackets, and further numbers while even that is taken.
std::unordered_map<std::int64_t, std::string> uniqueNames(const std::vector<std::pair<std::int64_t, std::string_view>>& titles,
                                                          std::string_view extension, NameSet& used);
// The same rule for the next title of the order, for a caller that keeps
// the names in a form of its own.
std::string uniqueName(std::int64_t id, std::string_view title, std::string_view extension, NameSet& used);

// The key that orders titles and names for presentation: the title
// lower-cased by the full, locale-independent Unicode mapping, in its
// canonical (NFC) form; its bytes order as the Unicode scalars do.
std::string titleOrderKey(std::string_view title);

// Decimal, with "-" for negatives.
std::string decimal(std::int64_t v);

}  // namespace quorvane

template <>
struct std::hash<quorvane::Node> {
  std::size_t operator()(const quorvane::Node& n) const noexcept {
    std::size_t h = std::size_t(n.kind) * 1000003u;
    if (n.kind == quorvane::Node::Kind::root) return h;
    h ^= std::hash<std::int64_t>()(n.id) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    if (n.kind == quorvane::Node::Kind::support) h ^= std::size_t(n.support) + 1;
    return h;
  }
};
