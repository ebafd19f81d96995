// Agent messages: their content union, action steps, asks, choices and code,
// forwarding and attachments, and the message requests.

#include <gtest/gtest.h>

#include "support/RecordChecks.hpp"
#include "QuorvaneKit/Agents/ActionSteps.hpp"
#include "QuorvaneKit/Agents/AgentAsks.hpp"
#include "QuorvaneKit/Agents/AgentForwarding.hpp"
#include "QuorvaneKit/Agents/AgentMessageContent.hpp"
#include "QuorvaneKit/Agents/AgentMessages.hpp"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// ------------------------------------------------------------------ message content

using C = AgentMessageContent::Case;

// Pairs a case with a JSON text that must be read as that case.
struct KindRow {
  C kind;
  std::string_view json;
};

// One full object of every kind: each reads as its case and writes back byte for byte.
const KindRow everyKind[] = {
    {C::text, R"({"kind":"text","text":"Hello"})"},
    {C::codeExecution, R"({"kind":"codeExecution","title":"Sum","code":"1+1","outcome":{"status":"succeeded","result":"2"}})"},
    {C::error, R"({"kind":"error","error":"The model is unavailable."})"},
    {C::documentation, R"({"kind":"documentation","module":"tasks"})"},
    {C::choice, R"({"kind":"choice","question":"Which?","options":["A","B"],"context":"Both work","selected":1})"},
    {C::memory, R"({"kind":"memory","memory":"Likes tea","change":"remembered"})"},
    {C::forward,
     R"({"kind":"forward","note":"See this","item":{"kind":"task","workspace_id":2,"id":9,"title":"Pay rent"},"details":"Due"})"},
    {C::askedAgent, R"({"kind":"askedAgent","agent":{"workspace_id":4,"name":"Bo"},"question":"Ready?","reply":{"status":"waiting"}})"},
    {C::askedByAgent,
     R"({"kind":"askedByAgent","agent":{"workspace_id":4,"name":"Bo"},"question":"Ready?","reply":{"status":"answered","text":"Yes"}})"},
    {C::askedByAPIKey,
     R"({"kind":"askedByApiKey","api_key_id":7,"api_key_name":"ci","question":"Status?","reply":{"status":"unanswered","reason":"Timed out"}})"},
    {C::note, R"({"kind":"note","note":"Paused for lunch"})"},
    {C::woke, R"({"kind":"woke","by":{"kind":"assignedTask","workspace_id":2,"task_id":3,"title":"Pay rent"}})"},
    {C::rebuiltContext, R"({"kind":"rebuiltContext","reason":"cacheExpired"})"},
    {C::agenda, R"({"kind":"agenda","change":"finished","items":["a"],"progress":{"finished":1,"total":2}})"},
    {C::skill, R"({"kind":"skill","name":"Triage","prompt":"Sort","note":"Made"})"},
    {C::usedSkill, R"({"kind":"usedSkill","name":"Triage"})"},
    {C::startedSession, R"({"kind":"startedSession","session_id":5,"title":"Refactor"})"},
    {C::sessionStopped, R"({"kind":"sessionStopped","session_id":5,"title":"Refactor","stop":"finished"})"},
    {C::automation, R"({"kind":"automation","change":"created","workspace_id":2,"automation_id":8,"name":"Nightly"})"},
    {C::checkIn, R"({"kind":"checkIn","brief":"Morning","report":"All quiet"})"},
    {C::checkInChanged, R"({"kind":"checkInChanged","before":"Daily","after":"Weekly"})"},
};

TEST(AgentMessageContent, EveryKindRoundTrips) {
  // unrecognized comes after the real kinds in the enum, so its number equals how many there are,
  // 21 here. Adding a kind in front of it without a row in the table stops the build.
  static_assert(std::size(everyKind) == static_cast<std::size_t>(C::unrecognized));
  for (std::size_t i = 0; i < std::size(everyKind); ++i) {
    const auto& row = everyKind[i];
    // Ties the position of a row to its enumerator, so the table has no gaps, repeats or swaps.
    // Later tests depend on this when they pick rows by number, such as everyKind[7] for
    // askedAgent.
    EXPECT_EQ(static_cast<std::size_t>(row.kind), i);
    auto content = fromJSON<AgentMessageContent>(row.json);
    EXPECT_EQ(content.kind(), row.kind) << row.json;
    // Compares text and not values, so member order and omitted members count as well. The line
    // after it checks the value itself after a second read.
    EXPECT_EQ(toJSON(content), row.json);
    EXPECT_EQ(fromJSON<AgentMessageContent>(toJSON(content)), content) << row.json;
  }
}

TEST(AgentMessageContent, PayloadsReadTheirMembers) {
  // Row 9 is askedByAPIKey. Its wire word is "askedByApiKey", which differs in letter case from
  // the name of the enumerator.
  auto ask = fromJSON<AgentMessageContent>(everyKind[9].json);
  const auto* byKey = ask.as<ApiKeyAsk>();
  // A failed as would give a null pointer, and the lines below dereference it.
  ASSERT_NE(byKey, nullptr);
  EXPECT_EQ(byKey->apiKeyID, 7);
  EXPECT_EQ(byKey->apiKeyName, "ci");
  EXPECT_EQ(byKey->reply.as<AgentAskReply::Unanswered>()->reason, "Timed out");

  auto woke = fromJSON<AgentMessageContent>(everyKind[11].json);
  // Two unions are nested here: the content is a woke, and its by member is a wake with cases of
  // its own, so each level needs its own as.
  EXPECT_EQ(woke.as<AgentMessageContent::Woke>()->by.as<AgentWake::AssignedTask>()->taskID, 3);

  auto forward = fromJSON<AgentMessageContent>(everyKind[6].json);
  EXPECT_EQ(forward.as<AgentMessageContent::Forward>()->item.kind, AgentForwardedItemKind::task);

  auto asked = fromJSON<AgentMessageContent>(everyKind[7].json);
  // AskedAgent wraps the ask in value, where ApiKeyAsk above is the payload itself. AskedByAgent
  // wraps the same AgentAsk type, and the wrappers are what keeps the two directions apart.
  EXPECT_EQ(asked.as<AgentMessageContent::AskedAgent>()->value.agent.workspaceID, 4);
}

// For a recognized kind the output is built from its members and not copied from the input.
// Unknown members vanish, null optionals are left out and the kind comes first. Unknown words in
// open members such as reason, change or stop are kept as they came.
TEST(AgentMessageContent, KnownKindsWriteOnlyTheirKnownMembers) {
  // In the last row "cancelled" is a recognized outcome without a result, so the stray
  // "result":"r" is dropped one level down, by the same rule that drops "pinned" from the note.
  checkAll<Rewrite>({
      {reread<AgentMessageContent>, R"({"kind":"rebuiltContext"})"},
      {reread<AgentMessageContent>, R"({"kind":"rebuiltContext","reason":null})", R"({"kind":"rebuiltContext"})"},
      {reread<AgentMessageContent>, R"({"kind":"rebuiltContext","reason":"solarFlare"})"},
      {reread<AgentMessageContent>, R"({"kind":"checkIn","brief":"b"})"},
      {reread<AgentMessageContent>, R"({"kind":"forward","note":"n","item":{"kind":"folder","workspace_id":2,"id":9,"title":"t"},"details":null})",
       R"({"kind":"forward","note":"n","item":{"kind":"folder","workspace_id":2,"id":9,"title":"t"}})"},
      {reread<AgentMessageContent>, R"({"kind":"note","note":"n","pinned":true})", R"({"kind":"note","note":"n"})"},
      {reread<AgentMessageContent>, R"({"text":"Hello","kind":"text"})", R"({"kind":"text","text":"Hello"})"},
      {reread<AgentMessageContent>, R"({"kind":"memory","memory":"m","change":"edited"})"},
      {reread<AgentMessageContent>, R"({"kind":"sessionStopped","session_id":5,"title":"t","stop":"Finished"})"},
      {reread<AgentMessageContent>, R"({"kind":"automation","change":"deleted","workspace_id":2,"automation_id":8,"name":"n"})"},
      {reread<AgentMessageContent>, R"({"kind":"choice","question":"q","options":[],"selected":null})",
       R"({"kind":"choice","question":"q","options":[]})"},
      {reread<AgentMessageContent>, R"({"kind":"codeExecution","title":"t","code":"c","outcome":{"status":"cancelled","result":"r"}})",
       R"({"kind":"codeExecution","title":"t","code":"c","outcome":{"status":"cancelled"}})"},
  });
  // a wake of a kind the client does not know stays inside a known "woke"
  auto woke = fromJSON<AgentMessageContent>(R"({"kind":"woke","by":{"kind":"alarm","at":9}})");
  // The unknown part stays local: only by falls into its unrecognized case, while the content
  // around it is still a woke and can be used as one.
  ASSERT_EQ(woke.kind(), C::woke);
  EXPECT_EQ(woke.as<AgentMessageContent::Woke>()->by.kind(), AgentWake::Case::unrecognized);
  // Both sides are parsed before comparing, so the order of members in the kept object does not
  // decide the result.
  EXPECT_EQ(fromJSON<JSONValue>(toJSON(woke)), fromJSON<JSONValue>(R"({"kind":"woke","by":{"kind":"alarm","at":9}})"));
}

// When the kind is not recognized, the object is kept with all its members, including nested
// arrays and nulls, so a client can pass on content that it does not understand.
TEST(AgentMessageContent, UnknownKindsAreKeptWhole) {
  checkAll<Keep>({
      // the word differs from the case name only in letter case
      {rereadKept<AgentMessageContent>, R"({"kind":"askedByAPIKey","api_key_id":7,"api_key_name":"ci","question":"q","reply":{"status":"waiting"}})"},
      {rereadKept<AgentMessageContent>, R"({"kind":"Text","text":"Hello"})"},
      {rereadKept<AgentMessageContent>, R"({"text":"Hello"})"},
      {rereadKept<AgentMessageContent>, R"({"kind":null,"text":"Hello"})"},
      {rereadKept<AgentMessageContent>, R"({"kind":"poll","options":[{"a":1},null,[2.5]],"closed":false})"},
  });
  // the absent discriminator is not added, the null one is kept
  EXPECT_EQ(reread<AgentMessageContent>(R"({"text":"Hello"})"), R"({"text":"Hello"})");
  // This differs from an optional member of a recognized kind, where null is dropped. Here the
  // null belongs to the kept object, and leaving it out would change that object.
  EXPECT_EQ(reread<AgentMessageContent>(R"({"kind":null})"), R"({"kind":null})");
  // a value built around something that is not an object is written as it is
  EXPECT_EQ(toJSON(AgentMessageContent(Unrecognized{JSONValue("loose")})), R"("loose")");
  // A default JSONValue is null, and it is written as a bare null without an object around it.
  EXPECT_EQ(toJSON(AgentMessageContent(Unrecognized{JSONValue()})), "null");
}

// Only an absent, null or unknown kind leads to the unrecognized case. A kind of another type, or
// a known kind with a faulty payload, has to fail.
TEST(AgentMessageContent, Refusals) {
  // Paths are counted from the content and step into its members. A failed outcome that carries
  // "result" but no "error" is reported at "outcome.error", because the status has already settled
  // which member is required. A missing by and a null by give different kinds of error,
  // keyNotFound and valueNotFound.
  checkAll<Refusal>({
      {reread<AgentMessageContent>, R"("text")", Kind::typeMismatch, ""},
      {reread<AgentMessageContent>, R"({"kind":3,"text":"x"})", Kind::typeMismatch, "kind"},
      {reread<AgentMessageContent>, R"({"kind":"woke"})", Kind::keyNotFound, "by"},
      {reread<AgentMessageContent>, R"({"kind":"woke","by":null})", Kind::valueNotFound, "by"},
      {reread<AgentMessageContent>, R"({"kind":"woke","by":{"kind":"session","title":"t","stop":"failed"}})",
       Kind::keyNotFound, "by.session_id"},
      {reread<AgentMessageContent>, R"({"kind":"forward","note":"n"})", Kind::keyNotFound, "item"},
      {reread<AgentMessageContent>, R"({"kind":"forward","note":"n","item":{"kind":"task","workspace_id":2,"id":9}})",
       Kind::keyNotFound, "item.title"},
      {reread<AgentMessageContent>, R"({"kind":"startedSession","session_id":"5","title":"t"})", Kind::typeMismatch,
       "session_id"},
      {reread<AgentMessageContent>, R"({"kind":"askedByApiKey","api_key_id":7,"api_key_name":"ci","question":"q","reply":"waiting"})",
       Kind::typeMismatch, "reply"},
      {reread<AgentMessageContent>, R"({"kind":"askedByApiKey","api_key_name":"ci","question":"q","reply":{"status":"waiting"}})",
       Kind::keyNotFound, "api_key_id"},
      {reread<AgentMessageContent>, R"({"kind":"askedAgent","question":"q","reply":{"status":"waiting"}})",
       Kind::keyNotFound, "agent"},
      {reread<AgentMessageContent>, R"({"kind":"choice","question":"q"})", Kind::keyNotFound, "options"},
      {reread<AgentMessageContent>, R"({"kind":"codeExecution","title":"t","code":"c","outcome":{"status":"failed","result":"r"}})",
       Kind::keyNotFound, "outcome.error"},
      {reread<AgentMessageContent>, R"({"kind":"agenda","items":[]})", Kind::keyNotFound, "change"},
      {reread<AgentMessageContent>, R"({"kind":"checkInChanged","before":"b"})", Kind::keyNotFound, "after"},
  });
}

TEST(AgentMessageContent, CaseDecidesEquality) {
  auto asked = fromJSON<AgentMessageContent>(everyKind[7].json);
  // A reference to the ask held by asked, so both values built from it below carry an equal
  // payload and can differ only in their case.
  const AgentAsk& ask = asked.as<AgentMessageContent::AskedAgent>()->value;
  AgentMessageContent byAgent = AgentMessageContent::AskedByAgent{ask};
  EXPECT_NE(asked, byAgent);
  // The case has to enter the hash. With equal payloads the two directions would otherwise
  // collide, and this line would fail.
  EXPECT_NE(hashOf(asked), hashOf(byAgent));
  AgentMessageContent again = AgentMessageContent::AskedAgent{ask};
  EXPECT_EQ(asked, again);
  EXPECT_EQ(hashOf(asked), hashOf(again));
  // copies share the box
  AgentMessageContent copy = asked;
  // Compares addresses and not contents: copying a content value does not copy its payload, and
  // both copies refer to the same object.
  EXPECT_EQ(&copy.get(), &asked.get());
  // two values kept whole compare as JSON, whatever the member order
  EXPECT_EQ(fromJSON<AgentMessageContent>(R"({"kind":"poll","a":1,"b":2})"),
            fromJSON<AgentMessageContent>(R"({"b":2,"a":1,"kind":"poll"})"));
  // The hash must not depend on member order, because the two objects compare equal and equal
  // values have to hash alike.
  EXPECT_EQ(hashOf(fromJSON<AgentMessageContent>(R"({"kind":"poll","a":1,"b":2})")),
            hashOf(fromJSON<AgentMessageContent>(R"({"b":2,"a":1,"kind":"poll"})")));
}

TEST(AgentMessageContent, HostileNestingIsADecodingError) {
  // Builds an unknown kind holding arrays within arrays. For example, nested(2) gives
  // {"kind":"poll","deep":[[]]}.
  auto nested = [](std::size_t depth) {
    std::string s = R"({"kind":"poll","deep":)";
    s.append(depth, '[');
    s.append(depth, ']');
    s += '}';
    return s;
  };
  // A depth of 400 still has to read and be kept, so the limit on nesting must lie above it.
  EXPECT_EQ(fromJSON<AgentMessageContent>(nested(400)).kind(), C::unrecognized);
  try {
    // At this depth, reading with one call per level and no limit could run out of stack and end
    // the process. The reader has to give up with an error that can be caught.
    fromJSON<AgentMessageContent>(nested(100000));
    // Reached only if nothing was thrown; without it, a read that succeeded would let the test
    // pass.
    ADD_FAILURE() << "deep nesting read";
  } catch (const DecodingError& e) {
    // Too much nesting is reported as corrupted data. An exception of another type would not match
    // this handler and would fail the test.
    EXPECT_EQ(e.kind(), Kind::dataCorrupted);
  }
}

// ------------------------------------------------------------------ asks, choices and code

TEST(AgentAsks, ReplyAndOutcomeStates) {
  // A recognized status keeps only its own members, so "text" is dropped from a waiting reply.
  // Empty strings and an empty option list are real values and are written, unlike absent ones.
  checkAll<Rewrite>({
      {reread<AgentAskReply>, R"({"status":"waiting","text":"x"})", R"({"status":"waiting"})"},
      {reread<AgentAskReply>, R"({"status":"answered","text":""})"},
      {reread<AgentAskReply>, R"({"status":"unanswered","reason":"Busy"})"},
      {reread<AgentCodeOutcome>, R"({"status":"cancelled"})"},
      {reread<AgentCodeOutcome>, R"({"status":"failed","error":"Syntax"})"},
      {reread<AgentCodeOutcome>, R"({"status":"succeeded","result":""})"},
      {reread<AgentChoice>, R"({"question":"q","options":[]})"},
      {reread<AgentAsk>, R"({"agent":{"workspace_id":1,"name":""},"question":"q","reply":{"status":"waiting"}})"},
  });
  // The status word decides here as kind does in the content: absent, null, unknown or with other
  // letter case, the object is kept whole, even if its other members look like those of a known
  // state.
  checkAll<Keep>({
      {rereadKept<AgentAskReply>, R"({"text":"x"})"},
      {rereadKept<AgentAskReply>, R"({"status":"Answered","text":"x"})"},
      {rereadKept<AgentAskReply>, R"({"status":null,"reason":"r"})"},
      {rereadKept<AgentCodeOutcome>, R"({"status":"timedOut","after":30})"},
  });
  // "status":true is refused although a null status is kept, since only a text can name a state.
  // "options[1]" points at the second option, the number 2 in a list of texts.
  checkAll<Refusal>({
      {reread<AgentAskReply>, R"({"status":"answered"})", Kind::keyNotFound, "text"},
      {reread<AgentAskReply>, R"({"status":true})", Kind::typeMismatch, "status"},
      {reread<AgentCodeOutcome>, R"({"status":"failed","result":"r"})", Kind::keyNotFound, "error"},
      {reread<AgentAsk>, R"({"agent":{"workspace_id":1,"name":"n"},"question":"q","reply":null})", Kind::valueNotFound,
       "reply"},
      {reread<AgentAsk>, R"({"agent":{"name":"n"},"question":"q","reply":{"status":"waiting"}})", Kind::keyNotFound,
       "agent.workspace_id"},
      {reread<AgentCodeExecution>, R"({"title":"t","code":"c"})", Kind::keyNotFound, "outcome"},
      {reread<AgentChoice>, R"({"question":"q","options":["a",2]})", Kind::typeMismatch, "options[1]"},
  });
  // Neither object has a status, so both are kept as JSON. They compare by content, and the
  // different member order plays no part.
  EXPECT_EQ(fromJSON<AgentAskReply>(R"({"a":1,"b":[true]})"), fromJSON<AgentAskReply>(R"({"b":[true],"a":1})"));
  EXPECT_EQ(hashOf(fromJSON<AgentAskReply>(R"({"a":1,"b":[true]})")), hashOf(fromJSON<AgentAskReply>(R"({"b":[true],"a":1})")));
  // A reply built in code equals the one read from the wire, so no trace of the input may remain
  // in a recognized state.
  EXPECT_EQ(AgentAskReply(AgentAskReply::Waiting{}), fromJSON<AgentAskReply>(R"({"status":"waiting"})"));
}

// ------------------------------------------------------------------ action steps

TEST(ActionStep, FullAndMinimalSteps) {
  const ActionStep step{.verb = ActionVerb::created,
                        .noun = ActionNoun::task,
                        .workspaceID = 1,
                        .itemID = 2,
                        .count = 3,
                        .text = "Created a task",
                        .link = "quorvane://task/2"};
  // The writer escapes each slash, so the link appears as quorvane:\/\/task\/2. Both spellings
  // mean the same string in JSON, but the wire text is compared exactly.
  expectWire(step,
             R"({"verb":"created","noun":"task","workspace_id":1,"item_id":2,"count":3,"text":"Created a task",)"
             R"("link":"quorvane:\/\/task\/2"})");
  // A null workspace_id is written as absent, and negative and zero counts pass unchanged. Verbs
  // and nouns that are not known, such as "Created" and "task_folder", are kept as words and not
  // corrected to the known spelling.
  checkAll<Rewrite>({
      {reread<ActionStep>, R"({"verb":"forgot","noun":"taskFolder","workspace_id":null,"count":-2,"text":""})",
       R"({"verb":"forgot","noun":"taskFolder","count":-2,"text":""})"},
      {reread<ActionStep>, R"({"verb":"Created","noun":"task_folder","count":0,"text":"t"})"},
  });
  // verb and noun take any text but no other type, so "verb":1 fails where "verb":"Created" is
  // read. A count given as the text "1" is not converted to a number.
  checkAll<Refusal>({
      {reread<ActionStep>, R"({"verb":1,"noun":"task","count":0,"text":"t"})", Kind::typeMismatch, "verb"},
      {reread<ActionStep>, R"({"verb":"made","noun":"task","count":"1","text":"t"})", Kind::typeMismatch, "count"},
      {reread<ActionStep>, R"({"verb":"made","noun":"task","count":1})", Kind::keyNotFound, "text"},
      {reread<ActionStep>, R"({"verb":"made","noun":"task","count":1,"text":"t","link":4})", Kind::typeMismatch, "link"},
  });
  // A word as it would come over the wire, and whether the client should recognize it.
  struct Word {
    std::string_view raw;
    bool known;
  };
  // The list sets close spellings side by side: "cancelled" is known and "canceled" is not, and
  // "created" is known but "Created" is not. A match has to be exact.
  const Word verbs[] = {{"forgot", true}, {"forgotten", false}, {"cancelled", true}, {"canceled", false},
                        {"failed", true}, {"Created", false}};
  // init takes any word without failing, so isKnown is the way to tell a known word from one that
  // is merely kept.
  for (const auto& w : verbs) EXPECT_EQ(ActionVerb::init(w.raw).isKnown(), w.known) << w.raw;
  const Word nouns[] = {{"taskFolder", true}, {"task_folder", false}, {"documentFolder", true}, {"script", true}};
  for (const auto& w : nouns) EXPECT_EQ(ActionNoun::init(w.raw).isKnown(), w.known) << w.raw;
  // These counts have to be changed together with the lists of known words, so adding or removing
  // a word shows up here.
  EXPECT_EQ(ActionVerb::known().size(), 17u);
  EXPECT_EQ(ActionNoun::known().size(), 16u);
  // Equality goes by the word, not by how the value was made. A known word wrapped by unrecognized
  // is the same verb, and so the hashes on the next line have to agree as well.
  EXPECT_EQ(ActionVerb::unrecognized("created"), ActionVerb::created);
  EXPECT_EQ(hashOf(ActionVerb(ActionVerb::unrecognized("created"))), hashOf(ActionVerb(ActionVerb::created)));
}

// ------------------------------------------------------------------ messages

constexpr std::string_view fullMessage =
    R"({"id":1,"revision":2,"workspace_id":3,"run_id":4,"run_description":"Morning run","run_part":"step",)"
    R"("sent_at":5,"sender":"backgroundAgent","message_content":{"kind":"text","text":"Done"},"reaction":"👍",)"
    R"("reacted_at":6,"attachment_count":7,"action_summary":"Made 1 task",)"
    R"("actions":[{"verb":"made","noun":"task","count":1,"text":"Made a task"}],"reply_to":8,)"
    R"("switched_workspace_id":9,"switched_workspace_title":"Home","excerpt":"Done","excerpt_verb":"said",)"
    R"("reaction_excerpt":"👍","reaction_excerpt_verb":"reacted","unread":true})";

// All 22 members are set, and the integer members have the distinct values 1 to 9, so two of them
// swapped in reading or writing would not go unnoticed.
TEST(IntelligenceAgentMessage, FullObjectMatchesEveryMember) {
  const IntelligenceAgentMessage message{
      .id = 1,
      .revision = 2,
      .workspaceID = 3,
      .runID = 4,
      .runDescription = "Morning run",
      .runPart = AgentRunPart::step,
      .sentAt = 5,
      .sender = IntelligenceAgentMessageSender::backgroundAgent,
      .messageContent = AgentMessageContent::Text{.text = "Done"},
      .reaction = "👍",
      .reactedAt = 6,
      .attachmentCount = 7,
      .actionSummary = "Made 1 task",
      .actions = {ActionStep{.verb = ActionVerb::made, .noun = ActionNoun::task, .count = 1, .text = "Made a task"}},
      .replyTo = 8,
      .switchedWorkspaceID = 9,
      .switchedWorkspaceTitle = "Home",
      .excerpt = "Done",
      .excerptVerb = "said",
      .reactionExcerpt = "👍",
      .reactionExcerptVerb = "reacted",
      .unread = true,
  };
  // The members appear in the order in which they are declared, which is also the order of the
  // initializers above.
  expectWire(message, fullMessage);
}

// Leaves out the eleven optional members. The other eleven are required even when they have
// nothing to say, as with the count 0, the empty summary and the empty actions.
constexpr std::string_view minimalMessage =
    R"({"id":1,"revision":1,"workspace_id":3,"sent_at":5,"sender":"user","message_content":{"kind":"text","text":"Hi"},)"
    R"("attachment_count":0,"action_summary":"","actions":[],"excerpt":"Hi","unread":false})";

TEST(IntelligenceAgentMessage, OptionalsAndWords) {
  // The second row gives each of the eleven optionals as null and expects the minimal text, so
  // null and absent are the same here. The third has an unknown run part, sender and content kind,
  // and all three come back as they were.
  checkAll<Rewrite>({
      {reread<IntelligenceAgentMessage>, minimalMessage},
      {reread<IntelligenceAgentMessage>,
       R"({"id":1,"revision":1,"workspace_id":3,"run_id":null,"run_description":null,"run_part":null,"sent_at":5,)"
       R"("sender":"user","message_content":{"kind":"text","text":"Hi"},"reaction":null,"reacted_at":null,)"
       R"("attachment_count":0,"action_summary":"","actions":[],"reply_to":null,"switched_workspace_id":null,)"
       R"("switched_workspace_title":null,"excerpt":"Hi","excerpt_verb":null,"reaction_excerpt":null,)"
       R"("reaction_excerpt_verb":null,"unread":false})",
       minimalMessage},
      {reread<IntelligenceAgentMessage>,
       R"({"id":1,"revision":1,"workspace_id":3,"run_part":"Step","sent_at":5,"sender":"background_agent",)"
       R"("message_content":{"kind":"vote","up":1},"attachment_count":0,"action_summary":"","actions":[],)"
       R"("excerpt":"Hi","unread":false})"},
  });
  auto m = fromJSON<IntelligenceAgentMessage>(fullMessage);
  EXPECT_EQ(m.sender, IntelligenceAgentMessageSender::backgroundAgent);
  auto odd = fromJSON<IntelligenceAgentMessage>(
      R"({"id":1,"revision":1,"workspace_id":3,"sent_at":5,"sender":"background_agent",)"
      R"("message_content":{"kind":"vote"},"attachment_count":0,"action_summary":"","actions":[],"excerpt":"","unread":false})");
  // A sender or a content kind that is unknown does not fail the message. It can still be listed,
  // and the caller has to be ready for both.
  EXPECT_FALSE(odd.sender.isKnown());
  EXPECT_EQ(odd.messageContent.kind(), C::unrecognized);
  // Copies the message and turns one flag, so the two differ in the last member alone. Both
  // equality and hash have to take that member into account.
  auto read = m;
  read.unread = false;
  EXPECT_NE(m, read);
  EXPECT_NE(hashOf(m), hashOf(read));
  EXPECT_EQ(IntelligenceAgentMessageSender::unrecognized("user"), IntelligenceAgentMessageSender::user);
}

TEST(IntelligenceAgentMessage, Refusals) {
  // The messages differ from a valid one in one place each, except in the row about declaration
  // order, which lacks both revision and excerpt. revision is declared earlier and so is the one
  // reported. In the list row the first message is valid, so the path begins with [1] and leads
  // down to the missing text of the script wake.
  checkAll<Refusal>({
      {reread<IntelligenceAgentMessage>,
       R"({"id":1,"revision":1,"workspace_id":3,"sent_at":5,"sender":"user","message_content":{"kind":"text","text":"Hi"},)"
       R"("attachment_count":0,"action_summary":"","actions":[],"unread":false})",
       Kind::keyNotFound, "excerpt"},
      {reread<IntelligenceAgentMessage>,
       R"({"id":1,"revision":1,"workspace_id":3,"sent_at":5,"sender":"user","message_content":{"kind":"text","text":"Hi"},)"
       R"("attachment_count":0,"action_summary":"","actions":[],"excerpt":"Hi","unread":null})",
       Kind::valueNotFound, "unread"},
      {reread<IntelligenceAgentMessage>,
       R"({"id":1,"revision":1,"workspace_id":3,"sent_at":5,"sender":"user","message_content":{"kind":"text","text":"Hi"},)"
       R"("attachment_count":0,"action_summary":"","excerpt":"Hi","unread":false})",
       Kind::keyNotFound, "actions"},
      {reread<IntelligenceAgentMessage>,
       R"({"id":1,"revision":1,"workspace_id":3,"sent_at":5,"sender":"user","message_content":{"kind":"text","text":"Hi"},)"
       R"("attachment_count":"0","action_summary":"","actions":[],"excerpt":"Hi","unread":false})",
       Kind::typeMismatch, "attachment_count"},
      {reread<IntelligenceAgentMessage>,
       R"({"id":1,"revision":1,"workspace_id":3,"sent_at":5,"sender":2,"message_content":{"kind":"text","text":"Hi"},)"
       R"("attachment_count":0,"action_summary":"","actions":[],"excerpt":"Hi","unread":false})",
       Kind::typeMismatch, "sender"},
      // the first failing member in declaration order is the one reported
      {reread<IntelligenceAgentMessage>,
       R"({"id":1,"workspace_id":3,"sent_at":5,"sender":"user","message_content":{"kind":"text","text":"Hi"},)"
       R"("attachment_count":0,"action_summary":"","actions":[],"unread":false})",
       Kind::keyNotFound, "revision"},
      {reread<std::vector<IntelligenceAgentMessage>>,
       R"([{"id":1,"revision":1,"workspace_id":3,"sent_at":5,"sender":"user","message_content":{"kind":"text","text":"Hi"},)"
       R"("attachment_count":0,"action_summary":"","actions":[],"excerpt":"Hi","unread":false},)"
       R"({"id":2,"revision":1,"workspace_id":3,"sent_at":5,"sender":"user","message_content":{"kind":"woke","by":{"kind":"script","title":"t"}},)"
       R"("attachment_count":0,"action_summary":"","actions":[],"excerpt":"Hi","unread":false}])",
       Kind::keyNotFound, "[1].message_content.by.text"},
      {reread<IntelligenceAgentMessage>,
       R"({"id":1,"revision":1,"workspace_id":3,"sent_at":5,"sender":"user","message_content":{"kind":"text","text":"Hi"},)"
       R"("attachment_count":0,"action_summary":"","actions":[{"verb":"made","noun":"task","text":"t"}],"excerpt":"Hi","unread":false})",
       Kind::keyNotFound, "actions[0].count"},
  });
}

TEST(AgentMessageRequests, Shapes) {
  expectWire(SendAgentMessageRequest{.workspaceID = 3, .message = "Hi"}, R"({"workspace_id":3,"message":"Hi"})");
  // An empty list is not the same as no list. Without imageIDs the key is left out, as in the line
  // before, while an empty vector is sent as [].
  expectWire(SendAgentMessageRequest{.workspaceID = 3, .message = "Hi", .imageIDs = std::vector<std::int64_t>{}},
             R"({"workspace_id":3,"message":"Hi","image_ids":[]})");
  // Sets every optional. The forward target is a union and writes its kind inside its own object,
  // so it does not mix with the members of the request.
  expectWire(SendAgentMessageRequest{.workspaceID = 3,
                                     .message = "Look",
                                     .imageIDs = std::vector<std::int64_t>{1, 2},
                                     .forward = AgentForwardTarget::Document{.workspaceID = 4, .id = 17},
                                     .skill = 5,
                                     .userWorkspaceID = 6,
                                     .replyTo = 7,
                                     .medium = AgentMessageMedium::voice},
             R"({"workspace_id":3,"message":"Look","image_ids":[1,2],"forward":{"kind":"document","workspace_id":4,"id":17},)"
             R"("skill":5,"user_workspace_id":6,"reply_to":7,"medium":"voice"})");
  // The same rule holds for ids: an empty list is sent, and the next request, which has none,
  // leaves the key out along with before.
  expectWire(ListAgentMessagesRequest{.workspaceID = 3, .before = 9, .limit = 20, .ids = std::vector<std::int64_t>{}},
             R"({"workspace_id":3,"before":9,"limit":20,"ids":[]})");
  expectWire(ListAgentMessagesRequest{.workspaceID = 3, .limit = 20}, R"({"workspace_id":3,"limit":20})");
  expectWire(GetAgentMessageRequest{.messageID = 8}, R"({"message_id":8})");
  expectWire(MarkAgentReadRequest{.workspaceID = 3}, R"({"workspace_id":3})");
  expectWire(MarkAgentReadRequest{.workspaceID = 3, .messageID = 8}, R"({"workspace_id":3,"message_id":8})");
  // Zero is an ordinary option number and has to be written. Treating it as unset would lose the
  // first choice when counting from zero.
  expectWire(RespondToAgentChoiceRequest{.messageID = 8, .option = 0}, R"({"message_id":8,"option":0})");
  // "Voice" is not the known word "voice", but the request keeps it as it is. The check at the end
  // of this test confirms that it is not taken for the known one.
  checkAll<Rewrite>({
      {reread<SendAgentMessageRequest>, R"({"workspace_id":3,"message":"Hi","medium":"Voice"})"},
  });
  // limit is the required part of a listing beside the workspace. The forward row shows that a
  // fault in a nested target is reported with the name of the member that holds it.
  checkAll<Refusal>({
      {reread<ListAgentMessagesRequest>, R"({"workspace_id":3})", Kind::keyNotFound, "limit"},
      {reread<SendAgentMessageRequest>, R"({"workspace_id":3,"message":"Hi","forward":{"kind":"task","id":1}})",
       Kind::keyNotFound, "forward.workspace_id"},
  });
  EXPECT_FALSE(AgentMessageMedium::init("Voice").isKnown());
}

// ------------------------------------------------------------------ forwarding and attachments

TEST(AgentForwarding, TargetsItemsAndAttachments) {
  expectWire(AgentForwardTarget(AgentForwardTarget::Task{.workspaceID = 4, .id = 17}),
             R"({"kind":"task","workspace_id":4,"id":17})");
  // The session case of the message is called SessionValue in code but "session" on the wire, so
  // the name of the type cannot be used to derive the word.
  expectWire(Attachment{.id = 1, .message = AttachmentMessage::SessionValue{.sessionMessageID = 2}, .imageID = 3},
             R"({"id":1,"message":{"kind":"session","session_message_id":2},"image_id":3})");
  // In the last row both ids are present, but the kind is session, so agent_message_id does not
  // belong to the case and is dropped.
  checkAll<Rewrite>({
      {reread<AgentForwardTarget>, R"({"kind":"document","workspace_id":2,"id":9})"},
      {reread<Attachment>, R"({"id":1,"message":{"kind":"agent","agent_message_id":5},"image_id":3})"},
      {reread<AgentForwardedItem>, R"({"kind":"folder","workspace_id":2,"id":9,"title":"Inbox"})"},
      {reread<ListAgentMessageAttachmentsRequest>, R"({"message_ids":[]})"},
      {reread<AttachmentMessage>, R"({"kind":"session","session_message_id":2,"agent_message_id":5})",
       R"({"kind":"session","session_message_id":2})"},
  });
  // A folder is not a target that can be named here, so the whole object is kept.
  // AgentForwardedItem above reads the same word differently: its kind is an open word beside
  // fixed members, so the item is read in full.
  checkAll<Keep>({
      {rereadKept<AgentForwardTarget>, R"({"kind":"folder","workspace_id":2,"id":9})"},
      {rereadKept<AgentForwardTarget>, R"({"workspace_id":2,"id":9})"},
      {rereadKept<AttachmentMessage>, R"({"kind":"thread","thread_message_id":5})"},
  });
  // A fraction where an integer is needed is reported as corrupted data and not as a wrong type,
  // since 9.5 is still a number. An attachment of kind agent looks only for agent_message_id, so a
  // session_message_id in its place does not satisfy it.
  checkAll<Refusal>({
      {reread<AgentForwardTarget>, R"({"kind":"task","id":9})", Kind::keyNotFound, "workspace_id"},
      {reread<AgentForwardTarget>, R"({"kind":"task","workspace_id":2,"id":9.5})", Kind::dataCorrupted, "id"},
      {reread<AgentForwardTarget>, R"([])", Kind::typeMismatch, ""},
      {reread<Attachment>, R"({"id":1,"message":{"kind":"agent","session_message_id":5},"image_id":3})", Kind::keyNotFound,
       "message.agent_message_id"},
      {reread<Attachment>, R"({"id":1,"message":null,"image_id":3})", Kind::valueNotFound, "message"},
      {reread<AgentForwardedItem>, R"({"kind":"task","workspace_id":2,"id":9})", Kind::keyNotFound, "title"},
      {reread<std::vector<Attachment>>, R"([{"id":1,"message":{"kind":"agent","agent_message_id":5}}])", Kind::keyNotFound,
       "[0].image_id"},
  });
  // The kind is unknown, yet the item is read as usual. Code that switches on the kind must
  // therefore expect words beyond the known ones and can still use rawValue.
  auto item = fromJSON<AgentForwardedItem>(R"({"kind":"folder","workspace_id":2,"id":9,"title":"Inbox"})");
  EXPECT_EQ(item.kind.rawValue(), "folder");
  EXPECT_FALSE(item.kind.isKnown());
  // As with verbs, the word decides equality, whichever function built the value.
  EXPECT_EQ(AgentForwardedItemKind::unrecognized("task"), AgentForwardedItemKind::task);
  EXPECT_EQ(AgentAutomationChange::init("changed"), AgentAutomationChange::changed);
  // "deleted" is stored as given, so a change that the client has no name for can still be shown
  // or written back.
  EXPECT_EQ(AgentAutomationChange::init("deleted").rawValue(), "deleted");
}

}  // namespace
