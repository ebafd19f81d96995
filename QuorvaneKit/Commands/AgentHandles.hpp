// Written by tools/catalogue from handles.table. Do not edit.
#pragma once

// Handles of the agent of a workspace and of a session. A handle is an immutable value that keeps
// the sender (or the handle that made it) and an id; each method makes one typed call with the
// identifiers it holds and returns that call's result, checking nothing and passing every failure
// on unchanged. A method's operation keeps the sender alive, so it may outlive the handle. The
// sender a handle is made from may be a temporary (`agent(client->keyed("k"), id)`): the handle
// keeps its own copy.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "QuorvaneKit/Agents/ActionSteps.hpp"
#include "QuorvaneKit/Agents/Agenda.hpp"
#include "QuorvaneKit/Agents/AgentForwarding.hpp"
#include "QuorvaneKit/Agents/AgentMessages.hpp"
#include "QuorvaneKit/Agents/AgentRuns.hpp"
#include "QuorvaneKit/Agents/Agents.hpp"
#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Sessions/SessionMessages.hpp"
#include "QuorvaneKit/Sessions/Sessions.hpp"
#include "QuorvaneKit/Sessions/UserContent.hpp"
#include "QuorvaneKit/Tasks/Tasks.hpp"
#include "QuorvaneKit/Transport/SenderRef.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

class CommandSender;
class AgentHandle;
class SessionHandle;

// The agent of a workspace, addressed by the workspace's id. Made by agent(sender, id); holds `id`.
class AgentHandle {
 public:
  // The sender every call goes through (shared with every handle made from this one).
  std::shared_ptr<CommandSender> client() const { return client_; }
  std::int64_t id() const { return id_; }

  awaitable<IntelligenceAgent> setPinned(bool pinned) const;
  awaitable<IntelligenceAgent> setModel(std::optional<std::int64_t> endpointModelID) const;
  awaitable<IntelligenceAgent> get() const;
  awaitable<IntelligenceAgent> update(std::optional<qstring> directive, std::optional<AgentProactivity> proactivity,
                                      std::optional<qstring> checkIn) const;
  awaitable<IntelligenceAgent> turnOff() const;
  awaitable<IntelligenceAgent> markRead(std::optional<std::int64_t> messageID) const;
  awaitable<std::vector<IntelligenceAgentMessage>> listMessages(std::optional<std::int64_t> before, std::int64_t limit,
                                                                std::optional<std::vector<std::int64_t>> ids) const;
  awaitable<void> sendMessage(qstring message, std::optional<std::vector<std::int64_t>> imageIDs,
                              std::optional<AgentForwardTarget> forward, std::optional<std::int64_t> skill,
                              std::optional<std::int64_t> userWorkspaceID, std::optional<std::int64_t> replyTo,
                              std::optional<AgentMessageMedium> medium) const;
  awaitable<void> stopTurn() const;
  awaitable<std::vector<AgentAgendaItemSummary>> listAgenda() const;
  awaitable<void> resetAgenda() const;
  awaitable<std::vector<IntelligenceAgentRun>> listRuns(std::int64_t limit) const;
  awaitable<std::vector<AgentCheckInRun>> listCheckInRuns(std::optional<std::int64_t> limit) const;

 private:
  friend AgentHandle agent(SenderRef sender, std::int64_t id);
  AgentHandle(std::shared_ptr<CommandSender> client, std::int64_t id) : client_(std::move(client)), id_(id) {}

  std::shared_ptr<CommandSender> client_;
  std::int64_t id_;
};

// A handle of `id` that keeps its own copy of `sender`; sends nothing.
AgentHandle agent(SenderRef sender, std::int64_t id);

// A session. Made by session(sender, id); holds `id`.
class SessionHandle {
 public:
  // The sender every call goes through (shared with every handle made from this one).
  std::shared_ptr<CommandSender> client() const { return client_; }
  std::int64_t id() const { return id_; }

  awaitable<Session> get() const;
  awaitable<std::vector<Session>> listAncestors() const;
  awaitable<std::vector<Session>> listSubagents() const;
  awaitable<std::vector<Session>> listFamily() const;
  awaitable<std::vector<SessionMessage>> listUnansweredSubagentRequests() const;
  awaitable<Session> markRead() const;
  awaitable<std::vector<SessionMessage>> listMessages(std::optional<std::vector<std::int64_t>> ids) const;
  awaitable<std::vector<QuorvaneTask>> listTasks() const;
  awaitable<SessionMessage> sendMessage(SessionUserContent content,
                                        std::optional<std::vector<std::int64_t>> imageIDs) const;
  awaitable<Session> stop() const;
  awaitable<Session> resolve() const;
  awaitable<Session> setNotifyAgent(bool notifyAgent) const;
  awaitable<Session> setMode(qstring mode) const;

 private:
  friend SessionHandle session(SenderRef sender, std::int64_t id);
  SessionHandle(std::shared_ptr<CommandSender> client, std::int64_t id) : client_(std::move(client)), id_(id) {}

  std::shared_ptr<CommandSender> client_;
  std::int64_t id_;
};

// A handle of `id` that keeps its own copy of `sender`; sends nothing.
SessionHandle session(SenderRef sender, std::int64_t id);

}  // namespace quorvane
