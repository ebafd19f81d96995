/*
 * Checks the text type, the open enums and WireKey. qstring compares, hashes and sorts by
 * canonical equivalence but keeps and writes the bytes it was given. The enums accept any text,
 * keep its raw word and use that word for equality and hashing, so an unknown word survives a
 * round trip.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <unordered_set>

#include "QuorvaneKit/Automations/HookKind.hpp"
#include "QuorvaneKit/Core/Palette.hpp"
#include "QuorvaneKit/Intelligence/Providers.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"
#include "tests/Wire/TestModel.hpp"

using namespace quorvane;

namespace {

// Both constants spell the same word, in five bytes here and six below.
const std::string composed = "caf\xC3\xA9";      // é as one code point
const std::string decomposed = "cafe\xCC\x81";   // e + combining acute

TEST(Text, ComparesByCanonicalEquivalenceAndKeepsItsBytes) {
  qstring a(composed), b(decomposed);
  EXPECT_EQ(a, b);
  // normalized gives both spellings the same bytes, so hashing its result agrees with equality.
  EXPECT_EQ(std::hash<std::string>()(a.normalized()), std::hash<std::string>()(b.normalized()));
  EXPECT_EQ(wire::hashOf(a), wire::hashOf(b));
  EXPECT_NE(qstring("Cafe"), qstring("cafe"));   // case-sensitive
  EXPECT_NE(qstring("cafe "), qstring("cafe"));  // nothing trimmed
  // bytes read are the bytes written back
  auto back = fromJSON<qstring>(toJSON(b));
  EXPECT_EQ(back.str(), decomposed);
  // and ordered maps agree with equality
  std::map<qstring, int> m{{a, 1}};
  // If the ordering looked at raw bytes, b would be missing from the map although it equals a.
  EXPECT_EQ(m.count(b), 1u);
}

TEST(Text, StreamsAsItsOwnBytes) {
  // Unquoted and unescaped, as a std::string streams; a record's printer
  // still quotes its texts.
  for (std::string text : {std::string("Plan \"A\""), decomposed, std::string(), std::string("a\nb")}) {
    std::ostringstream os;
    os << qstring(text);
    EXPECT_EQ(os.str(), text);
  }
  std::ostringstream record;
  record << JSONValue(qstring("x"));
  EXPECT_EQ(record.str(), "\"x\"");
}

TEST(OpenEnum, KnownWordsUnknownWordsAndOrder) {
  auto known = PaletteColor::known();
  // Stops on a wrong size before front and back are used. The sizes are pinned, so adding or
  // removing a word means changing the number here.
  ASSERT_EQ(known.size(), 8u);
  EXPECT_EQ(known.front().rawValue(), "blue");
  EXPECT_EQ(known.back().rawValue(), "yellow");
  EXPECT_EQ(ListSymbol::known().size(), 104u);
  EXPECT_EQ(HookKind::known().size(), 37u);
  for (const auto& c : ListSymbol::known()) EXPECT_EQ(fromJSON<ListSymbol>(toJSON(c)), c);

  struct Case {
    const char* json;
    bool known;
    const char* raw;
  };
  const Case cases[] = {
      {R"("teal")", true, "teal"},
      {R"("Teal")", false, "Teal"},
      {R"(" teal")", false, " teal"},
      {R"("")", false, ""},
      {R"("violet")", false, "violet"},
  };
  // Matching is exact: "Teal" and " teal" are read without error but are not known, and nothing is
  // corrected on the way back.
  for (const auto& c : cases) {
    auto e = fromJSON<PaletteColor>(c.json);
    EXPECT_EQ(e.isKnown(), c.known) << c.json;
    EXPECT_EQ(e.rawValue(), c.raw);
    EXPECT_EQ(toJSON(e), c.json);  // written back exactly
  }
  EXPECT_EQ(fromJSON<PaletteColor>(R"("teal")").kase(), PaletteColor::teal);
  // Openness covers unknown words only; a value that is not text throws, null included.
  EXPECT_THROW(fromJSON<PaletteColor>("3"), DecodingError);
  EXPECT_THROW(fromJSON<PaletteColor>("null"), DecodingError);
}

TEST(OpenEnum, EqualityAndHashingGoByTheRawWord) {
  PaletteColor teal = PaletteColor::teal;
  // Made through unrecognized, yet its word is a known one, so it must equal the named constant
  // and be found in a set that holds it.
  PaletteColor made = PaletteColor::unrecognized("teal");
  EXPECT_EQ(teal, made);
  EXPECT_EQ(std::hash<PaletteColor>()(teal), std::hash<PaletteColor>()(made));
  std::unordered_set<PaletteColor> set{teal};
  EXPECT_EQ(set.count(made), 1u);
  EXPECT_NE(PaletteColor(PaletteColor::teal), PaletteColor::init("Teal"));
}

TEST(OpenEnum, WordsThatDifferFromCaseNames) {
  EXPECT_EQ(HookKind(HookKind::taskCreate).rawValue(), "task:create");
  EXPECT_EQ(HookKind::init("agent:turn:start").kase(), HookKind::agentTurnStart);
  EXPECT_EQ(IntelligenceProvider(IntelligenceProvider::togetherAi).rawValue(), "togetherAI");
  // init takes the wire word togetherAI, so the spelling of the constant itself is not known.
  EXPECT_FALSE(IntelligenceProvider::init("togetherAi").isKnown());
  EXPECT_EQ(Shade::init("dark-grey").kase(), Shade::darkGrey);
}

TEST(WireKey, AnyTextIsAKeyAndNoIntegerIs) {
  WireKey k("");
  EXPECT_EQ(k.stringValue, "");
  EXPECT_FALSE(k.intValue().has_value());
  // Making a key from an integer yields nothing, so callers have to handle the empty result, while
  // the text form gives a key directly.
  EXPECT_FALSE(WireKey::init(3).has_value());
  EXPECT_EQ(WireKey::init("seenBy").stringValue, "seenBy");
}

}  // namespace
