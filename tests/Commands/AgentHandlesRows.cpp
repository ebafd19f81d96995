// Written by tools/catalogue from handles.table. Do not edit.

// Every method of the handles of AgentHandles, through the recording sender: the header it
// sends (held identifiers 2, 5 and 9, outermost first; its own arguments 101, "a2", ...
// by position) and the result it gives.

#include "HandleRows.hpp"
#include "QuorvaneKit/Commands/AgentHandles.hpp"

namespace quorvane::testing {

std::vector<CallRow> agentHandlesRows() {
  return {
      // AgentHandle.
      row<IntelligenceAgent>([](RecordingSender& s) { return agent(s, 2).setPinned(true); },
                             R"({"type":"setAgentPinned","args":{"workspace_id":2,"pinned":true}})"),
      row<IntelligenceAgent>([](RecordingSender& s) { return agent(s, 2).setModel(101); },
                             R"({"type":"setAgentModel","args":{"workspace_id":2,"endpoint_model_id":101}})"),
      row<IntelligenceAgent>([](RecordingSender& s) { return agent(s, 2).get(); },
                             R"({"type":"getIntelligenceAgent","args":{"workspace_id":2}})"),
      row<IntelligenceAgent>([](RecordingSender& s) { return agent(s, 2).update("a1", sample<AgentProactivity>(), "a3"); },
                             std::string(R"({"type":"updateIntelligenceAgent","args":{"workspace_id":2,"directive":"a1","proactivity":)") + toJSON(sample<AgentProactivity>()) + R"(,"check_in":"a3"}})"),
      row<IntelligenceAgent>([](RecordingSender& s) { return agent(s, 2).turnOff(); },
                             R"({"type":"turnOffAgent","args":{"workspace_id":2}})"),
      row<IntelligenceAgent>([](RecordingSender& s) { return agent(s, 2).markRead(101); },
                             R"({"type":"markAgentRead","args":{"workspace_id":2,"message_id":101}})"),
      row<std::vector<IntelligenceAgentMessage>>([](RecordingSender& s) { return agent(s, 2).listMessages(101, 102, list<std::int64_t>{103}); },
                                                 R"({"type":"listAgentMessages","args":{"workspace_id":2,"before":101,"limit":102,"ids":[103]}})"),
      // AgentHandle.sendMessage returns nothing.
      row<void>([](RecordingSender& s) { return agent(s, 2).sendMessage("a1", list<std::int64_t>{102}, sample<AgentForwardTarget>(), 104, 105, 106, sample<AgentMessageMedium>()); },
                std::string(R"({"type":"sendAgentMessage","args":{"workspace_id":2,"message":"a1","image_ids":[102],"forward":)") + toJSON(sample<AgentForwardTarget>()) + R"(,"skill":104,"user_workspace_id":105,"reply_to":106,"medium":)" + toJSON(sample<AgentMessageMedium>()) + R"(}})"),
      // AgentHandle.stopTurn returns nothing.
      row<void>([](RecordingSender& s) { return agent(s, 2).stopTurn(); },
                R"({"type":"stopAgentTurn","args":{"workspace_id":2}})"),
      row<std::vector<AgentAgendaItemSummary>>([](RecordingSender& s) { return agent(s, 2).listAgenda(); },
                                               R"({"type":"listAgentAgenda","args":{"workspace_id":2}})"),
      // AgentHandle.resetAgenda returns nothing.
      row<void>([](RecordingSender& s) { return agent(s, 2).resetAgenda(); },
                R"({"type":"resetAgentAgenda","args":{"workspace_id":2}})"),
      row<std::vector<IntelligenceAgentRun>>([](RecordingSender& s) { return agent(s, 2).listRuns(101); },
                                             R"({"type":"listAgentRuns","args":{"workspace_id":2,"limit":101}})"),
      row<std::vector<AgentCheckInRun>>([](RecordingSender& s) { return agent(s, 2).listCheckInRuns(101); },
                                        R"({"type":"listAgentCheckInRuns","args":{"workspace_id":2,"limit":101}})"),
      // SessionHandle.
      row<Session>([](RecordingSender& s) { return session(s, 2).get(); }, R"({"type":"getSession","args":{"id":2}})"),
      row<std::vector<Session>>([](RecordingSender& s) { return session(s, 2).listAncestors(); },
                                R"({"type":"listSessionAncestors","args":{"session_id":2}})"),
      row<std::vector<Session>>([](RecordingSender& s) { return session(s, 2).listSubagents(); },
                                R"({"type":"listSessionSubagents","args":{"session_id":2}})"),
      row<std::vector<Session>>([](RecordingSender& s) { return session(s, 2).listFamily(); },
                                R"({"type":"listSessionFamily","args":{"session_id":2}})"),
      row<std::vector<SessionMessage>>([](RecordingSender& s) { return session(s, 2).listUnansweredSubagentRequests(); },
                                       R"({"type":"listUnansweredSubagentRequests","args":{"session_id":2}})"),
      row<Session>([](RecordingSender& s) { return session(s, 2).markRead(); },
                   R"({"type":"markSessionRead","args":{"session_id":2}})"),
      row<std::vector<SessionMessage>>([](RecordingSender& s) { return session(s, 2).listMessages(list<std::int64_t>{101}); },
                                       R"({"type":"listSessionMessages","args":{"session_id":2,"ids":[101]}})"),
      row<std::vector<QuorvaneTask>>([](RecordingSender& s) { return session(s, 2).listTasks(); },
                                     R"({"type":"listSessionTasks","args":{"session_id":2}})"),
      row<SessionMessage>([](RecordingSender& s) { return session(s, 2).sendMessage(sample<SessionUserContent>(), list<std::int64_t>{102}); },
                          std::string(R"({"type":"sendSessionMessage","args":{"session_id":2,"content":)") + toJSON(sample<SessionUserContent>()) + R"(,"image_ids":[102]}})"),
      row<Session>([](RecordingSender& s) { return session(s, 2).stop(); },
                   R"({"type":"stopSession","args":{"session_id":2}})"),
      row<Session>([](RecordingSender& s) { return session(s, 2).resolve(); },
                   R"({"type":"resolveSession","args":{"session_id":2}})"),
      row<Session>([](RecordingSender& s) { return session(s, 2).setNotifyAgent(true); },
                   R"({"type":"setSessionNotifyAgent","args":{"session_id":2,"notify_agent":true}})"),
      row<Session>([](RecordingSender& s) { return session(s, 2).setMode("a1"); },
                   R"({"type":"setSessionMode","args":{"session_id":2,"mode":"a1"}})"),
  };
}

}  // namespace quorvane::testing
