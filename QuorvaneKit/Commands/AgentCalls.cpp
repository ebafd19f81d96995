// Written by tools/catalogue from calls.table. Do not edit.

#include "QuorvaneKit/Commands/AgentCalls.hpp"

#include "QuorvaneKit/Agents/Agenda.hpp"
#include "QuorvaneKit/Agents/AgentForwarding.hpp"
#include "QuorvaneKit/Agents/AgentMessages.hpp"
#include "QuorvaneKit/Agents/AgentRuns.hpp"
#include "QuorvaneKit/Agents/Agents.hpp"
#include "QuorvaneKit/Agents/MemoriesAndSkills.hpp"
#include "QuorvaneKit/Commands/detail/CallSupport.hpp"
#include "QuorvaneKit/Intelligence/AgentRequests.hpp"

namespace quorvane {

awaitable<IntelligenceAgent> turnOnAgent(SenderRef sender, std::optional<qstring> directive, std::int64_t workspaceID) {
  TurnOnAgentRequest request{.directive = std::move(directive), .workspaceID = workspaceID};
  return sender->call<IntelligenceAgent>("turnOnAgent", request);
}

awaitable<std::vector<IntelligenceAgent>> listIntelligenceAgents(SenderRef sender) {
  return sender->call<std::vector<IntelligenceAgent>>("listIntelligenceAgents");
}

awaitable<std::vector<IntelligenceAgent>> reorderIntelligenceAgents(SenderRef sender,
                                                                    std::vector<std::int64_t> workspaceIDs) {
  ReorderIntelligenceAgentsRequest request{.workspaceIDs = std::move(workspaceIDs)};
  return sender->call<std::vector<IntelligenceAgent>>("reorderIntelligenceAgents", request);
}

awaitable<IntelligenceAgent> setAgentPinned(SenderRef sender, std::int64_t workspaceID, bool pinned) {
  SetAgentPinnedRequest request{.workspaceID = workspaceID, .pinned = pinned};
  return sender->call<IntelligenceAgent>("setAgentPinned", request);
}

awaitable<IntelligenceAgent> setAgentModel(SenderRef sender, std::int64_t workspaceID,
                                           std::optional<std::int64_t> endpointModelID) {
  SetAgentModelRequest request{.workspaceID = workspaceID, .endpointModelID = endpointModelID};
  return sender->call<IntelligenceAgent>("setAgentModel", request);
}

awaitable<IntelligenceAgent> getIntelligenceAgent(SenderRef sender, std::int64_t workspaceID) {
  GetIntelligenceAgentRequest request{.workspaceID = workspaceID};
  return sender->call<IntelligenceAgent>("getIntelligenceAgent", request);
}

awaitable<IntelligenceAgent> updateIntelligenceAgent(SenderRef sender, std::int64_t workspaceID,
                                                     std::optional<qstring> directive,
                                                     std::optional<AgentProactivity> proactivity,
                                                     std::optional<qstring> checkIn) {
  UpdateIntelligenceAgentRequest request{.workspaceID = workspaceID, .directive = std::move(directive),
                                         .proactivity = std::move(proactivity), .checkIn = std::move(checkIn)};
  return sender->call<IntelligenceAgent>("updateIntelligenceAgent", request);
}

awaitable<IntelligenceAgent> turnOffAgent(SenderRef sender, std::int64_t workspaceID) {
  return sender->call<IntelligenceAgent>("turnOffAgent", TurnOffAgentRequest{.workspaceID = workspaceID});
}

awaitable<IntelligenceAgent> markAgentRead(SenderRef sender, std::int64_t workspaceID,
                                           std::optional<std::int64_t> messageID) {
  MarkAgentReadRequest request{.workspaceID = workspaceID, .messageID = messageID};
  return sender->call<IntelligenceAgent>("markAgentRead", request);
}

awaitable<std::vector<IntelligenceAgentMessage>> listAgentMessages(SenderRef sender, std::int64_t workspaceID,
                                                                   std::optional<std::int64_t> before,
                                                                   std::int64_t limit,
                                                                   std::optional<std::vector<std::int64_t>> ids) {
  ListAgentMessagesRequest request{.workspaceID = workspaceID, .before = before, .limit = limit, .ids = std::move(ids)};
  return sender->call<std::vector<IntelligenceAgentMessage>>("listAgentMessages", request);
}

awaitable<IntelligenceAgentMessage> getAgentMessage(SenderRef sender, std::int64_t messageID) {
  return sender->call<IntelligenceAgentMessage>("getAgentMessage", GetAgentMessageRequest{.messageID = messageID});
}

awaitable<void> setAgentMessageReaction(SenderRef sender, std::int64_t messageID, std::optional<qstring> reaction) {
  SetAgentMessageReactionRequest request{.messageID = messageID, .reaction = std::move(reaction)};
  return discardResult(sender->call<Ignored>("setAgentMessageReaction", request));
}

awaitable<std::vector<Attachment>> listAgentMessageAttachments(SenderRef sender, std::vector<std::int64_t> messageIDs) {
  ListAgentMessageAttachmentsRequest request{.messageIDs = std::move(messageIDs)};
  return sender->call<std::vector<Attachment>>("listAgentMessageAttachments", request);
}

awaitable<void> sendAgentMessage(SenderRef sender, std::int64_t workspaceID, qstring message,
                                 std::optional<std::vector<std::int64_t>> imageIDs,
                                 std::optional<AgentForwardTarget> forward, std::optional<std::int64_t> skill,
                                 std::optional<std::int64_t> userWorkspaceID, std::optional<std::int64_t> replyTo,
                                 std::optional<AgentMessageMedium> medium) {
  SendAgentMessageRequest request{.workspaceID = workspaceID, .message = std::move(message),
                                  .imageIDs = std::move(imageIDs), .forward = std::move(forward), .skill = skill,
                                  .userWorkspaceID = userWorkspaceID, .replyTo = replyTo, .medium = std::move(medium)};
  return discardResult(sender->call<Ignored>("sendAgentMessage", request));
}

awaitable<void> stopAgentTurn(SenderRef sender, std::int64_t workspaceID) {
  return discardResult(sender->call<Ignored>("stopAgentTurn", StopAgentTurnRequest{.workspaceID = workspaceID}));
}

awaitable<void> respondToAgentChoice(SenderRef sender, std::int64_t messageID, std::int64_t option) {
  RespondToAgentChoiceRequest request{.messageID = messageID, .option = option};
  return discardResult(sender->call<Ignored>("respondToAgentChoice", request));
}

awaitable<std::vector<AgentAgendaItemSummary>> listAgentAgenda(SenderRef sender, std::int64_t workspaceID) {
  ListAgentAgendaRequest request{.workspaceID = workspaceID};
  return sender->call<std::vector<AgentAgendaItemSummary>>("listAgentAgenda", request);
}

awaitable<void> resetAgentAgenda(SenderRef sender, std::int64_t workspaceID) {
  return discardResult(sender->call<Ignored>("resetAgentAgenda", ResetAgentAgendaRequest{.workspaceID = workspaceID}));
}

awaitable<std::vector<Memory>> listMemories(SenderRef sender, MemoryFilter filter) {
  return sender->call<std::vector<Memory>>("listMemories", ListMemoriesRequest{.filter = std::move(filter)});
}

awaitable<Memory> forgetMemory(SenderRef sender, std::int64_t memoryID) {
  return sender->call<Memory>("forgetMemory", ForgetMemoryRequest{.memoryID = memoryID});
}

awaitable<std::vector<AgentSkill>> listAgentSkills(SenderRef sender) {
  return sender->call<std::vector<AgentSkill>>("listAgentSkills");
}

awaitable<AgentSkill> createAgentSkill(SenderRef sender, std::int64_t workspaceID, qstring name, qstring description,
                                       qstring prompt, bool agentCanUse) {
  CreateAgentSkillRequest request{.workspaceID = workspaceID, .name = std::move(name),
                                  .description = std::move(description), .prompt = std::move(prompt),
                                  .agentCanUse = agentCanUse};
  return sender->call<AgentSkill>("createAgentSkill", request);
}

awaitable<AgentSkill> updateAgentSkill(SenderRef sender, std::int64_t skillID, qstring name, qstring description,
                                       qstring prompt, bool agentCanUse) {
  UpdateAgentSkillRequest request{.skillID = skillID, .name = std::move(name), .description = std::move(description),
                                  .prompt = std::move(prompt), .agentCanUse = agentCanUse};
  return sender->call<AgentSkill>("updateAgentSkill", request);
}

awaitable<AgentSkill> deleteAgentSkill(SenderRef sender, std::int64_t skillID) {
  return sender->call<AgentSkill>("deleteAgentSkill", DeleteAgentSkillRequest{.skillID = skillID});
}

awaitable<std::vector<IntelligenceAgentRun>> listAgentRuns(SenderRef sender, std::int64_t workspaceID,
                                                           std::int64_t limit) {
  ListAgentRunsRequest request{.workspaceID = workspaceID, .limit = limit};
  return sender->call<std::vector<IntelligenceAgentRun>>("listAgentRuns", request);
}

awaitable<std::vector<AgentCheckInRun>> listAgentCheckInRuns(SenderRef sender, std::int64_t workspaceID,
                                                             std::optional<std::int64_t> limit) {
  ListAgentCheckInRunsRequest request{.workspaceID = workspaceID, .limit = limit};
  return sender->call<std::vector<AgentCheckInRun>>("listAgentCheckInRuns", request);
}

awaitable<std::vector<IntelligenceAgentMessage>> listCheckInReports(SenderRef sender) {
  return sender->call<std::vector<IntelligenceAgentMessage>>("listCheckInReports");
}

}  // namespace quorvane
