#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <map>
#include <random>
#include <thread>

#include "QuorvaneKit/Client/QuorvaneClient.hpp"
#include "QuorvaneKit/Async/detail/Timing.hpp"
#include "QuorvaneKit/Client/detail/ClientLanes.hpp"
#include "QuorvaneKit/Commands/DatabaseCalls.hpp"
#include "QuorvaneKit/Transport/HTTPS/detail/HTTPSSession.hpp"
#include "QuorvaneKit/Transport/HTTPS/detail/HTTPSLanes.hpp"
#include "QuorvaneKit/Transport/RawCalls.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"
#include "TLSSupport.hpp"
#include "support/Losses.hpp"

namespace quorvane {
namespace {

using namespace testing;
namespace json = boost::json;

ClientCredential networkCredential(const TlsPeer& peer, std::string fingerprint = {}) {
  return ClientCredential("127.0.0.1", peer.port(), fingerprint.empty() ? peer.fingerprint() : fingerprint,
                          testIdentity().certificate, testIdentity().privateKey);
}

std::shared_ptr<QuorvaneClient> clientOf(const TlsPeer& peer, std::chrono::nanoseconds timeout = 10s, std::string fingerprint = {}) {
  return QuorvaneClient::make(networkCredential(peer, std::move(fingerprint)), timeout, 4, 2);
}

awaitable<JSONValue> callMethod(std::shared_ptr<QuorvaneClient> client, std::string method) {
  auto calling = client->call<JSONValue>(std::move(method));
  co_return co_await std::move(calling);
}

awaitable<JSONValue> callKeyed(std::shared_ptr<QuorvaneClient> client, std::string method, std::string key) {
  KeyedSender sender = client->keyed(std::move(key));
  auto calling = sender.call<JSONValue>(std::move(method));
  co_return co_await std::move(calling);
}

awaitable<ReplyMessage> sendOn(Lanes& lanes, RequestMessage message) {
  auto sending = lanes.send(std::move(message));
  co_return co_await std::move(sending);
}

// The peer's answer to a call: {"ok": {"type": <its type>, "data": <data>}}.
TlsReply okReply(const TlsRequest& r, std::string_view data) {
  std::string type = r.body.substr(r.body.find("\"type\":\"") + 8);
  type = type.substr(0, type.find('"'));
  return TlsReply::ok(R"({"ok":{"type":")" + type + R"(","data":)" + std::string(data) + "}}");
}

TEST(HTTPSLanes, ACallIsAPostOfItsMessageToTheRequestPath) {
  TlsPeer peer;
  peer.route("request", [](const TlsRequest& r) {
    if (r.body.find("getImage") != std::string::npos)
      return TlsReply::ok(R"({"ok":{"type":"getImage"},"binary":{"media_type":"image/png","length":4}})" "\n" "\x89PNG");
    return okReply(r, "[1,2]");
  });
  auto client = clientOf(peer);
  ASSERT_TRUE(dynamic_cast<HTTPSLanes*>(&detail::ClientLanes::of(*client)));
  EXPECT_EQ(runTask(callMethod(client, "listWorkspaces")), fromJSON<JSONValue>("[1,2]"));
  runTask(callKeyed(client, "setTaskPriority", "k1"));

  auto download = [](std::shared_ptr<QuorvaneClient> c) -> awaitable<BinaryPayload> {
    auto downloading = c->download("getImage", JSONValue(JSONValue::Object{}));
    co_return co_await std::move(downloading);
  };
  BinaryPayload image = runTask(download(client));
  EXPECT_EQ(image.mediaType, "image/png");
  EXPECT_EQ(image.data, "\x89PNG");

  auto received = peer.received();
  ASSERT_EQ(received.size(), 3u);
  for (const auto& r : received) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/request");
    EXPECT_EQ(r.header("content-type"), "application/x-quorvane-message");
  }
  EXPECT_EQ(received[0].body, "{\"type\":\"listWorkspaces\"}\n");
  EXPECT_EQ(received[1].body, "{\"type\":\"setTaskPriority\",\"key\":\"k1\"}\n");
  EXPECT_EQ(received[2].body, "{\"type\":\"getImage\",\"args\":{}}\n");
  // The transfer went over a connection of its own.
  EXPECT_EQ(received[0].connection, received[1].connection);
  EXPECT_NE(received[2].connection, received[0].connection);
}

// The bulk calls read the answer that carries bytes in the form the server
// writes it, with the type "binary", as the socket's calls do.
TEST(HTTPSLanes, TheBulkCallsReadABinaryAnswer) {
  const std::string answer = R"({"ok":{"type":"binary"},"binary":{"media_type":"image/png","length":3}})" "\n" "png";
  TlsPeer peer;
  peer.route("request", [answer](const TlsRequest&) { return TlsReply::ok(answer); });
  auto client = clientOf(peer);
  auto image = [](std::shared_ptr<QuorvaneClient> c) -> awaitable<BinaryPayload> {
    auto downloading = getImage(*c, 7);
    co_return co_await std::move(downloading);
  };
  auto exported = [](std::shared_ptr<QuorvaneClient> c) -> awaitable<BinaryPayload> {
    auto downloading = readDatabaseExport(*c, "export", 0);
    co_return co_await std::move(downloading);
  };
  auto imported = [](std::shared_ptr<QuorvaneClient> c) -> awaitable<void> {
    auto uploading = writeDatabaseImport(*c, "import", 0, BinaryPayload{"application/octet-stream", "rows"});
    co_await std::move(uploading);
  };
  EXPECT_EQ(runTask(image(client)), (BinaryPayload{"image/png", "png"}));
  EXPECT_EQ(runTask(exported(client)), (BinaryPayload{"image/png", "png"}));
  runTask(imported(client));
  EXPECT_EQ(peer.requests("request"), 3);
}

// Calls ask for answers without a content coding; an answer in one anyway
// is not the message and is refused, in words that name the coding.
TEST(HTTPSLanes, AnAnswerInAContentCodingIsRefused) {
  struct Case {
    std::string name;
    std::vector<std::string> codings;  // one Content-Encoding field each
    int status = 200;
    std::optional<std::string> named{};  // the coding the refusal names; none: read
  };
  const Case cases[] = {
      {"none", {}},
      {"identity", {"identity"}},
      {"identity in capitals", {"Identity"}},
      {"gzip", {"gzip"}, 200, "gzip"},
      {"brotli", {"br"}, 200, "br"},
      {"gzip, then identity", {"gzip, identity"}, 200, "gzip, identity"},
      {"two fields", {"identity", "deflate"}, 200, "identity, deflate"},
      {"a refusal in gzip", {"gzip"}, 503},
  };
  const std::string reply = R"({"ok":{"type":"listWorkspaces","data":[1]}})" "\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsPeer peer;
    peer.route("request", [&c, reply](const TlsRequest&) {
      // The body is what the server would have coded; it reads as a reply.
      TlsReply r = c.status == 200 ? TlsReply::ok(reply) : TlsReply::withStatus(c.status, "\x1f\x8b\x08 coded");
      for (const auto& coding : c.codings) r.headers.emplace_back("Content-Encoding", coding);
      return r;
    });
    auto client = clientOf(peer);
    auto task = spawnTask(callMethod(client, "listWorkspaces"));
    if (c.status != 200) {
      // The status stays the refusal's; its text is not shown.
      expectFailure<ServerError>(task, [&](const ServerError& e) {
        EXPECT_EQ(e.code(), "http" + std::to_string(c.status));
        EXPECT_EQ(e.message(), "The server refused the request (" + std::to_string(c.status) + ").");
      });
    } else if (!c.named) {
      EXPECT_EQ(task.get(), fromJSON<JSONValue>("[1]"));
    } else {
      expectFailure<TransportError>(task, [&](const TransportError& e) {
        EXPECT_EQ(e.outcome(), Outcome::mayHaveRun);
        EXPECT_EQ(e.message(), "The answer couldn’t be read.");
        const auto* beneath = errorAs<DecodingError>(e.underlying());
        ASSERT_TRUE(beneath);
        EXPECT_NE(std::string(beneath->what()).find("“" + *c.named + "”"), std::string::npos) << beneath->what();
      });
    }
    auto received = peer.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].header("accept-encoding"), "identity");
  }
}

TEST(HTTPSLanes, StatusesOtherThan200AreRefusals) {
  TlsPeer peer;
  struct Case {
    int status;
    std::string body;
    std::string code, message;
  };
  const Case cases[] = {
      {204, "", "http204", "The server refused the request (204)."},
      {502, "", "http502", "The server refused the request (502)."},
      {500, "Something broke.", "http500", "Something broke."},
      {500, "   ", "http500", "   "},
      {401, "Who are you?", "http401", "Who are you?"},
      {302, "moved", "http302", "moved"},
      {503, "bad \xff byte", "http503", "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) {
    peer.route("request", [&c](const TlsRequest&) {
      TlsReply r = TlsReply::withStatus(c.status, c.body);
      if (c.status == 302) r.headers.emplace_back("Location", "/elsewhere");
      return r;
    });
    auto client = clientOf(peer);
    auto task = spawnTask(callKeyed(client, "listWorkspaces", "k"));
    expectFailure<ServerError>(task, [&](const ServerError& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_EQ(e.message(), c.message);
      EXPECT_FALSE(e.field());
    });
  }
  // A refusal is never resent, keyed or not.
  EXPECT_EQ(peer.requests("request"), static_cast<int>(std::size(cases)));
  EXPECT_EQ(peer.requests("elsewhere"), 0);
}

TEST(HTTPSLanes, TransportFailuresOfCalls) {
  TlsPeer peer;
  peer.route("request", [](const TlsRequest& r) {
    if (r.body.find("stall") != std::string::npos) return TlsReply::never();
    return TlsReply::ok("{\"ok\":{\"type\":\"split\",\"data\":1}}\nleft over");
  });
  {
    // A reply body that does not split into a header and its payload.
    auto task = spawnTask(callMethod(clientOf(peer), "split"));
    expectFailure<TransportError>(task, [](const TransportError& e) {
      EXPECT_EQ(e.outcome(), Outcome::mayHaveRun);
      EXPECT_EQ(e.message(), "The server’s reply couldn’t be read.");
    });
  }
  {
    // A server that stalls after the request was written.
    auto task = spawnTask(callMethod(clientOf(peer, 300ms), "stall"));
    expectFailure<TransportError>(task, [](const TransportError& e) {
      EXPECT_EQ(e.outcome(), Outcome::mayHaveRun);
      EXPECT_EQ(e.message(), "The request timed out.");
    });
  }
  {
    // A server that is not the one the credential pins: nothing is sent,
    // even as a keyed call is attempted three times.
    int before = peer.requestsTotal();
    auto task = spawnTask(callKeyed(clientOf(peer, 10s, TestKey::p256().fingerprint()), "listWorkspaces", "k"));
    expectFailure<TransportError>(task, [](const TransportError& e) {
      EXPECT_EQ(e.outcome(), Outcome::didNotRun);
      EXPECT_EQ(e.message(), "The server isn’t the one this credential is for.");
    });
    EXPECT_EQ(peer.requestsTotal(), before);
    EXPECT_TRUE(eventually([&] { return peer.handshakesFailed() == 3; })) << peer.handshakesFailed();
  }
}

// Each way of losing an answer, on a kept connection, for each kind of call,
// counted on the server: no call runs twice (a read may: that is harmless),
// and none is reported done that never ran. Over TCP a reset proves nothing
// about what the server read.
TEST(HTTPSLanes, WhatEachLostAnswerDoesToEachKindOfCall) {
  const LossRow rows[] = {
      {Loss::none, {"done", 1}, {"done", 1}, {"done", 1}, {"done", 1}, {"done", 1}},
      {Loss::runThenClose, {"mayHaveRun", 1}, {"mayHaveRun", 1}, {"done", 2}, {"done", 1}, {"done", 1}},
      {Loss::runThenReset, {"mayHaveRun", 1}, {"mayHaveRun", 1}, {"done", 2}, {"done", 1}, {"done", 1}},
      {Loss::neverRead, {"mayHaveRun", 0}, {"mayHaveRun", 0}, {"done", 1}, {"done", 1}, {"done", 1}},
      {Loss::runOnHeader, {}, {"mayHaveRun", 1}, {}, {}, {"done", 1}},
      {Loss::runThenHalfReset, {"mayHaveRun", 1}, {"mayHaveRun", 1}, {"mayHaveRun", 1}, {"done", 1}, {"done", 1}},
  };
  // The message's header line, as the server reads it.
  auto headerOf = [](const std::string& body) {
    json::error_code ec;
    json::value v = json::parse(std::string_view(body).substr(0, body.find('\n')), ec);
    return !ec && v.is_object() ? v.get_object() : json::object();
  };
  forEachCell(rows, [&](const CallKind& kind, const Then& then, const Loss loss, const std::string& name) {
    TlsPeer peer;
    auto runs = std::make_shared<Runs>();
    peer.route("request", [runs, loss, headerOf](const TlsRequest& r) {
      json::object header = headerOf(r.body);
      runs->run(header);
      std::string tag = Runs::tagOf(header);
      TlsReply reply = TlsReply::ok(R"({"ok":{"type":")" + std::string(header["type"].as_string()) + R"(","data":")" + tag + "\"}}");
      if (!runs->firstArrival(header, "test")) return reply;
      TlsReply lost;
      switch (loss) {
        case Loss::runThenClose:
          lost.raw = "";
          lost.close = true;
          return lost;
        case Loss::runThenReset:
          lost.raw = "";
          lost.reset = true;
          return lost;
        case Loss::runThenHalfReset: {
          std::string whole = "HTTP/1.1 200 OK\r\nContent-Type: application/x-quorvane-message\r\nContent-Length: " +
                              std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
          lost.raw = whole.substr(0, whole.size() / 2);
          lost.reset = true;
          return lost;
        }
        default: return reply;
      }
    });
    auto client = clientOf(peer);
    // Leaves a kept connection with the sender the call goes to.
    EXPECT_EQ(runTask(callOfKind(client, kind, "warm")), JSONValue("warm")) << name;
    if (loss == Loss::neverRead) peer.resetOnNextArrival();
    if (loss == Loss::runOnHeader) {
      // Acts on the first head that comes from now on, and reads no body.
      // Which call it is shows in the body alone, which is not read: the
      // head stands for the call under test.
      json::object head{{"type", kind.method}, {"args", "test"}};
      if (kind.keyed) head["key"] = "key of test";
      auto armed = std::make_shared<std::atomic<bool>>(true);
      peer.routeHead("request", [runs, armed, head](const TlsRequest&) -> std::optional<TlsReply> {
        if (!armed->exchange(false)) return std::nullopt;
        runs->run(head);
        runs->firstArrival(head, "test");
        TlsReply nothing;
        nothing.raw = "";
        return nothing;
      });
    }
    auto task = spawnTask(callOfKind(client, kind, "test"));
    expectRow(task, then, *runs, name);
  });
}

// A server that closes connections idle for its timeout without saying so,
// met by creations spaced across that timeout: the first that meets the
// close may fail as one that may have run; from then on the client retires
// its connections before the server's timeout, so none fails again, none
// runs twice, and every read goes through. On the scaled clock, a twentieth
// of the time: a server timeout of 50 ms, the client's limits scaled alike.
TEST(HTTPSLanes, CreationsSpacedAcrossAnUnannouncedIdleTimeoutFailAtMostOnce) {
  using namespace std::chrono;
  struct Case {
    std::string name;
    bool reset;       // the idle close is a reset, else close_notify and an end of stream
    milliseconds closing;  // a request that comes this long before the close is never read
  };
  const Case cases[] = {
      {"close_notify, then an end of stream", false, 0ms},
      {"a reset, a request in its last 5 ms unread", true, 5ms},
  };
  timing::ScopedScale fast(0.05);
  constexpr milliseconds serverTimeout{50};
  // The cases run side by side, each with its own server and client.
  auto run = [&](const Case& c) {
    SCOPED_TRACE(c.name);
    TlsPeerOptions options;
    options.keepAlive = serverTimeout;
    options.closing = c.closing;
    options.resetIdle = c.reset;
    options.closeNotifyIdle = !c.reset;
    TlsPeer peer(options);
    peer.route("request", [](const TlsRequest& r) {
      std::string header = r.body.substr(0, r.body.find('\n'));
      return okReply(r, header.find("createDocumentFolder") != std::string::npos ? R"("made")" : "[]");
    });
    auto client = clientOf(peer);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> spacing(940, 1060);  // thousandths of the server's timeout
    std::vector<std::string> failed;
    int readsFailed = 0;
    for (int i = 0; i < 400; ++i) {
      std::this_thread::sleep_for(serverTimeout * spacing(random) / 1000);
      try {
        auto creating = spawnTask(callOfKind(client, callKinds[0], "folder " + std::to_string(i)));
        EXPECT_EQ(creating.get(), JSONValue("made"));
      } catch (const TransportError& e) {
        EXPECT_EQ(e.outcome(), Outcome::mayHaveRun) << e.message();
        failed.push_back("folder " + std::to_string(i) + ": " + e.message());
      }
      if (i % 4 == 3) {
        std::this_thread::sleep_for(serverTimeout * spacing(random) / 1000);
        try {
          runTask(callMethod(client, "listWorkspaces"));
        } catch (const std::exception& e) {
          ++readsFailed;
          ADD_FAILURE() << "a read: " << e.what();
        }
      }
    }
    EXPECT_LE(failed.size(), 1u) << failed.size() << " failed, the first: " << failed.front();
    EXPECT_EQ(readsFailed, 0);
    // None ran twice.
    std::map<std::string, int> runs;
    for (const auto& r : peer.received())
      if (auto at = r.body.find("\"args\":\"folder "); at != std::string::npos) ++runs[r.body.substr(at, r.body.find('"', at + 8) - at)];
    EXPECT_GE(runs.size(), 400u - failed.size());
    for (const auto& [folder, n] : runs) EXPECT_EQ(n, 1) << folder;
    // What the client learned lies below the server's timeout.
    auto& lanes = dynamic_cast<HTTPSLanes&>(detail::ClientLanes::of(*client));
    auto learned = lanes.requests().session()->learnedIdleLimit("https://127.0.0.1:" + std::to_string(peer.port()));
    ASSERT_TRUE(learned);
    EXPECT_LT(*learned, serverTimeout);
    EXPECT_GT(peer.idleClosed(), 0);
    // A connection retired is closed: no more are open than the lanes hold.
    EXPECT_TRUE(eventually([&] { return peer.openConnections() <= 4; })) << peer.openConnections();
  };
  std::vector<std::thread> running;
  for (const auto& c : cases) running.emplace_back(run, std::cref(c));
  for (auto& t : running) t.join();
}

// A server that closes each connection a moment after its answer, without
// saying so, reading nothing that came meanwhile: a kept connection may be
// gone as the next request goes out on it, so none is reused there, until
// one is seen to outlive the floor and reuse comes back. What teaches it is
// the first close found: before a request, or under the first reuse, the
// one creation that can fail (as one that may have run; it did not). Every
// other creation back to back runs once, on the server and for the caller. The client's limits on a clock 0.4 as fast: a
// floor of 100 ms.
TEST(HTTPSLanes, AServerThatClosesAfterEachAnswerGetsANewConnectionForEachCall) {
  using namespace std::chrono;
  timing::ScopedScale fast(0.4);
  for (milliseconds delay : {0ms, 1ms, 3ms, 10ms}) {
    SCOPED_TRACE(std::to_string(delay.count()) + " ms");
    TlsPeer peer;
    peer.route("request", [](const TlsRequest& r) { return okReply(r, R"("made")"); });
    peer.closeAfterEachAnswer(delay);
    auto client = clientOf(peer);
    constexpr int calls = 100;
    std::vector<std::string> failed;
    for (int i = 0; i < calls; ++i) {
      try {
        EXPECT_EQ(runTask(callOfKind(client, callKinds[0], "folder " + std::to_string(i))), JSONValue("made"));
      } catch (const TransportError& e) {
        EXPECT_EQ(e.outcome(), Outcome::mayHaveRun) << e.message();
        failed.push_back("folder " + std::to_string(i) + ": " + e.message());
        // Only the first reuse, which nothing before it could warn of.
        EXPECT_EQ(i, 1) << e.message();
      }
    }
    EXPECT_LE(failed.size(), 1u) << failed.size() << " failed, the first: " << failed.front();
    // The server ran each call once, and none that failed.
    std::map<std::string, int> runs;
    for (const auto& r : peer.received())
      if (auto at = r.body.find("\"args\":\"folder "); at != std::string::npos) ++runs[r.body.substr(at, r.body.find('"', at + 8) - at)];
    EXPECT_EQ(runs.size(), calls - failed.size());
    for (const auto& [folder, n] : runs) EXPECT_EQ(n, 1) << folder;
    auto& lanes = dynamic_cast<HTTPSLanes&>(detail::ClientLanes::of(*client));
    const std::string place = "https://127.0.0.1:" + std::to_string(peer.port());
    EXPECT_EQ(lanes.requests().session()->learnedIdleLimit(place), steady_clock::duration::zero());

    // Kept again, connections are seen by two calls to outlive the floor,
    // and reused from then on.
    peer.closeAfterEachAnswer(std::nullopt);
    runTask(callOfKind(client, callKinds[0], "kept 1"));
    std::this_thread::sleep_for(timing::scaled(learnedIdleFloor) * 3 / 2);
    runTask(callOfKind(client, callKinds[0], "kept 2"));
    EXPECT_EQ(lanes.requests().session()->learnedIdleLimit(place), steady_clock::duration::zero());
    const int opened = peer.connectionsAccepted();
    std::this_thread::sleep_for(timing::scaled(learnedIdleFloor) * 3 / 2);
    for (int i = 3; i < 6; ++i) runTask(callOfKind(client, callKinds[0], "kept " + std::to_string(i)));
    EXPECT_EQ(peer.connectionsAccepted(), opened);
    EXPECT_FALSE(lanes.requests().session()->learnedIdleLimit(place));
  }
}

TEST(HTTPSLanes, ACallHasOneDeadlineHoweverItsAnswerTrickles) {
  TlsPeer peer;
  peer.route("request", [](const TlsRequest& r) {
    // About 110 bytes with the HTTP header: 0.6 s at 5 ms a byte, 3.3 s at 30 ms.
    TlsReply reply = okReply(r, "12345");
    reply.trickle = r.body.find("slow") != std::string::npos ? 30ms : 5ms;
    return reply;
  });
  // Within the call's timeout a trickle is not cut off...
  EXPECT_EQ(runTask(callMethod(clientOf(peer, 10s), "fast")), JSONValue(12345));
  // ...but it cannot hold a call past it, however often a byte comes.
  expectCutOffAt(300ms, [&] { return spawnTask(callMethod(clientOf(peer, 300ms), "slow")); });
}

TEST(HTTPSLanes, TransfersGoToTheLeastBusySender) {
  // Declared before the peer, whose handlers wait on them until it stops.
  std::mutex mutex;
  std::condition_variable release;
  bool open = false;
  TlsPeer peer;
  peer.route("request", [&](const TlsRequest& r) {
    if (r.body.find("uploadImage") != std::string::npos) return TlsReply::never();
    std::unique_lock lock(mutex);
    release.wait(lock, [&] { return open; });
    return okReply(r, "null");
  });
  auto lanes = HTTPSLanes::make(networkCredential(peer).access(), 10s, 4, 2);
  ASSERT_EQ(lanes->transfers().size(), 2u);
  EXPECT_EQ(lanes->requests().connectionsPerHost(), 4);
  EXPECT_EQ(lanes->transfers()[0]->connectionsPerHost(), 1);

  // An ordinary call never counts.
  auto ordinary = spawnTask(sendOn(*lanes, RequestMessage::init("listWorkspaces", std::nullopt)));
  ASSERT_TRUE(eventually([&] { return peer.requestsTotal() == 1; }));
  EXPECT_EQ(lanes->busy(), (std::vector<int>{0, 0}));

  std::vector<SpawnedTask<ReplyMessage>> transfers;
  transfers.push_back(spawnTask(sendOn(*lanes, RequestMessage::init("getImage", std::nullopt))));
  ASSERT_TRUE(eventually([&] { return lanes->busy() == std::vector<int>{1, 0}; }));
  transfers.push_back(spawnTask(sendOn(*lanes, RequestMessage::init("readDatabaseExport", std::nullopt))));
  ASSERT_TRUE(eventually([&] { return lanes->busy() == std::vector<int>{1, 1}; }));
  // A tie goes to the lower index.
  transfers.push_back(spawnTask(sendOn(*lanes, RequestMessage::init("getImage", std::nullopt))));
  ASSERT_TRUE(eventually([&] { return lanes->busy() == std::vector<int>{2, 1}; }));
  {
    std::lock_guard lock(mutex);
    open = true;
  }
  release.notify_all();
  EXPECT_NO_THROW(ordinary.get());
  for (auto& t : transfers) EXPECT_NO_THROW(t.get());
  EXPECT_EQ(lanes->busy(), (std::vector<int>{0, 0}));

  // A failed transfer gives its count back.
  auto short_ = HTTPSLanes::make(networkCredential(peer).access(), 200ms, 1, 2);
  auto failing = spawnTask(sendOn(*short_, RequestMessage::init("uploadImage", std::nullopt)));
  EXPECT_THROW(failing.get(), TransportError);
  EXPECT_EQ(short_->busy(), (std::vector<int>{0, 0}));
}

TEST(HTTPSLanes, ACredentialWithoutAccessFailsBeforeAnyCount) {
  auto local = ClientCredential::local("Tests", std::nullopt, std::nullopt);
  auto accessOf = [&]() -> LaneAccess {
    try {
      return local.access();
    } catch (const CredentialError& e) {
      return e;
    }
  };
  LaneAccess none = accessOf();
  auto lanes = HTTPSLanes::make(none, 10s, 1, 1);
  auto task = spawnTask(sendOn(*lanes, RequestMessage::init("getImage", std::nullopt)));
  expectFailure<CredentialError>(task, [](const CredentialError& e) {
    EXPECT_EQ(e.message(), "A local client connects through the server’s socket.");
  });
  EXPECT_EQ(lanes->busy(), (std::vector<int>{0}));
}

// A task cancelled before it ran opens no connection and posts nothing,
// through the client or through the lanes themselves.
TEST(HTTPSLanes, ATaskCancelledBeforeItRanSendsNothing) {
  TlsPeer peer;
  peer.route("request", [](const TlsRequest& r) { return okReply(r, "[]"); });
  auto client = clientOf(peer);
  auto throughTheLanes = [](std::shared_ptr<QuorvaneClient> c) {
    return sendOn(detail::ClientLanes::of(*c), RequestMessage::init("listWorkspaces", std::nullopt));
  };
  auto plain = [](std::shared_ptr<QuorvaneClient> c) { return callMethod(c, "listWorkspaces"); };
  auto keyed = [](std::shared_ptr<QuorvaneClient> c) { return callKeyed(c, "setTaskPriority", "k"); };
  auto cancelledBeforeItRan = [](auto work) {
    boost::asio::io_context context;
    auto task = spawnTask(std::move(work), context.get_executor());
    task.cancel();
    context.run();
    EXPECT_THROW(task.get(), CancellationError);
  };
  cancelledBeforeItRan(throughTheLanes(client));
  cancelledBeforeItRan(plain(client));
  cancelledBeforeItRan(keyed(client));
  EXPECT_EQ(peer.connectionsAccepted(), 0);
  EXPECT_EQ(peer.requestsTotal(), 0);
  // Calls of tasks that were not cancelled still go.
  runTask(plain(client));
  EXPECT_EQ(peer.requestsTotal(), 1);
}

}  // namespace
}  // namespace quorvane
