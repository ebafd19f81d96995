// A caller may let go of what made an operation before awaiting it: a
// sender used as a temporary, the last reference to a client, a handle, a
// session, a host, a credential. Each way runs under the sanitizers: the
// operation completes or fails with a clear error, and never reads what was
// released.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "QuorvaneKit/Async/ChildTask.hpp"
#include "QuorvaneKit/Client/QuorvaneClient.hpp"
#include "QuorvaneKit/Commands/DocumentHandles.hpp"
#include "QuorvaneKit/Commands/WorkspaceCalls.hpp"
#include "QuorvaneKit/Commands/WorkspaceHandle.hpp"
#include "QuorvaneKit/Credentials/CloudCredential.hpp"
#include "QuorvaneKit/Credentials/KeyCredential.hpp"
#include "QuorvaneKit/Live/ClientHost.hpp"
#include "QuorvaneKit/Live/ClientSession.hpp"
#include "QuorvaneKit/Live/Service.hpp"
#include "QuorvaneKit/Transport/HTTPS/WebSocketTransport.hpp"
#include "QuorvaneKit/Transport/Mock/MockTransport.hpp"
#include "QuorvaneKit/Transport/RawCalls.hpp"
#include "support/Eventually.hpp"
#include "support/TlsPeer.hpp"

namespace quorvane::testing {
namespace {

using namespace std::chrono_literals;

// Makes operations from clients, handles, sessions, credentials and transport objects, destroys
// the maker, and checks how the operation ends. The rows of one table do this independently, and
// the test compares the string a row returns with the ending it expects. Rows that need a client
// get a fresh one from mockClient, session rows get theirs from endedSession, and endingOf turns
// an outcome into text. The order make, release, run is the point: an operation run before the
// release would prove nothing. The two spawned rows differ, since their task may already be
// running when the client is dropped.
std::shared_ptr<QuorvaneClient> mockClient() { return QuorvaneClient::make(Transport::mock(), 10s); }

// What the operation ended with: "done", or the error's kind and sentence.
template <class T>
std::string endingOf(awaitable<T> operation) {
  // The handlers are tried from top to bottom, so the std::exception one must stay last or it
  // would take errors that have their own handler.
  try {
    // The value is thrown away, so "done" says that the operation finished without throwing and
    // nothing about what it returned.
    runTask(std::move(operation));
    return "done";
  } catch (const CancellationError&) {
    return "CancellationError";
  } catch (const TransportError& e) {
    return std::string("TransportError: ") + e.what();
  } catch (const CredentialError& e) {
    return std::string("CredentialError: ") + e.what();
  } catch (const UsageError& e) {
    return std::string("UsageError: ") + e.what();
  } catch (const std::exception& e) {
    // No row expects this prefix, so an unforeseen error shows up as a mismatch that carries its
    // own text.
    return std::string("other: ") + e.what();
  }
}

// A session of the mock that has ended, held only by the caller.
std::shared_ptr<ClientSession> endedSession() {
  // The client is released between making the opening and running it, so the opening itself has to
  // keep what it needs.
  auto client = mockClient();
  auto opening = client->open()(ClientSession::Handler{});
  client.reset();
  std::shared_ptr<ClientSession> session = runTask(std::move(opening));
  session->close();
  // The receive loop lets go of the session once it has ended.
  EXPECT_TRUE(eventually([&] { return session->isEnded() && session.use_count() == 1; }));
  // With a count of one, the pointer returned here is the sole owner, so a row's session.reset()
  // destroys the session at once. Were another holder left, those rows would pass without testing
  // the release.
  return session;
}

awaitable<int> seven() { co_return 7; }

// A child task is started inside a task; its join is made, the child
// dropped, and the join awaited.
awaitable<int> joinAfterDropping() {
  // Starting is itself an operation and gives the child only once awaited, which is why this has
  // to be a coroutine.
  auto starting = ChildTask<int>::start(seven());
  ChildTask<int> started = co_await std::move(starting);
  // Moving the child to the heap lets reset() end its life at a chosen point, between making the
  // join and awaiting it.
  auto child = std::make_unique<ChildTask<int>>(std::move(started));
  auto joining = child->join();
  child.reset();
  // The child object is gone by now, so the join can give 7 only if it holds the task's state by
  // itself.
  int value = co_await std::move(joining);
  co_return value;
}

// One row of the table, filled by position: the label shown on a failure, the scenario, and the
// exact ending it must return.
struct LetGo {
  const char* how;
  // Makes the operation, lets go of what made it, awaits it and tells how
  // it ended, all in one frame: a temporary's storage is out of scope, not
  // merely gone with a returned frame, when the operation runs.
  std::function<std::string()> run;
  std::string ends;
};

TEST(Lifetimes, AnOperationOutlivesWhatMadeIt) {
  // The two rows that make a request or a report on an ended session share this sentence. The row
  // that awaits end() expects a different one.
  const std::string ended = "TransportError: The session has ended.";
  const std::vector<LetGo> rows = {
      {"a call on a temporary keyed sender",
       [] {
         auto client = mockClient();
         // The keyed sender is a temporary destroyed at the end of this statement, before the
         // operation runs, so the operation cannot refer back to it.
         auto operation = client->keyed("k").call<JSONValue>("listWorkspaces");
         client.reset();
         return endingOf(std::move(operation));
       },
       "done"},
      {"a call on a temporary keyed sender, spawned in the same expression",
       [] {
         auto client = mockClient();
         // The temporary sender lives until the semicolon while the task may already be under way,
         // so it can vanish in the middle of the call.
         auto task = spawnTask(client->keyed("k").call<JSONValue>("listWorkspaces"));
         client.reset();
         // This row does not pass through endingOf, so it returns "done" by hand once get() has
         // come back.
         task.get();
         return std::string("done");
       },
       "done"},
      {"a typed call on a keyed sender gone out of scope",
       [] {
         auto client = mockClient();
         // The optional is declared outside the block and filled inside it, so the operation
         // outlives keyed, which is destroyed at the closing brace.
         std::optional<awaitable<std::vector<Workspace>>> operation;
         {
           KeyedSender keyed = client->keyed("k");
           operation.emplace(listWorkspaces(keyed));
         }
         client.reset();
         return endingOf(std::move(*operation));
       },
       "done"},
      {"a typed call on a temporary keyed sender",
       [] {
         auto client = mockClient();
         auto operation = listWorkspaces(client->keyed("k"));
         client.reset();
         return endingOf(std::move(operation));
       },
       "done"},
      {"a typed call with arguments on a temporary keyed sender, spawned in the same expression",
       [] {
         auto client = mockClient();
         // The new name is a temporary too, so the arguments as well as the sender must survive
         // this statement.
         auto task = spawnTask(renameWorkspace(client->keyed("k"), 1, qstring("Renamed")));
         client.reset();
         task.get();
         return std::string("done");
       },
       "done"},
      {"a handle made from a temporary keyed sender, its call made later",
       [] {
         auto client = mockClient();
         // Here the handle is kept and the client dropped before the call is even made, so the
         // handle itself must hold on to what a later call needs.
         WorkspaceHandle handle = workspace(client->keyed("k"), 1);
         client.reset();
         auto operation = handle.document(2).rename(qstring("Renamed"));
         return endingOf(std::move(operation));
       },
       "done"},
      {"a temporary handle of a temporary keyed sender",
       [] {
         auto client = mockClient();
         // Both the sender and the handle made from it are temporaries of this one statement.
         auto operation = workspace(client->keyed("k"), 1).listTags();
         client.reset();
         return endingOf(std::move(operation));
       },
       "done"},
      {"the client's last reference dropped before a raw call is awaited",
       [] {
         auto client = mockClient();
         auto operation = client->call<JSONValue>("listWorkspaces");
         client.reset();
         return endingOf(std::move(operation));
       },
       "done"},
      {"the client's last reference dropped before a typed call is awaited",
       [] {
         auto client = mockClient();
         auto operation = listWorkspaces(*client);
         client.reset();
         return endingOf(std::move(operation));
       },
       "done"},
      {"the client's last reference dropped before a JSON call is awaited",
       [] {
         auto client = mockClient();
         // The record is passed as a temporary string, so its text has to outlast the statement
         // along with the client.
         auto operation = client->call(std::string(R"({"type":"listWorkspaces"})"));
         client.reset();
         return endingOf(std::move(operation));
       },
       "done"},
      {"a temporary handle's call, the client dropped too",
       [] {
         auto client = mockClient();
         auto operation = workspace(*client, 1).rename(qstring("Renamed"));
         client.reset();
         return endingOf(std::move(operation));
       },
       "done"},
      {"a temporary handle of a keyed sender gone out of scope",
       [] {
         auto client = mockClient();
         std::optional<awaitable<std::vector<Tag>>> operation;
         {
           KeyedSender keyed = client->keyed("k");
           // Three things go in turn: the handle at the end of this statement, keyed at the
           // closing brace, and the client at the reset below.
           operation.emplace(workspace(keyed, 1).listTags());
         }
         client.reset();
         return endingOf(std::move(*operation));
       },
       "done"},
      {"an events iterator kept after the client is gone",
       [] {
         auto client = mockClient();
         auto events = client->events().makeAsyncIterator();
         client.reset();
         // The first event must be the connected one. An empty result, or an event of another
         // kind, gives "no connected event" instead.
         auto first = runTask(events.next());
         return std::string(first && first->kind() == ClientEvent::Case::connected ? "done" : "no connected event");
       },
       "done"},
      {"a session's request made, the session dropped",
       [] {
         auto session = endedSession();
         // The session has already ended, so the request is bound to fail. What counts is that it
         // fails with the proper sentence after the session is destroyed.
         auto operation = session->subscribe();
         session.reset();
         return endingOf(std::move(operation));
       },
       ended},
      {"a session's report made, the session dropped",
       [] {
         auto session = endedSession();
         auto operation = session->report(SessionReport(SessionReport::End{12}), 7, std::nullopt);
         session.reset();
         return endingOf(std::move(operation));
       },
       ended},
      {"a session's end awaited after the session is dropped",
       [] {
         auto session = endedSession();
         auto operation = session->end();
         session.reset();
         // The end comes back as an exception_ptr value and is not thrown, so endingOf would
         // report "done". The row therefore looks inside the pointer itself, and keeps it in scope
         // while the message is read.
         std::exception_ptr why = runTask(std::move(operation));
         const auto* error = errorAs<TransportError>(why);
         return error ? std::string("TransportError: ") + error->what() : std::string("no TransportError");
       },
       "TransportError: The session ended."},
      {"a host's call made, the host and its client dropped",
       [] {
         // The client is a temporary, so this code holds it only through the host, and resetting
         // the host lets go of both.
         auto host = mockClient()->host({}, {});
         ServiceUsage usage{.plan = std::nullopt, .pool = UsagePool{.id = "p", .name = "Pool"}};
         auto operation = host->usage(std::move(usage), "echo");
         host.reset();
         return endingOf(std::move(operation));
       },
       "done"},
      {"a child task's join made, the child dropped",
       [] { return runTask(joinAfterDropping()) == 7 ? std::string("done") : std::string("another value"); },
       "done"},
      {"a key credential's access made, the credential dropped",
       [] {
         TestKey client = TestKey::p256();
         TestKey server = TestKey::p256();
         // The private key and its certificate are joined into one PEM text, while the server's
         // certificate is passed separately.
         std::string key = client.privateKeyPEM() + TestCertificate::make(client, CertificateShape{}).pem();
         std::string cert = TestCertificate::make(server, CertificateShape{}).pem();
         auto credential = std::make_unique<KeyCredential>("192.0.2.7:8443", key, cert);
         auto operation = credential->access();
         credential.reset();
         return endingOf(std::move(operation));
       },
       "done"},
      {"a cloud credential's access made, the credential dropped",
       [] {
         // The expiry lies an hour ahead, so the tokens have not run out when the access is
         // awaited.
         CloudTokens tokens{"access", "refresh", cloudNow() + std::chrono::hours(1)};
         auto credential = CloudCredential::make("app-id", tokens);
         auto operation = credential->access();
         credential.reset();
         return endingOf(std::move(operation));
       },
       "done"},
      {"a send on lanes dropped before it is awaited",
       [] {
         auto lanes = std::make_unique<TransportLanes>(Transport::mock());
         auto operation = lanes->send(RequestMessage::init("listWorkspaces", std::nullopt));
         lanes.reset();
         return endingOf(std::move(operation));
       },
       "done"},
      {"a send on unusable lanes dropped before it is awaited",
       [] {
         // These lanes are built from an error, and a send must still report that same error after
         // the lanes are destroyed.
         auto lanes = std::make_unique<UnusableLanes>(CredentialError(CredentialError::Reason::invalid, "No socket."));
         auto operation = lanes->send(RequestMessage::init("listWorkspaces", std::nullopt));
         lanes.reset();
         return endingOf(std::move(operation));
       },
       "CredentialError: No socket."},
      {"a receive on a mock carrier dropped before it is awaited",
       [] {
         auto answerNothing = [](const JSONValue::Object&) { return std::optional<JSONValue>(); };
         auto frames = std::make_shared<MockFrames>(answerNothing);
         // The responder answers nothing, so this queued frame is what the receive finds. It has
         // to be queued before the carrier is released.
         frames->queue("{}");
         auto operation = frames->receive();
         frames.reset();
         return endingOf(std::move(operation));
       },
       "done"},
      {"a WebSocket's connect made, the transport dropped",
       [] {
         // Nothing listens on port 1: the connect is refused, or cut by the
         // transport's release, whichever comes first.
         auto ws = WebSocketTransport::make(Access{"http://127.0.0.1:1/", {}, std::nullopt});
         auto operation = ws->connect();
         ws.reset();
         std::string ending = endingOf(std::move(operation));
         // Only the text before the first colon is kept, because the wording depends on which
         // failure comes first. An ending without a colon, such as "done", stays whole and fails
         // the comparison.
         return ending.substr(0, ending.find(':'));
       },
       "TransportError"},
  };
  // EXPECT_EQ does not stop the loop, so the remaining rows still run after a mismatch, and the
  // trace names the row that failed.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.how);
    EXPECT_EQ(row.run(), row.ends);
  }
}

}  // namespace
}  // namespace quorvane::testing
