/*
 * Pins the JSON form of session records and of the requests about sessions: which members are
 * written, in what order, which may be absent, and which error kind and path a bad text gives.
 * Record tests are mostly tables whose rows pair a reread<T> function with a text; checkAll
 * decodes each row into T and encodes it again, so reader and writer are exercised together.
 * Request tests start from a value built in code and go to exact text and back through expectWire.
 * Broken sessions are derived from one minimal text by two small helpers, so a change to that text
 * reaches most of the session tests.
 */
#include <gtest/gtest.h>

#include "QuorvaneKit/Sessions/SessionRequests.hpp"
#include "QuorvaneKit/Sessions/Sessions.hpp"
#include "support/RecordChecks.hpp"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// The eleven required members, in member order.
constexpr std::string_view minimalSession =
    R"({"id":1,"directory_id":2,"service":"coder","device":"Mac","directory":"src","workspace_id":3,)"
    R"("title":"Fix","started_at":100,"status_changed_at":200,"status":"working","unread":true})";

// Adds all eight optional members to the eleven required ones. Mode, model and effort stand
// between "title" and "started_at", so rewriting this text shows that optional members keep their
// place and are not simply appended.
constexpr std::string_view fullSession =
    R"({"id":1,"directory_id":2,"service":"coder","device":"Mac","directory":"src","workspace_id":3,)"
    R"("title":"Fix","mode":"plan","model":"big","effort":"high","started_at":100,"status_changed_at":200,)"
    R"("status":"needsAttention","progress":"2 of 3","unread":false,"read_at":300,)"
    R"("context":{"used_tokens":10,"total_tokens":5},"follower":{"workspace_id":4,"initiative":"event"},)"
    R"("subagent":{"parent_session_id":9,"key":"a1","agent_type":"explore","message_id":8,"background":true}})";

// The minimal session with `members` added before its end.
std::string sessionWith(std::string_view members) {
  // Position size() - 1 is the closing brace, so the minimal text must end in "}" with nothing
  // after it. The comma is supplied here: passing "pinned":true gives
  // ...,"unread":true,"pinned":true}. Callers therefore pass at least one member and no leading
  // comma.
  std::string s(minimalSession);
  s.insert(s.size() - 1, std::string(",") + std::string(members));
  return s;
}

// The minimal session without the member `key`.
std::string sessionWithout(std::string_view key) {
  // Works on the parsed object instead of cutting text, so it needs no knowledge of where a value
  // ends. Member order may change on the way, so use the result for reads, not for comparison with
  // exact text.
  auto doc = fromJSON<JSONValue>(minimalSession);
  auto object = *doc.ifObject();
  object.erase(qstring(key));
  return toJSON(JSONValue(object));
}

// Covers absence in both directions: optional members that are missing or null read as unset, and
// unset members are not written, not even as null.
TEST(Session, WritesItsMembersInOrderLeavingOutAbsentOnes) {
  // Sets each optional member to null and adds "pinned", which a session does not have. They all
  // follow the required members here, out of their written order, so reading must go by name.
  const std::string nulls = sessionWith(
      R"("mode":null,"model":null,"effort":null,"progress":null,"read_at":null,"context":null,"follower":null,)"
      R"("subagent":null,"pinned":true)");
  // A row with two fields expects its own text back; the third field is given when the output
  // should differ from the input.
  checkAll<Rewrite>({
      {reread<Session>, minimalSession},
      {reread<Session>, fullSession},
      // nulls read as absent, members of a newer server are dropped
      {reread<Session>, nulls, minimalSession},
  });
  auto s = fromJSON<Session>(minimalSession);
  // Looks at the fields themselves, because a rewrite alone cannot tell a correct reader and
  // writer from a pair whose mistakes cancel out.
  EXPECT_FALSE(s.mode || s.model || s.effort || s.progress || s.readAt || s.context || s.follower || s.subagent);
  auto full = fromJSON<Session>(fullSession);
  EXPECT_EQ(full.status, SessionStatus::needsAttention);
  EXPECT_EQ(full.context->usedTokens, 10);  // more than the total: carried as it came
  EXPECT_EQ(full.follower->initiative, Initiative::event);
  EXPECT_EQ(full.subagent->parentSessionID, 9);
}

// An unlisted word must survive a read and a write unchanged, so a client that does not know a
// status can still pass the record on.
TEST(Session, StatusWordsOutsideTheListAreKept) {
  // "Working" differs from the known word in its first letter alone, which shows that matching is
  // case-sensitive.
  for (const char* word : {"paused", "Working", ""}) {
    std::string json(minimalSession);
    // The 9 is the length of working plus its two quotes. Searching with the quotes keeps the
    // match on the whole value.
    json.replace(json.find("\"working\""), 9, std::string("\"") + word + "\"");
    auto s = fromJSON<Session>(json);
    EXPECT_EQ(s.status.kase(), SessionStatus::Case::unrecognized) << word;
    EXPECT_EQ(s.status.rawValue(), word);
    EXPECT_EQ(toJSON(s), json);
  }
  auto follower = fromJSON<SessionFollower>(R"({"workspace_id":1,"initiative":"schedule"})");
  EXPECT_EQ(follower.initiative.rawValue(), "schedule");
  // The vector comparison fixes the order of the known statuses as well as their number, so
  // inserting or moving one fails here.
  EXPECT_EQ(SessionStatus::known(), (std::vector<SessionStatus>{SessionStatus::working, SessionStatus::needsAttention,
                                                                  SessionStatus::idle, SessionStatus::failed,
                                                                  SessionStatus::resolved}));
  EXPECT_EQ(SessionStop::known().size(), 4u);
  EXPECT_EQ(SessionStop(SessionStop::needsYou).rawValue(), "needsYou");
}

// A missing required member must raise an error that names it, instead of yielding a zero, false
// or blank value.
TEST(Session, RequiredMembersHaveNoDefaults) {
  for (const char* key : {"id", "directory_id", "service", "device", "directory", "workspace_id", "title", "started_at",
                          "status_changed_at", "status", "unread"}) {
    try {
      fromJSON<Session>(sessionWithout(key));
      // Reached only when the read succeeds. ADD_FAILURE does not leave the test, so the remaining
      // keys are still tried.
      ADD_FAILURE() << "read without " << key;
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind(), Kind::keyNotFound) << key;
      EXPECT_EQ(e.path(), key);
    }
  }
  // Index 1 is just after the opening brace, and the trailing comma joins the new member to the
  // rest: {"status":1,... The old member is taken out first so that the key does not occur twice.
  const std::string numericStatus = sessionWithout("status").insert(1, R"("status":1,)");
  const std::string nullUnread = sessionWithout("unread").insert(1, R"("unread":null,)");
  const std::string followerWithoutInitiative = sessionWith(R"("follower":{"workspace_id":4})");
  const std::string subagentWithoutBackground = sessionWith(R"("subagent":{"parent_session_id":9,"key":"a"})");
  const std::string badContext = sessionWith(R"("context":{"used_tokens":1})");
  // Missing members give keyNotFound, a null in a required member valueNotFound, and a wrong JSON
  // type typeMismatch. Paths join nested names with dots and put array indexes in brackets, as in
  // efforts[0].title. Rows hold string_views: the string made inside the "read_at" row lives until
  // checkAll returns, but would dangle if the table were stored in a variable.
  checkAll<Refusal>({
      {reread<Session>, numericStatus, Kind::typeMismatch, "status"},
      {reread<Session>, nullUnread, Kind::valueNotFound, "unread"},
      {reread<Session>, followerWithoutInitiative, Kind::keyNotFound, "follower.initiative"},
      {reread<Session>, subagentWithoutBackground, Kind::keyNotFound, "subagent.background"},
      {reread<Session>, badContext, Kind::keyNotFound, "context.total_tokens"},
      {reread<Session>, sessionWith(R"("read_at":"late")"), Kind::typeMismatch, "read_at"},
      {reread<SessionModel>, R"({"identifier":"m","title":"M"})", Kind::keyNotFound, "efforts"},
      {reread<SessionModel>, R"({"identifier":"m","title":"M","efforts":[{"identifier":"e"}]})", Kind::keyNotFound,
       "efforts[0].title"},
      {reread<SessionSearchHit>, R"({"id":1,"directory_id":2,"workspace_id":3,"title":"t"})", Kind::keyNotFound,
       "status_changed_at"},
  });
}

// Pairs of rows show a record without and with its optional member. "efforts" is required, so an
// empty list is written as [] and not left out.
TEST(Session, SmallRecords) {
  checkAll<Rewrite>({
      {reread<SessionSubagent>, R"({"parent_session_id":9,"key":"a","background":false})"},
      {reread<SessionSearchHit>, R"({"id":1,"directory_id":2,"workspace_id":3,"title":"t","status_changed_at":4})"},
      {reread<SessionSearchHit>,
       R"({"id":1,"directory_id":2,"workspace_id":3,"title":"t","status_changed_at":4,"excerpt":"…fix…"})"},
      {reread<SessionMode>, R"({"identifier":"plan","title":"Plan"})"},
      {reread<SessionMode>, R"({"identifier":"plan","title":"Plan","description":"Think first"})"},
      {reread<SessionModel>, R"({"identifier":"m","title":"M","efforts":[]})"},
      {reread<SessionModel>,
       R"({"identifier":"m","title":"M","efforts":[{"identifier":"low","title":"Low"},{"identifier":"high","title":"High"}]})"},
  });
}

TEST(Session, EqualityCoversEveryMember) {
  auto a = fromJSON<Session>(fullSession);
  auto b = a;
  expectSame(a, b);
  b.readAt = 301;
  EXPECT_NE(a, b);
  // Starts again from a; otherwise the earlier change to readAt would make the next inequality
  // pass by itself.
  b = a;
  b.subagent->background = false;
  EXPECT_NE(a, b);
  // a word built directly equals the same word read
  b = a;
  b.status = SessionStatus::init("needsAttention");
  expectSame(a, b);
}

TEST(SessionRequests, WriteExactlyTheirMembers) {
  // These values are filled by position, so swapping two members of the same type in a struct
  // would still compile. Distinct numbers, such as 1 and 2 for the workspace and the task, let the
  // expected text expose it.
  expectWire(ListSessionsRequest{std::nullopt}, "{}");
  expectWire(ListSessionsRequest{7}, R"({"directory_id":7})");
  expectWire(GetSessionRequest{5}, R"({"id":5})");
  expectWire(StopSessionRequest{5}, R"({"session_id":5})");
  expectWire(ListUnansweredSubagentRequestsRequest{5}, R"({"session_id":5})");
  expectWire(ListTaskSessionsRequest{1, 2}, R"({"workspace_id":1,"task_id":2})");
  expectWire(SearchSessionsRequest{"needle"}, R"({"query":"needle"})");
  expectWire(SetSessionModeRequest{1, "plan"}, R"({"session_id":1,"mode":"plan"})");
  expectWire(SetSessionNotifyAgentRequest{1, false}, R"({"session_id":1,"notify_agent":false})");
  expectWire(ListSessionMessageAttachmentsRequest{{}}, R"({"message_ids":[]})");

  expectWire(StartSessionRequest{1, 2, "Go", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
             R"({"directory_id":1,"workspace_id":2,"prompt":"Go"})");
  expectWire(StartSessionRequest{1, 2, "Go", "T", "plan", "big", "high", std::vector<std::int64_t>{4}},
             R"({"directory_id":1,"workspace_id":2,"prompt":"Go","title":"T","mode":"plan","model":"big",)"
             R"("effort":"high","image_ids":[4]})");
  // Sets one optional in the middle of the five, so a value that slips to a neighbouring member
  // shows up under the wrong key.
  expectWire(StartSessionRequest{1, 2, "Go", std::nullopt, std::nullopt, "big", std::nullopt, std::nullopt},
             R"({"directory_id":1,"workspace_id":2,"prompt":"Go","model":"big"})");
  expectWire(StartTaskSessionRequest{1, 2, {}, "Do", std::nullopt, std::nullopt, std::nullopt},
             R"({"directory_id":1,"workspace_id":2,"task_ids":[],"instructions":"Do"})");

  // absent and empty message lists are different requests
  ListSessionMessagesRequest every{3, std::nullopt};
  // The optional holds an empty vector, so the writer must ask whether a list is present, not
  // whether it has elements.
  ListSessionMessagesRequest none{3, std::vector<std::int64_t>{}};
  expectWire(every, R"({"session_id":3})");
  expectWire(none, R"({"session_id":3,"ids":[]})");
  EXPECT_NE(every, none);
  expectSame(every, ListSessionMessagesRequest{3, std::nullopt});

  // the content is a nested object, not written beside "session_id"
  expectWire(SendSessionMessageRequest{3, SessionUserContent(SessionUserContent::Text{"hi"}), std::nullopt},
             R"({"session_id":3,"content":{"kind":"text","text":"hi"}})");
}

TEST(SessionRequests, ReadingIgnoresStrangersAndRefusesBadMembers) {
  checkAll<Rewrite>({
      {reread<SendSessionMessageRequest>, R"({"session_id":3,"content":{"kind":"text","text":"hi"},"image_ids":null,"x":1})",
       R"({"session_id":3,"content":{"kind":"text","text":"hi"}})"},
      {reread<StartSessionRequest>, R"({"directory_id":1,"workspace_id":2,"prompt":"Go","image_ids":null,"priority":1})",
       R"({"directory_id":1,"workspace_id":2,"prompt":"Go"})"},
  });
  // The last row shows that "kind" decides which members the content needs: a "plan" with its
  // "request_id" is still refused for lack of "approved", and the path starts at "content" because
  // the object is nested.
  checkAll<Refusal>({
      {reread<StartSessionRequest>, R"({"directory_id":1,"workspace_id":2,"prompt":5})", Kind::typeMismatch, "prompt"},
      {reread<StartTaskSessionRequest>, R"({"directory_id":1,"workspace_id":2,"instructions":"Do"})", Kind::keyNotFound,
       "task_ids"},
      {reread<StartTaskSessionRequest>, R"({"directory_id":1,"workspace_id":2,"task_ids":[]})", Kind::keyNotFound,
       "instructions"},
      {reread<ListSessionMessagesRequest>, R"({"session_id":3,"ids":[1,"2"]})", Kind::typeMismatch, "ids[1]"},
      {reread<SendSessionMessageRequest>, R"({"session_id":3,"content":{"kind":"plan","request_id":1}})",
       Kind::keyNotFound, "content.approved"},
  });
}

}  // namespace
