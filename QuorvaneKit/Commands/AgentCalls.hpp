// Written by tools/catalogue from calls.table. Do not edit.
#pragma once

// Agent calls: turning a workspace's agent on and off and configuring it, agent messages, the
// agenda, memories, skills, runs and check-ins. An agent is named by its workspace. Each call sends
// the server method of its own name and returns the reply's data decoded as its result; it checks
// nothing and passes every failure on unchanged. The sender is needed only while the call is made:
// its operation holds what it uses from then on (the client, and a keyed sender's key), so a
// temporary sender (`turnOnAgent(client->keyed("k"), …)`), or one dropped before the operation is
// awaited, is safe.

#include <cstdint>
#include <optional>
#include <vector>

#include "QuorvaneKit/Agents/ActionSteps.hpp"
#include "QuorvaneKit/Agents/Agenda.hpp"
#include "QuorvaneKit/Agents/AgentForwarding.hpp"
#include "QuorvaneKit/Agents/AgentMessages.hpp"
#include "QuorvaneKit/Agents/AgentRuns.hpp"
#include "QuorvaneKit/Agents/Agents.hpp"
#include "QuorvaneKit/Agents/MemoriesAndSkills.hpp"
#include "QuorvaneKit/Agents/MemoryFilter.hpp"
#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Transport/SenderRef.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

// Agents.
// Takes the directive first, as its record does.
awaitable<IntelligenceAgent> turnOnAgent(SenderRef sender, std::optional<qstring> directive, std::int64_t workspaceID);
awaitable<std::vector<IntelligenceAgent>> listIntelligenceAgents(SenderRef sender);
awaitable<std::vector<IntelligenceAgent>> reorderIntelligenceAgents(SenderRef sender,
                                                                    std::vector<std::int64_t> workspaceIDs);
awaitable<IntelligenceAgent> setAgentPinned(SenderRef sender, std::int64_t workspaceID, bool pinned);
awaitable<IntelligenceAgent> setAgentModel(SenderRef sender, std::int64_t workspaceID,
                                           std::optional<std::int64_t> endpointModelID);
awaitable<IntelligenceAgent> getIntelligenceAgent(SenderRef sender, std::int64_t workspaceID);
awaitable<IntelligenceAgent> updateIntelligenceAgent(SenderRef sender, std::int64_t workspaceID,
                                                     std::optional<qstring> directive,
                                                     std::optional<AgentProactivity> proactivity,
                                                     std::optional<qstring> checkIn);
awaitable<IntelligenceAgent> turnOffAgent(SenderRef sender, std::int64_t workspaceID);
awaitable<IntelligenceAgent> markAgentRead(SenderRef sender, std::int64_t workspaceID,
                                           std::optional<std::int64_t> messageID);

// Agent messages.
awaitable<std::vector<IntelligenceAgentMessage>> listAgentMessages(SenderRef sender, std::int64_t workspaceID,
                                                                   std::optional<std::int64_t> before,
                                                                   std::int64_t limit,
                                                                   std::optional<std::vector<std::int64_t>> ids);
awaitable<IntelligenceAgentMessage> getAgentMessage(SenderRef sender, std::int64_t messageID);
awaitable<void> setAgentMessageReaction(SenderRef sender, std::int64_t messageID, std::optional<qstring> reaction);
awaitable<std::vector<Attachment>> listAgentMessageAttachments(SenderRef sender, std::vector<std::int64_t> messageIDs);
awaitable<void> sendAgentMessage(SenderRef sender, std::int64_t workspaceID, qstring message,
                                 std::optional<std::vector<std::int64_t>> imageIDs,
                                 std::optional<AgentForwardTarget> forward, std::optional<std::int64_t> skill,
                                 std::optional<std::int64_t> userWorkspaceID, std::optional<std::int64_t> replyTo,
                                 std::optional<AgentMessageMedium> medium);
awaitable<void> stopAgentTurn(SenderRef sender, std::int64_t workspaceID);
awaitable<void> respondToAgentChoice(SenderRef sender, std::int64_t messageID, std::int64_t option);

// Agenda, memories and skills.
awaitable<std::vector<AgentAgendaItemSummary>> listAgentAgenda(SenderRef sender, std::int64_t workspaceID);
awaitable<void> resetAgentAgenda(SenderRef sender, std::int64_t workspaceID);
awaitable<std::vector<Memory>> listMemories(SenderRef sender, MemoryFilter filter);
awaitable<Memory> forgetMemory(SenderRef sender, std::int64_t memoryID);
awaitable<std::vector<AgentSkill>> listAgentSkills(SenderRef sender);
awaitable<AgentSkill> createAgentSkill(SenderRef sender, std::int64_t workspaceID, qstring name, qstring description,
                                       qstring prompt, bool agentCanUse);
awaitable<AgentSkill> updateAgentSkill(SenderRef sender, std::int64_t skillID, qstring name, qstring description,
                                       qstring prompt, bool agentCanUse);
awaitable<AgentSkill> deleteAgentSkill(SenderRef sender, std::int64_t skillID);

// Runs and check-ins.
awaitable<std::vector<IntelligenceAgentRun>> listAgentRuns(SenderRef sender, std::int64_t workspaceID,
                                                           std::int64_t limit);
awaitable<std::vector<AgentCheckInRun>> listAgentCheckInRuns(SenderRef sender, std::int64_t workspaceID,
                                                             std::optional<std::int64_t> limit);
awaitable<std::vector<IntelligenceAgentMessage>> listCheckInReports(SenderRef sender);

}  // namespace quorvane
