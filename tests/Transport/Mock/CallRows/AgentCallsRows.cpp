// Written by tools/mockgen from calls.table. Do not edit.

#include "Transport/Mock/MockCallRows.hpp"

#include "QuorvaneKit/Commands/AgentCalls.hpp"

namespace quorvane::testing {

std::vector<MockCallRow> mockAgentCallsRows() {
  return {
      {"turnOnAgent", [](CommandSender& s) { return shown(quorvane::turnOnAgent(s, {}, {})); }},
      {"listIntelligenceAgents", [](CommandSender& s) { return shown(quorvane::listIntelligenceAgents(s)); }},
      {"reorderIntelligenceAgents", [](CommandSender& s) { return shown(quorvane::reorderIntelligenceAgents(s, {})); }},
      {"setAgentPinned", [](CommandSender& s) { return shown(quorvane::setAgentPinned(s, {}, {})); }},
      {"setAgentModel", [](CommandSender& s) { return shown(quorvane::setAgentModel(s, {}, {})); }},
      {"getIntelligenceAgent", [](CommandSender& s) { return shown(quorvane::getIntelligenceAgent(s, {})); }},
      {"updateIntelligenceAgent", [](CommandSender& s) { return shown(quorvane::updateIntelligenceAgent(s, {}, {}, {}, {})); }},
      {"turnOffAgent", [](CommandSender& s) { return shown(quorvane::turnOffAgent(s, {})); }},
      {"markAgentRead", [](CommandSender& s) { return shown(quorvane::markAgentRead(s, {}, {})); }},
      {"listAgentMessages", [](CommandSender& s) { return shown(quorvane::listAgentMessages(s, {}, {}, {}, {})); }},
      {"getAgentMessage", [](CommandSender& s) { return shown(quorvane::getAgentMessage(s, {})); }},
      {"setAgentMessageReaction", [](CommandSender& s) { return shown(quorvane::setAgentMessageReaction(s, {}, {})); }},
      {"listAgentMessageAttachments", [](CommandSender& s) { return shown(quorvane::listAgentMessageAttachments(s, {})); }},
      {"sendAgentMessage", [](CommandSender& s) { return shown(quorvane::sendAgentMessage(s, {}, {}, {}, {}, {}, {}, {}, {})); }},
      {"stopAgentTurn", [](CommandSender& s) { return shown(quorvane::stopAgentTurn(s, {})); }},
      {"respondToAgentChoice", [](CommandSender& s) { return shown(quorvane::respondToAgentChoice(s, {}, {})); }},
      {"listAgentAgenda", [](CommandSender& s) { return shown(quorvane::listAgentAgenda(s, {})); }},
      {"resetAgentAgenda", [](CommandSender& s) { return shown(quorvane::resetAgentAgenda(s, {})); }},
      {"listMemories", [](CommandSender& s) { return shown(quorvane::listMemories(s, {})); }},
      {"forgetMemory", [](CommandSender& s) { return shown(quorvane::forgetMemory(s, {})); }},
      {"listAgentSkills", [](CommandSender& s) { return shown(quorvane::listAgentSkills(s)); }},
      {"createAgentSkill", [](CommandSender& s) { return shown(quorvane::createAgentSkill(s, {}, {}, {}, {}, {})); }},
      {"updateAgentSkill", [](CommandSender& s) { return shown(quorvane::updateAgentSkill(s, {}, {}, {}, {}, {})); }},
      {"deleteAgentSkill", [](CommandSender& s) { return shown(quorvane::deleteAgentSkill(s, {})); }},
      {"listAgentRuns", [](CommandSender& s) { return shown(quorvane::listAgentRuns(s, {}, {})); }},
      {"listAgentCheckInRuns", [](CommandSender& s) { return shown(quorvane::listAgentCheckInRuns(s, {}, {})); }},
      {"listCheckInReports", [](CommandSender& s) { return shown(quorvane::listCheckInReports(s)); }},
  };
}

}  // namespace quorvane::testing
