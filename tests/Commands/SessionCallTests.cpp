// Service and session calls.

#include "CallTables.hpp"
#include "QuorvaneKit/Commands/SessionCalls.hpp"

namespace quorvane::testing {

// Describes the service and session calls as a table that one test runs from top to bottom. A
// row's type argument is the result to read, its lambda makes the call on whatever sender it is
// given, and the string after it is the record that should go out. Some rows add an answer to feed
// back, and one of those also states the error text that should result. The rows share identifiers
// such as session 70 and directory 5 but don't build on one another, so their order carries no
// meaning.
std::vector<CallRow> sessionCallRows() {
  // Absent and empty arguments are told apart throughout. With none, listSessions drops
  // directory_id but keeps "args":{}, while a call that has no parameters sends no "args" key. An
  // empty query, task_ids list or message_ids list is still written out, as "" or []. Optional
  // arguments vanish one by one, so startSession with five of them none sends just directory_id,
  // workspace_id and prompt. A mode is passed on as plain text: "anything-at-all" reaches the
  // record unchanged, which shows that the call doesn't hold it to a known set.
  return {
      row<list<ServiceDirectory>>([](auto& s) { return listServiceDirectories(s); }, R"({"type":"listServiceDirectories"})"),
      row<list<ClientService>>([](auto& s) { return listClientServices(s); }, R"({"type":"listClientServices"})"),
      row<list<ListedServiceUsage>>([](auto& s) { return listServiceUsage(s); }, R"({"type":"listServiceUsage"})"),

      row<list<Session>>([](auto& s) { return listSessions(s, none); }, R"({"type":"listSessions","args":{}})"),
      row<list<Session>>([](auto& s) { return listSessions(s, 5); }, R"({"type":"listSessions","args":{"directory_id":5}})"),
      row<Session>([](auto& s) { return getSession(s, 70); }, R"({"type":"getSession","args":{"id":70}})"),
      row<list<Session>>([](auto& s) { return listSessionAncestors(s, 70); },
                         R"({"type":"listSessionAncestors","args":{"session_id":70}})"),
      row<list<Session>>([](auto& s) { return listSessionSubagents(s, 70); },
                         R"({"type":"listSessionSubagents","args":{"session_id":70}})"),
      row<list<Session>>([](auto& s) { return listSessionFamily(s, 70); },
                         R"({"type":"listSessionFamily","args":{"session_id":70}})"),
      row<list<SessionMessage>>([](auto& s) { return listUnansweredSubagentRequests(s, 70); },
                                R"({"type":"listUnansweredSubagentRequests","args":{"session_id":70}})"),
      row<list<SessionSearchHit>>([](auto& s) { return searchSessions(s, ""); },
                                  R"({"type":"searchSessions","args":{"query":""}})"),
      row<Session>([](auto& s) { return markSessionRead(s, 70); }, R"({"type":"markSessionRead","args":{"session_id":70}})"),
      row<list<Attachment>>([](auto& s) { return listSessionMessageAttachments(s, {}); },
                            R"({"type":"listSessionMessageAttachments","args":{"message_ids":[]}})", "[]"),
      row<Session>([](auto& s) { return startSession(s, 5, 2, "Fix the build", none, none, none, none, none); },
                   R"({"type":"startSession","args":{"directory_id":5,"workspace_id":2,"prompt":"Fix the build"}})"),
      row<Session>(
          [](auto& s) { return startSession(s, 5, 2, "Fix it", "Build", "plan", "large", "high", list<std::int64_t>{33}); },
          R"({"type":"startSession","args":{"directory_id":5,"workspace_id":2,"prompt":"Fix it","title":"Build","mode":"plan",)"
          R"("model":"large","effort":"high","image_ids":[33]}})"),
      row<Session>([](auto& s) { return startTaskSession(s, 5, 2, {}, "Do these", none, none, none); },
                   R"({"type":"startTaskSession","args":{"directory_id":5,"workspace_id":2,"task_ids":[],"instructions":"Do these"}})"),
      row<Session>([](auto& s) { return startTaskSession(s, 5, 2, {40, 41}, "Do these", "auto", "small", "low"); },
                   R"({"type":"startTaskSession","args":{"directory_id":5,"workspace_id":2,"task_ids":[40,41],"instructions":"Do these",)"
                   R"("mode":"auto","model":"small","effort":"low"}})"),
      row<list<Session>>([](auto& s) { return listTaskSessions(s, 2, 40); },
                         R"({"type":"listTaskSessions","args":{"workspace_id":2,"task_id":40}})"),
      row<list<QuorvaneTask>>([](auto& s) { return listSessionTasks(s, 70); },
                              R"({"type":"listSessionTasks","args":{"session_id":70}})"),
      row<SessionMessage>(
          [](auto& s) { return sendSessionMessage(s, 70, fromJSON<SessionUserContent>(R"({"kind":"text","text":"Go on"})"), none); },
          R"({"type":"sendSessionMessage","args":{"session_id":70,"content":{"kind":"text","text":"Go on"}}})"),
      row<SessionMessage>(
          [](auto& s) {
            // The content is parsed from JSON and must come out again as a nested object, not as a
            // quoted string. Passing the list {33} adds "image_ids":[33] beside content, inside
            // args; the row before passes none and has no such key.
            return sendSessionMessage(s, 70, fromJSON<SessionUserContent>(R"({"kind":"text","text":"See"})"), list<std::int64_t>{33});
          },
          R"({"type":"sendSessionMessage","args":{"session_id":70,"content":{"kind":"text","text":"See"},"image_ids":[33]}})"),
      row<Session>([](auto& s) { return stopSession(s, 70); }, R"({"type":"stopSession","args":{"session_id":70}})"),
      row<Session>([](auto& s) { return resolveSession(s, 70); }, R"({"type":"resolveSession","args":{"session_id":70}})",
                   "error " R"({"code":"notFound","message":"No such session."})", "error ServerError notFound: No such session."),
      row<Session>([](auto& s) { return setSessionNotifyAgent(s, 70, true); },
                   R"({"type":"setSessionNotifyAgent","args":{"session_id":70,"notify_agent":true}})"),
      row<Session>([](auto& s) { return setSessionMode(s, 70, "anything-at-all"); },
                   R"({"type":"setSessionMode","args":{"session_id":70,"mode":"anything-at-all"}})"),
  };
}

// Each table function has external linkage and takes no parameters, so it needs a name of its own
// for these test files to link into one program.
TEST(SessionCalls, SendTheirRecordsAndReadTheirResults) { runRows(sessionCallRows()); }

}  // namespace quorvane::testing
