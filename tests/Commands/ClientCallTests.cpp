// One typed call of every area through a client over the local socket, against
// the scripted test peer: what the peer reads, and what the call gives back.

#include <boost/json/parse.hpp>

#include <map>

#include "CallRows.hpp"
#include "QuorvaneKit/Client/QuorvaneClient.hpp"
#include "QuorvaneKit/Commands/AdministrationCalls.hpp"
#include "QuorvaneKit/Commands/AgentCalls.hpp"
#include "QuorvaneKit/Commands/AutomationCalls.hpp"
#include "QuorvaneKit/Commands/DatabaseCalls.hpp"
#include "QuorvaneKit/Commands/DocumentCalls.hpp"
#include "QuorvaneKit/Commands/DocumentFolderCalls.hpp"
#include "QuorvaneKit/Commands/ExtensionCalls.hpp"
#include "QuorvaneKit/Commands/FeedCalls.hpp"
#include "QuorvaneKit/Commands/IntelligenceCalls.hpp"
#include "QuorvaneKit/Commands/LinkCalls.hpp"
#include "QuorvaneKit/Commands/SearchCalls.hpp"
#include "QuorvaneKit/Commands/ServerCalls.hpp"
#include "QuorvaneKit/Commands/ServiceAccountCalls.hpp"
#include "QuorvaneKit/Commands/SessionCalls.hpp"
#include "QuorvaneKit/Commands/TaskCalls.hpp"
#include "QuorvaneKit/Commands/TaskFolderCalls.hpp"
#include "QuorvaneKit/Commands/WorkspaceCalls.hpp"
#include "QuorvaneKit/Transport/BulkMethods.hpp"
#include "support/TestPeer.hpp"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;
namespace json = boost::json;

// One call: the request the peer must read, its reply, and the result wanted.
struct PeerCall {
  // Its "type" has to be there and be unique in the list: methodOf reads it to build the reply and
  // to file that reply under the method's name. Member order doesn't matter in the comparison, but
  // the order inside arrays does.
  std::string header;  // the request header, compared as JSON
  // Returns text rather than the typed result, so that calls with different result types fit in
  // one vector. Nothing runs until the test passes its client in.
  std::function<awaitable<std::string>(QuorvaneClient&)> call;
  PeerReply reply;
  std::string result;  // as in CallRow: JSON, "nothing" or "error ..."
  // Left empty, the peer must have read no payload at all, which is not the same as a payload of
  // zero bytes.
  std::optional<std::string> payload = std::nullopt;  // the bytes the peer must read
};

// A header that isn't JSON or has no "type" throws here, while the calls and replies are still
// being put together and before the peer exists.
std::string methodOf(const std::string& header) { return std::string(json::parse(header).at("type").as_string()); }

// Wraps the data in the success envelope under the method's own name: for about,
// {"ok":{"type":"about","data":{...}}}. The data is pasted in as it stands, so it must already be
// valid JSON, with "null" for no data.
PeerReply data(const std::string& header, const std::string& json) {
  return PeerReply::line(R"({"ok":{"type":")" + methodOf(header) + R"(","data":)" + json + "}}");
}

template <class R>
std::string sampleText() {
  return toJSON(sample<R>());
}

// Answers with the sample of R and expects it back.
template <class R>
PeerCall sampled(std::string header, std::function<awaitable<R>(QuorvaneClient&)> make) {
  std::string json = sampleText<R>();
  // Built before the return, because the header is moved away there and the reply still needs its
  // type.
  PeerReply reply = data(header, json);
  // The call is captured by value since it runs long after this function has returned. The same
  // text is both reply and wanted result, so the call must read the sample and write it back
  // without loss.
  return {std::move(header), [make](QuorvaneClient& c) { return shown<R>(make(c)); }, std::move(reply), json};
}

// For replies spelled out by hand instead of taken from a sample.
template <class R>
PeerCall answered(std::string header, std::string json, std::function<awaitable<R>(QuorvaneClient&)> make,
                  std::string result = {}) {
  PeerReply reply = data(header, json);
  // An empty result asks for the default: "nothing" for a void call, whatever data its reply
  // holds, and otherwise the reply's own data.
  if (result.empty()) result = std::is_void_v<R> ? "nothing" : json;
  return {std::move(header), [make](QuorvaneClient& c) { return shown<R>(make(c)); }, std::move(reply), std::move(result)};
}

// Two rules hold for this list. Each method appears once, since the test looks replies up by
// method name. A bulk transfer comes last, since the test takes the connection of the last request
// as the transfer connection.
std::vector<PeerCall> oneCallOfEachArea() {
  const auto none = std::nullopt;
  std::vector<PeerCall> calls;
  calls.push_back(answered<AboutResponse>(R"({"type":"about"})", R"({"hostname":"studio","version":"3.2"})",
                                          [](QuorvaneClient& c) { return about(c); }));
  calls.push_back(sampled<ChangeList>(
      R"({"type":"listChanges","args":{"cursor":"c41","kinds":["workspace","document","documentFolder","automation"],"limit":1}})",
      [](QuorvaneClient& c) {
        // The nullopt has no counterpart in the header: an absent argument is left out, not sent
        // as null. The kinds keep the order given here.
        return listChanges(c, "c41",
                           {ChangeKind::workspace, ChangeKind::document, ChangeKind::documentFolder, ChangeKind::automation},
                           std::nullopt, 1);
      }));
  calls.push_back(answered<DocumentFileSave>(
      R"({"type":"saveDocumentFile","args":{"workspace_id":2,"target":{"kind":"new","name":"Plan.md","folder_id":9},"contents":"# Plan\n"}})",
      R"({"outcome":"saved","file":{"document_id":4,"revision":1,"contents":"# Plan\n"}})", [](QuorvaneClient& c) {
        // The target sets no kind itself; the "kind":"new" in the header comes from the
        // alternative chosen.
        return saveDocumentFile(c, 2, DocumentFileTarget::New{.name = "Plan.md", .folderID = 9}, "# Plan\n");
      }));
  // An empty list and an absent argument differ on the wire: the filters go as [], while the last
  // argument is missing from the header.
  calls.push_back(answered<list<TableRow>>(
      R"({"type":"listTableRows","args":{"workspace_id":2,"folder_id":9,"filters":[]}})",
      R"([{"document_id":4,"folder_id":9,"title":"Dune","cells":[{"property_id":3,"value":{"type":"text","value":"sand"}}]}])",
      [none](QuorvaneClient& c) { return listTableRows(c, 2, 9, {}, none); }));
  calls.push_back(sampled<Tag>(R"({"type":"createTag","args":{"workspace_id":2,"name":"home"}})",
                               [none](QuorvaneClient& c) { return createTag(c, 2, "home", none); }));
  // The arguments are told apart by position alone. The 2 must arrive as workspace_id and the 50
  // as limit, so a shift in the parameter list shows up as a different header.
  calls.push_back(sampled<TaskPage>(R"({"type":"listTasks","args":{"workspace_id":2,"limit":50}})", [none](QuorvaneClient& c) {
    return listTasks(c, none, 2, none, none, none, none, none, none, none, none, none, none, none, none, 50, none);
  }));
  calls.push_back(answered<DocumentationResponse>(R"({"type":"documentation"})", R"({"documentation":"declare const q: 1;"})",
                                                  [](QuorvaneClient& c) { return documentation(c); }));
  calls.push_back(answered<void>(R"({"type":"setIntelligenceDefault","args":{"tier":"agent","endpoint_model_id":12}})", "null",
                                 [](QuorvaneClient& c) { return setIntelligenceDefault(c, IntelligenceTier::agent, 12); }));
  calls.push_back(answered<ExtensionCallResult>(
      R"({"type":"callExtension","args":{"identifier":"org.example.cal","name":"today","args":[1,"x",null]}})",
      R"({"result":{"day":"2024-03-01"}})", [](QuorvaneClient& c) {
        // The extension's own arguments travel as one JSON value inside "args", and the null among
        // them is kept.
        return callExtension(c, "org.example.cal", "today", fromJSON<JSONValue>(R"([1,"x",null])"));
      }));
  // With both arguments absent the record is still sent, as an empty object, unlike about, whose
  // header has no "args".
  calls.push_back(sampled<SecurityEventPage>(R"({"type":"listSecurityEvents","args":{}})", [none](QuorvaneClient& c) {
    return listSecurityEvents(c, none, none);
  }));
  calls.push_back(sampled<Automation>(
      R"({"type":"createAutomation","args":{"workspace_id":2,"name":"Nightly","description":"","triggers":["manual"],)"
      R"("script":"run","read_only":false,"accepts_arguments":false}})",
      [none](QuorvaneClient& c) {
        // Empty text and false flags are values and are sent; the two absent arguments at the end
        // are not.
        return createAutomation(c, 2, "Nightly", "", {AutomationTrigger::manual()}, "run", false, false, none, none);
      }));
  // The reply carries data, yet the call returns void, so the wanted result is "nothing".
  calls.push_back(answered<void>(
      R"({"type":"sendAgentMessage","args":{"workspace_id":2,"message":"Hello","image_ids":[]}})", R"({"id":92,"text":"Hi."})",
      [none](QuorvaneClient& c) { return sendAgentMessage(c, 2, "Hello", list<std::int64_t>{}, none, none, none, none, none); }));
  calls.push_back(sampled<Session>(R"({"type":"getSession","args":{"id":70}})",
                                   [](QuorvaneClient& c) { return getSession(c, 70); }));
  calls.push_back(answered<ServiceAuthentication>(R"({"type":"beginServiceAuthentication","args":{"extension_id":14}})",
                                                  R"({"url":"https:\/\/example.org\/auth"})",
                                                  [](QuorvaneClient& c) { return beginServiceAuthentication(c, 14); }));
  calls.push_back(answered<list<ResolvedLink>>(R"({"type":"resolveLinks","args":{"links":[]}})", "[]",
                                               [](QuorvaneClient& c) { return resolveLinks(c, {}); }));
  calls.push_back(answered<ArticlesMarkedRead>(R"({"type":"markArticlesRead","args":{"filter":"saved"}})", R"({"marked":3})",
                                               [](QuorvaneClient& c) { return markArticlesRead(c, ArticleFilter::saved()); }));
  // A refusal reaches the caller with the server's code and message.
  calls.push_back({R"({"type":"deleteDocument","args":{"workspace_id":2,"document_id":5}})",
                   [](QuorvaneClient& c) { return shown<QuorvaneDocument>(deleteDocument(c, 2, 5)); },
                   PeerReply::refusal("notFound", "There’s no document 5."),
                   "error ServerError notFound: There’s no document 5."});
  // The bulk transfers, both ways.
  calls.push_back({R"({"type":"writeDatabaseImport","args":{"id":"imp-1","offset":0},"binary":{"media_type":"application/x-sqlite3","length":5}})",
                   [](QuorvaneClient& c) {
                     // The five bytes of PAGE1 must match the length 5 announced in the header,
                     // and they are wanted again below as the payload the peer reads.
                     return shown<void>(writeDatabaseImport(c, "imp-1", 0, BinaryPayload{"application/x-sqlite3", "PAGE1"}));
                   },
                   PeerReply::line(R"({"ok":{"type":"writeDatabaseImport","data":null}})"), "nothing", "PAGE1"});
  calls.push_back({R"({"type":"readDatabaseExport","args":{"id":"exp-1","offset":4096}})",
                   [](QuorvaneClient& c) { return shown<BinaryPayload>(readDatabaseExport(c, "exp-1", 4096)); },
                   PeerReply::okBinary("readDatabaseExport", "application/octet-stream", "PIECE"),
                   R"({"media_type":"application/octet-stream","data":"PIECE"})"});
  return calls;
}

TEST(ClientCalls, OneCallOfEachAreaOverTheLocalSocket) {
  std::vector<PeerCall> calls = oneCallOfEachArea();
  std::map<std::string, PeerReply> replies;
  // emplace keeps the first reply for a name, so a second call of the same method would be
  // answered with the first one's reply.
  for (const PeerCall& c : calls) replies.emplace(methodOf(c.header), c.reply);

  TestPeer peer;
  // The handler holds its own copy of the replies. A method it doesn't know gets a refusal, which
  // then shows up as a wrong result for that call.
  peer.onCall([replies](const PeerRequest& r) {
    auto at = replies.find(r.type());
    return at == replies.end() ? PeerReply::refusal("badRequest", "unknown command " + r.type()) : at->second;
  });
  auto credential = ClientCredential::local("Tests", std::string_view("Test device"), peer.path());
  auto client = QuorvaneClient::make(credential, 10s, 2, 2);

  for (const PeerCall& c : calls) {
    SCOPED_TRACE(c.header);
    std::string got;
    try {
      // Each call finishes before the next begins, so the peer's requests line up with the list by
      // index.
      got = runTask(c.call(*client));
    } catch (...) {
      // Failures become text too, which lets the refused deleteDocument be checked like any other
      // result.
      got = failureText(std::current_exception());
    }
    EXPECT_TRUE(sameResult(got, c.result)) << "result " << got << "\n  wanted " << c.result;
  }

  std::vector<PeerRequest> seen = peer.requests();
  // Must stop the test on a mismatch, as the loop indexes both lists. It also shows that no call
  // was sent twice.
  ASSERT_EQ(seen.size(), calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(calls[i].header);
    EXPECT_EQ(seen[i].header, json::parse(calls[i].header).as_object());
    EXPECT_EQ(seen[i].payload, calls[i].payload);
    // Bytes travel on the transfer connections, everything else on the request ones.
    bool bulk = bulkMethodNames.contains(seen[i].type());
    // The last request is readDatabaseExport, a bulk call, so its connection is the transfer one.
    // A bulk call must share it and any other call must not: for about both sides are false.
    EXPECT_EQ(bulk, seen[i].connection == seen.back().connection);
  }
  // The client goes first, so that the peer is not stopped while a client still uses it.
  client.reset();
  peer.stop();
}

}  // namespace
}  // namespace quorvane::testing
