/*
 * Checks the content carried by session messages: permission requests, agent content, user
 * content, and the message content that adds a sender to the last two. These types pick their case
 * by a kind word, and sender stands in the same object as the inner kind, so one JSON object is
 * read on two levels. Unknown words keep the object whole, while a known word with a bad payload
 * fails the read with a path to the spot. Later tests cover what happens when a kept object is
 * written again under a sender.
 */
#include <gtest/gtest.h>

#include "QuorvaneKit/Sessions/AgentContent.hpp"
#include "QuorvaneKit/Sessions/Permissions.hpp"
#include "QuorvaneKit/Sessions/SessionMessages.hpp"
#include "support/RecordChecks.hpp"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// A message around one content object.
std::string messageWith(std::string_view content) {
  // The content is pasted in as it stands, without quoting or escaping, so it must already be JSON
  // text. Table rows hold only a view of the returned string, which works because the temporary
  // lives until the end of the whole checkAll statement; rows stored in a named array would be
  // left with dangling views.
  return std::string(R"({"id":1,"session_id":2,"sent_at":3,"content":)") + std::string(content) +
         R"(,"answered":false,"attachment_count":0})";
}

// The subject of a request has a kind of its own, separate from the kind of the content around it.
// For a tool, input is required but may be null, and that null is written back, unlike the null
// optional members elsewhere, which are dropped.
TEST(PermissionRequests, SubjectsCarryASecondKind) {
  checkAll<Rewrite>({
      {reread<SessionPermissionSubject>, R"({"kind":"command","command":"ls"})"},
      {reread<SessionPermissionSubject>, R"({"kind":"command","command":"ls","cwd":"tmp"})"},
      {reread<SessionPermissionSubject>, R"({"kind":"fileChange","changes":[{"path":"a.txt","change":"update"}]})"},
      {reread<SessionPermissionSubject>,
       R"({"kind":"fileChange","changes":[{"path":"a","change":"add","diff":"+x"},{"path":"b","change":"rename"}]})"},
      {reread<SessionPermissionSubject>, R"({"kind":"tool","name":"grep","input":null})"},
      {reread<SessionPermissionSubject>, R"({"kind":"tool","name":"grep","input":{"n":[1,2.5],"pattern":"x"}})"},
      {reread<SessionPermissionRequest>, R"({"subject":{"kind":"command","command":"ls"},"decisions":[]})"},
      {reread<SessionPermissionRequest>,
       R"({"subject":{"kind":"command","command":"rm -rf build"},"reason":"cleanup","decisions":["allow","deny"]})"},
  });
  // A near miss such as file_change for fileChange is an unknown word, so the object is kept and
  // nothing is guessed from its changes member. A null or missing kind is treated the same way,
  // even with a command beside it.
  checkAll<Keep>({
      {reread<SessionPermissionSubject>, R"({"kind":"file_change","changes":[]})"},
      {reread<SessionPermissionSubject>, R"({"command":"ls"})"},
      {reread<SessionPermissionSubject>, R"({"kind":null,"command":"ls"})"},
  });
  auto change = fromJSON<SessionPermissionSubject>(R"({"kind":"fileChange","changes":[{"path":"b","change":"rename"}]})");
  EXPECT_EQ(change.as<SessionPermissionSubject::FileChange>()->changes.at(0).change.rawValue(), "rename");
  // A null input is a present value here. Without the key the same subject fails with keyNotFound,
  // as the refusals below require.
  auto tool = fromJSON<SessionPermissionSubject>(R"({"kind":"tool","name":"grep","input":null})");
  EXPECT_TRUE(tool.as<SessionPermissionSubject::Tool>()->input.isNull());
  EXPECT_EQ(fromJSON<SessionPermissionSubject>(R"({"kind":"file_change","changes":[]})").kind(),
            SessionPermissionSubject::Case::unrecognized);

  auto request = fromJSON<SessionPermissionRequest>(
      R"({"subject":{"kind":"command","command":"ls"},"decisions":["allow","allowForSession","deny","abort","allow_for_session"]})");
  // Decisions keep their order, and an unknown word keeps its spelling: allow_for_session doesn't
  // turn into allowForSession but equals the value that init makes from the same text.
  EXPECT_EQ(request.decisions, (std::vector<SessionPermissionDecision>{
                                   SessionPermissionDecision::allow, SessionPermissionDecision::allowForSession,
                                   SessionPermissionDecision::deny, SessionPermissionDecision::abort,
                                   SessionPermissionDecision::init("allow_for_session")}));
  EXPECT_FALSE(request.decisions.back().isKnown());

  // A kind of the wrong JSON type is an error, while an unknown string is merely kept. List
  // positions show up in the path, so a number as the first decision is reported at decisions[0].
  checkAll<Refusal>({
      {reread<SessionPermissionSubject>, R"({"kind":"tool","name":"grep"})", Kind::keyNotFound, "input"},
      {reread<SessionPermissionSubject>, R"({"kind":"command","cwd":"."})", Kind::keyNotFound, "command"},
      {reread<SessionPermissionSubject>, R"({"kind":"fileChange","changes":[{"path":"a"}]})", Kind::keyNotFound,
       "changes[0].change"},
      {reread<SessionPermissionSubject>, R"({"kind":["command"]})", Kind::typeMismatch, "kind"},
      {reread<SessionPermissionRequest>, R"({"subject":{"kind":"command","command":"ls"}})", Kind::keyNotFound, "decisions"},
      {reread<SessionPermissionRequest>, R"({"subject":"ls","decisions":[]})", Kind::typeMismatch, "subject"},
      {reread<SessionPermissionRequest>, R"({"subject":{"kind":"command","command":"ls"},"decisions":[1]})",
       Kind::typeMismatch, "decisions[0]"},
  });
}

// Optional members such as ended_at and category vanish when unset, and a null ended_at reads as
// unset. An unknown category like shell doesn't make the content unknown: the toolUse case stays,
// and the word is written back unchanged.
TEST(AgentContent, CasesAndTheirPayloads) {
  checkAll<Rewrite>({
      {reread<SessionAgentContent>, R"({"kind":"text","text":"Done."})"},
      {reread<SessionAgentContent>, R"({"kind":"thinking","text":"Hmm","ended_at":5})"},
      {reread<SessionAgentContent>, R"({"kind":"thinking","text":"Hmm","ended_at":null})", R"({"kind":"thinking","text":"Hmm"})"},
      {reread<SessionAgentContent>, R"({"kind":"toolUse","tool":"Bash","summary":"ls"})"},
      {reread<SessionAgentContent>, R"({"kind":"toolUse","tool":"Bash","category":"other","summary":"ls","ended_at":7})"},
      {reread<SessionAgentContent>, R"({"kind":"toolUse","tool":"Bash","category":"shell","summary":"ls"})"},
      {reread<SessionAgentContent>, R"({"kind":"question","questions":[]})"},
      {reread<SessionAgentContent>,
       R"({"kind":"question","questions":[{"header":"Pick","question":"Which?","options":[{"label":"A"},)"
       R"({"label":"B","description":"the other"}],"multi_select":true,"allows_other":false}]})"},
      {reread<SessionAgentContent>, R"({"kind":"permission","subject":{"kind":"command","command":"ls"},"decisions":["allow"]})"},
      {reread<SessionAgentContent>, R"({"kind":"plan","plan":"1. Read"})"},
  });
  auto other = fromJSON<SessionAgentContent>(R"({"kind":"toolUse","tool":"Bash","category":"other","summary":"ls"})");
  EXPECT_EQ(*other.as<SessionAgentContent::ToolUse>()->category, SessionToolKind::other);
  EXPECT_TRUE(other.as<SessionAgentContent::ToolUse>()->category->isKnown());
  auto shell = fromJSON<SessionAgentContent>(R"({"kind":"toolUse","tool":"Bash","category":"shell","summary":"ls"})");
  EXPECT_FALSE(shell.as<SessionAgentContent::ToolUse>()->category->isKnown());
  auto permission = fromJSON<SessionAgentContent>(
      R"({"kind":"permission","subject":{"kind":"tool","name":"x","input":1},"decisions":[]})");
  // The payload of the permission case is a SessionPermissionRequest whose members stand beside
  // kind. The subject below it then picks its case by its own kind, here tool.
  EXPECT_EQ(permission.as<SessionPermissionRequest>()->subject.kind(), SessionPermissionSubject::Case::tool);

  checkAll<Keep>({
      {reread<SessionAgentContent>, R"({"kind":"tool_use","tool":"Bash","summary":"ls"})"},
      {reread<SessionAgentContent>, R"({"text":"no kind"})"},
      {reread<SessionAgentContent>, R"({"kind":"Text","text":"x"})"},
  });
  // A fraction in ended_at is a number of the right JSON type that doesn't fit the member, so it
  // gives dataCorrupted and not typeMismatch. Missing subject fails at subject without a
  // permission step, because the request's members lie on the same level.
  checkAll<Refusal>({
      {reread<SessionAgentContent>, R"({"kind":"plan"})", Kind::keyNotFound, "plan"},
      {reread<SessionAgentContent>, R"({"kind":"toolUse","tool":"Bash"})", Kind::keyNotFound, "summary"},
      {reread<SessionAgentContent>, R"({"kind":"thinking","text":"x","ended_at":1.5})", Kind::dataCorrupted, "ended_at"},
      {reread<SessionAgentContent>,
       R"({"kind":"question","questions":[{"question":"Q","options":[],"multi_select":false}]})", Kind::keyNotFound,
       "questions[0].allows_other"},
      {reread<SessionAgentContent>, R"({"kind":"permission","decisions":[]})", Kind::keyNotFound, "subject"},
      {reread<SessionAgentContent>, R"({"kind":true})", Kind::typeMismatch, "kind"},
      {reread<SessionAgentContent>, R"("text")", Kind::typeMismatch, ""},
  });
}

// The answers, permission and plan cases carry the request_id they respond to, whereas text has
// none. As with agent content, a null optional like feedback is dropped on writing.
TEST(UserContent, AnswersNameTheirRequest) {
  checkAll<Rewrite>({
      {reread<SessionUserContent>, R"({"kind":"text","text":"hi"})"},
      {reread<SessionUserContent>, R"({"kind":"answers","request_id":4,"answers":[{"selected":["A"]},{"selected":[],"other":"C"}]})"},
      {reread<SessionUserContent>, R"({"kind":"permission","request_id":4,"decision":"allowForSession"})"},
      {reread<SessionUserContent>, R"({"kind":"permission","request_id":4,"decision":"allow_for_session","message":"ok"})"},
      {reread<SessionUserContent>, R"({"kind":"plan","request_id":4,"approved":false})"},
      {reread<SessionUserContent>, R"({"kind":"plan","request_id":4,"approved":true,"feedback":null})",
       R"({"kind":"plan","request_id":4,"approved":true})"},
      {reread<SessionUserContent>, R"({"kind":"plan","request_id":4,"approved":true,"feedback":"Go"})"},
  });
  // Matching text would also pass if the snake-case word were taken for the known decision and
  // written back by its raw text, so isKnown is asked directly.
  auto snake = fromJSON<SessionUserContent>(R"({"kind":"permission","request_id":4,"decision":"allow_for_session"})");
  EXPECT_FALSE(snake.as<SessionUserContent::Permission>()->decision.isKnown());
  checkAll<Keep>({{reread<SessionUserContent>, R"({"kind":"image","image_id":3})"}});
  // An answer may have an empty selected list but not lack one, so other alone isn't enough and
  // fails at answers[0].selected. A missing request_id fails too, since an answer can't then be
  // tied to its request.
  checkAll<Refusal>({
      {reread<SessionUserContent>, R"({"kind":"answers","answers":[]})", Kind::keyNotFound, "request_id"},
      {reread<SessionUserContent>, R"({"kind":"answers","request_id":1,"answers":[{"other":"x"}]})", Kind::keyNotFound,
       "answers[0].selected"},
      {reread<SessionUserContent>, R"({"kind":"plan","request_id":1,"approved":"yes"})", Kind::typeMismatch, "approved"},
      {reread<SessionUserContent>, R"({"kind":"permission","request_id":1})", Kind::keyNotFound, "decision"},
  });
}

// The sender chooses between agent and user content, and the inner type then reads its kind from
// the same object. On writing, sender comes first and the inner members follow it, with no nested
// object between them.
TEST(MessageContent, SenderStandsBesideTheInnerKind) {
  checkAll<Rewrite>({
      {reread<SessionMessageContent>, R"({"sender":"service","kind":"text","text":"Done."})"},
      {reread<SessionMessageContent>, R"({"sender":"user","kind":"text","text":"hi"})"},
      {reread<SessionMessageContent>,
       R"({"sender":"service","kind":"permission","subject":{"kind":"fileChange","changes":[]},"reason":"r","decisions":["deny"]})"},
      {reread<SessionMessageContent>, R"({"sender":"user","kind":"plan","request_id":9,"approved":true})"},
      {reread<SessionMessage>, messageWith(R"({"sender":"service","kind":"text","text":"Done."})")},
  });
  auto text = fromJSON<SessionMessageContent>(R"({"sender":"service","kind":"text","text":"Done."})");
  // ASSERT and not EXPECT, because the next line follows the pointers that as returns and can't go
  // on if the case is wrong.
  ASSERT_EQ(text.kind(), SessionMessageContent::Case::service);
  EXPECT_EQ(text.as<SessionAgentContent>()->as<SessionAgentContent::Text>()->text, qstring("Done."));
  // Reaches the same wire form from a value built in code: the user case alone supplies the
  // sender, since the Text value holds nothing but its text.
  expectWire(SessionMessageContent(SessionUserContent(SessionUserContent::Text{"hi"})),
             R"({"sender":"user","kind":"text","text":"hi"})");
}

TEST(MessageContent, UnknownSendersAndKindsAreKeptWhole) {
  // no sender, an unknown one, or one in other letter case: the content itself is kept
  for (const char* json : {R"({"kind":"text","text":"x"})", R"({"sender":"robot","kind":"text","text":"x"})",
                           R"({"sender":"Service","kind":"text","text":"x"})", R"({"sender":null,"kind":"text","text":"x"})"}) {
    // Without a known sender there is no telling which inner type applies, so even a familiar kind
    // such as text isn't decoded and the outer content becomes unrecognized.
    auto c = fromJSON<SessionMessageContent>(json);
    EXPECT_EQ(c.kind(), SessionMessageContent::Case::unrecognized) << json;
    EXPECT_EQ(fromJSON<JSONValue>(toJSON(c)), fromJSON<JSONValue>(json)) << json;
  }
  // a known sender with an unknown kind, or none: the inner content keeps the
  // whole object, sender included, and writing gives it back once
  for (const char* json : {R"({"sender":"service","kind":"diagram","svg":"<svg/>"})", R"({"sender":"service"})",
                           R"({"sender":"user","kind":"voice","seconds":3})"}) {
    auto c = fromJSON<SessionMessageContent>(json);
    // Here the sender was understood, so the outer case is service or user and only the inner
    // content is unrecognized.
    EXPECT_NE(c.kind(), SessionMessageContent::Case::unrecognized) << json;
    // Points at the kept value inside c, whichever of the two senders applies, so c must stay
    // alive while it is used. It stays null if neither case matches, and the ASSERT catches that
    // before it is dereferenced.
    const JSONValue* kept = nullptr;
    if (auto* agent = c.as<SessionAgentContent>()) kept = &agent->as<Unrecognized>()->value;
    if (auto* user = c.as<SessionUserContent>()) kept = &user->as<Unrecognized>()->value;
    ASSERT_NE(kept, nullptr) << json;
    EXPECT_EQ(*kept, fromJSON<JSONValue>(json));
    const std::string out = toJSON(c);
    EXPECT_EQ(fromJSON<JSONValue>(out), fromJSON<JSONValue>(json)) << out;
    // The sender is known from the case and also lies in the kept object, so writing has two
    // sources for one key. Comparing parsed values may not reveal a repeated key, which is why the
    // text itself is searched.
    EXPECT_EQ(occurrences(out, "\"sender\""), 1u) << out;
  }
  // a message around such content
  checkAll<Keep>({{reread<SessionMessage>, messageWith(R"({"sender":"service","kind":"diagram","svg":"x"})")},
                       {reread<SessionMessage>, messageWith(R"({"kind":"text","text":"x"})")}});
}

// Reading can't produce this disagreement, but code can build it. The outer case decides: the kept
// sender user is replaced by service, the kind diagram stays, and the key still appears once.
TEST(MessageContent, TheCaseSenderWinsOverAKeptOne) {
  // content built with a kept object whose sender disagrees with its case
  SessionMessageContent c = SessionAgentContent(Unrecognized{fromJSON<JSONValue>(R"({"sender":"user","kind":"diagram"})")});
  const std::string out = toJSON(c);
  EXPECT_EQ(fromJSON<JSONValue>(out), fromJSON<JSONValue>(R"({"sender":"service","kind":"diagram"})")) << out;
  EXPECT_EQ(occurrences(out, "\"sender\""), 1u) << out;
}

// The sender has to be added as a member beside the kept ones, which is impossible when the kept
// value is a string, number, list or null. Writing must then throw instead of dropping the sender
// or the value.
TEST(MessageContent, AKeptValueThatIsNoObjectCannotBeWritten) {
  for (const JSONValue& kept : {JSONValue("text"), JSONValue(5), JSONValue(JSONValue::Array{}), JSONValue(nullptr)}) {
    SessionMessageContent service = SessionAgentContent(Unrecognized{kept});
    SessionMessageContent user = SessionUserContent(Unrecognized{kept});
    EXPECT_THROW(toJSON(service), EncodingError);
    EXPECT_THROW(toJSON(user), EncodingError);
    // The failure must also come through when the content sits inside a message, so that no
    // half-written message is returned.
    EXPECT_THROW(toJSON(SessionMessage{1, 2, 3, service, false, 0}), EncodingError);
    // a content that is unknown as a whole is written as it is kept
    EXPECT_EQ(toJSON(SessionMessageContent(Unrecognized{kept})), toJSON(kept));
    // printing never fails
    EXPECT_NE(describe(service).find(toJSON(kept)), std::string::npos) << describe(service);
  }
}

// Inside a message, content is the first step of the path, so a missing request_id is reported at
// content.request_id. The inner types add no step for sender or kind. In the last two rows the
// content has no sender and is kept whole, so the failures come from the message's own required
// members.
TEST(MessageContent, FailuresInsideFailTheMessage) {
  checkAll<Refusal>({
      {reread<SessionMessageContent>, R"({"sender":"user","kind":"answers","answers":[]})", Kind::keyNotFound, "request_id"},
      {reread<SessionMessage>, messageWith(R"({"sender":"user","kind":"answers","answers":[]})"), Kind::keyNotFound,
       "content.request_id"},
      {reread<SessionMessage>, messageWith(R"({"sender":"service","kind":"plan"})"), Kind::keyNotFound, "content.plan"},
      {reread<SessionMessage>, messageWith(R"({"sender":1,"kind":"text","text":"x"})"), Kind::typeMismatch, "content.sender"},
      {reread<SessionMessage>, messageWith(R"({"sender":"service","kind":1})"), Kind::typeMismatch, "content.kind"},
      {reread<SessionMessage>, messageWith(R"("hello")"), Kind::typeMismatch, "content"},
      {reread<SessionMessage>, R"({"id":1,"session_id":2,"sent_at":3,"content":{"kind":"x"},"attachment_count":0})",
       Kind::keyNotFound, "answered"},
      {reread<SessionMessage>, R"({"id":1,"session_id":2,"sent_at":3,"content":{"kind":"x"},"answered":true})",
       Kind::keyNotFound, "attachment_count"},
  });
  // one bad message fails a whole reply
  EXPECT_THROW(fromJSON<std::vector<SessionMessage>>(
                   "[" + messageWith(R"({"sender":"user","kind":"text","text":"a"})") + "," +
                   messageWith(R"({"sender":"user","kind":"text"})") + "]"),
               DecodingError);
}

TEST(MessageContent, EqualityAndHashing) {
  auto a = fromJSON<SessionMessage>(messageWith(R"({"sender":"service","kind":"text","text":"Done."})"));
  auto b = a;
  expectSame(a, b);
  // Changes a member outside the content, to show that equality covers the whole message and that
  // b is independent of a.
  b.answered = true;
  EXPECT_NE(a, b);
  // the same words under the two senders differ
  EXPECT_NE(fromJSON<SessionMessageContent>(R"({"sender":"service","kind":"text","text":"x"})"),
            fromJSON<SessionMessageContent>(R"({"sender":"user","kind":"text","text":"x"})"));
  // Kept objects compare as JSON values, so the order of their members affects neither equality
  // nor the hash.
  expectSame(fromJSON<SessionMessageContent>(R"({"sender":"robot","a":1,"b":2})"),
             fromJSON<SessionMessageContent>(R"({"b":2,"a":1,"sender":"robot"})"));
  // A decision read from JSON must equal one made through init from the same word, and hash alike,
  // or lookups mixing the two would miss.
  expectSame(fromJSON<SessionUserContent>(R"({"kind":"permission","request_id":1,"decision":"deny"})"),
             SessionUserContent(SessionUserContent::Permission{1, SessionPermissionDecision::init("deny"), std::nullopt}));
}

}  // namespace
