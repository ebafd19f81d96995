/*
 * Pins the JSON form of session reports and of the updates that carry them. A report's "kind"
 * selects its case and with it the members that are read; an update puts its own members and those
 * of its report side by side in one object. A report whose kind is unknown or absent is kept as
 * raw JSON, so the later tests check how that kept object is merged with the update's own members
 * on writing, and what happens when it is not an object.
 */
#include <gtest/gtest.h>

#include "QuorvaneKit/Sessions/SessionReports.hpp"
#include "QuorvaneKit/Sessions/SessionUpdate.hpp"
#include "support/RecordChecks.hpp"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// Known kinds are read strictly, unknown ones are kept whole. An empty "image_ids" list comes back
// as [], distinct from a missing one, and "progress" may come without a text.
TEST(SessionReport, CasesAndTheirPayloads) {
  checkAll<Rewrite>({
      {reread<SessionReport>, R"({"kind":"launch","title":"Explore"})"},
      {reread<SessionReport>,
       R"({"kind":"launch","title":"Explore","parent":"main","message_id":3,"agent_type":"explore","model":"small","background":false})"},
      {reread<SessionReport>, R"({"kind":"message","content":{"kind":"text","text":"Done."}})"},
      {reread<SessionReport>, R"({"kind":"message","content":{"kind":"plan","plan":"p"},"image_ids":[]})"},
      {reread<SessionReport>, R"({"kind":"status","status":"idle"})"},
      {reread<SessionReport>, R"({"kind":"status","status":"needsAttention"})"},
      {reread<SessionReport>, R"({"kind":"status","status":"resolved"})"},
      {reread<SessionReport>, R"({"kind":"progress"})"},
      {reread<SessionReport>, R"({"kind":"progress","progress":"3 of 5"})"},
      {reread<SessionReport>, R"({"kind":"end","message_id":12})"},
      {reread<SessionReport>, R"({"kind":"context","context":{"used_tokens":10,"total_tokens":100}})"},
      {reread<SessionReport>, R"({"kind":"title","title":"Renamed"})"},
  });
  // "resolved" is a session status but not a reported one
  auto resolved = fromJSON<SessionReport>(R"({"kind":"status","status":"resolved"})");
  // The unknown word affects the status alone: the report is still the Status case, which the
  // dereference relies on.
  EXPECT_FALSE(resolved.as<SessionReport::Status>()->status.isKnown());
  EXPECT_EQ(ReportedSessionStatus::known().size(), 4u);
  expectWire(SessionReport(SubagentLaunch{"Explore", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}),
             R"({"kind":"launch","title":"Explore"})");
  // Keep compares parsed values because a kept object has no fixed member order. "End" is not
  // taken for "end", and a report without any "kind" is kept too.
  checkAll<Keep>({
      {reread<SessionReport>, R"({"kind":"heartbeat","at":5})"},
      {reread<SessionReport>, R"({"status":"idle"})"},
      {reread<SessionReport>, R"({"kind":"End","message_id":1})"},
  });
  // Once the kind is known, a bad payload is an error and does not fall back to an unrecognized
  // report. A "kind" that is not a string is refused as well, although a missing one is accepted.
  checkAll<Refusal>({
      {reread<SessionReport>, R"({"kind":"end"})", Kind::keyNotFound, "message_id"},
      {reread<SessionReport>, R"({"kind":"end","message_id":"12"})", Kind::typeMismatch, "message_id"},
      {reread<SessionReport>, R"({"kind":"launch"})", Kind::keyNotFound, "title"},
      {reread<SessionReport>, R"({"kind":"message","content":{"kind":"text"}})", Kind::keyNotFound, "content.text"},
      {reread<SessionReport>, R"({"kind":"message","text":"flat"})", Kind::keyNotFound, "content"},
      {reread<SessionReport>, R"({"kind":"message","content":{"kind":"text","text":"x"},"image_ids":["1"]})",
       Kind::typeMismatch, "image_ids[0]"},
      {reread<SessionReport>, R"({"kind":"context","context":{"used_tokens":1}})", Kind::keyNotFound, "context.total_tokens"},
      {reread<SessionReport>, R"({"kind":"status","status":2})", Kind::typeMismatch, "status"},
      {reread<SessionReport>, R"({"kind":7})", Kind::typeMismatch, "kind"},
  });
}

TEST(SessionUpdate, TheReportStandsInTheUpdatesObject) {
  SessionUpdate status{1, 2, qstring("a"), SessionReport(SessionReport::Status{ReportedSessionStatus::idle})};
  expectWire(status, R"({"id":1,"session_id":2,"subagent":"a","kind":"status","status":"idle"})");
  SessionUpdate main{1, 2, std::nullopt, SessionReport(SessionReport::End{9})};
  expectWire(main, R"({"id":1,"session_id":2,"kind":"end","message_id":9})");
  // The first row gives the members in reverse order and expects the fixed order back. Its "x" is
  // dropped because the kind is known; only an unrecognized report holds on to extra members.
  checkAll<Rewrite>({
      {reread<SessionUpdate>, R"({"kind":"title","title":"T","subagent":null,"session_id":2,"id":1,"x":true})",
       R"({"id":1,"session_id":2,"kind":"title","title":"T"})"},
      {reread<SessionUpdate>, R"({"id":1,"session_id":2,"kind":"message","content":{"kind":"text","text":"x"},"image_ids":[4]})"},
  });
  expectSame(fromJSON<SessionUpdate>(R"({"id":1,"session_id":2,"kind":"progress"})"),
             SessionUpdate{1, 2, std::nullopt, SessionReport(SessionReport::Progress{std::nullopt})});
  // The two updates differ in the subagent alone. The extra parentheses keep the macro from
  // splitting its arguments at the commas inside the braces.
  EXPECT_NE(status, (SessionUpdate{1, 2, std::nullopt, status.sessionReport}));
  // The path for the report's missing member is plain "message_id", with no prefix, since the
  // report has no object of its own.
  checkAll<Refusal>({
      {reread<SessionUpdate>, R"({"session_id":2,"kind":"progress"})", Kind::keyNotFound, "id"},
      {reread<SessionUpdate>, R"({"id":1,"kind":"progress"})", Kind::keyNotFound, "session_id"},
      {reread<SessionUpdate>, R"({"id":1,"session_id":2,"subagent":3,"kind":"progress"})", Kind::typeMismatch, "subagent"},
      {reread<SessionUpdate>, R"({"id":1,"session_id":2,"kind":"end"})", Kind::keyNotFound, "message_id"},
      {reread<SessionUpdate>, R"([1,2])", Kind::typeMismatch, ""},
  });
}

TEST(SessionUpdate, AnUnknownReportKeepsTheWholeObject) {
  constexpr std::string_view json = R"({"id":1,"session_id":2,"subagent":"a","kind":"cost","usd":0.5})";
  auto update = fromJSON<SessionUpdate>(json);
  // ASSERT ends the test here on a mismatch, before the next line dereferences the unrecognized
  // payload.
  ASSERT_EQ(update.sessionReport.kind(), SessionReport::Case::unrecognized);
  // The kept value is the entire update, "id", "session_id" and "subagent" included, not just what
  // was left over. The writer therefore has to skip those keys in it.
  EXPECT_EQ(update.sessionReport.as<Unrecognized>()->value, fromJSON<JSONValue>(json));
  EXPECT_EQ(update.subagent, qstring("a"));
  // written back once: the update's own members, then the kept ones
  std::string out = toJSON(update);
  EXPECT_EQ(out, R"({"id":1,"session_id":2,"subagent":"a","kind":"cost","usd":0.5})");
  for (const char* key : {"\"id\"", "\"session_id\"", "\"subagent\""}) EXPECT_EQ(occurrences(out, key), 1u) << out;
  checkAll<Keep>({{reread<SessionUpdate>, R"({"id":1,"session_id":2})"}});

  // the update's own members win over the kept ones, absence included
  update.id = 7;
  // The kept object still says "subagent":"a" and "id":1. The output must show 7 and no subagent,
  // so the writer has to pass over these keys by name even when the update's own value is absent.
  update.subagent.reset();
  out = toJSON(update);
  EXPECT_EQ(out, R"({"id":7,"session_id":2,"kind":"cost","usd":0.5})");
}

// An update merges the kept members into its own object, and a string, number or array has no
// members to merge. Writing must throw here instead of dropping the kept value.
TEST(SessionUpdate, AKeptReportThatIsNoObjectCannotBeWritten) {
  for (const JSONValue& kept : {JSONValue("status"), JSONValue(1), JSONValue(JSONValue::Array{JSONValue(1)}), JSONValue()}) {
    SessionUpdate update{1, 2, std::nullopt, SessionReport(Unrecognized{kept})};
    EXPECT_THROW(toJSON(update), EncodingError);
    // on its own, such a report is written as it is kept
    EXPECT_EQ(toJSON(update.sessionReport), toJSON(kept));
    // printing never fails
    EXPECT_NE(describe(update).find(toJSON(kept)), std::string::npos) << describe(update);
  }
}

}  // namespace
