// Written by tools/catalogue from handles.table. Do not edit.

#include "QuorvaneKit/Commands/AgentHandles.hpp"

#include "QuorvaneKit/Commands/AgentCalls.hpp"
#include "QuorvaneKit/Commands/HandleSupport.hpp"
#include "QuorvaneKit/Commands/ServerCalls.hpp"
#include "QuorvaneKit/Commands/SessionCalls.hpp"

namespace quorvane {

AgentHandle agent(SenderRef sender, std::int64_t id) {
  return AgentHandle(sender->retained(), id);
}

awaitable<IntelligenceAgent> AgentHandle::setPinned(bool pinned) const {
  auto sender = client();
  auto call = quorvane::setAgentPinned(*sender, id_, pinned);
  return holding(std::move(sender), std::move(call));
}

awaitable<IntelligenceAgent> AgentHandle::setModel(std::optional<std::int64_t> endpointModelID) const {
  auto sender = client();
  auto call = quorvane::setAgentModel(*sender, id_, endpointModelID);
  return holding(std::move(sender), std::move(call));
}

awaitable<IntelligenceAgent> AgentHandle::get() const {
  auto sender = client();
  auto call = quorvane::getIntelligenceAgent(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<IntelligenceAgent> AgentHandle::update(std::optional<qstring> directive,
                                                 std::optional<AgentProactivity> proactivity,
                                                 std::optional<qstring> checkIn) const {
  auto sender = client();
  auto call = quorvane::updateIntelligenceAgent(*sender, id_, std::move(directive), std::move(proactivity),
                                                std::move(checkIn));
  return holding(std::move(sender), std::move(call));
}

awaitable<IntelligenceAgent> AgentHandle::turnOff() const {
  auto sender = client();
  auto call = quorvane::turnOffAgent(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<IntelligenceAgent> AgentHandle::markRead(std::optional<std::int64_t> messageID) const {
  auto sender = client();
  auto call = quorvane::markAgentRead(*sender, id_, messageID);
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<IntelligenceAgentMessage>> AgentHandle::listMessages(std::optional<std::int64_t> before,
                                                                           std::int64_t limit,
                                                                           std::optional<std::vector<std::int64_t>> ids) const {
  auto sender = client();
  auto call = quorvane::listAgentMessages(*sender, id_, before, limit, std::move(ids));
  return holding(std::move(sender), std::move(call));
}

awaitable<void> AgentHandle::sendMessage(qstring message, std::optional<std::vector<std::int64_t>> imageIDs,
                                         std::optional<AgentForwardTarget> forward, std::optional<std::int64_t> skill,
                                         std::optional<std::int64_t> userWorkspaceID,
                                         std::optional<std::int64_t> replyTo,
                                         std::optional<AgentMessageMedium> medium) const {
  auto sender = client();
  auto call = quorvane::sendAgentMessage(*sender, id_, std::move(message), std::move(imageIDs), std::move(forward),
                                         skill, userWorkspaceID, replyTo, std::move(medium));
  return holding(std::move(sender), std::move(call));
}

awaitable<void> AgentHandle::stopTurn() const {
  auto sender = client();
  auto call = quorvane::stopAgentTurn(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<AgentAgendaItemSummary>> AgentHandle::listAgenda() const {
  auto sender = client();
  auto call = quorvane::listAgentAgenda(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<void> AgentHandle::resetAgenda() const {
  auto sender = client();
  auto call = quorvane::resetAgentAgenda(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<IntelligenceAgentRun>> AgentHandle::listRuns(std::int64_t limit) const {
  auto sender = client();
  auto call = quorvane::listAgentRuns(*sender, id_, limit);
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<AgentCheckInRun>> AgentHandle::listCheckInRuns(std::optional<std::int64_t> limit) const {
  auto sender = client();
  auto call = quorvane::listAgentCheckInRuns(*sender, id_, limit);
  return holding(std::move(sender), std::move(call));
}

SessionHandle session(SenderRef sender, std::int64_t id) {
  return SessionHandle(sender->retained(), id);
}

awaitable<Session> SessionHandle::get() const {
  auto sender = client();
  auto call = quorvane::getSession(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<Session>> SessionHandle::listAncestors() const {
  auto sender = client();
  auto call = quorvane::listSessionAncestors(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<Session>> SessionHandle::listSubagents() const {
  auto sender = client();
  auto call = quorvane::listSessionSubagents(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<Session>> SessionHandle::listFamily() const {
  auto sender = client();
  auto call = quorvane::listSessionFamily(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<SessionMessage>> SessionHandle::listUnansweredSubagentRequests() const {
  auto sender = client();
  auto call = quorvane::listUnansweredSubagentRequests(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<Session> SessionHandle::markRead() const {
  auto sender = client();
  auto call = quorvane::markSessionRead(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<SessionMessage>> SessionHandle::listMessages(std::optional<std::vector<std::int64_t>> ids) const {
  auto sender = client();
  auto call = quorvane::listSessionMessages(*sender, id_, std::move(ids));
  return holding(std::move(sender), std::move(call));
}

awaitable<std::vector<QuorvaneTask>> SessionHandle::listTasks() const {
  auto sender = client();
  auto call = quorvane::listSessionTasks(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<SessionMessage> SessionHandle::sendMessage(SessionUserContent content,
                                                     std::optional<std::vector<std::int64_t>> imageIDs) const {
  auto sender = client();
  auto call = quorvane::sendSessionMessage(*sender, id_, std::move(content), std::move(imageIDs));
  return holding(std::move(sender), std::move(call));
}

awaitable<Session> SessionHandle::stop() const {
  auto sender = client();
  auto call = quorvane::stopSession(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<Session> SessionHandle::resolve() const {
  auto sender = client();
  auto call = quorvane::resolveSession(*sender, id_);
  return holding(std::move(sender), std::move(call));
}

awaitable<Session> SessionHandle::setNotifyAgent(bool notifyAgent) const {
  auto sender = client();
  auto call = quorvane::setSessionNotifyAgent(*sender, id_, notifyAgent);
  return holding(std::move(sender), std::move(call));
}

awaitable<Session> SessionHandle::setMode(qstring mode) const {
  auto sender = client();
  auto call = quorvane::setSessionMode(*sender, id_, std::move(mode));
  return holding(std::move(sender), std::move(call));
}

}  // namespace quorvane
