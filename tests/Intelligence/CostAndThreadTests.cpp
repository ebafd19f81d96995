/*
 * Pins the JSON form of spend and cost rows, threads, conversations and agent requests, in both
 * directions. Most checks are table rows run by checkAll: a Rewrite reads a text and writes it
 * back, a Refusal names the kind of error and the path where reading must stop, and a Keep holds
 * data of an unknown form that has to survive. The remaining checks build a value and compare its
 * exact text, which fixes the order of the keys as well as their names. Words outside a known list
 * are carried along, while a wrong JSON type or a missing required key is an error.
 */
#include <gtest/gtest.h>

#include <limits>
#include <type_traits>

#include "support/RecordChecks.hpp"
#include "QuorvaneKit/Agents/ActionSteps.hpp"
#include "QuorvaneKit/Intelligence/AgentRequests.hpp"
#include "QuorvaneKit/Intelligence/Conversations.hpp"
#include "QuorvaneKit/Intelligence/Spend.hpp"
#include "QuorvaneKit/Intelligence/Threads.hpp"

using namespace quorvane;
using namespace quorvane::testing;
using Kind = DecodingError::Kind;

namespace {

// Holds just the keys a cost event can't do without, so it comes back unchanged with no optional
// ones added. It is a complete object, which lets the thread detail test place it inside an array.
const std::string bareCost =
    R"({"id":1,"created_at":1700000000,"provider_identifier":"anthropic","model_identifier":"m","input_tokens":10,)"
    R"("output_tokens":20,"cache_read_tokens":0,"cache_write_tokens":0,"total_cost":0.25})";

}  // namespace

// ---------------------------------------------------------------- spend and costs

TEST(Spend, RowsEventsAndDays) {
  // A row with one text must come back exactly as it was, and a row with two must come back as the
  // second. A null limit is thus dropped when written, and a cost of 2 returns as 2.0 because the
  // field is a floating-point number.
  checkAll<Rewrite>({
      {reread<IntelligenceSpend>, R"({"period":"day","spent":1.5,"reached":false})"},
      {reread<IntelligenceSpend>, R"({"period":"day","limit":null,"spent":1.5,"reached":false})",
       R"({"period":"day","spent":1.5,"reached":false})"},
      {reread<IntelligenceSpend>, R"({"period":"fortnight","limit":10.0,"spent":10.0,"reached":true})"},
      {reread<IntelligenceCostEvent>, bareCost},
      {reread<IntelligenceCostEvent>,
       R"({"id":1,"created_at":1700000000,"thread_id":3,"agent_workspace_id":4,"provider_identifier":"p","model_identifier":"m",)"
       R"("input_tokens":10,"output_tokens":20,"cache_read_tokens":5,"cache_write_tokens":6,"total_cost":0.25,)"
       R"("input_cost":0.1,"output_cost":0.1,"cache_read_cost":0.02,"cache_write_cost":0.03})"},
      {reread<IntelligenceDailyCost>, R"({"day":"2024-03-01","cost":0.0,"tokens":0})"},
      {reread<IntelligenceDailyCost>, R"({"day":"2024-03-01","cost":2,"tokens":12})",
       R"({"day":"2024-03-01","cost":2.0,"tokens":12})"},
  });
  // The path leads to the fault, so in a list it includes the index: the second spend row lacks
  // its key at [1].reached. A token count of 1.5 is a number that fits no integer and so is
  // corrupt data, while text in place of a limit is a type mismatch.
  checkAll<Refusal>({
      {read<IntelligenceCostEvent>,
       R"({"id":1,"created_at":1,"provider_identifier":"p","model_identifier":"m","input_tokens":1,"output_tokens":1,)"
       R"("cache_read_tokens":0,"cache_write_tokens":0})",
       Kind::keyNotFound, "total_cost"},
      {read<IntelligenceCostEvent>,
       R"({"id":1,"created_at":1,"provider_identifier":"p","model_identifier":"m","input_tokens":1.5,"output_tokens":1,)"
       R"("cache_read_tokens":0,"cache_write_tokens":0,"total_cost":1.0})",
       Kind::dataCorrupted, "input_tokens"},
      {read<std::vector<IntelligenceSpend>>, R"([{"period":"day","spent":1.0,"reached":false},{"period":"hour","spent":1.0}])",
       Kind::keyNotFound, "[1].reached"},
      {read<IntelligenceSpend>, R"({"period":"day","limit":"none","spent":1.0,"reached":false})", Kind::typeMismatch,
       "limit"},
  });

  // A period outside the known three still reads without error and keeps its word, which a caller
  // tells apart through isKnown.
  auto row = fromJSON<IntelligenceSpend>(R"({"period":"fortnight","spent":1.0,"reached":false})");
  EXPECT_FALSE(row.period.isKnown());
  EXPECT_EQ(row.period.rawValue(), "fortnight");
  EXPECT_EQ(SpendPeriod::known().size(), 3u);

  // An optional field that is not set leaves no key behind, not even a null one. The second
  // request shows the key once it has a value.
  EXPECT_EQ(toJSON(ListIntelligenceDailyCostsRequest{.days = 30}), R"({"days":30})");
  EXPECT_EQ(toJSON(ListIntelligenceDailyCostsRequest{.days = 30, .agentWorkspaceID = 2}),
            R"({"days":30,"agent_workspace_id":2})");
  EXPECT_EQ(toJSON(ClearIntelligenceSpendLimitRequest{SpendPeriod::month}), R"({"period":"month"})");
  EXPECT_EQ(toJSON(SetIntelligenceSpendLimitRequest{SpendPeriod::hour, 2.5}), R"({"period":"hour","amount":2.5})");
  EXPECT_EQ(toJSON(ListIntelligenceCostEventsRequest{50}), R"({"limit":50})");
  // JSON has no way to write infinity, so encoding has to throw instead of producing text that no
  // reader would accept.
  EXPECT_THROW(toJSON(SetIntelligenceSpendLimitRequest{SpendPeriod::day, std::numeric_limits<double>::infinity()}),
               EncodingError);
}

// ---------------------------------------------------------------- threads

TEST(ThreadItems, CasesAndTheirPayloads) {
  using C = ThreadItem::Case;
  struct Row {
    std::string_view json;
    C kind;
  };
  // each case writes back exactly what it read
  for (auto [json, kind] : std::vector<Row>{
           {R"({"kind":"userMessage","text":"hi"})", C::userMessage},
           {R"({"kind":"assistantMessage","text":"hello"})", C::assistantMessage},
           {R"({"kind":"thought","text":"t","in_content":false})", C::thought},
           {R"({"kind":"thought","text":"t","signature":"sig","in_content":true})", C::thought},
           {R"({"kind":"redactedThought","trace":"opaque"})", C::redactedThought},
           {R"({"kind":"redactedThought","trace":"opaque","summary":"s"})", C::redactedThought},
           {R"({"kind":"toolCallRequest","call_identifier":"c1","tool_name":"search","arguments":"{\"q\":1}"})",
            C::toolCallRequest},
           {R"({"kind":"toolCallResponse","call_identifier":"c1","succeeded":false,"text":"no"})", C::toolCallResponse},
       }) {
    auto item = fromJSON<ThreadItem>(json);
    EXPECT_EQ(item.kind(), kind) << json;
    // Compares the text itself, so key order counts, and an absent signature or summary must not
    // turn up as null.
    EXPECT_EQ(toJSON(item), json);
  }

  // unknown, absent or null words keep the whole object
  for (std::string_view json : {R"({"kind":"imageMessage","url":"u","n":[1,{"a":null}]})", R"({"text":"hi"})",
                                R"({"kind":null,"text":"hi"})", R"({})"}) {
    auto item = fromJSON<ThreadItem>(json);
    EXPECT_EQ(item.kind(), C::unrecognized) << json;
    // Compares parsed values instead of text, since what matters here is that no member of the
    // object is lost, nested ones and nulls included.
    EXPECT_EQ(fromJSON<JSONValue>(toJSON(item)), fromJSON<JSONValue>(json)) << json;
  }

  // Tolerance ends where the kind is known: a thought without in_content is refused and not kept
  // as unrecognized. A kind of 7 is refused as well, though a null one counts as absent. The path
  // is empty when the outermost value itself has the wrong type.
  checkAll<Refusal>({
      {read<ThreadItem>, R"({"kind":"thought","text":"t"})", Kind::keyNotFound, "in_content"},
      {read<ThreadItem>, R"({"kind":"toolCallRequest","call_identifier":"c","tool_name":"t","arguments":{"q":1}})",
       Kind::typeMismatch, "arguments"},
      {read<ThreadItem>, R"({"kind":"userMessage"})", Kind::keyNotFound, "text"},
      {read<ThreadItem>, R"({"kind":7,"text":"hi"})", Kind::typeMismatch, "kind"},
      {read<ThreadItem>, R"(["userMessage"])", Kind::typeMismatch, ""},
  });

  auto call = fromJSON<ThreadItem>(R"({"kind":"toolCallRequest","call_identifier":"c1","tool_name":"search","arguments":"[]"})");
  // Gives a pointer to the payload of the case asked for, so it has to be checked before it is
  // used.
  const auto* req = call.as<ThreadItem::ToolCallRequest>();
  ASSERT_NE(req, nullptr);
  // The arguments stay the text they arrived as. Here that text happens to be a JSON array, and it
  // is not parsed.
  EXPECT_EQ(req->arguments, qstring("[]"));
}

TEST(ThreadOrigins, RootForkAndOthers) {
  // A fork needs all three of its numbers, and it writes them back in the order shown.
  checkAll<Rewrite>({
      {reread<ThreadOrigin>, R"({"kind":"root"})"},
      // a root keeps nothing but its word
      {reread<ThreadOrigin>, R"({"kind":"root","parent_thread_id":3,"note":"x"})", R"({"kind":"root"})"},
      {reread<ThreadOrigin>, R"({"kind":"fork","parent_thread_id":3,"inherited_through_id":40,"inherited_items":12})"},
  });
  // An origin whose kind is unknown or absent keeps its whole object, unlike a root, which drops
  // everything except its word.
  checkAll<Keep>({
      {reread<ThreadOrigin>, R"({"kind":"graft","from":[1,2]})"},
      {reread<ThreadOrigin>, R"({"parent_thread_id":3})"},
  });
  // A kind of true is no word at all, so it is an error and not an unknown origin.
  checkAll<Refusal>({
      {read<ThreadOrigin>, R"({"kind":"fork","parent_thread_id":3,"inherited_through_id":40})", Kind::keyNotFound,
       "inherited_items"},
      {read<ThreadOrigin>, R"({"kind":true})", Kind::typeMismatch, "kind"},
  });
}

// Reads thread records by themselves and inside a full reply with messages and cost events. An
// item of an unknown kind is tolerated within the reply, but a malformed one makes the whole reply
// fail.
TEST(ThreadDetail, WholeReply) {
  // Left without a remote part, so the last checks can show that its absence reads as an empty
  // optional.
  const std::string thread =
      R"({"id":5,"created_at":100,"prompt_id":2,"system_prompt":"Be brief.","origin":{"kind":"root"}})";
  const std::string forked =
      R"({"id":6,"created_at":100,"prompt_id":2,"system_prompt":"","origin":{"kind":"fork","parent_thread_id":5,)"
      R"("inherited_through_id":9,"inherited_items":2},"remote":{"remote_id":"r","remote_cursor":4}})";
  // The detail's two lists are written even when empty, and the refusals further down show that a
  // missing one is an error.
  checkAll<Rewrite>({
      {reread<IntelligenceThread>, thread},
      {reread<IntelligenceThread>, forked},
      {reread<IntelligenceThreadDetail>,
       R"({"thread":)" + thread +
           R"(,"messages":[{"id":1,"thread_id":5,"created_at":101,"item":{"kind":"userMessage","text":"hi"}},)"
           R"({"id":2,"thread_id":5,"created_at":102,"item":{"kind":"thought","text":"hm","in_content":true}}],"cost_events":[)" +
           bareCost + "]}"},
      {reread<IntelligenceThreadDetail>, R"({"thread":)" + thread + R"(,"messages":[],"cost_events":[]})"},
  });

  // one bad item fails the whole reply, wherever it stands
  checkAll<Refusal>({
      {read<IntelligenceThreadDetail>,
       R"({"thread":)" + thread +
           R"(,"messages":[{"id":1,"thread_id":5,"created_at":1,"item":{"kind":"userMessage","text":"a"}},)"
           R"({"id":2,"thread_id":5,"created_at":1,"item":{"kind":3}}],"cost_events":[]})",
       Kind::typeMismatch, "messages[1].item.kind"},
      {read<IntelligenceThreadDetail>, R"({"thread":)" + thread + R"(,"messages":[]})", Kind::keyNotFound, "cost_events"},
      {read<IntelligenceThreadDetail>,
       R"({"thread":{"id":5,"created_at":100,"prompt_id":2,"system_prompt":"s"},"messages":[],"cost_events":[]})",
       Kind::keyNotFound, "thread.origin"},
      {read<IntelligenceThreadMessage>, R"({"id":1,"thread_id":5,"created_at":1})", Kind::keyNotFound, "item"},
  });

  // an unknown item travels inside a good reply untouched
  auto detail = fromJSON<IntelligenceThreadDetail>(
      R"({"thread":)" + thread +
      R"(,"messages":[{"id":1,"thread_id":5,"created_at":1,"item":{"kind":"citation","source":"s"}}],"cost_events":[]})");
  // An assert, because the next line reads the first message.
  ASSERT_EQ(detail.messages.size(), 1u);
  EXPECT_EQ(detail.messages[0].item.kind(), ThreadItem::Case::unrecognized);
  EXPECT_FALSE(detail.thread.remote.has_value());
  // A request given just an id writes that one key and nothing else.
  EXPECT_EQ(toJSON(GetIntelligenceThreadRequest{5}), R"({"thread_id":5})");
}

// ---------------------------------------------------------------- conversations

TEST(Conversations, RequestMessagesAndReply) {
  // The messages key is written even for an empty list. It has to be, because reading a request
  // without it is refused below.
  EXPECT_EQ(toJSON(ConverseRequest{.conversationID = "c1"}), R"({"conversation_id":"c1","messages":[]})");
  // Sets all the fields, which fixes the full order of keys: conversation, workspace,
  // instructions, preset and then messages.
  ConverseRequest full{.conversationID = "c1",
                       .workspaceID = 2,
                       .instructions = "Be kind.",
                       .preset = ConversePreset::voice,
                       .messages = {{ConversationRole::user, "hi"}, {ConversationRole::assistant, "hello"}}};
  EXPECT_EQ(toJSON(full),
            R"({"conversation_id":"c1","workspace_id":2,"instructions":"Be kind.","preset":"voice",)"
            R"("messages":[{"role":"user","text":"hi"},{"role":"assistant","text":"hello"}]})");

  // Neither the preset "video" nor the role "system" is a listed word, and both come back as they
  // were. A key the request doesn't know is ignored and is missing from what is written.
  checkAll<Rewrite>({
      // words outside the lists are kept
      {reread<ConverseRequest>, R"({"conversation_id":"c","preset":"video","messages":[{"role":"system","text":"x"}]})"},
      // the camelCase key of the agent endpoint's body is not this request's key
      {reread<ConverseRequest>, R"({"conversationId":"x","conversation_id":"c","messages":[]})",
       R"({"conversation_id":"c","messages":[]})"},
      {reread<ConverseReply>, R"({"reply":"Sure."})"},
  });
  // The camelCase key can't stand in for conversation_id, so its presence alone still reports that
  // key as not found. The path also reaches into the messages, as in messages[0].text.
  checkAll<Refusal>({
      {read<ConverseRequest>, R"({"conversation_id":"c"})", Kind::keyNotFound, "messages"},
      {read<ConverseRequest>, R"({"conversationId":"c","messages":[]})", Kind::keyNotFound, "conversation_id"},
      {read<ConverseRequest>, R"({"conversation_id":7,"messages":[]})", Kind::typeMismatch, "conversation_id"},
      {read<ConverseRequest>, R"({"conversation_id":"c","messages":[{"role":"user"}]})", Kind::keyNotFound,
       "messages[0].text"},
      {read<ConverseReply>, R"({"text":"Sure."})", Kind::keyNotFound, "reply"},
  });
}

// The turn preset and the agent message medium share their words but are
// distinct types, so overloads and variants can tell them apart.
TEST(Conversations, PresetAndMediumShareWordsNotType) {
  // Both asserts are settled at compile time, so a change that merged the types or made a preset
  // convert to a medium would stop the build.
  static_assert(!std::is_same_v<ConversePreset, AgentMessageMedium>);
  static_assert(!std::is_convertible_v<ConversePreset, AgentMessageMedium>);
  for (std::string_view word : {"text", "voice"}) {
    EXPECT_TRUE(ConversePreset::init(word).isKnown());
    EXPECT_TRUE(AgentMessageMedium::init(word).isKnown());
    EXPECT_EQ(ConversePreset::init(word).rawValue(), AgentMessageMedium::init(word).rawValue());
  }
  // Matching is exact: "Voice" and "TEXT" are unknown because of their case, and so is the empty
  // word.
  for (std::string_view word : {"Voice", "TEXT", "", "video"}) {
    EXPECT_FALSE(ConversePreset::init(word).isKnown()) << word;
    // An unknown word is written back in its original case and is not corrected to the known word
    // it resembles.
    EXPECT_EQ(toJSON(ConversePreset::init(word)), "\"" + std::string(word) + "\"");
  }
  EXPECT_EQ(fromJSON<ConversePreset>(R"("voice")"), ConversePreset::voice);
  EXPECT_EQ(ConversePreset::known().size(), 2u);
  // A number is an error even though any string is accepted.
  EXPECT_THROW(fromJSON<ConversePreset>("1"), DecodingError);
}

// ---------------------------------------------------------------- agent requests

TEST(AgentRequests, WhatEachWrites) {
  // The text is made while the table is built, which lets requests of different types share one
  // kind of row.
  struct Row {
    std::string written;
    std::string_view want;
  };
  // Optional fields that are unset are left out, as in the requests to set a model or a reaction.
  // The skill update has no optional fields, so its defaults go out as empty strings and false: a
  // caller who fills in just the id sends blanks for the rest. A proactivity word outside the
  // known list is passed on unchanged.
  const Row rows[] = {
      {toJSON(TurnOnAgentRequest{.workspaceID = 3}), R"({"workspace_id":3})"},
      // the directive stands before the workspace
      {toJSON(TurnOnAgentRequest{.directive = "Watch the inbox.", .workspaceID = 3}),
       R"({"directive":"Watch the inbox.","workspace_id":3})"},
      {toJSON(TurnOffAgentRequest{3}), R"({"workspace_id":3})"},
      {toJSON(SetAgentPinnedRequest{3, false}), R"({"workspace_id":3,"pinned":false})"},
      {toJSON(SetAgentModelRequest{.workspaceID = 3}), R"({"workspace_id":3})"},
      {toJSON(SetAgentModelRequest{.workspaceID = 3, .endpointModelID = 8}), R"({"workspace_id":3,"endpoint_model_id":8})"},
      {toJSON(UpdateIntelligenceAgentRequest{.workspaceID = 3}), R"({"workspace_id":3})"},
      {toJSON(UpdateIntelligenceAgentRequest{
           .workspaceID = 3, .directive = "d", .proactivity = AgentProactivity::init("relentless"), .checkIn = "09:00"}),
       R"({"workspace_id":3,"directive":"d","proactivity":"relentless","check_in":"09:00"})"},
      {toJSON(StopAgentTurnRequest{3}), R"({"workspace_id":3})"},
      {toJSON(SetAgentMessageReactionRequest{.messageID = 12}), R"({"message_id":12})"},
      {toJSON(SetAgentMessageReactionRequest{.messageID = 12, .reaction = "👍"}), R"({"message_id":12,"reaction":"👍"})"},
      {toJSON(UpdateAgentSkillRequest{.skillID = 4}),
       R"({"skill_id":4,"name":"","description":"","prompt":"","agent_can_use":false})"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.written, row.want);

  // Reading accepts the keys in any order, while writing uses the record's own, which is why the
  // directive moves to the front.
  checkAll<Rewrite>({
      {reread<TurnOnAgentRequest>, R"({"workspace_id":3,"directive":"d"})", R"({"directive":"d","workspace_id":3})"},
      {reread<UpdateAgentSkillRequest>, R"({"skill_id":4,"name":"n","description":"d","prompt":"p","agent_can_use":true})"},
  });
  // A flag must be a JSON boolean. The number 1 is not taken for true, and a missing flag does not
  // default to false.
  checkAll<Refusal>({
      {read<SetAgentPinnedRequest>, R"({"workspace_id":3})", Kind::keyNotFound, "pinned"},
      {read<UpdateAgentSkillRequest>, R"({"skill_id":4,"name":"n","description":"d","prompt":"p","agent_can_use":1})",
       Kind::typeMismatch, "agent_can_use"},
  });
}
