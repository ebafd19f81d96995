/*
 * Checks how Vocabulary and the wording types inside it are read from JSON and written back. Most
 * tests start from fixture::vocabulary and swap a single member through withMember, so a failure
 * points at that member alone. Failure tables pair a JSON text with the expected error kind and
 * the path at which reading stopped. No test leaves anything behind for another: each decodes its
 * own values from constant text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ChangeFeed/Fixtures.hpp"
#include "QuorvaneKit/Core/Vocabulary.hpp"

using namespace quorvane;
using namespace quorvane::changefeed;
using Kind = DecodingError::Kind;

namespace {

// The names come from the fixture itself, not from a list kept here, so a member added to the
// fixture is also covered by EveryMemberIsRequired. The result of ifObject is dereferenced
// untested, so the fixture must be a JSON object.
std::vector<std::string> vocabularyKeys() {
  std::vector<std::string> keys;
  const JSONValue whole = fromJSON<JSONValue>(fixture::vocabulary);
  for (const auto& [k, v] : *whole.ifObject()) keys.push_back(std::string(k.view()));
  return keys;
}

TEST(Vocabulary, CompleteVocabularyRoundTrips) {
  // Pins the number of members. Without it, a fixture that lost a member would merely shorten the
  // loop in EveryMemberIsRequired, and that test would still pass.
  ASSERT_EQ(vocabularyKeys().size(), 34u);
  const auto v = golden<Vocabulary>(fixture::vocabulary);
  // Words that differ from their case names.
  EXPECT_EQ(v.permissions.at(0).kind, ExtensionPermissionKind::quorvaneRead);
  EXPECT_EQ(v.hooks.at(0).kind, HookKind::taskCreate);
  EXPECT_EQ(v.apiKeyTools.at(0).kind, ApiKeyTool::listWorkspaces);
  // The size is a bare integer; the colour of a size is a palette word.
  EXPECT_EQ(v.taskSizes.at(0).kind, TaskSize(3));
  EXPECT_EQ(v.taskSizes.at(0).color, PaletteColor::blue);
  EXPECT_EQ(v.colors.at(0).key, PaletteColor::teal);
  EXPECT_EQ(v.colors.at(0).gradient.size(), 2u);
  // Compared exactly, without a tolerance: 0.005 has no exact binary form, so the reader must
  // arrive at the same double as the literal.
  EXPECT_EQ(v.webSearchProviders.at(0).pricePerSearch, 0.005);
  EXPECT_EQ(v.agentReactions, (std::vector<qstring>{"👍", "mock"}));
  EXPECT_EQ(v.automationTemplate, qstring("export default async () => {};"));
}

TEST(Vocabulary, EveryMemberIsRequired) {
  for (const auto& key : vocabularyKeys()) {
    SCOPED_TRACE(key);
    // These two members are texts. An array is the wrong type for them, so the element and
    // empty-list checks below leave them out.
    const bool list = key != "feed_rules_template" && key != "automation_template";
    // A missing member, a null and a wrong type are told apart by kind, though the path is the
    // same. The number 5 and an empty object suit neither a text nor a list, so these four cases
    // fit all the keys.
    std::vector<Failure> cases = {
        {withMember(fixture::vocabulary, key, std::nullopt), Kind::keyNotFound, key},
        {withMember(fixture::vocabulary, key, JSONValue()), Kind::valueNotFound, key},
        {withMember(fixture::vocabulary, key, JSONValue(5)), Kind::typeMismatch, key},
        {withMember(fixture::vocabulary, key, JSONValue(JSONValue::Object{})), Kind::typeMismatch, key},
    };
    if (list) {
      // One element of the wrong shape fails the whole vocabulary.
      cases.push_back({withMember(fixture::vocabulary, key, JSONValue(JSONValue::Array{JSONValue(5)})), Kind::typeMismatch, key + "[0]"});
      // A null element is reported as a missing value, not a wrong type. For the key "colors", [5]
      // gives typeMismatch and [null] gives valueNotFound, both at "colors[0]".
      cases.push_back({withMember(fixture::vocabulary, key, JSONValue(JSONValue::Array{JSONValue()})), Kind::valueNotFound, key + "[0]"});
    }
    expectFailures<Vocabulary>(cases);
    // Every list may be empty, and is then written as an empty array.
    if (list) {
      auto empty = fromJSON<Vocabulary>(withMember(fixture::vocabulary, key, JSONValue(JSONValue::Array{})));
      EXPECT_NE(toJSON(empty).find("\"" + key + "\":[]"), std::string::npos);
    }
  }
}

TEST(Vocabulary, FailsCleanlyOnAnyShape) {
  // Ten thousand nested arrays have to end in a DecodingError like the other inputs, not in an
  // exhausted stack.
  std::string deep(10000, '[');
  deep += std::string(10000, ']');
  // The elements of the braced list must all deduce to const char*, hence deep.c_str(); a
  // std::string among the literals would leave the list without a type.
  for (const std::string json : {"null", "1", "\"vocabulary\"", "true", "[]", "[{}]", "{}", "{\"permissions\":[]}", "{", deep.c_str(),
                                 R"({"permissions":[{"kind":1,"title":"T","description":"D"}]})"}) {
    // The text is cut to 40 characters so that a failure on the nested case doesn't print 20000
    // brackets.
    EXPECT_THROW((void)fromJSON<Vocabulary>(json), DecodingError) << json.substr(0, 40);
  }
}

TEST(Vocabulary, ListsKeepTheServersWordsAndOrder) {
  // "high" stands here twice on purpose: the list is neither sorted nor cleared of duplicates, so
  // three entries go in and the same three come out.
  auto v = fromJSON<Vocabulary>(withMember(
      fixture::vocabulary, "task_priorities",
      fromJSON<JSONValue>(R"([{"kind":"critical","label":"Critical"},{"kind":"high","label":"High"},{"kind":"high","label":"High"}])")));
  ASSERT_EQ(v.taskPriorities.size(), 3u);
  EXPECT_EQ(v.taskPriorities[0].kind.rawValue(), "critical");
  EXPECT_NE(toJSON(v).find(R"("task_priorities":[{"kind":"critical","label":"Critical"},{"kind":"high","label":"High"},{"kind":"high","label":"High"}])"),
            std::string::npos);
  // Swapping the first two turns critical, high, high into high, critical, high. The same entries
  // in another order make an unequal vocabulary.
  auto reversed = v;
  std::swap(reversed.taskPriorities[0], reversed.taskPriorities[1]);
  EXPECT_NE(reversed, v);
  // An unknown member is dropped.
  auto extra = fromJSON<Vocabulary>(withMember(fixture::vocabulary, "moods", JSONValue(JSONValue::Array{})));
  EXPECT_EQ(extra, fromJSON<Vocabulary>(fixture::vocabulary));
  EXPECT_EQ(toJSON(extra).find("moods"), std::string::npos);
}

TEST(Vocabulary, Wordings) {
  // Sizes: any integer, never text or a fraction.
  EXPECT_EQ(golden<SizeWording>(R"({"kind":42,"label":"Huge","color":"red"})").kind, TaskSize(42));
  // A text is the wrong JSON type for a size, whereas 1.5 is a number whose value doesn't fit an
  // integer; the two therefore fail with different kinds.
  expectFailures<SizeWording>({
      {R"({"kind":"3","label":"M","color":"blue"})", Kind::typeMismatch, "kind"},
      {R"({"kind":1.5,"label":"M","color":"blue"})", Kind::dataCorrupted, "kind"},
      {R"({"kind":3,"label":"M"})", Kind::keyNotFound, "color"},
  });
  // The palette colour stands under "key".
  const std::string colour = R"({"red":0.0,"green":0.0,"blue":0.0})";
  EXPECT_TRUE(golden<ColorWording>(R"({"key":"red","label":"Red","color":)" + colour + R"(,"dark":)" + colour + R"(,"gradient":[],"surface":)" +
                                   colour + "}")
                  .gradient.empty());
  expectFailures<ColorWording>({
      {R"({"kind":"red","label":"Red","color":)" + colour + R"(,"dark":)" + colour + R"(,"gradient":[],"surface":)" + colour + "}",
       Kind::keyNotFound, "key"},
  });
  golden<TierWording>(R"({"kind":"voice","title":"Voice","description":"For talking"})");
  expectFailures<WebSearchProviderWording>({
      {R"({"kind":"brave","label":"B","provider_identifier":"b","key_url":"u","price_per_search":"0.1"})", Kind::typeMismatch,
       "price_per_search"},
  });
}

TEST(Vocabulary, ColoursKeepAnyNumber) {
  // Whole numbers are accepted on reading but written with a fraction part, so 1 comes back as
  // 1.0. The negative blue is kept, not clamped to zero.
  auto c = writesAs<DisplayP3>(R"({"red":1,"green":0,"blue":-0.25})", R"({"red":1.0,"green":0.0,"blue":-0.25})");
  EXPECT_EQ(c.red, 1.0);
  EXPECT_EQ(golden<DisplayP3>(R"({"red":1.5,"green":2.0,"blue":1e-05})").red, 1.5);
  expectFailures<DisplayP3>({
      {R"({"red":1,"green":0})", Kind::keyNotFound, "blue"},
      {R"({"red":1,"green":0,"blue":null})", Kind::valueNotFound, "blue"},
  });
  // Zero and minus zero are one colour.
  DisplayP3 zero{0.0, 0.0, 0.0}, minus{-0.0, 0.0, 0.0};
  EXPECT_EQ(zero, minus);
  // Equal values must hash alike, or unordered containers lose them. 0.0 and -0.0 compare equal
  // but differ in their sign bit, so a hash over the raw bits would break this.
  EXPECT_EQ(std::hash<DisplayP3>()(zero), std::hash<DisplayP3>()(minus));
}

TEST(Vocabulary, NonFiniteNumbersDoNotWrite) {
  auto v = fromJSON<Vocabulary>(fixture::vocabulary);
  // JSON has no notation for NaN or infinity, so the writer has to throw instead of producing text
  // that no reader accepts.
  v.webSearchProviders.at(0).pricePerSearch = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW((void)toJSON(v), EncodingError);
  // Read afresh, because the NaN set above would make the second write throw whatever became of
  // the infinity.
  v = fromJSON<Vocabulary>(fixture::vocabulary);
  // This number sits two lists deep, so the check has to reach nested values too. The fixture's
  // first gradient needs at least two colours.
  v.colors.at(0).gradient.at(1).blue = std::numeric_limits<double>::infinity();
  EXPECT_THROW((void)toJSON(v), EncodingError);
}

}  // namespace
