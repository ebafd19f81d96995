/*
 * Reads JSON texts into hand-written union types, where the shape of the text alone picks the
 * case, and checks which case comes out. Each test lists its texts in a table and passes the rows
 * to check, which either expects a DecodingError or reads the value, compares the case, writes it
 * back and reads it again. Texts that fit no case often become unrecognized and keep their whole
 * content, while a text that matches a case but carries a bad member can throw. The tests share no
 * state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "QuorvaneKit/Agents/MemoryFilter.hpp"
#include "QuorvaneKit/Automations/AutomationTrigger.hpp"
#include "QuorvaneKit/Feeds/ArticleFilter.hpp"
#include "QuorvaneKit/Intelligence/EndpointPreset.hpp"
#include "QuorvaneKit/Tasks/DayFilter.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

using namespace quorvane;

namespace {

// Rows are filled by position, so a row that sets written has to spell out fails as false first.
// Fields left out at the end take their defaults: the text must read and must write back as
// itself.
template <class U>
struct ShapeCase {
  const char* json;
  typename U::Case expected;  // ignored when fails
  bool fails = false;
  const char* written = nullptr;  // when writing drops members the type does not hold
};

// The written text is compared after parsing both sides as JSONValue, so whitespace and member
// order cannot fail a row. Exact output is pinned separately with toJSON in the tests.
template <class U>
void check(const ShapeCase<U>& c) {
  if (c.fails) {
    // Whole tables run through this one function, so the text is streamed to show which row
    // failed.
    EXPECT_THROW(fromJSON<U>(c.json), DecodingError) << c.json;
    return;
  }
  U u = fromJSON<U>(c.json);
  EXPECT_EQ(u.kind(), c.expected) << c.json;
  // every value that reads writes back as the same JSON
  EXPECT_EQ(fromJSON<JSONValue>(toJSON(u)), fromJSON<JSONValue>(c.written ? c.written : c.json)) << c.json;
  // Exercises the union's own equality, which the JSONValue comparison above does not touch.
  EXPECT_EQ(fromJSON<U>(toJSON(u)), u) << c.json;
}

// An empty array is still days and an empty object is a range with neither bound. A null bound
// counts as no bound, so {"after":null} writes back as {}.
TEST(UntaggedUnions, DayFilterShapes) {
  using C = DayFilter::Case;
  const ShapeCase<DayFilter> cases[] = {
      {R"("2026-01-02")", C::day},
      {R"(["2026-01-02","2026-01-03"])", C::days},
      {R"([])", C::days},
      {R"({})", C::range},
      {R"({"before":"2026-01-02","extra":1})", C::range, false, R"({"before":"2026-01-02"})"},
      {R"({"after":null})", C::range, false, "{}"},
      {R"({"before":3})", C::unrecognized},  // a bound that is not text does not fit
      {R"(["a",1])", C::unrecognized},
      {R"(5)", C::unrecognized},
      {R"(null)", C::unrecognized},
  };
  for (const auto& c : cases) check(c);
  // DayRange takes before first and after second, so the empty first bound is left out of the
  // text.
  EXPECT_EQ(toJSON(DayFilter(DayRange{std::nullopt, "2026-01-01"})), R"({"after":"2026-01-01"})");
}

// Only the exact word manual gives the manual case. Other texts become hooks, even unknown ones,
// so "Manual" with a capital is a hook.
TEST(UntaggedUnions, AutomationTriggerShapes) {
  using C = AutomationTrigger::Case;
  const ShapeCase<AutomationTrigger> cases[] = {
      {R"("manual")", C::manual},
      {R"("task:create")", C::hook},
      {R"("task:unknown")", C::hook},
      {R"("Manual")", C::hook},
      {R"({"manual":true})", C::unrecognized},
      {R"(3)", C::unrecognized},
  };
  for (const auto& c : cases) check(c);
  // null is a value like any other here, even where a trigger is required
  EXPECT_EQ(fromJSON<std::vector<AutomationTrigger>>("[null]").at(0).kind(), C::unrecognized);
  auto t = fromJSON<std::vector<AutomationTrigger>>(R"(["manual","task:due","x:y",1,{"a":null}])");
  // Stops the test on a wrong size, because the indexing below would run past the end.
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(*t[1].as<HookKind>(), HookKind::taskDue);
  // "x:y" is held as a hook whose word is not known, and is still written back unchanged.
  EXPECT_FALSE(t[2].as<HookKind>()->isKnown());
  EXPECT_EQ(toJSON(t), R"(["manual","task:due","x:y",1,{"a":null}])");
}

// Unlike the trigger above, an unknown text here is unrecognized and not a case of its own. A feed
// member that is missing or null also gives unrecognized, but one of the wrong type, such as "4",
// throws.
TEST(UntaggedUnions, ArticleFilterShapes) {
  using C = ArticleFilter::Case;
  const ShapeCase<ArticleFilter> cases[] = {
      {R"("feeds")", C::feeds},
      {R"("saved")", C::saved},
      {R"("all")", C::unrecognized},
      {R"({"feed":4})", C::feed},
      {R"({"feed":4,"other":1})", C::feed, false, R"({"feed":4})"},
      {R"({})", C::unrecognized},
      {R"({"feed":null})", C::unrecognized},
      {R"(7)", C::unrecognized},
      {R"({"feed":"4"})", C::unrecognized, true},
  };
  for (const auto& c : cases) check(c);
  EXPECT_EQ(toJSON(ArticleFilter::feed(9)), R"({"feed":9})");
}

// Follows the same rule for seenBy: missing or null is unrecognized, wrong type throws. The key is
// matched exactly, so seen_by does not count.
TEST(UntaggedUnions, MemoryFilterShapes) {
  using C = MemoryFilter::Case;
  const ShapeCase<MemoryFilter> cases[] = {
      {R"("every")", C::every},
      {R"("Every")", C::unrecognized},
      {R"({"seenBy":1})", C::seenBy},
      {R"({"seen_by":1})", C::unrecognized},
      {R"({"seenBy":null})", C::unrecognized},
      {R"([])", C::unrecognized},
      {R"({"seenBy":"1"})", C::unrecognized, true},
  };
  for (const auto& c : cases) check(c);
  EXPECT_EQ(toJSON(MemoryFilter::seenBy(1)), R"({"seenBy":1})");
}

// The word in preset decides: custom needs its other members and throws without base_url, while
// other words give a provider, known or not. A missing or null preset is unrecognized, yet a bare
// text throws here.
TEST(PresetVariant, ProviderCustomAndUnrecognized) {
  using C = IntelligenceEndpointPreset::Case;
  const ShapeCase<IntelligenceEndpointPreset> cases[] = {
      {R"({"preset":"togetherAI"})", C::provider},
      {R"({"preset":"someoneNew"})", C::provider},
      {R"({"preset":"custom","provider_identifier":"p","dialect":"messages","base_url":"https://x"})", C::custom},
      {R"({"preset":"custom","provider_identifier":"p","dialect":"brandNew","base_url":"u"})", C::custom},
      {R"({"name":"x"})", C::unrecognized},
      {R"({"preset":null})", C::unrecognized},
      {R"({"preset":"custom","provider_identifier":"p","dialect":"messages"})", C::custom, true},
      {R"({"preset":3})", C::custom, true},
      {R"("openAi")", C::custom, true},
  };
  for (const auto& c : cases) check(c);
  auto p = fromJSON<IntelligenceEndpointPreset>(R"({"preset":"togetherAI"})");
  EXPECT_EQ(p.as<IntelligenceEndpointPreset::Provider>()->preset, IntelligenceProvider::togetherAi);
  EXPECT_EQ(toJSON(IntelligenceEndpointPreset(IntelligenceProvider::openAi)), R"({"preset":"openAi"})");
  auto kept = fromJSON<IntelligenceEndpointPreset>(R"({"name":"n","api_key":"sk-kept"})");
  // An unrecognized value keeps members it does not understand, so printing must hide their
  // contents while the wire form still carries them.
  EXPECT_EQ(describe(kept).find("sk-kept"), std::string::npos);
  EXPECT_NE(toJSON(kept).find("sk-kept"), std::string::npos);
  IntelligenceEndpointPreset custom = IntelligenceEndpointPreset::Custom{"p", Dialect::messages, "https://x"};
  // The writer escapes each slash, so the address appears with \/ in the exact text.
  EXPECT_EQ(toJSON(custom), R"({"preset":"custom","provider_identifier":"p","dialect":"messages","base_url":"https:\/\/x"})");
}

}  // namespace
