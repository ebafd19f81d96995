// Written by tools/catalogue from calls.table. Do not edit.
#pragma once

// Agent calls: turning a workspace's agent on and off and configuring it, agent messages, the
// agenda, memories, skills, runs and check-ins. An agent is named by its workspace. Each call sends
// the server method of its own name and returns the reply's data decoded as its result; it checks
// nothing and passes every failure on unchanged. The sender is needed only while the call is made:
// its operation holds what it uses from then on (the client, and a keyed sender's key), so a
// temporary sender, or one dropped before the operation is awaited, is safe.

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
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

class CommandSender;

// Agents.
// Takes the directive first, as its record does.
awaitable<IntelligenceAgent> turnOnAgent(CommandSender& sender, std::optional<qstring> directive,
                                         std::int64_t workspaceID);
awaitable<std::vector<IntelligenceAgent>> listIntelligenceAgents(CommandSender& sender);
awaitable<std::vector<IntelligenceAgent>> reorderIntelligenceAgents(CommandSender& sender,
                                                                    std::vector<std::int64_t> workspaceIDs);
awaitable<IntelligenceAgent> setAgentPinned(CommandSender& sender, std::int64_t workspaceID, bool pinned);
awaitable<IntelligenceAgent> setAgentModel(CommandSender& sender, std::int64_t workspaceID,
                                           std::optional<std::int64_t> endpointModelID);
awaitable<IntelligenceAgent> getIntelligenceAgent(CommandSender& sender, std::int64_t workspaceID);
awaitable<IntelligenceAgent> updateIntelligenceAgent(CommandSender& sender, std::int64_t workspaceID,
                                                     std::optional<qstring> directive,
                                                     std::optional<AgentProactivity> proactivity,
                                                     std::optional<qstring> checkIn);
awaitable<IntelligenceAgent> turnOffAgent(CommandSender& sender, std::int64_t workspaceID);
awaitable<IntelligenceAgent> markAgentRead(CommandSender& sender, std::int64_t workspaceID,
                                           std::optional<std::int64_t> messageID);

// Agent messages.
awaitable<std::vector<IntelligenceAgentMessage>> listAgentMessages(CommandSender& sender, std::int64_t workspaceID,
                                                                   std::optional<std::int64_t> before,
                                                                   std::int64_t limit,
                                                                   std::optional<std::vector<std::int64_t>> ids);
awaitable<IntelligenceAgentMessage> getAgentMessage(CommandSender& sender, std::int64_t messageID);
awaitable<void> setAgentMessageReaction(CommandSender& sender, std::int64_t messageID, std::optional<qstring> reaction);
awaitable<std::vector<Attachment>> listAgentMessageAttachments(CommandSender& sender,
                                                               std::vector<std::int64_t> messageIDs);
awaitable<void> sendAgentMessage(CommandSender& sender, std::int64_t workspaceID, qstring message,
                                 std::optional<std::vector<std::int64_t>> imageIDs,
                                 std::optional<AgentForwardTarget> forward, std::optional<std::int64_t> skill,
                                 std::optional<std::int64_t> userWorkspaceID, std::optional<std::int64_t> replyTo,
                                 std::optional<AgentMessageMedium> medium);
awaitable<void> stopAgentTurn(CommandSender& sender, std::int64_t workspaceID);
awaitable<void> respondToAgentChoice(CommandSender& sender, std::int64_t messageID, std::int64_t option);

// Agenda, memories and skills.
awaitable<std::vector<AgentAgendaItemSummary>> listAgentAgenda(CommandSender& sender, std::int64_t workspaceID);
awaitable<void> resetAgentAgenda(CommandSender& sender, std::int64_t workspaceID);
awaitable<std::vector<Memory>> listMemories(CommandSender& sender, MemoryFilter filter);
awaitable<Memory> forgetMemory(CommandSender& sender, std::int64_t memoryID);
awaitable<std::vector<AgentSkill>> listAgentSkills(CommandSender& sender);
awaitable<AgentSkill> createAgentSkill(CommandSender& sender, std::int64_t workspaceID, qstring name,
                                       qstring description, qstring prompt, bool agentCanUse);
awaitable<AgentSkill> updateAgentSkill(CommandSender& sender, std::int64_t skillID, qstring name, qstring description,
                                       qstring prompt, bool agentCanUse);
awaitable<AgentSkill> deleteAgentSkill(CommandSender& sender, std::int64_t skillID);

// Runs and check-ins.
awaitable<std::vector<IntelligenceAgentRun>> listAgentRuns(CommandSender& sender, std::int64_t workspaceID,
                                                           std::int64_t limit);
awaitable<std::vector<AgentCheckInRun>> listAgentCheckInRuns(CommandSender& sender, std::int64_t workspaceID,
                                                             std::optional<std::int64_t> limit);
awaitable<std::vector<IntelligenceAgentMessage>> listCheckInReports(CommandSender& sender);

}  // namespace quorvane
