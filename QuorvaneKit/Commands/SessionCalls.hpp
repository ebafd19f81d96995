// Written by tools/catalogue from calls.table. Do not edit.
#pragma once

// Service and session calls: service directories, client services and service usage, and agent
// sessions with their messages, relatives and tasks. Each call sends the server method of its own
// name and returns the reply's data decoded as its result; it checks nothing and passes every
// failure on unchanged. The sender is needed only while the call is made: its operation holds what
// it uses from then on (the client, and a keyed sender's key), so a temporary sender
// (`listServiceDirectories(client->keyed("k"))`), or one dropped before the operation is awaited,
// is safe.

#include <cstdint>
#include <optional>
#include <vector>

#include "QuorvaneKit/Admin/BorrowedSessions.hpp"
#include "QuorvaneKit/Agents/AgentForwarding.hpp"
#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Sessions/ServiceUsage.hpp"
#include "QuorvaneKit/Sessions/Services.hpp"
#include "QuorvaneKit/Sessions/SessionMessages.hpp"
#include "QuorvaneKit/Sessions/Sessions.hpp"
#include "QuorvaneKit/Sessions/UserContent.hpp"
#include "QuorvaneKit/Tasks/Tasks.hpp"
#include "QuorvaneKit/Transport/SenderRef.hpp"
#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane {

// Services.
awaitable<std::vector<ServiceDirectory>> listServiceDirectories(SenderRef sender);
awaitable<std::vector<ClientService>> listClientServices(SenderRef sender);
awaitable<std::vector<ListedServiceUsage>> listServiceUsage(SenderRef sender);

// Sessions.
awaitable<std::vector<Session>> listSessions(SenderRef sender, std::optional<std::int64_t> directoryID);
awaitable<Session> getSession(SenderRef sender, std::int64_t id);
awaitable<std::vector<Session>> listSessionAncestors(SenderRef sender, std::int64_t sessionID);
awaitable<std::vector<Session>> listSessionSubagents(SenderRef sender, std::int64_t sessionID);
awaitable<std::vector<Session>> listSessionFamily(SenderRef sender, std::int64_t sessionID);
awaitable<std::vector<SessionMessage>> listUnansweredSubagentRequests(SenderRef sender, std::int64_t sessionID);
awaitable<std::vector<SessionSearchHit>> searchSessions(SenderRef sender, qstring query);
awaitable<Session> markSessionRead(SenderRef sender, std::int64_t sessionID);
awaitable<std::vector<Attachment>> listSessionMessageAttachments(SenderRef sender,
                                                                 std::vector<std::int64_t> messageIDs);
awaitable<Session> startSession(SenderRef sender, std::int64_t directoryID, std::int64_t workspaceID, qstring prompt,
                                std::optional<qstring> title, std::optional<qstring> mode, std::optional<qstring> model,
                                std::optional<qstring> effort, std::optional<std::vector<std::int64_t>> imageIDs);
awaitable<Session> startTaskSession(SenderRef sender, std::int64_t directoryID, std::int64_t workspaceID,
                                    std::vector<std::int64_t> taskIDs, qstring instructions,
                                    std::optional<qstring> mode, std::optional<qstring> model,
                                    std::optional<qstring> effort);
awaitable<std::vector<Session>> listTaskSessions(SenderRef sender, std::int64_t workspaceID, std::int64_t taskID);
awaitable<std::vector<QuorvaneTask>> listSessionTasks(SenderRef sender, std::int64_t sessionID);
awaitable<SessionMessage> sendSessionMessage(SenderRef sender, std::int64_t sessionID, SessionUserContent content,
                                             std::optional<std::vector<std::int64_t>> imageIDs);
awaitable<Session> stopSession(SenderRef sender, std::int64_t sessionID);
awaitable<Session> resolveSession(SenderRef sender, std::int64_t sessionID);
awaitable<Session> setSessionNotifyAgent(SenderRef sender, std::int64_t sessionID, bool notifyAgent);
awaitable<Session> setSessionMode(SenderRef sender, std::int64_t sessionID, qstring mode);

}  // namespace quorvane
