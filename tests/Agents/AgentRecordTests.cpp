// Agents, their runs, wakes and check-ins, the agenda, memories and skills.

#include <gtest/gtest.h>

#include "support/RecordChecks.hpp"
#include "QuorvaneKit/Agents/Agenda.hpp"
#include "QuorvaneKit/Agents/AgentRuns.hpp"
#include "QuorvaneKit/Agents/Agents.hpp"
#include "QuorvaneKit/Agents/MemoriesAndSkills.hpp"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// ------------------------------------------------------------------ agents

// Every member holds a value of its own, so a key given to the wrong member shows.
constexpr std::string_view fullAgent =
    R"({"id":1,"revision":2,"created_at":3,"name":"Ada","color":"teal","emoji":"🦉","directive":"Keep the notes tidy",)"
    R"("activity":"Reading","foreground_started":4,"context_tokens":5,"read_through":6,"unread":true,"unread_count":7,)"
    R"("last_message_at":8,"last_message_excerpt":"Done.","pinned":true,"sort_order":9,"endpoint_model_id":10,)"
    R"("proactivity":"medium","check_in":"Every morning","following_count":11})";

TEST(IntelligenceAgent, FullObjectMatchesEveryMember) {
  // Designated initializers must follow the order in which the members are declared, so a new
  // member has to be slotted in at its declared place. It also needs its own value here and the
  // same one in fullAgent.
  const IntelligenceAgent agent{
      .id = 1,
      .revision = 2,
      .createdAt = 3,
      .name = "Ada",
      .color = PaletteColor::teal,
      .emoji = "🦉",
      .directive = "Keep the notes tidy",
      .activity = "Reading",
      .foregroundStarted = 4,
      .contextTokens = 5,
      .readThrough = 6,
      .unread = true,
      .unreadCount = 7,
      .lastMessageAt = 8,
      .lastMessageExcerpt = "Done.",
      .pinned = true,
      .sortOrder = 9,
      .endpointModelID = 10,
      .proactivity = AgentProactivity::medium,
      .checkIn = "Every morning",
      .followingCount = 11,
  };
  // The pairing runs by value: unreadCount 7 has to meet "unread_count":7, and endpointModelID 10
  // has to meet "endpoint_model_id":10. Two swapped keys would put a wrong number on one side.
  expectWire(agent, fullAgent);
}

// Eight of the keys in fullAgent are left out, from emoji to endpoint_model_id, because they are
// optional. Empty strings, false and zero still stand in the text, since an empty directive is a
// value and not an absent one. An unread of false beside an unread_count of 3 shows that the two
// members are not checked against each other.
constexpr std::string_view minimalAgent =
    R"({"id":1,"revision":1,"created_at":1,"name":"Ada","color":"blue","directive":"","unread":false,"unread_count":3,)"
    R"("pinned":false,"sort_order":1,"proactivity":"off","check_in":"","following_count":0})";

TEST(IntelligenceAgent, OptionalsAndWords) {
  // A row with two texts gives the input and then the expected output; a row with one text must
  // come back as it went in. Values are not judged: total_tokens of -1 passes, and [3,1,3] keeps
  // its order and its duplicate. The unknown key "id" in the last row is dropped without an error.
  checkAll<Rewrite>({
      {reread<IntelligenceAgent>, minimalAgent},
      // null optionals read as absent and are not written
      {reread<IntelligenceAgent>,
       R"({"id":1,"revision":1,"created_at":1,"name":"Ada","color":"blue","emoji":null,"directive":"","unread":false,)"
       R"("unread_count":3,"last_message_at":null,"pinned":false,"sort_order":1,"endpoint_model_id":null,)"
       R"("proactivity":"off","check_in":"","following_count":0})",
       minimalAgent},
      // words the client does not know are kept, letter case included
      {reread<IntelligenceAgent>,
       R"({"id":1,"revision":1,"created_at":1,"name":"Ada","color":"mauve","directive":"","unread":false,"unread_count":3,)"
       R"("pinned":false,"sort_order":1,"proactivity":"High","check_in":"","following_count":0})"},
      {reread<ContextUsage>, R"({"used_tokens":900,"total_tokens":-1})"},
      {reread<ReorderIntelligenceAgentsRequest>, R"({"workspace_ids":[]})"},
      {reread<ReorderIntelligenceAgentsRequest>, R"({"workspace_ids":[3,1,3]})"},
      {reread<GetIntelligenceAgentRequest>, R"({"workspace_id":4,"id":9})", R"({"workspace_id":4})"},
  });
  // The table above shows that "High" survives a round trip as text. Reading it again here lets
  // the test look at the value in memory, where it must be marked as unknown and still hold its
  // exact letters.
  auto agent = fromJSON<IntelligenceAgent>(
      R"({"id":1,"revision":1,"created_at":1,"name":"Ada","color":"blue","directive":"","unread":false,"unread_count":3,)"
      R"("pinned":false,"sort_order":1,"proactivity":"High","check_in":"","following_count":0})");
  EXPECT_FALSE(agent.proactivity.isKnown());
  EXPECT_EQ(agent.proactivity.rawValue(), "High");
  // Equality goes by the word, not by how the value was built, so "off" made through the
  // unrecognized route is the same value as the named constant.
  EXPECT_EQ(AgentProactivity::unrecognized("off"), AgentProactivity::off);
  // Equal values must hash alike, or an unordered container could hold the same word twice.
  EXPECT_EQ(hashOf(AgentProactivity(AgentProactivity::unrecognized("off"))), hashOf(AgentProactivity(AgentProactivity::off)));
  // Vector equality compares element by element, so this pins the order of the known words as well
  // as their number. Adding or moving a word means changing this list too.
  const std::vector<AgentProactivity> known{AgentProactivity::off, AgentProactivity::low, AgentProactivity::medium,
                                            AgentProactivity::high};
  EXPECT_EQ(AgentProactivity::known(), known);
}

TEST(IntelligenceAgent, Refusals) {
  // Each row gives the reader, the input, the kind of error and the path to the faulty spot. A
  // required key that is missing, null or of the wrong type gives three different kinds:
  // keyNotFound, valueNotFound and typeMismatch. Optional members are still type-checked, so an
  // emoji of 5 is refused although a null one is accepted. In paths, array elements appear as an
  // index in brackets: [{"id":1}] fails at "[0].revision", the first key missing after id.
  checkAll<Refusal>({
      {reread<IntelligenceAgent>,
       R"({"id":1,"revision":1,"created_at":1,"name":"Ada","color":"blue","directive":"","unread":false,"unread_count":3,)"
       R"("pinned":false,"sort_order":1,"proactivity":"off","following_count":0})",
       Kind::keyNotFound, "check_in"},
      // a camel-case key is an unknown key: the snake-case one is then missing
      {reread<IntelligenceAgent>,
       R"({"id":1,"revision":1,"created_at":1,"name":"Ada","color":"blue","directive":"","unread":false,"unread_count":3,)"
       R"("pinned":false,"sortOrder":1,"proactivity":"off","check_in":"","following_count":0})",
       Kind::keyNotFound, "sort_order"},
      {reread<IntelligenceAgent>,
       R"({"id":1,"revision":1,"created_at":1,"name":"Ada","color":"blue","directive":"","read_through":"6","unread":false,)"
       R"("unread_count":3,"pinned":false,"sort_order":1,"proactivity":"off","check_in":"","following_count":0})",
       Kind::typeMismatch, "read_through"},
      {reread<IntelligenceAgent>,
       R"({"id":1,"revision":1,"created_at":1,"name":"Ada","color":"blue","emoji":5,"directive":"","unread":false,)"
       R"("unread_count":3,"pinned":false,"sort_order":1,"proactivity":"off","check_in":"","following_count":0})",
       Kind::typeMismatch, "emoji"},
      {reread<IntelligenceAgent>,
       R"({"id":1,"revision":1,"created_at":1,"name":"Ada","color":"blue","directive":"","unread":false,"unread_count":3,)"
       R"("pinned":false,"sort_order":1,"proactivity":null,"check_in":"","following_count":0})",
       Kind::valueNotFound, "proactivity"},
      {reread<std::vector<IntelligenceAgent>>, R"([{"id":1}])", Kind::keyNotFound, "[0].revision"},
      {reread<ContextUsage>, R"({"used_tokens":1})", Kind::keyNotFound, "total_tokens"},
      {reread<ReorderIntelligenceAgentsRequest>, R"({"workspace_ids":[1,"2"]})", Kind::typeMismatch, "workspace_ids[1]"},
      {reread<GetIntelligenceAgentRequest>, R"({})", Kind::keyNotFound, "workspace_id"},
  });
}

TEST(IntelligenceAgent, EveryMemberCountsForEqualityAndHashing) {
  auto a = fromJSON<IntelligenceAgent>(fullAgent);
  auto b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(hashOf(a), hashOf(b));
  // Only this member moves, from 11 to 12, so any difference found below can come from nothing
  // else. It is also the last key in the text, which would expose a comparison that stops early.
  b.followingCount = 12;
  EXPECT_NE(a, b);
  // Unequal values may share a hash in general, so this checks that the member feeds the hash for
  // this pair and does not state a law for all values.
  EXPECT_NE(hashOf(a), hashOf(b));
}

// ------------------------------------------------------------------ runs and wakes

TEST(IntelligenceAgentRun, SampleMatchesEveryMember) {
  // The state is one of several cases, and Running carries no data, so it becomes a nested object
  // with nothing but its status. A cost of 0.25 is exact in binary, which keeps rounding out of
  // the comparison.
  const IntelligenceAgentRun run{
      .id = 1,
      .workspaceID = 2,
      .threadID = 3,
      .hook = HookKind::launch,
      .senderWorkspaceID = 4,
      .startedAt = 5,
      .state = IntelligenceAgentRunState::Running{},
      .inputTokens = 6,
      .outputTokens = 7,
      .cacheReadTokens = 8,
      .cacheWriteTokens = 9,
      .cost = 0.25,
  };
  expectWire(run,
             R"({"id":1,"workspace_id":2,"thread_id":3,"hook":"launch","sender_workspace_id":4,"started_at":5,)"
             R"("state":{"status":"running"},"input_tokens":6,"output_tokens":7,"cache_read_tokens":8,)"
             R"("cache_write_tokens":9,"cost":0.25})");
}

// The keys thread_id, sender_workspace_id and cost are absent, while token counts of 0 are written
// out. Later checks rely on the missing cost and on ended_at being 6, so edits here reach other
// tests.
constexpr std::string_view bareRun =
    R"({"id":1,"workspace_id":2,"hook":"agent:message","started_at":5,"state":{"status":"completed","ended_at":6},)"
    R"("input_tokens":0,"output_tokens":0,"cache_read_tokens":0,"cache_write_tokens":0})";

TEST(IntelligenceAgentRun, States) {
  using C = IntelligenceAgentRunState::Case;
  // The status word picks the case, and that case decides which keys count. Running has no end
  // time, so its ended_at is dropped on the way out, and a failed state given in another key order
  // comes back as status, ended_at, error.
  checkAll<Rewrite>({
      {reread<IntelligenceAgentRun>, bareRun},
      {reread<IntelligenceAgentRunState>, R"({"status":"running"})"},
      {reread<IntelligenceAgentRunState>, R"({"status":"running","ended_at":5})", R"({"status":"running"})"},
      {reread<IntelligenceAgentRunState>, R"({"status":"completed","ended_at":5})"},
      {reread<IntelligenceAgentRunState>, R"({"status":"failed","ended_at":5,"error":"Out of budget"})"},
      {reread<IntelligenceAgentRunState>, R"({"error":"","ended_at":5,"status":"failed"})",
       R"({"status":"failed","ended_at":5,"error":""})"},
  });
  // A status that is unknown, null or missing is accepted instead of refused. Matching is by exact
  // letters, so "Completed" falls here and not under completed. Extra keys such as until belong to
  // the kept value, unlike the stray ended_at of a running state.
  checkAll<Keep>({
      {rereadKept<IntelligenceAgentRunState>, R"({"status":"paused","ended_at":5,"until":"noon"})"},
      {rereadKept<IntelligenceAgentRunState>, R"({"status":"Completed","ended_at":5})"},
      {rereadKept<IntelligenceAgentRunState>, R"({"status":null})"},
      {rereadKept<IntelligenceAgentRunState>, R"({})"},
  });
  // Leniency ends where the status is not text: 2 is a type mismatch, not an unknown word. Once
  // the status is known, its own keys are required. A wrong value at the root has an empty path,
  // and a fault inside a run carries the outer key, as in "state.ended_at".
  checkAll<Refusal>({
      {reread<IntelligenceAgentRunState>, R"({"status":2})", Kind::typeMismatch, "status"},
      {reread<IntelligenceAgentRunState>, R"({"status":"completed"})", Kind::keyNotFound, "ended_at"},
      {reread<IntelligenceAgentRunState>, R"({"status":"failed","ended_at":1})", Kind::keyNotFound, "error"},
      {reread<IntelligenceAgentRunState>, R"("running")", Kind::typeMismatch, ""},
      {reread<IntelligenceAgentRun>,
       R"({"id":1,"workspace_id":2,"hook":"launch","started_at":5,"input_tokens":0,"output_tokens":0,)"
       R"("cache_read_tokens":0,"cache_write_tokens":0})",
       Kind::keyNotFound, "state"},
      {reread<IntelligenceAgentRun>,
       R"({"id":1,"workspace_id":2,"hook":"launch","started_at":5,"state":{"status":"failed","ended_at":"6"},)"
       R"("input_tokens":0,"output_tokens":0,"cache_read_tokens":0,"cache_write_tokens":0})",
       Kind::typeMismatch, "state.ended_at"},
      {reread<IntelligenceAgentRun>,
       R"({"id":1,"workspace_id":2,"hook":"launch","started_at":5,"state":{"status":"running"},"input_tokens":0,)"
       R"("output_tokens":0,"cache_read_tokens":0,"cache_write_tokens":0,"cost":"0.5"})",
       Kind::typeMismatch, "cost"},
  });
  auto run = fromJSON<IntelligenceAgentRun>(bareRun);
  EXPECT_EQ(run.state.kind(), C::completed);
  // The start time in bareRun is 5 and the end time 6, so taking one for the other would show.
  EXPECT_EQ(run.state.as<IntelligenceAgentRunState::Completed>()->endedAt, 6);
  EXPECT_FALSE(run.cost);
  // The wire word holds a colon, "agent:message", so it cannot be derived from the constant's name
  // by changing case alone.
  EXPECT_EQ(run.hook, HookKind::agentMessage);
}

TEST(IntelligenceAgentRun, CostComparesAsANumber) {
  auto a = fromJSON<IntelligenceAgentRun>(bareRun);
  auto b = a;
  // Zero and negative zero compare equal as numbers but differ in their bits. A hash taken from
  // the raw bits would tell them apart and break the rule that equal values hash alike.
  a.cost = 0.0;
  b.cost = -0.0;
  EXPECT_EQ(a, b);
  EXPECT_EQ(hashOf(a), hashOf(b));
  b.cost = 0.25;
  EXPECT_NE(a, b);
}

TEST(AgentWake, Kinds) {
  // Keys are in snake case, but the words for kind and stop are in camel case, such as
  // assignedTask and needsYou. Only directory_id is optional among the session keys: a null one is
  // read as absent and left out of the output.
  checkAll<Rewrite>({
      {reread<AgentWake>, R"({"kind":"session","session_id":1,"title":"Refactor","stop":"finished","directory_id":2})"},
      {reread<AgentWake>, R"({"kind":"session","session_id":1,"title":"Refactor","stop":"needsYou"})"},
      {reread<AgentWake>, R"({"kind":"session","session_id":1,"title":"t","stop":"crashed","directory_id":null})",
       R"({"kind":"session","session_id":1,"title":"t","stop":"crashed"})"},
      {reread<AgentWake>, R"({"kind":"assignedTask","workspace_id":3,"task_id":4,"title":"Pay rent"})"},
      {reread<AgentWake>, R"({"kind":"script","title":"Nightly","text":"Look at the inbox"})"},
  });
  // The snake-case spelling "assigned_task" is an unknown kind, so its contents are not read as an
  // assigned task. A missing kind is kept too, even when session_id hints at a session.
  checkAll<Keep>({
      {rereadKept<AgentWake>, R"({"kind":"assigned_task","workspace_id":3,"task_id":4,"title":"t"})"},
      {rereadKept<AgentWake>, R"({"kind":"alarm","at":9})"},
      {rereadKept<AgentWake>, R"({"session_id":1})"},
  });
  // A known kind makes its own keys required, and a kind that is not text is an error instead of
  // an unknown kind.
  checkAll<Refusal>({
      {reread<AgentWake>, R"({"kind":"assignedTask","workspace_id":3,"title":"t"})", Kind::keyNotFound, "task_id"},
      {reread<AgentWake>, R"({"kind":"session","session_id":1,"title":"t","stop":3})", Kind::typeMismatch, "stop"},
      {reread<AgentWake>, R"({"kind":["session"]})", Kind::typeMismatch, "kind"},
  });
  auto wake = fromJSON<AgentWake>(R"({"kind":"session","session_id":1,"title":"t","stop":"crashed"})");
  const auto* session = wake.as<AgentWake::SessionValue>();
  // A failed ASSERT leaves the test at once, which keeps the lines below from going through a null
  // pointer.
  ASSERT_NE(session, nullptr);
  // An unknown stop word stays inside its member: the wake is still read as a session and the
  // other fields remain usable.
  EXPECT_FALSE(session->stop.isKnown());
  EXPECT_FALSE(session->directoryID);
}

TEST(AgentWake, CopiesShareOneImmutableBox) {
  AgentWake a = AgentWake::Script{.title = "Nightly", .text = "Look"};
  AgentWake b = a;
  // Equal addresses show that a copy refers to the same stored value and does not duplicate it.
  // That sharing holds up only while the stored value cannot change, since a change through one
  // copy would appear in the other.
  EXPECT_EQ(&a.get(), &b.get());
  AgentWake c = AgentWake::Script{.title = "Nightly", .text = "Look"};
  EXPECT_NE(&a.get(), &c.get());
  // The values a and c live at different addresses, so equality and hash must come from the
  // contents and not from the pointer.
  EXPECT_EQ(a, c);
  EXPECT_EQ(hashOf(a), hashOf(c));
  EXPECT_NE(a, AgentWake(AgentWake::Script{.title = "Nightly", .text = "Sleep"}));
}

TEST(AgentRuns, WordsAndRequests) {
  // The limit is optional for check-in runs but required for agent runs, which is why only the
  // latter is refused without it in the next table.
  checkAll<Rewrite>({
      {reread<AgentCheckInRun>, R"({"id":1,"workspace_id":2,"started_at":3,"duration_ms":4,"brief":"b","error":"e"})"},
      {reread<AgentCheckInRun>, R"({"id":1,"workspace_id":2,"started_at":3,"duration_ms":4,"brief":null})",
       R"({"id":1,"workspace_id":2,"started_at":3,"duration_ms":4})"},
      {reread<ListAgentRunsRequest>, R"({"workspace_id":2,"limit":50})"},
      {reread<ListAgentCheckInRunsRequest>, R"({"workspace_id":2})"},
      {reread<ListAgentCheckInRunsRequest>, R"({"workspace_id":2,"limit":5})"},
  });
  checkAll<Refusal>({
      {reread<ListAgentRunsRequest>, R"({"workspace_id":2})", Kind::keyNotFound, "limit"},
      {reread<AgentCheckInRun>, R"({"id":1,"workspace_id":2,"started_at":3})", Kind::keyNotFound, "duration_ms"},
  });
  // An empty optional leaves no key at all, not a null.
  expectWire(ListAgentCheckInRunsRequest{.workspaceID = 7, .limit = std::nullopt}, R"({"workspace_id":7})");
  EXPECT_EQ(ContextRebuildReason::init("memoryCapacityChanged"), ContextRebuildReason::memoryCapacityChanged);
  // The count and the last word together pin the list of reasons: a word added at the end changes
  // both checks.
  EXPECT_EQ(ContextRebuildReason::known().size(), 6u);
  EXPECT_EQ(ContextRebuildReason::known().back().rawValue(), "turnFailed");
  // Lookup is sensitive to letter case, so the capital S makes this an unknown word.
  EXPECT_FALSE(AgentRunPart::init("Step").isKnown());
  EXPECT_EQ(AgentRunPart::init("surfaced"), AgentRunPart::surfaced);
}

// ------------------------------------------------------------------ agenda

TEST(Agenda, ItemsAndUpdates) {
  const AgentAgendaItemSummary item{
      .id = 1, .workspaceID = 2, .position = 3, .text = "Call the bank", .addedAt = 4, .finishedAt = 5};
  expectWire(item, R"({"id":1,"workspace_id":2,"position":3,"text":"Call the bank","added_at":4,"finished_at":5})");
  // Numbers pass without a range or sense check: a position of -3 and a progress of 3 finished out
  // of 1 are both taken as sent. Items keep their order and duplicates, as in ["b","a","b"], and a
  // null progress is dropped.
  checkAll<Rewrite>({
      {reread<AgentAgendaItemSummary>, R"({"id":1,"workspace_id":2,"position":-3,"text":"","added_at":4,"finished_at":null})",
       R"({"id":1,"workspace_id":2,"position":-3,"text":"","added_at":4})"},
      {reread<AgentAgendaUpdate>, R"({"change":"appended","items":["a"],"progress":{"finished":0,"total":1}})"},
      {reread<AgentAgendaUpdate>, R"({"change":"reset","items":[]})"},
      {reread<AgentAgendaUpdate>, R"({"change":"finished","items":["b","a","b"],"progress":null})",
       R"({"change":"finished","items":["b","a","b"]})"},
      {reread<AgentAgendaUpdate>, R"({"change":"Appended","items":[],"progress":{"finished":3,"total":1}})"},
      {reread<ListAgentAgendaRequest>, R"({"workspace_id":2})"},
      {reread<ResetAgentAgendaRequest>, R"({"workspace_id":2})"},
  });
  // Progress may be absent, but once present it must be complete, so a missing total is reported
  // at "progress.total". Items must be there even for a reset, where an empty list is enough.
  checkAll<Refusal>({
      {reread<AgentAgendaUpdate>, R"({"change":"reset"})", Kind::keyNotFound, "items"},
      {reread<AgentAgendaUpdate>, R"({"change":"reset","items":[1]})", Kind::typeMismatch, "items[0]"},
      {reread<AgentAgendaUpdate>, R"({"change":"reset","items":[],"progress":{"finished":1}})", Kind::keyNotFound,
       "progress.total"},
      {reread<std::vector<AgentAgendaItemSummary>>, R"([{"id":1,"workspace_id":2,"position":3,"added_at":4}])",
       Kind::keyNotFound, "[0].text"},
  });
  auto a = fromJSON<AgentAgendaUpdate>(R"({"change":"finished","items":["a","b"]})");
  auto b = fromJSON<AgentAgendaUpdate>(R"({"change":"finished","items":["b","a"]})");
  // Both updates hold the same two items, so only their order makes them unequal.
  EXPECT_NE(a, b);
  EXPECT_FALSE(fromJSON<AgentAgendaUpdate>(R"({"change":"Appended","items":[]})").change.isKnown());
}

// ------------------------------------------------------------------ memories and skills

TEST(Memories, RecordsAndFilters) {
  expectWire(Memory{.id = 1, .workspaceID = 2, .createdAt = 3, .memory = "Likes tea"},
             R"({"id":1,"workspace_id":2,"created_at":3,"memory":"Likes tea"})");
  // The filter has two shapes on the wire: a plain word when there is nothing to carry, and an
  // object with one key when there is. The next line shows the second shape, with the number 3 as
  // the value of seenBy.
  expectWire(ListMemoriesRequest{.filter = MemoryFilter::every()}, R"({"filter":"every"})");
  expectWire(ListMemoriesRequest{.filter = MemoryFilter::seenBy(3)}, R"({"filter":{"seenBy":3}})");
  // Once seenBy is recognized, other keys beside it are dropped, as limit is here. A filter that
  // matches no known shape, such as "Every", seen_by or an array, is instead kept whole and
  // written back unchanged.
  checkAll<Rewrite>({
      {reread<ListMemoriesRequest>, R"({"filter":{"seenBy":4,"limit":10}})", R"({"filter":{"seenBy":4}})"},
      {reread<ListMemoriesRequest>, R"({"filter":"Every"})"},
      {reread<ListMemoriesRequest>, R"({"filter":{"seen_by":4}})"},
      {reread<ListMemoriesRequest>, R"({"filter":[1]})"},
      {reread<ForgetMemoryRequest>, R"({"memory_id":8})"},
  });
  // A known seenBy key with a bad value is an error and does not fall back to the unrecognized
  // case, so the string "4" is not turned into a number.
  checkAll<Refusal>({
      {reread<ListMemoriesRequest>, R"({"filter":{"seenBy":"4"}})", Kind::typeMismatch, "filter.seenBy"},
      {reread<ListMemoriesRequest>, R"({})", Kind::keyNotFound, "filter"},
      {reread<Memory>, R"({"id":1,"workspace_id":2,"created_at":3})", Kind::keyNotFound, "memory"},
  });
  // The round trip alone cannot show how the filter was understood; this confirms that "Every" did
  // not become the every case.
  EXPECT_EQ(fromJSON<ListMemoriesRequest>(R"({"filter":"Every"})").filter.kind(), MemoryFilter::Case::unrecognized);
  EXPECT_EQ(AgentMemoryChange::init("forgotten"), AgentMemoryChange::forgotten);
  EXPECT_FALSE(AgentMemoryChange::init("forgot").isKnown());
}

TEST(Skills, RecordsAndRequests) {
  const AgentSkill skill{.id = 1,
                         .revision = 2,
                         .workspaceID = 3,
                         .name = "Triage",
                         .description = "Sort the inbox",
                         .prompt = "Sort by urgency",
                         .agentCanUse = true,
                         .createdAt = 4};
  expectWire(skill,
             R"({"id":1,"revision":2,"workspace_id":3,"name":"Triage","description":"Sort the inbox",)"
             R"("prompt":"Sort by urgency","agent_can_use":true,"created_at":4})");
  // Empty strings and false are real values here, so each key is still written, unlike an empty
  // optional.
  expectWire(CreateAgentSkillRequest{.workspaceID = 3, .name = "", .description = "", .prompt = "", .agentCanUse = false},
             R"({"workspace_id":3,"name":"","description":"","prompt":"","agent_can_use":false})");
  expectWire(DeleteAgentSkillRequest{.skillID = 5}, R"({"skill_id":5})");
  // The flag has no default when it is missing, and the word "yes" is not converted to a boolean.
  checkAll<Refusal>({
      {reread<AgentSkill>,
       R"({"id":1,"revision":2,"workspace_id":3,"name":"n","description":"d","prompt":"p","created_at":4})",
       Kind::keyNotFound, "agent_can_use"},
      {reread<CreateAgentSkillRequest>,
       R"({"workspace_id":3,"name":"n","description":"d","prompt":"p","agent_can_use":"yes"})", Kind::typeMismatch,
       "agent_can_use"},
  });
}

}  // namespace
