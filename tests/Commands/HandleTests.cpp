// Handles: the generated table of every method, the placements and absent
// values worth a row of their own, what a handle holds, and handles over a
// real client (keyed senders, handles and operations that outlive their maker).

#include <boost/json/parse.hpp>

#include <map>

#include "HandleRows.hpp"
#include "QuorvaneKit/Client/QuorvaneClient.hpp"
#include "QuorvaneKit/Commands/Handles.hpp"
#include "support/TestPeer.hpp"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;
namespace json = boost::json;

TEST(Handles, EveryMethodSendsItsCallWithTheHeldIdentifiers) {
  for (const CallTable& table : allHandleTables()) {
    SCOPED_TRACE(table.area);
    runRows(table.rows);
  }
}

// Absent values pass on absent, held identifiers land where the call wants
// them even when the call's parameter is optional, and failures pass unchanged.
TEST(Handles, PlacementsAbsentValuesAndFailures) {
  runRows({
      row<ChangeList>([](RecordingSender& s) { return workspace(s, 3).listChanges(none, {}, none); },
                      R"({"type":"listChanges","args":{"kinds":[],"workspace_id":3}})"),
      row<TaskPage>(
          [](RecordingSender& s) {
            return workspace(s, 4).listTasks(none, none, none, none, none, none, none, none, none, none, none, none, none, none,
                                             none);
          },
          R"({"type":"listTasks","args":{"workspace_id":4}})"),
      row<Session>([](RecordingSender& s) { return workspace(s, 4).startSession(11, "go", none, "plan", none, none, none); },
                   R"({"type":"startSession","args":{"directory_id":11,"workspace_id":4,"prompt":"go","mode":"plan"}})"),
      row<IntelligenceAgent>([](RecordingSender& s) { return workspace(s, 4).turnOnAgent(none); },
                             R"({"type":"turnOnAgent","args":{"workspace_id":4}})"),
      row<Workspace>([](RecordingSender& s) { return workspace(s, 3).setTodayFolder(none); },
                     R"({"type":"setWorkspaceTodayFolder","args":{"id":3}})"),
      row<Workspace>([](RecordingSender& s) { return workspace(s, 3).setEmoji(none); },
                     R"({"type":"setWorkspaceEmoji","args":{"id":3}})"),
      row<QuorvaneDocument>([](RecordingSender& s) { return article(s, 40).clip(3, none, none); },
                            R"({"type":"clipArticle","args":{"article_id":40,"workspace_id":3}})"),
      row<list<EndpointModel>>([](RecordingSender& s) { return intelligenceEndpoint(s, 5).listModels(); },
                               R"({"type":"listEndpointModels","args":{"endpoint_id":5}})"),
      row<PairedClient>([](RecordingSender& s) { return pairedClient(s, 8).rename(none); },
                        R"({"type":"renameClient","args":{"id":8}})"),
      // The agent is addressed by its workspace's id.
      row<IntelligenceAgent>([](RecordingSender& s) { return agent(s, 6).turnOff(); },
                             R"({"type":"turnOffAgent","args":{"workspace_id":6}})"),
      row<QuorvaneTask>([](RecordingSender& s) { return workspace(s, 2).tag(7).setTagged(30, true); },
                        R"({"type":"setTagged","args":{"workspace_id":2,"tag_id":7,"task_id":30,"tagged":true}})"),
      row<DocumentFolderProperty>(
          [](RecordingSender& s) { return workspace(s, 2).documentFolder(5).property(9).renameOption(12, "Done"); },
          R"({"type":"renamePropertyOption","args":{"workspace_id":2,"folder_id":5,"property_id":9,"option_id":12,"name":"Done"}})"),
      row<TableRow>([](RecordingSender& s) { return workspace(s, 2).documentFolder(5).setValue(6, 9, none); },
                    R"({"type":"setDocumentValue","args":{"workspace_id":2,"folder_id":5,"document_id":6,"property_id":9}})"),
      row<QuorvaneDocument>([](RecordingSender& s) { return workspace(s, 2).document(6).patch({}, none); },
                            R"({"type":"patchDocument","args":{"workspace_id":2,"document_id":6,"edits":[]}})"),
      row<QuorvaneTask>([](RecordingSender& s) { return workspace(s, 2).task(40).move(none); },
                        R"({"type":"moveTask","args":{"workspace_id":2,"task_id":40}})"),
      row<Automation>([](RecordingSender& s) { return workspace(s, 2).automation(3).move(8); },
                      R"({"type":"moveAutomation","args":{"workspace_id":2,"automation_id":3,"to_workspace_id":8}})"),
      // A refusal reaches the caller as it came, with or without a result.
      row<QuorvaneTask>([](RecordingSender& s) { return workspace(s, 2).task(40).delete_(); },
                        R"({"type":"deleteTask","args":{"workspace_id":2,"task_id":40}})",
                        R"(error {"code":"notFound","message":"No such task."})", "error ServerError notFound: No such task."),
      row<void>([](RecordingSender& s) { return agent(s, 6).stopTurn(); }, R"({"type":"stopAgentTurn","args":{"workspace_id":6}})",
                R"(error {"code":"busy","message":"Not now."})", "error ServerError busy: Not now."),
      // A reply that is not the result's shape fails as the call does.
      row<Session>([](RecordingSender& s) { return session(s, 70).get(); }, R"({"type":"getSession","args":{"id":70}})", "[]",
                   "error TransportError mayHaveRun: The answer couldn’t be read."),
  });
}

// Factories send nothing and check nothing; every handle reads back what it holds.
TEST(Handles, HoldTheirMakerAndId) {
  auto sender = std::make_shared<RecordingSender>();
  WorkspaceHandle ws = workspace(*sender, 2);
  PropertyHandle property = ws.documentFolder(5).property(-1);
  EXPECT_EQ(property.id(), -1);
  EXPECT_EQ(property.documentFolder().id(), 5);
  EXPECT_EQ(property.documentFolder().workspace().id(), 2);
  EXPECT_EQ(property.client().get(), sender.get());
  AutomationHandle automation = ws.automation(3);
  sender->data = toJSON(sample<Automation>());
  runTask(automation.move(8));
  EXPECT_EQ(automation.workspace().id(), 2);  // moving the automation does not move the handle
  EXPECT_EQ(apiKey(*sender, 0).id(), 0);
  EXPECT_EQ(agent(*sender, 6).client().get(), sender.get());
  EXPECT_EQ(sender->sent.size(), 1u);
}

// A peer that answers each call with a sample of its result and keeps what it read.
struct AnsweringPeer {
  TestPeer peer;
  AnsweringPeer() {
    std::map<std::string, json::value> data{
        {"renameTask", json::parse(toJSON(sample<QuorvaneTask>()))},
        {"stopSession", json::parse(toJSON(sample<Session>()))},
        {"listTags", json::array()},
    };
    peer.onCall([data](const PeerRequest& r) {
      auto at = data.find(r.type());
      return PeerReply::ok(r.type(), at == data.end() ? json::value(nullptr) : at->second);
    });
  }
  std::shared_ptr<QuorvaneClient> client() {
    return QuorvaneClient::make(ClientCredential::local("Tests", std::string_view("Test device"), peer.path()), 10s, 1, 1);
  }
};

TEST(Handles, AKeyedSenderIsCopiedWithItsKeyAndAClientIsShared) {
  AnsweringPeer p;
  auto client = p.client();
  EXPECT_EQ(workspace(*client, 2).client().get(), client.get());

  std::optional<SessionHandle> handle;
  {
    KeyedSender keyed = client->keyed("key-1");
    handle = session(keyed, 70);
    auto copy = std::dynamic_pointer_cast<KeyedSender>(handle->client());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), &keyed);
    EXPECT_EQ(copy->client(), client);
    EXPECT_EQ(copy->key(), "key-1");
  }
  runTask(handle->stop());
  runTask(handle->stop());
  runTask(workspace(*client, 2).listTags());

  std::vector<PeerRequest> seen = p.peer.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].header, json::parse(R"({"type":"stopSession","args":{"session_id":70},"key":"key-1"})").as_object());
  EXPECT_EQ(seen[1].header, seen[0].header);
  EXPECT_EQ(seen[2].header, json::parse(R"({"type":"listTags","args":{"workspace_id":2}})").as_object());
  client.reset();
  p.peer.stop();
}

// An operation owns what it sends through: awaited after its handle, the
// handle's maker and the caller's own client are gone, it still sends.
awaitable<std::string> renamedThroughTemporaries(std::shared_ptr<QuorvaneClient> client) {
  QuorvaneTask first;
  std::optional<awaitable<QuorvaneTask>> later;
  {
    KeyedSender keyed = client->keyed("key-2");
    first = co_await workspace(keyed, 2).task(5).rename("now");
    later.emplace(workspace(keyed, 2).task(5).rename("later"));
  }
  auto nothing = agent(*client, 2).resetAgenda();
  client.reset();  // from here only the two operations hold the client
  co_await std::move(*later);
  co_await std::move(nothing);
  co_return toJSON(first);
}

TEST(Handles, OperationsOutliveTheirHandlesAndSenders) {
  AnsweringPeer p;
  runTask(renamedThroughTemporaries(p.client()));

  // Kept past the coroutine above: made from a handle copy whose sender is gone.
  std::optional<awaitable<std::vector<Tag>>> kept;
  {
    auto client = p.client();
    KeyedSender keyed = client->keyed("key-3");
    kept.emplace(workspace(keyed, 4).listTags());
  }
  runTask(std::move(*kept));

  std::vector<PeerRequest> seen = p.peer.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].header,
            json::parse(R"({"type":"renameTask","args":{"workspace_id":2,"task_id":5,"title":"now"},"key":"key-2"})").as_object());
  EXPECT_EQ(seen[1].header,
            json::parse(R"({"type":"renameTask","args":{"workspace_id":2,"task_id":5,"title":"later"},"key":"key-2"})").as_object());
  EXPECT_EQ(seen[2].header, json::parse(R"({"type":"resetAgentAgenda","args":{"workspace_id":2}})").as_object());
  EXPECT_EQ(seen[3].header, json::parse(R"({"type":"listTags","args":{"workspace_id":4},"key":"key-3"})").as_object());
  p.peer.stop();
}

}  // namespace
}  // namespace quorvane::testing
