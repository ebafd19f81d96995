/*
 * Drives QuorvaneClient from two sides. ScriptedTransport replaces the transport with a function
 * and counts attempts, which shows what is sent again and what is never sent; TestPeer answers on
 * a local socket and records the connections, handshakes and requests that reach it. The small
 * coroutines make one call each, and the tests run them with runTask for a result or with
 * spawnTask and expectFailure for an error. Tests that change HOME do so just around the making of
 * the client and restore it before any call.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <cstdlib>

#include "ClientSupport.hpp"
#include "QuorvaneKit/Core/Workspaces.hpp"
#include "QuorvaneKit/Errors/Messages.hpp"

namespace quorvane {
namespace {

using namespace testing;
namespace json = boost::json;

// A transport whose `request` answers through `script`, counting attempts.
struct ScriptedTransport {
  // The members are shared pointers because the function made below keeps its own copies of them:
  // the test and the client's transport then look at the same counter and list.
  std::shared_ptr<std::atomic<int>> attempts = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::vector<RequestMessage>> seen = std::make_shared<std::vector<RequestMessage>>();
  // Guards `seen` while requests are added; the attempt counter is atomic and needs no lock.
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();

  // Builds a transport with just its `request` set. The pointers are copied into locals first, so
  // the lambda captures them and not `this`, and the transport may outlive this struct.
  Transport make(std::function<ReplyMessage(int attempt, const RequestMessage&)> script) const {
    Transport t;
    auto attempts = this->attempts;
    auto seen = this->seen;
    auto mutex = this->mutex;
    // A coroutine lambda reads its captures through the closure object, not from its own frame, so
    // the transport has to stay alive while a request runs. The message is taken by value and does
    // live in the frame.
    t.request = [attempts, seen, mutex, script](RequestMessage m) -> awaitable<ReplyMessage> {
      // Attempts are numbered from 1, which is the number the script sees and puts in its
      // messages.
      int n = ++*attempts;
      {
        // The lock ends before the script runs, since a script may block for seconds or throw.
        std::lock_guard lock(*mutex);
        seen->push_back(m);
      }
      // Whatever the script throws leaves through this coroutine as the failure of the request.
      co_return script(n, m);
    };
    return t;
  }
};

TEST(QuorvaneClient, AKeyedCallIsAttemptedThreeTimes) {
  ScriptedTransport st;
  auto client = QuorvaneClient::make(st.make([](int n, const RequestMessage&) -> ReplyMessage {
    // The outcomes alternate: attempts 1 and 3 may have run, attempt 2 did not. A keyed call is
    // sent again after either of them.
    throw TransportError(n % 2 ? Outcome::mayHaveRun : Outcome::didNotRun, "attempt " + std::to_string(n));
  }),
                                                 10s);
  auto keyed = spawnTask(callKeyed(client, "setX", ""));
  // The caller gets the error of the last attempt, not of the first.
  expectFailure<TransportError>(keyed, [](const TransportError& e) { EXPECT_EQ(e.message(), "attempt 3"); });
  EXPECT_EQ(st.attempts->load(), 3);
  // The same message each time, key in the header.
  for (const auto& m : *st.seen) EXPECT_EQ(m.header, R"({"type":"setX","key":""})");

  // Starts the numbering again, so that "attempt 1" below belongs to the call without a key. Such
  // a call is sent once, even though the transport failed.
  st.attempts->store(0);
  auto plain = spawnTask(callMethod(client, "setX"));
  expectFailure<TransportError>(plain, [](const TransportError& e) { EXPECT_EQ(e.message(), "attempt 1"); });
  EXPECT_EQ(st.attempts->load(), 1);
}

TEST(QuorvaneClient, OnlyTransportErrorsAreResent) {
  ScriptedTransport st;
  // Gives two failures that aren't transport errors: one thrown by the transport itself, and a
  // refusal that arrives as an ordinary reply and becomes a ServerError when read.
  auto client = QuorvaneClient::make(st.make([](int n, const RequestMessage& m) -> ReplyMessage {
    if (m.type == "credential") throw CredentialError(CredentialError::Reason::invalid, "No.");
    return ReplyMessage{R"({"error":{"code":"notFound","message":"Gone."}})", std::nullopt};
  }),
                                                 10s);
  auto refused = spawnTask(callKeyed(client, "refused", "k"));
  expectFailure<ServerError>(refused, [](const ServerError& e) { EXPECT_EQ(e.code(), "notFound"); });
  auto credential = spawnTask(callKeyed(client, "credential", "k"));
  expectFailure<CredentialError>(credential, [](const CredentialError& e) { EXPECT_EQ(e.message(), "No."); });
  // One attempt for each of the two calls, although both carried a key.
  EXPECT_EQ(st.attempts->load(), 2);
}

TEST(QuorvaneClient, ACancelledTaskIsNotResent) {
  ScriptedTransport st;
  auto entered = std::make_shared<std::atomic<bool>>(false);
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  auto client = QuorvaneClient::make(st.make([entered, cancelled](int, const RequestMessage&) -> ReplyMessage {
    *entered = true;
    // Holds the attempt open until the test has cancelled the task, so the transport error is sure
    // to come after the cancellation. The limit of 5 seconds keeps a failing test from hanging.
    eventually([&] { return cancelled->load(); }, 5s);
    // For a keyed call this error would normally lead to another attempt, so a count of 1 below is
    // due to the cancellation.
    throw TransportError(Outcome::mayHaveRun, "lost");
  }),
                                                 10s);
  auto task = spawnTask(callKeyed(client, "x", "k"));
  // Waits until the transport has been entered. A cancel before that could stop the first attempt
  // as well, and the count would be 0.
  ASSERT_TRUE(eventually([&] { return entered->load(); }));
  task.cancel();
  *cancelled = true;
  // The caller learns of the cancellation, not of the "lost" that ended the attempt.
  expectFailure<CancellationError>(task, [](const CancellationError&) {});
  EXPECT_EQ(st.attempts->load(), 1);
}

// Ways a task can send: a typed call, a download, and the client's lanes
// themselves, which a caller may use directly.
awaitable<void> typedCall(std::shared_ptr<QuorvaneClient> client) {
  auto calling = client->call<JSONValue>("listWorkspaces");
  (void)co_await std::move(calling);
}
awaitable<void> downloadCall(std::shared_ptr<QuorvaneClient> client) {
  auto downloading = client->download("getImage", JSONValue(JSONValue::Object{}));
  (void)co_await std::move(downloading);
}
awaitable<void> throughTheLanes(std::shared_ptr<QuorvaneClient> client) {
  RequestMessage message = RequestMessage::init(std::string_view(R"({"type":"listWorkspaces"})"));
  auto sending = detail::ClientLanes::of(*client).send(std::move(message));
  (void)co_await std::move(sending);
}

// Holds a function and not an awaitable, because an awaitable can be awaited just once and the
// table serves two tests; each call of `send` makes a new one.
struct SendingWay {
  std::string_view name;
  awaitable<void> (*send)(std::shared_ptr<QuorvaneClient>);
};
const SendingWay sendingWays[] = {{"a typed call", typedCall}, {"a download", downloadCall}, {"the lanes", throughTheLanes}};

// Spawns `work` as a task on a context that is not running yet, cancels the
// task, and only then lets it run.
void expectCancelledBeforeItRan(std::string_view name, awaitable<void> work) {
  // Declared before the task, so it is destroyed after it. Nothing runs on this context until
  // run() is called on the test's own thread, which makes the order of cancelling and running
  // certain.
  boost::asio::io_context context;
  auto task = spawnTask(std::move(work), context.get_executor());
  task.cancel();
  context.run();
  // Set by the check below, so that a missing CancellationError is reported with the name of the
  // way that was tried.
  bool cancelled = false;
  expectFailure<CancellationError>(task, [&](const CancellationError&) { cancelled = true; });
  EXPECT_TRUE(cancelled) << name;
}

TEST(QuorvaneClient, ATaskCancelledBeforeItRanSendsNothingThroughATransport) {
  ScriptedTransport st;
  auto client = QuorvaneClient::make(st.make([](int, const RequestMessage& m) -> ReplyMessage {
    return ReplyMessage{R"({"ok":{"type":"listWorkspaces","data":[]}})", std::nullopt};
  }),
                                     10s);
  for (const auto& way : sendingWays) {
    expectCancelledBeforeItRan(way.name, way.send(client));
    // Checked after each way, not once at the end, so a message that slipped out is blamed on the
    // way that sent it.
    EXPECT_EQ(st.attempts->load(), 0) << way.name;
  }
  // The same client still carries calls of tasks that were not cancelled.
  runTask(typedCall(client));
  EXPECT_EQ(st.attempts->load(), 1);
}

TEST(QuorvaneClient, ATaskCancelledBeforeItRanSendsNothingThroughTheSocketLanes) {
  TestPeer peer;
  auto client = clientFor(peer);
  for (const auto& way : sendingWays) {
    expectCancelledBeforeItRan(way.name, way.send(client));
    // Stricter than seeing no request: a cancelled task must not even open a connection.
    EXPECT_EQ(peer.connectionsAccepted(), 0) << way.name;
    EXPECT_TRUE(peer.requests().empty()) << way.name;
  }
  // A call that does arrive shows that the silence above came from the cancellations and not from
  // a client unable to reach the peer.
  runTask(typedCall(client));
  EXPECT_EQ(peer.requests().size(), 1u);
}

TEST(QuorvaneClient, UnusableLanesFailEveryCallTheSameWay) {
  const char* home = std::getenv("HOME");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  std::string saved = home ? home : "";
  setenv("HOME", "", 1);
  // The place of the desktop socket is looked up while the client is made. Making it does not
  // throw; the failure is kept and handed to each call, even though HOME is back by then.
  auto client = QuorvaneClient::make(ClientCredential::desktop("Files"), 120s, 4, 4);
  setenv("HOME", saved.c_str(), 1);
  // Even on a closed client the credential error is the one reported, since the lanes were never
  // usable.
  client->close();
  auto check = [](const CredentialError& e) {
    EXPECT_EQ(e.reason(), CredentialError::Reason::invalid);
    EXPECT_EQ(e.message(), messages::noDesktopSocketPlace);
  };
  auto a = spawnTask(callKeyed(client, "listWorkspaces", "k"));
  expectFailure<CredentialError>(a, check);
  auto download = [](std::shared_ptr<QuorvaneClient> c) -> awaitable<BinaryPayload> {
    auto downloading = c->download("getImage", JSONValue(JSONValue::Object{}));
    co_return co_await std::move(downloading);
  };
  auto b = spawnTask(download(client));
  expectFailure<CredentialError>(b, check);
  auto raw = [](std::shared_ptr<QuorvaneClient> c) -> awaitable<std::string> {
    auto calling = c->call(std::string(R"({"type":"listWorkspaces"})"));
    co_return co_await std::move(calling);
  };
  auto c = spawnTask(raw(client));
  expectFailure<CredentialError>(c, check);

  // The address is from a block reserved for documentation, so no real host would answer if a
  // connection were tried.
  auto network = QuorvaneClient::make(ClientCredential("192.0.2.1", 8443, "ab", "cert", "key"), 120s, 4, 4);
  auto d = spawnTask(callMethod(network, "listWorkspaces"));
  // Its certificate and key are no PEM texts, so no identity can be made.
  expectFailure<CredentialError>(d, [](const CredentialError& e) { EXPECT_EQ(e.reason(), CredentialError::Reason::invalid); });
}

TEST(QuorvaneClient, LaneCountsOfZeroGiveOneConnectionEach) {
  TestPeer peer;
  // Zero and a negative count are both raised to 1, so each pool can still carry calls.
  auto client = clientFor(peer, 10s, 0, -3);
  EXPECT_EQ(socketLanes(*client).requests()->size(), 1);
  EXPECT_EQ(socketLanes(*client).transfers()->size(), 1);
  EXPECT_EQ(socketLanes(*client).requests()->timeout(), 10s);
  EXPECT_EQ(peer.connectionsAccepted(), 0);  // nothing opens before the first call
}

awaitable<std::vector<Workspace>> listWorkspaces(std::shared_ptr<QuorvaneClient> client) {
  auto calling = client->call<std::vector<Workspace>>("listWorkspaces");
  co_return co_await std::move(calling);
}
awaitable<Workspace> renameWorkspace(std::shared_ptr<QuorvaneClient> client) {
  auto calling = client->call<Workspace>("renameWorkspace", RenameWorkspaceRequest{3, "Notes"});
  co_return co_await std::move(calling);
}
// The payload is seven bytes long, which is the length the header announces to the peer in the
// checks below.
awaitable<JSONValue> upload(std::shared_ptr<QuorvaneClient> client) {
  auto uploading = client->upload<JSONValue>("uploadImage", JSONValue(JSONValue::Object{}), BinaryPayload{"image/png", "PNGDATA"});
  co_return co_await std::move(uploading);
}
awaitable<BinaryPayload> download(std::shared_ptr<QuorvaneClient> client) {
  JSONValue::Object args;
  args["image_id"] = 4;
  auto downloading = client->download("getImage", JSONValue(args));
  co_return co_await std::move(downloading);
}
awaitable<std::string> rawCall(std::shared_ptr<QuorvaneClient> client, std::string json) {
  auto calling = client->call(json);
  co_return co_await std::move(calling);
}

TEST(QuorvaneClient, TypedCallsOverTheLocalSocket) {
  TestPeer peer;
  const std::string workspace = R"({"id":3,"revision":2,"title":"Notes","color":"blue","sort_order":1,"deleted":false})";
  // The answers depend on the type of the request alone. The handler holds its own copy of the
  // workspace text.
  peer.onCall([workspace](const PeerRequest& r) {
    if (r.type() == "listWorkspaces") return PeerReply::line(R"({"ok":{"type":"listWorkspaces","data":[)" + workspace + "]}}");
    if (r.type() == "renameWorkspace") return PeerReply::line(R"({"ok":{"type":"renameWorkspace","data":)" + workspace + "}}");
    if (r.type() == "uploadImage") return PeerReply::ok("uploadImage", json::value{{"image_id", 9}});
    // A hex escape takes in as many hex digits as follow it. The dots are not hex digits, so the
    // payload is exactly five bytes.
    if (r.type() == "getImage") return PeerReply::okBinary("getImage", "image/jpeg", "\xFF\xD8\xFF..");
    return PeerReply::refusal("notFound", "There’s no command " + r.type() + ".");
  });
  auto client = clientFor(peer);
  auto list = runTask(listWorkspaces(client));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].title, "Notes");
  EXPECT_EQ(runTask(renameWorkspace(client)).id, 3);
  JSONValue::Object uploaded;
  uploaded["image_id"] = 9;
  EXPECT_EQ(runTask(upload(client)), JSONValue(uploaded));
  EXPECT_EQ(runTask(download(client)), (BinaryPayload{"image/jpeg", "\xFF\xD8\xFF.."}));
  // A raw call returns the whole reply line with its "ok" wrapper, unlike the typed calls, which
  // return the data inside. Spaces around the request text are accepted.
  EXPECT_EQ(runTask(rawCall(client, R"( {"type":"listWorkspaces"} )")),
            R"({"ok":{"type":"listWorkspaces","data":[)" + workspace + "]}}");
  auto refused = spawnTask(rawCall(client, R"({"type":"nothing"})"));
  expectFailure<ServerError>(refused, [](const ServerError& e) {
    EXPECT_EQ(e, ServerError("notFound", "There’s no command nothing."));
  });

  // Each call above ended before the next began, so the positions are fixed: list, rename, upload,
  // download, raw call, refused call.
  auto seen = peer.requests();
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].headerText, R"({"type":"listWorkspaces"})");
  // Compared as parsed objects, so the order of members doesn't matter; the first header above is
  // compared as exact text.
  EXPECT_EQ(seen[1].header, json::parse(R"({"type":"renameWorkspace","args":{"id":3,"title":"Notes"}})").get_object());
  EXPECT_EQ(seen[2].header, json::parse(R"({"type":"uploadImage","args":{},"binary":{"media_type":"image/png","length":7}})").get_object());
  EXPECT_EQ(seen[2].payload, "PNGDATA");
  // Transfers and ordinary calls travel on different connections.
  EXPECT_EQ(seen[2].connection, seen[3].connection);
  EXPECT_NE(seen[0].connection, seen[2].connection);
  // The first handshake belongs to the first call, an ordinary one, hence "use":"request".
  EXPECT_EQ(peer.handshakes()[0], json::parse(R"({"key":")" + client->credential()->local()->key +
                                              R"(","name":"Tests","device_name":"Test device","use":"request"})")
                                      .get_object());
}

TEST(QuorvaneClient, AnUnreadableResultIsATransportError) {
  TestPeer peer;
  // The id is a text where Workspace needs an integer, so the reply arrives whole but can't be
  // turned into the result.
  peer.onCall([](const PeerRequest&) { return PeerReply::line(R"({"ok":{"type":"listWorkspaces","data":[{"id":"x"}]}})"); });
  auto client = clientFor(peer);
  auto task = spawnTask(listWorkspaces(client));
  expectFailure<TransportError>(task, [](const TransportError& e) {
    // A reply did come, so the server may have carried out the command; an unreadable answer must
    // not be taken for one that never ran.
    EXPECT_EQ(e.outcome(), Outcome::mayHaveRun);
    EXPECT_EQ(e.message(), messages::answerUnreadable);
    const auto* d = errorAs<DecodingError>(e.underlying());
    // Leaves this lambda when the cause is of another type, before the pointer is used.
    ASSERT_TRUE(d);
    EXPECT_EQ(d->path(), "ok.data[0].id");
  });
}

TEST(QuorvaneClient, ALocalCredentialWithoutASocketUsesTheUsualPlace) {
  // This peer just lends its temporary folder; the one that answers is made below at the usual
  // place.
  TestPeer base;
  std::string home = base.folder() + "/home";
  std::string folder = home + "/Library/Application Support/quorvaned";
  // The quotes are needed because the path contains a space.
  ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
  auto peer = TestPeer::at(folder + "/quorvaned.sock");
  const char* saved = std::getenv("HOME");
  std::string previous = saved ? saved : "";
  setenv("HOME", home.c_str(), 1);
  // Neither a device name nor a socket path is given, so the path is worked out from HOME now. The
  // call below still finds the socket after HOME has been restored.
  auto client = QuorvaneClient::make(ClientCredential::local("Files", std::nullopt, std::nullopt), 120s, 4, 4);
  setenv("HOME", previous.c_str(), 1);
  EXPECT_EQ(runTask(callMethod(client, "listWorkspaces")), JSONValue());
  // Taken down in order: the client first, then the peer, then the folder that held its socket.
  client.reset();
  peer->stop();
  std::system(("rm -rf '" + home + "'").c_str());
}

}  // namespace
}  // namespace quorvane
