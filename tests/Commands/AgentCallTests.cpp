// Agent calls.

#include "CallTables.hpp"
#include "QuorvaneKit/Commands/AgentCalls.hpp"

namespace quorvane::testing {

// Checks that the typed calls for agents, their messages, agenda, memories, skills and runs send
// the right JSON records and treat replies properly. A row pairs a lambda that makes one call with
// the record expected for it. Some rows add a reply, and one adds the ending expected when that
// reply is an error. Rows typed void are for calls that give no value, so whatever the reply holds
// is dropped. The table is handed to runRows by the test at the end, and the rows do not depend on
// one another.
std::vector<CallRow> agentCallRows() {
  // Passing none leaves a key out, which is not the same as passing something empty: reordering
  // with an empty list still sends "workspace_ids":[], and a skill's empty description is sent as
  // "". Optional keys keep their place among the others, so listing messages with 90, 20 and {88}
  // puts before ahead of limit and ids after it, while with none for both only the workspace and
  // the limit of 20 remain. A memory filter takes two shapes: every() becomes a plain string, and
  // seenBy(2) becomes an object holding the number.
  return {
      row<IntelligenceAgent>([](auto& s) { return turnOnAgent(s, none, 2); },
                             R"({"type":"turnOnAgent","args":{"workspace_id":2}})"),
      // The directive comes first, as its record has it.
      row<IntelligenceAgent>([](auto& s) { return turnOnAgent(s, "Keep tidy.", 2); },
                             R"({"type":"turnOnAgent","args":{"directive":"Keep tidy.","workspace_id":2}})"),
      row<list<IntelligenceAgent>>([](auto& s) { return listIntelligenceAgents(s); }, R"({"type":"listIntelligenceAgents"})"),
      row<list<IntelligenceAgent>>([](auto& s) { return reorderIntelligenceAgents(s, {}); },
                                   R"({"type":"reorderIntelligenceAgents","args":{"workspace_ids":[]}})", "[]"),
      row<list<IntelligenceAgent>>([](auto& s) { return reorderIntelligenceAgents(s, {3, 2}); },
                                   R"({"type":"reorderIntelligenceAgents","args":{"workspace_ids":[3,2]}})"),
      row<IntelligenceAgent>([](auto& s) { return setAgentPinned(s, 2, true); },
                             R"({"type":"setAgentPinned","args":{"workspace_id":2,"pinned":true}})"),
      row<IntelligenceAgent>([](auto& s) { return setAgentModel(s, 2, none); },
                             R"({"type":"setAgentModel","args":{"workspace_id":2}})"),
      row<IntelligenceAgent>([](auto& s) { return setAgentModel(s, 2, 12); },
                             R"({"type":"setAgentModel","args":{"workspace_id":2,"endpoint_model_id":12}})"),
      row<IntelligenceAgent>([](auto& s) { return getIntelligenceAgent(s, 2); },
                             R"({"type":"getIntelligenceAgent","args":{"workspace_id":2}})"),
      row<IntelligenceAgent>([](auto& s) { return updateIntelligenceAgent(s, 2, none, none, none); },
                             R"({"type":"updateIntelligenceAgent","args":{"workspace_id":2}})"),
      row<IntelligenceAgent>(
          [](auto& s) { return updateIntelligenceAgent(s, 2, "Be terse.", AgentProactivity::init("eager"), "08:00"); },
          R"({"type":"updateIntelligenceAgent","args":{"workspace_id":2,"directive":"Be terse.","proactivity":"eager","check_in":"08:00"}})"),
      row<IntelligenceAgent>([](auto& s) { return turnOffAgent(s, 2); }, R"({"type":"turnOffAgent","args":{"workspace_id":2}})"),
      row<IntelligenceAgent>([](auto& s) { return markAgentRead(s, 2, none); },
                             R"({"type":"markAgentRead","args":{"workspace_id":2}})"),
      row<IntelligenceAgent>([](auto& s) { return markAgentRead(s, 2, 90); },
                             R"({"type":"markAgentRead","args":{"workspace_id":2,"message_id":90}})"),

      row<list<IntelligenceAgentMessage>>([](auto& s) { return listAgentMessages(s, 2, none, 20, none); },
                                          R"({"type":"listAgentMessages","args":{"workspace_id":2,"limit":20}})"),
      row<list<IntelligenceAgentMessage>>([](auto& s) { return listAgentMessages(s, 2, 90, 20, list<std::int64_t>{88}); },
                                          R"({"type":"listAgentMessages","args":{"workspace_id":2,"before":90,"limit":20,"ids":[88]}})"),
      row<IntelligenceAgentMessage>([](auto& s) { return getAgentMessage(s, 90); },
                                    R"({"type":"getAgentMessage","args":{"message_id":90}})"),
      row<void>([](auto& s) { return setAgentMessageReaction(s, 90, none); },
                R"({"type":"setAgentMessageReaction","args":{"message_id":90}})"),
      row<void>([](auto& s) { return setAgentMessageReaction(s, 90, "👍"); },
                R"({"type":"setAgentMessageReaction","args":{"message_id":90,"reaction":"👍"}})", R"({"id":90})"),
      row<list<Attachment>>([](auto& s) { return listAgentMessageAttachments(s, {90, 91}); },
                            R"({"type":"listAgentMessageAttachments","args":{"message_ids":[90,91]}})"),
      row<void>([](auto& s) { return sendAgentMessage(s, 2, "Hello", none, none, none, none, none, none); },
                R"({"type":"sendAgentMessage","args":{"workspace_id":2,"message":"Hello"}})"),
      // What the agent answers is not this call's result.
      row<void>(
          [](auto& s) {
            // This row fills every optional argument, so it fixes which position feeds which key:
            // 33 goes to image_ids, 4 to skill, 3 to user_workspace_id, 89 to reply_to and voice
            // to medium. The plain numbers 4, 3 and 89 sit side by side and differ, so a swap
            // between them would show in the record. The forward target is read from JSON and must
            // come out as the same nested object. Its own workspace_id is a separate key from the
            // outer one, though both hold 2 here.
            return sendAgentMessage(s, 2, "Look", list<std::int64_t>{33},
                                    fromJSON<AgentForwardTarget>(R"({"kind":"task","workspace_id":2,"id":40})"), 4, 3, 89,
                                    AgentMessageMedium::voice);
          },
          R"({"type":"sendAgentMessage","args":{"workspace_id":2,"message":"Look","image_ids":[33],"forward":{"kind":"task","workspace_id":2,"id":40},)"
          R"("skill":4,"user_workspace_id":3,"reply_to":89,"medium":"voice"}})",
          R"({"id":92,"text":"On it."})"),
      row<void>([](auto& s) { return sendAgentMessage(s, 2, "Hi", none, none, none, none, none, none); },
                R"({"type":"sendAgentMessage","args":{"workspace_id":2,"message":"Hi"}})",
                "error " R"({"code":"badRequest","message":"The agent is off."})", "error ServerError badRequest: The agent is off."),
      row<void>([](auto& s) { return stopAgentTurn(s, 2); }, R"({"type":"stopAgentTurn","args":{"workspace_id":2}})"),
      row<void>([](auto& s) { return respondToAgentChoice(s, 90, 1); },
                R"({"type":"respondToAgentChoice","args":{"message_id":90,"option":1}})"),

      row<list<AgentAgendaItemSummary>>([](auto& s) { return listAgentAgenda(s, 2); },
                                        R"({"type":"listAgentAgenda","args":{"workspace_id":2}})"),
      row<void>([](auto& s) { return resetAgentAgenda(s, 2); }, R"({"type":"resetAgentAgenda","args":{"workspace_id":2}})",
                "[]"),
      row<list<Memory>>([](auto& s) { return listMemories(s, MemoryFilter::every()); },
                        R"({"type":"listMemories","args":{"filter":"every"}})"),
      row<list<Memory>>([](auto& s) { return listMemories(s, MemoryFilter::seenBy(2)); },
                        R"({"type":"listMemories","args":{"filter":{"seenBy":2}}})"),
      row<Memory>([](auto& s) { return forgetMemory(s, 61); }, R"({"type":"forgetMemory","args":{"memory_id":61}})"),
      row<list<AgentSkill>>([](auto& s) { return listAgentSkills(s); }, R"({"type":"listAgentSkills"})"),
      row<AgentSkill>([](auto& s) { return createAgentSkill(s, 2, "Summarise", "Short notes", "Summarise this.", true); },
                      R"({"type":"createAgentSkill","args":{"workspace_id":2,"name":"Summarise","description":"Short notes",)"
                      R"("prompt":"Summarise this.","agent_can_use":true}})"),
      row<AgentSkill>([](auto& s) { return updateAgentSkill(s, 4, "Summarise", "", "Shorter.", false); },
                      R"({"type":"updateAgentSkill","args":{"skill_id":4,"name":"Summarise","description":"","prompt":"Shorter.","agent_can_use":false}})"),
      row<AgentSkill>([](auto& s) { return deleteAgentSkill(s, 4); }, R"({"type":"deleteAgentSkill","args":{"skill_id":4}})"),

      row<list<IntelligenceAgentRun>>([](auto& s) { return listAgentRuns(s, 2, 10); },
                                      R"({"type":"listAgentRuns","args":{"workspace_id":2,"limit":10}})"),
      row<list<AgentCheckInRun>>([](auto& s) { return listAgentCheckInRuns(s, 2, none); },
                                 R"({"type":"listAgentCheckInRuns","args":{"workspace_id":2}})"),
      row<list<AgentCheckInRun>>([](auto& s) { return listAgentCheckInRuns(s, 2, 3); },
                                 R"({"type":"listAgentCheckInRuns","args":{"workspace_id":2,"limit":3}})"),
      row<list<IntelligenceAgentMessage>>([](auto& s) { return listCheckInReports(s); }, R"({"type":"listCheckInReports"})"),
  };
}

// Successes and failures run through the same table. The row with the badRequest reply shows that
// a call without a result still reports an error: the code and the message from the reply are
// joined into "ServerError badRequest: The agent is off.", so a change to that wording has to be
// matched in the row.
TEST(AgentCalls, SendTheirRecordsAndReadTheirResults) { runRows(agentCallRows()); }

}  // namespace quorvane::testing
