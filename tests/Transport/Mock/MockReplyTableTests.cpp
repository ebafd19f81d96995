// The built-in sample replies: their names, their shapes, the rows whose
// values are fixed, and the sampling rule across all of them.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Commands/CallShapes.hpp"
#include "QuorvaneKit/Commands/CatalogueMethods.hpp"
#include "QuorvaneKit/Core/ChangeFeed.hpp"
#include "QuorvaneKit/Core/Vocabulary.hpp"
#include "QuorvaneKit/Core/Workspaces.hpp"
#include "QuorvaneKit/Sessions/SessionMessages.hpp"
#include "QuorvaneKit/Tasks/TaskListing.hpp"
#include "QuorvaneKit/Transport/Mock/MockReplyTable.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace {

using namespace quorvane;
using quorvane::testing::CallShape;
using quorvane::testing::callShapes;

// Throws when there is no such sample, so a missing name fails the test that asked for it and is
// named in the message, where a null pointer would be dereferenced.
const JSONValue& sample(std::string_view name) {
  const JSONValue* v = mockReply(name);
  if (!v) throw std::runtime_error("no sample for " + std::string(name));
  return *v;
}

JSONValue parsedJSON(std::string_view text) { return fromJSON<JSONValue>(text); }

TEST(MockReplyTable, HoldsEveryMethodAndTheTwoSpecialSamplesInItsOrder) {
  // The bytes are read as unsigned char on purpose: where char is signed, a byte of 0x80 or above
  // would be negative and pass the comparison.
  for (unsigned char c : mockReplyText) ASSERT_LT(c, 0x80) << "the text is ASCII";
  // The text itself, in the order written: every method once, beginning
  // with "about" (the order of tools/mockgen/order.txt, which the
  // generator's check holds the text to), then the two samples that are no
  // method's reply.
  auto parsed = boost::json::parse(mockReplyText).as_object();
  // Taken from the Boost object, which keeps its members in the order of the text, so that the
  // first and last names can be checked.
  std::vector<std::string> names;
  for (const auto& m : parsed) names.emplace_back(m.key());
  // Fatal, because the lines below index from the back and cut two names off the end, which needs
  // at least that many.
  ASSERT_EQ(names.size(), catalogueMethodNames.size() + 2);
  EXPECT_EQ(names.front(), "about");
  EXPECT_EQ(names[names.size() - 2], "$vocabulary");
  EXPECT_EQ(names.back(), "$sessionMessage");
  std::vector<std::string> methods(names.begin(), names.end() - 2), wanted(catalogueMethodNames.begin(), catalogueMethodNames.end());
  // Both lists are sorted since the catalogue may have an order of its own. Of the text's order,
  // only the first name and the last two are checked here.
  std::sort(methods.begin(), methods.end());
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(methods, wanted);
  // The decoded table must have as many entries as the text has names, so none was dropped or
  // added on the way.
  EXPECT_EQ(mockReplyTable().size(), names.size());
}

TEST(MockReplyTable, LookupIsExact) {
  struct Row {
    std::string_view name;
    bool found;
  };
  // Besides plain hits, the rows try a change of case, a trailing space, a missing dollar sign,
  // the empty name and an unknown one. Each of these must give null, not a near match.
  const Row rows[] = {{"about", true},      {"About", false},         {"ABOUT", false},          {"about ", false},
                      {"$vocabulary", true}, {"$Vocabulary", false},  {"vocabulary", false},     {"$sessionMessage", true},
                      {"", false},           {"listTasks", true},     {"listtasks", false},      {"noSuchMethod", false}};
  for (const auto& r : rows) EXPECT_EQ(mockReply(r.name) != nullptr, r.found) << r.name;
}

// Each method's sample is what calls.table says its reply carries: null for
// a reply without data, the announcement (an object) for a download.
TEST(MockReplyTable, ShapesOfTheSamples) {
  using Case = JSONValue::Case;
  // A number may be of either numeric case, because a sample written as 1 reads as an integer and
  // one written as 1.0 as a number.
  const std::map<std::string_view, std::set<Case>> kinds = {
      {"nothing", {Case::null}}, {"bytes", {Case::object}},  {"array", {Case::array}},
      {"object", {Case::object}}, {"string", {Case::string}}, {"number", {Case::integer, Case::number}},
      {"bool", {Case::boolean}}};
  for (const CallShape& c : callShapes) {
    SCOPED_TRACE(std::string(c.method));
    // Looked up before the shape is considered, so a method whose reply word is not in the map
    // must still have a sample.
    const JSONValue& v = sample(c.method);
    auto wanted = kinds.find(c.reply);
    if (wanted != kinds.end()) { EXPECT_TRUE(wanted->second.count(v.kind())) << c.reply << ": " << toJSON(v); }
  }
  // These name their methods directly and do not depend on callShapes. They also cover the two
  // special samples, which are no method's reply.
  EXPECT_TRUE(sample("updateModelCatalog").isNull());
  EXPECT_TRUE(sample("runScript").ifString());
  EXPECT_TRUE(sample("listWorkspaces").ifArray());
  EXPECT_TRUE(sample("$vocabulary").ifObject());
  EXPECT_TRUE(sample("$sessionMessage").ifObject());
}

TEST(MockReplyTable, FixedRows) {
  struct Row {
    std::string_view name;
    std::string_view sample;
  };
  const Row rows[] = {
      {"about", R"({"hostname":"mock","version":"mock"})"},
      {"runScript", R"("mock")"},
      {"runAutomation", R"("mock")"},
      {"readDatabaseExport", R"({"media_type":"mock","length":1})"},
      {"getImage", R"({"media_type":"mock","length":1})"},
      {"uploadImage", R"({"image_id":1})"},
      {"getMeshStatus", R"({"tailscale":{"state":"signedOut"}})"},
      {"signInToTailscale", R"({"tailscale":{"state":"signedOut"}})"},
      {"signOutOfTailscale", R"({"tailscale":{"state":"signedOut"}})"},
  };
  // Compares whole values, so a member too many in a sample fails just like a missing or changed
  // one.
  for (const auto& r : rows) EXPECT_EQ(sample(r.name), parsedJSON(r.sample)) << r.name;
}

TEST(MockReplyTable, PagesHoldOneOfEverything) {
  auto workspaces = fromJSONValue<std::vector<Workspace>>(sample("listWorkspaces"));
  EXPECT_EQ(workspaces.size(), 1u);

  auto tasks = fromJSONValue<TaskPage>(sample("listTasks"));
  EXPECT_EQ(tasks.tasks.size(), 1u);
  // The offset is 1 although the page holds the only task of a total of 1. It follows from the
  // rule that sampled integers are 1, not from real paging, so do not read the page as a
  // consistent one.
  EXPECT_EQ(tasks.offset, 1);
  EXPECT_EQ(tasks.total, 1);

  auto changes = fromJSONValue<ChangeList>(sample("listChanges"));
  EXPECT_EQ(changes.cursor, "mock");
  EXPECT_FALSE(changes.more);
  EXPECT_FALSE(changes.reset);
  EXPECT_EQ(changes.removed.size(), 1u);
  EXPECT_EQ(changes.changes.size(), 1u);
  // Read from the raw sample, not from the decoded ChangeList, so that the lists can be counted
  // and visited by name.
  const JSONValue::Object& records = *sample("listChanges").find("records")->ifObject();
  // The number of record lists in the change feed's sample; it has to be changed here when a list
  // is added or removed.
  EXPECT_EQ(records.size(), 14u);
  for (const auto& [list, value] : records) {
    ASSERT_TRUE(value.ifArray()) << list.str();
    EXPECT_EQ(value.ifArray()->size(), 1u) << list.str();
  }
}

TEST(MockReplyTable, TheHelloVocabularyAndTheSessionMessage) {
  auto vocabulary = fromJSONValue<Vocabulary>(sample("$vocabulary"));
  ASSERT_EQ(vocabulary.colors.size(), 1u);
  EXPECT_EQ(vocabulary.colors[0].gradient.size(), 2u);
  EXPECT_EQ(vocabulary.colors[0].key, PaletteColor::blue);
  // Every list of the vocabulary holds one entry.
  for (const auto& [member, value] : *sample("$vocabulary").ifObject()) {
    // Members that are not lists are passed over; their values are checked by the walk over the
    // whole table.
    if (value.ifArray()) {
      EXPECT_EQ(value.ifArray()->size(), 1u) << member.str();
    }
  }

  EXPECT_EQ(sample("$sessionMessage"), parsedJSON(R"({"id":1,"session_id":1,"sent_at":1,
      "content":{"sender":"service","kind":"text","text":"mock"},"answered":false,"attachment_count":1})"));
  // The comparison above fixes the sample's text, while this shows that the record type can read
  // it, a union inside it included.
  EXPECT_NO_THROW(fromJSONValue<SessionMessage>(sample("$sessionMessage")));
}

// Walks a sample: integers are 1, Bools false, numbers 1.0, lists hold one
// element (two in a colour gradient); counts the nulls inside.
void walk(const JSONValue& v, const std::string& at, int& nulls) {
  // The path serves the failure messages and also picks the expected list length, so the way it is
  // built below matters to the check.
  switch (v.kind()) {
    case JSONValue::Case::integer: EXPECT_EQ(*v.ifInt(), 1) << at; break;
    case JSONValue::Case::boolean: EXPECT_FALSE(*v.ifBool()) << at; break;
    case JSONValue::Case::number: EXPECT_EQ(*v.ifNumber(), 1.0) << at; break;
    // Strings are only required not to be empty, because they are not all "mock": some must be a
    // value their type accepts, such as "blue" or "signedOut".
    case JSONValue::Case::string: EXPECT_FALSE(v.ifString()->empty()) << at; break;
    // A null is counted and not failed, since some samples hold one; the caller checks the total.
    case JSONValue::Case::null: ++nulls; break;
    case JSONValue::Case::array: {
      // At "$vocabulary.colors[].gradient" two elements are wanted. The elements themselves are
      // walked with "[]" added to the path, which no longer ends in ".gradient", so the exception
      // does not spread to lists inside them.
      std::size_t want = at.ends_with(".gradient") ? 2 : 1;
      EXPECT_EQ(v.ifArray()->size(), want) << at;
      for (const auto& e : *v.ifArray()) walk(e, at + "[]", nulls);
      break;
    }
    case JSONValue::Case::object:
      for (const auto& [k, e] : *v.ifObject()) walk(e, at + "." + k.str(), nulls);
      break;
  }
}

TEST(MockReplyTable, EverySampleFollowsTheRule) {
  // One counter runs through the whole table, so the figure checked at the end is a total over all
  // samples.
  int inner = 0;
  // A sample that is null as a whole is the reply of a method without data. It is skipped so that
  // only nulls inside a sample are counted.
  for (const auto& [name, v] : mockReplyTable())
    if (!v.isNull()) walk(v, name.str(), inner);
  // The free-form members inside samples.
  EXPECT_EQ(inner, 3);
}

TEST(MockReplyTable, IsOneTableForEveryThread) {
  // Sized before the threads start, and each thread writes only its own slot, so no lock is
  // needed. The joins come before the slots are read.
  std::vector<const JSONValue::Object*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &mockReplyTable(); });
  for (auto& t : threads) t.join();
  // Compares addresses, not contents, since a second table with equal contents would otherwise go
  // unnoticed.
  for (const auto* t : seen) EXPECT_EQ(t, &mockReplyTable());
}

}  // namespace
