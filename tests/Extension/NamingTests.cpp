// Item identifiers, file names and their order, table values and digests.

#include <gtest/gtest.h>

#include <limits>

#include "Extension/Node.hpp"
#include "Extension/Table.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace {

using quorvane::Node;
using quorvane::NameSet;

// A node goes out as text through identifier() and must come back equal from Node::init. The
// negative id and the smallest 64-bit value are included because the sign and the full range have
// to survive the trip.
TEST(NodeIdentifiers, ReadBackTheirOwnText) {
  const Node nodes[] = {Node::root(),           Node::workspace(3),   Node::folder(12),
                        Node::document(42),     Node::automations(3), Node::automation(3),
                        Node::supportFile(9, Node::Support::declarations), Node::supportFile(9, Node::Support::tsconfig),
                        Node::document(-5),     Node::workspace(std::numeric_limits<std::int64_t>::min())};
  for (const Node& n : nodes) {
    auto back = Node::init(n.identifier());
    // Stops the test on a failed parse, since the next line dereferences the optional.
    ASSERT_TRUE(back) << n.identifier();
    EXPECT_EQ(*back, n) << n.identifier();
  }
  // The round trip would still pass if writer and reader changed together, so the literal text is
  // pinned as well.
  EXPECT_EQ(Node::document(42).identifier(), "document/42");
  EXPECT_EQ(Node::supportFile(9, Node::Support::tsconfig).identifier(), "tsconfig/9");
  EXPECT_EQ(Node::root().identifier(), fp::rootContainerItemIdentifier);
  // The same number under two kinds makes two different nodes, so equality has to take in the kind
  // as well as the id.
  EXPECT_NE(Node::automations(3), Node::automation(3));
  EXPECT_NE(Node::supportFile(9, Node::Support::tsconfig), Node::supportFile(9, Node::Support::declarations));
}

TEST(NodeIdentifiers, Parsing) {
  struct Row {
    const char* text;
    std::optional<Node> node;
  };
  // Empty pieces around slashes are dropped; then, apart from the root's own identifier, a kind
  // and a number must remain: "workspace//1/" gives workspace 1, "workspace/1/2" gives nothing.
  // The number is decimal, with one optional sign and possible leading zeros, but no blanks or
  // trailing characters. 9223372036854775807 is the largest 64-bit value, and one more gives
  // nullopt instead of wrapping or being clamped.
  const Row rows[] = {
      {"document/42", Node::document(42)},
      {"automations/3", Node::automations(3)},
      {"declarations/9", Node::supportFile(9, Node::Support::declarations)},
      {"folder/+7", Node::folder(7)},
      {"folder/007", Node::folder(7)},
      {"folder/-3", Node::folder(-3)},
      {"/workspace/1", Node::workspace(1)},
      {"workspace//1/", Node::workspace(1)},
      {"workspace/9223372036854775807", Node::workspace(std::numeric_limits<std::int64_t>::max())},
      {"workspace/-9223372036854775808", Node::workspace(std::numeric_limits<std::int64_t>::min())},
      {"workspace/9223372036854775808", std::nullopt},
      {"workspace/-9223372036854775809", std::nullopt},
      {"workspace/99999999999999999999", std::nullopt},
      {"Workspace/1", std::nullopt},
      {"workspace", std::nullopt},
      {"workspace/1/2", std::nullopt},
      {"support/1", std::nullopt},
      {"folder/7a", std::nullopt},
      {"folder/ 7", std::nullopt},
      {"folder/0x7", std::nullopt},
      {"folder/7.0", std::nullopt},
      {"folder/+", std::nullopt},
      {"folder/+-7", std::nullopt},
      {"", std::nullopt},
      {"/", std::nullopt},
      {"NSFileProviderWorkingSetContainerItemIdentifier", std::nullopt},
      {"NSFileProviderTrashContainerItemIdentifier", std::nullopt},
      {"NSFileProviderRootContainerItemIdentifier", Node::root()},
  };
  for (const auto& r : rows) EXPECT_EQ(Node::init(r.text), r.node) << r.text;
  // Reading tolerates extra slashes, but writing gives back the one canonical form.
  EXPECT_EQ(Node::init("workspace//1/")->identifier(), "workspace/1");
}

TEST(NodeIdentifiers, HashAgreesWithEquality) {
  std::hash<Node> h;
  // These nodes are equal, so the hash must depend on the parsed id 4 and not on the text "004";
  // otherwise lookups in hashed containers would miss.
  EXPECT_EQ(h(Node::folder(4)), h(*Node::init("folder/004")));
  EXPECT_EQ(h(Node::root()), h(Node::root()));
}

TEST(FileNames, SafeName) {
  struct Row {
    std::string title, name;
  };
  // Blanks are disregarded only to decide whether a usable title is left: " . " becomes Untitled,
  // while "  a/b  " keeps its outer spaces. A lone NUL also ends as Untitled. The explicit lengths
  // 3 and 1 are needed because a plain literal would end at its first NUL.
  const Row rows[] = {
      {"  a/b  ", "  a\u2215b  "},
      {".", "Untitled"},
      {" . ", "Untitled"},
      {"..", "Untitled"},
      {"   ", "Untitled"},
      {"", "Untitled"},
      {"\n\t", "Untitled"},
      {"...", "..."},
      {"a:b\\c", "a:b\\c"},
      {std::string("a\0b", 3), "ab"},
      {std::string("\0", 1), "Untitled"},
      // A slash followed by a combining mark is still a slash.
      {"a/\u0301b", "a\u2215\u0301b"},
      {"/", "\u2215"},
  };
  for (const auto& r : rows) EXPECT_EQ(quorvane::safeName(r.title), r.name) << r.title;
}

TEST(FileNames, LongNamesAreShortenedAtCharacterBoundaries) {
  std::string base(300, 'x');
  // The ending stays whole and the title gives way: 252 bytes of x and 3 of ".md" make 255.
  EXPECT_EQ(quorvane::fittedName(base, ".md"), std::string(252, 'x') + ".md");
  // "é" as e and a combining accent: never split between the two.
  std::string accents;
  // A pair takes 3 bytes, 1 for the e and 2 for the accent, so 100 pairs need 300 bytes and have
  // to be cut.
  for (int i = 0; i < 100; ++i) accents += "e\u0301";
  std::string name = quorvane::fittedName(accents, ".md");
  EXPECT_LE(name.size(), quorvane::maxFileNameBytes);
  EXPECT_EQ(name.substr(name.size() - 3), ".md");
  EXPECT_EQ(name.substr(name.size() - 5, 2), "\xCC\x81");  // ends on the accent
  EXPECT_EQ(quorvane::fittedName("short", ".md"), "short.md");
}

using Titles = std::vector<std::pair<std::int64_t, std::string_view>>;

TEST(FileNames, UniqueNamesInOrder) {
  NameSet used;
  // Entries are served in the order given: 4 gets the plain name, and 9 finds it taken and puts
  // its own id before the ending. "notes" differs in case only, which is no clash.
  auto names = quorvane::uniqueNames(Titles{{4, "Notes"}, {9, "Notes"}, {2, "notes"}}, ".md", used);
  EXPECT_EQ(names[4], "Notes.md");
  EXPECT_EQ(names[9], "Notes (9).md");
  EXPECT_EQ(names[2], "notes.md");
  // The set is also an output: it receives the full names handed out, so a later call with the
  // same set avoids them.
  EXPECT_TRUE(used.contains("Notes (9).md"));
}

TEST(FileNames, CanonicallyEquivalentNamesClash) {
  NameSet used;
  // The two spellings differ in bytes but are equivalent in Unicode, so the second one clashes. It
  // still keeps its own decomposed spelling in the result.
  auto names = quorvane::uniqueNames(Titles{{1, "caf\u00e9"}, {2, "cafe\u0301"}}, "", used);
  EXPECT_EQ(names[1], "caf\u00e9");
  EXPECT_EQ(names[2], "cafe\u0301 (2)");
}

TEST(FileNames, FallbackNamesAreTestedAgain) {
  // A folder called "Notes (9)" takes the name the second "Notes" would fall back to.
  NameSet used;
  // Entry 9 finds "Notes" taken, then "Notes (9)" too, and goes on to "Notes (9) (2)". That 2 is a
  // counter, as no entry has the id 2.
  auto names = quorvane::uniqueNames(Titles{{1, "Notes (9)"}, {4, "Notes"}, {9, "Notes"}}, "", used);
  EXPECT_EQ(names[1], "Notes (9)");
  EXPECT_EQ(names[4], "Notes");
  EXPECT_EQ(names[9], "Notes (9) (2)");

  NameSet files{"Notes (9).md"};
  // A fallback name blocks later titles too: 9 ends at "Notes (9) (2).md", so entry 5, whose title
  // is just that, has to add its own id.
  auto docs = quorvane::uniqueNames(Titles{{4, "Notes"}, {9, "Notes"}, {5, "Notes (9) (2)"}}, ".md", files);
  EXPECT_EQ(docs[9], "Notes (9) (2).md");
  EXPECT_EQ(docs[5], "Notes (9) (2) (5).md");
  // One name put in beforehand and three handed out.
  EXPECT_EQ(files.size(), 4u);
}

TEST(FileNames, ReservedNamesAndLongClashes) {
  NameSet used{"quorvane.d.ts", "tsconfig.json"};
  // Clashes are judged on the whole name with its ending: "quorvane.d" plus ".ts" meets a reserved
  // name, while "tsconfig.ts" differs from "tsconfig.json".
  auto names = quorvane::uniqueNames(Titles{{7, "quorvane.d"}, {8, "tsconfig"}}, ".ts", used);
  EXPECT_EQ(names[7], "quorvane.d (7).ts");
  EXPECT_EQ(names[8], "tsconfig.ts");

  std::string longTitle(300, 'y');
  NameSet more;
  // The id must fit inside the limit, so the title is cut further for it: 248 bytes of y and the 7
  // of " (2).md" make 255.
  auto longNames = quorvane::uniqueNames(Titles{{1, longTitle}, {2, longTitle}}, ".md", more);
  EXPECT_EQ(longNames[1].size(), 255u);
  EXPECT_EQ(longNames[2].size(), 255u);
  EXPECT_NE(longNames[1], longNames[2]);
  EXPECT_EQ(longNames[2].substr(longNames[2].size() - 7), " (2).md");
}

TEST(FileNames, OrderKeysLowerCaseFullyAndCompose) {
  EXPECT_EQ(quorvane::titleOrderKey("Plan B"), "plan b");
  // Full mapping: İ lower-cases to i with a combining dot.
  EXPECT_EQ(quorvane::titleOrderKey("\u0130"), "i\u0307");
  EXPECT_EQ(quorvane::titleOrderKey("CAFE\u0301"), "caf\u00e9");
  // The order follows the bytes and not a language's alphabet: z is 0x7A, and the composed é
  // starts with 0xC3.
  EXPECT_LT(quorvane::titleOrderKey("Zebra"), quorvane::titleOrderKey("\u00c9clair"));
}

quorvane::DocumentFolderProperty property(std::int64_t id, std::int64_t sortOrder, bool formula = false) {
  std::string json = R"({"id":)" + std::to_string(id) + R"(,"folder_id":1,"name":"P)" + std::to_string(id) +
                     R"(","sort_order":)" + std::to_string(sortOrder) + R"(,"data_type":"text")" +
                     (formula ? R"(,"formula":{"source":"1","update_mode":"whenChanged"})" : "") + "}";
  return quorvane::fromJSON<quorvane::DocumentFolderProperty>(json);
}

// The text goes into the JSON unescaped, so it must hold no quotes, backslashes or control
// characters.
quorvane::DocumentCell cell(std::int64_t property, std::string text) {
  return quorvane::fromJSON<quorvane::DocumentCell>(R"({"property_id":)" + std::to_string(property) +
                                                    R"(,"value":{"type":"text","value":")" + text + "\"}}");
}

TEST(Tables, Values) {
  quorvane::Table t;
  t.properties = {property(1, 0), property(2, 1, true)};
  t.cells[10] = {cell(1, "a")};
  t.cells[11] = {cell(2, "computed")};
  t.cells[12] = {cell(99, "unknown property")};
  // A cell counts only if its property is listed and has no formula. Row 11 has just a computed
  // cell, row 12 one of an unlisted property, and row 13 no entry at all.
  EXPECT_TRUE(t.hasValues(10));
  EXPECT_FALSE(t.hasValues(11));
  EXPECT_FALSE(t.hasValues(12));
  EXPECT_FALSE(t.hasValues(13));
}

TEST(Tables, RowDigests) {
  quorvane::Table a, b;
  a.properties = {property(1, 0), property(2, 1)};
  b.properties = {property(2, 1), property(1, 0)};
  a.cells[10] = {cell(2, "x"), cell(1, "y")};
  b.cells[10] = {cell(1, "y"), cell(2, "x")};
  // The order in which properties and cells are stored must not matter, or the same row would get
  // different digests.
  EXPECT_EQ(a.rowDigest(10), b.rowDigest(10));
  EXPECT_EQ(a.rowDigest(10).size(), 24u);
  // Nothing of other documents enters a row.
  b.cells[11] = {cell(1, "other")};
  EXPECT_EQ(a.rowDigest(10), b.rowDigest(10));
  // A document without cells still digests the folder's properties.
  quorvane::Table::Row empty{{property(1, 0), property(2, 1)}, {}};
  // Spells out how a digest is made: a Row of properties and cells is written as sorted JSON, then
  // shortened by shortDigest.
  EXPECT_EQ(a.rowDigest(20), quorvane::shortDigest(quorvane::sortedJSON(empty)));
  // Swapping the sort orders, or a cell of an unknown property, changes it.
  quorvane::Table swapped = a;
  swapped.properties = {property(1, 1), property(2, 0)};
  EXPECT_NE(swapped.rowDigest(10), a.rowDigest(10));
  quorvane::Table extra = a;
  // hasValues passes over a cell of an unlisted property, but the digest takes it in.
  extra.cells[10].push_back(cell(99, "z"));
  EXPECT_NE(extra.rowDigest(10), a.rowDigest(10));
  // Members are sorted by name, so cells come first although the Row above is initialized with its
  // properties first.
  EXPECT_EQ(quorvane::sortedJSON(empty).substr(0, 10), "{\"cells\":[");
}

TEST(Tables, ShortDigest) {
  // These are the first 24 hex digits, or 12 bytes, of the SHA-256 of "abc".
  EXPECT_EQ(quorvane::shortDigest("abc"), "ba7816bf8f01cfea414140de");
  EXPECT_EQ(quorvane::shortDigest(""), "e3b0c44298fc1c149afbf4c8");
}

}  // namespace
