// Written by tools/catalogue from calls.table. Do not edit.

#include "QuorvaneKit/Commands/SessionCalls.hpp"

#include "QuorvaneKit/Commands/detail/CallSupport.hpp"
#include "QuorvaneKit/Sessions/SessionRequests.hpp"

namespace quorvane {

awaitable<std::vector<ServiceDirectory>> listServiceDirectories(SenderRef sender) {
  return sender->call<std::vector<ServiceDirectory>>("listServiceDirectories");
}

awaitable<std::vector<ClientService>> listClientServices(SenderRef sender) {
  return sender->call<std::vector<ClientService>>("listClientServices");
}

awaitable<std::vector<ListedServiceUsage>> listServiceUsage(SenderRef sender) {
  return sender->call<std::vector<ListedServiceUsage>>("listServiceUsage");
}

awaitable<std::vector<Session>> listSessions(SenderRef sender, std::optional<std::int64_t> directoryID) {
  return sender->call<std::vector<Session>>("listSessions", ListSessionsRequest{.directoryID = directoryID});
}

awaitable<Session> getSession(SenderRef sender, std::int64_t id) {
  return sender->call<Session>("getSession", GetSessionRequest{.id = id});
}

awaitable<std::vector<Session>> listSessionAncestors(SenderRef sender, std::int64_t sessionID) {
  ListSessionAncestorsRequest request{.sessionID = sessionID};
  return sender->call<std::vector<Session>>("listSessionAncestors", request);
}

awaitable<std::vector<Session>> listSessionSubagents(SenderRef sender, std::int64_t sessionID) {
  ListSessionSubagentsRequest request{.sessionID = sessionID};
  return sender->call<std::vector<Session>>("listSessionSubagents", request);
}

awaitable<std::vector<Session>> listSessionFamily(SenderRef sender, std::int64_t sessionID) {
  return sender->call<std::vector<Session>>("listSessionFamily", ListSessionFamilyRequest{.sessionID = sessionID});
}

awaitable<std::vector<SessionMessage>> listUnansweredSubagentRequests(SenderRef sender, std::int64_t sessionID) {
  ListUnansweredSubagentRequestsRequest request{.sessionID = sessionID};
  return sender->call<std::vector<SessionMessage>>("listUnansweredSubagentRequests", request);
}

awaitable<std::vector<SessionSearchHit>> searchSessions(SenderRef sender, qstring query) {
  SearchSessionsRequest request{.query = std::move(query)};
  return sender->call<std::vector<SessionSearchHit>>("searchSessions", request);
}

awaitable<Session> markSessionRead(SenderRef sender, std::int64_t sessionID) {
  return sender->call<Session>("markSessionRead", MarkSessionReadRequest{.sessionID = sessionID});
}

awaitable<std::vector<Attachment>> listSessionMessageAttachments(SenderRef sender,
                                                                 std::vector<std::int64_t> messageIDs) {
  ListSessionMessageAttachmentsRequest request{.messageIDs = std::move(messageIDs)};
  return sender->call<std::vector<Attachment>>("listSessionMessageAttachments", request);
}

awaitable<Session> startSession(SenderRef sender, std::int64_t directoryID, std::int64_t workspaceID, qstring prompt,
                                std::optional<qstring> title, std::optional<qstring> mode, std::optional<qstring> model,
                                std::optional<qstring> effort, std::optional<std::vector<std::int64_t>> imageIDs) {
  StartSessionRequest request{.directoryID = directoryID, .workspaceID = workspaceID, .prompt = std::move(prompt),
                              .title = std::move(title), .mode = std::move(mode), .model = std::move(model),
                              .effort = std::move(effort), .imageIDs = std::move(imageIDs)};
  return sender->call<Session>("startSession", request);
}

awaitable<Session> startTaskSession(SenderRef sender, std::int64_t directoryID, std::int64_t workspaceID,
                                    std::vector<std::int64_t> taskIDs, qstring instructions,
                                    std::optional<qstring> mode, std::optional<qstring> model,
                                    std::optional<qstring> effort) {
  StartTaskSessionRequest request{.directoryID = directoryID, .workspaceID = workspaceID, .taskIDs = std::move(taskIDs),
                                  .instructions = std::move(instructions), .mode = std::move(mode),
                                  .model = std::move(model), .effort = std::move(effort)};
  return sender->call<Session>("startTaskSession", request);
}

awaitable<std::vector<Session>> listTaskSessions(SenderRef sender, std::int64_t workspaceID, std::int64_t taskID) {
  ListTaskSessionsRequest request{.workspaceID = workspaceID, .taskID = taskID};
  return sender->call<std::vector<Session>>("listTaskSessions", request);
}

awaitable<std::vector<QuorvaneTask>> listSessionTasks(SenderRef sender, std::int64_t sessionID) {
  return sender->call<std::vector<QuorvaneTask>>("listSessionTasks", ListSessionTasksRequest{.sessionID = sessionID});
}

awaitable<SessionMessage> sendSessionMessage(SenderRef sender, std::int64_t sessionID, SessionUserContent content,
                                             std::optional<std::vector<std::int64_t>> imageIDs) {
  SendSessionMessageRequest request{.sessionID = sessionID, .content = std::move(content),
                                    .imageIDs = std::move(imageIDs)};
  return sender->call<SessionMessage>("sendSessionMessage", request);
}

awaitable<Session> stopSession(SenderRef sender, std::int64_t sessionID) {
  return sender->call<Session>("stopSession", StopSessionRequest{.sessionID = sessionID});
}

awaitable<Session> resolveSession(SenderRef sender, std::int64_t sessionID) {
  return sender->call<Session>("resolveSession", ResolveSessionRequest{.sessionID = sessionID});
}

awaitable<Session> setSessionNotifyAgent(SenderRef sender, std::int64_t sessionID, bool notifyAgent) {
  SetSessionNotifyAgentRequest request{.sessionID = sessionID, .notifyAgent = notifyAgent};
  return sender->call<Session>("setSessionNotifyAgent", request);
}

awaitable<Session> setSessionMode(SenderRef sender, std::int64_t sessionID, qstring mode) {
  SetSessionModeRequest request{.sessionID = sessionID, .mode = std::move(mode)};
  return sender->call<Session>("setSessionMode", request);
}

}  // namespace quorvane
