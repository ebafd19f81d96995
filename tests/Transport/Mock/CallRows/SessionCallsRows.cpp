// Written by tools/mockgen from calls.table. Do not edit.

#include "Transport/Mock/MockCallRows.hpp"

#include "QuorvaneKit/Commands/SessionCalls.hpp"

namespace quorvane::testing {

std::vector<MockCallRow> mockSessionCallsRows() {
  return {
      {"listServiceDirectories", [](CommandSender& s) { return shown(quorvane::listServiceDirectories(s)); }},
      {"listClientServices", [](CommandSender& s) { return shown(quorvane::listClientServices(s)); }},
      {"listServiceUsage", [](CommandSender& s) { return shown(quorvane::listServiceUsage(s)); }},
      {"listSessions", [](CommandSender& s) { return shown(quorvane::listSessions(s, {})); }},
      {"getSession", [](CommandSender& s) { return shown(quorvane::getSession(s, {})); }},
      {"listSessionAncestors", [](CommandSender& s) { return shown(quorvane::listSessionAncestors(s, {})); }},
      {"listSessionSubagents", [](CommandSender& s) { return shown(quorvane::listSessionSubagents(s, {})); }},
      {"listSessionFamily", [](CommandSender& s) { return shown(quorvane::listSessionFamily(s, {})); }},
      {"listUnansweredSubagentRequests", [](CommandSender& s) { return shown(quorvane::listUnansweredSubagentRequests(s, {})); }},
      {"searchSessions", [](CommandSender& s) { return shown(quorvane::searchSessions(s, {})); }},
      {"markSessionRead", [](CommandSender& s) { return shown(quorvane::markSessionRead(s, {})); }},
      {"listSessionMessageAttachments", [](CommandSender& s) { return shown(quorvane::listSessionMessageAttachments(s, {})); }},
      {"startSession", [](CommandSender& s) { return shown(quorvane::startSession(s, {}, {}, {}, {}, {}, {}, {}, {})); }},
      {"startTaskSession", [](CommandSender& s) { return shown(quorvane::startTaskSession(s, {}, {}, {}, {}, {}, {}, {})); }},
      {"listTaskSessions", [](CommandSender& s) { return shown(quorvane::listTaskSessions(s, {}, {})); }},
      {"listSessionTasks", [](CommandSender& s) { return shown(quorvane::listSessionTasks(s, {})); }},
      {"sendSessionMessage", [](CommandSender& s) { return shown(quorvane::sendSessionMessage(s, {}, {}, {})); }},
      {"stopSession", [](CommandSender& s) { return shown(quorvane::stopSession(s, {})); }},
      {"resolveSession", [](CommandSender& s) { return shown(quorvane::resolveSession(s, {})); }},
      {"setSessionNotifyAgent", [](CommandSender& s) { return shown(quorvane::setSessionNotifyAgent(s, {}, {})); }},
      {"setSessionMode", [](CommandSender& s) { return shown(quorvane::setSessionMode(s, {}, {})); }},
  };
}

}  // namespace quorvane::testing
