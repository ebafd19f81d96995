// The client's peak memory (VmHWM) against a server that floods a live
// session with calls, each scenario in a process of its own:
//
//   session       local socket; calls naming a 7 MiB service (answered at
//                 once with an error repeating the name); the server never
//                 reads what the client sends
//   host          the same through a client host
//   wss           the same over the WebSocket
//   slow-calls    local socket; 200,000 small calls into a service that
//                 never finishes; the server reads
//   small-unread  local socket; 200,000 small calls answered at once; the
//                 server never reads
//
// A scenario ends when the server's flood has gone out whole, or when it
// has not moved for two seconds (the client stopped reading), or after a
// minute. The figures include the peer, which runs in the same process and
// holds one frame at a time. Aim: every scenario under 256 MiB, in a
// release build (a sanitized build keeps freed memory in quarantine).
//
//   SessionFloodBench              every scenario
//   SessionFloodBench <scenario>   one, in this process

#include <unistd.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "QuorvaneKit/Client/QuorvaneClient.hpp"
#include "QuorvaneKit/Credentials/ClientCredential.hpp"
#include "QuorvaneKit/Live/ClientHost.hpp"
#include "QuorvaneKit/Live/ClientSession.hpp"
#include "QuorvaneKit/Live/Service.hpp"
#include "QuorvaneKit/Transport/TLS/ClientIdentity.hpp"
#include "support/Gate.hpp"
#include "support/TestPeer.hpp"
#include "support/TlsPeer.hpp"

namespace quorvane {
namespace {

using namespace std::chrono_literals;
namespace json = boost::json;

constexpr std::size_t bigName = 7u << 20;
constexpr int bigCalls = 600;  // 4.2 GB of answers
constexpr int smallCalls = 200'000;
constexpr long aimMiB = 256;  // the peak of every scenario, in a release build

// A status line of /proc/self/status, in KiB.
long statusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(key);
  while (std::getline(status, line))
    if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') return std::stol(line.substr(n + 1));
  return -1;
}

std::string callNaming(std::int64_t id, std::string_view service, std::string_view function) {
  std::string frame = R"({"type":"clientServiceCall","call_id":)" + std::to_string(id) + R"(,"service":")";
  frame += service;
  frame += R"(","function":")";
  frame += function;
  frame += R"("})";
  return frame;
}

// Waits until the flood is whole, stuck for two seconds, or a minute old.
// True when it went out whole.
bool waitForFlood(const std::atomic<int>& sent, int total) {
  auto until = std::chrono::steady_clock::now() + 60s;
  int last = -1;
  auto since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < until) {
    int now = sent.load();
    if (now >= total) return true;
    if (now != last) {
      last = now;
      since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - since > 2s) {
      return false;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

void report(const char* scenario, long before, const std::atomic<int>& sent, int total, bool whole) {
  std::printf("%-13s VmHWM %6ld MiB (%ld MiB before the flood; aim: under %ld MiB); %d of %d calls went out%s\n", scenario,
              statusKiB("VmHWM") / 1024, before / 1024, aimMiB, sent.load(), total, whole ? "" : " before the flood stopped");
}

awaitable<std::shared_ptr<ClientSession>> openOn(ClientCredential credential, ClientSession::Handler handler) {
  auto opening = ClientSession::open(credential, std::move(handler));
  auto session = co_await std::move(opening);
  co_return session;
}

awaitable<std::exception_ptr> endOf(std::shared_ptr<ClientSession> session) {
  auto ending = session->end();
  std::exception_ptr e = co_await std::move(ending);
  co_return e;
}

// Floods a local session from a thread of its own; the link is the server's.
void flood(testing::FrameLink& link, int total, const std::function<std::string(int)>& frame, std::atomic<int>& sent) {
  for (int i = 1; i <= total; ++i) {
    if (!link.send(frame(i))) return;
    ++sent;
  }
}

int localSession(const char* scenario, int total, bool peerReads, ClientSession::Handler handler,
                 std::function<std::string(int)> frame) {
  testing::TestPeer peer;
  peer.useFrames();
  auto credential = ClientCredential::local("Bench", std::string_view("Bench"), peer.path());
  auto session = runTask(openOn(credential, std::move(handler)));
  auto link = peer.session();
  if (!link) return 1;
  if (!peerReads) link->stopReading();
  long before = statusKiB("VmHWM");
  std::atomic<int> sent{0};
  std::thread flooding([&] { flood(*link, total, frame, sent); });
  bool whole = waitForFlood(sent, total);
  report(scenario, before, sent, total, whole);
  session->close();
  runTask(endOf(session));
  flooding.join();
  return 0;
}

int hostSession() {
  testing::TestPeer peer;
  peer.useFrames();
  auto client = QuorvaneClient::make(ClientCredential::local("Bench", std::string_view("Bench"), peer.path()), 10s, 1, 1);
  auto host = client->host({}, ClientHost::Handler{});
  auto run = [](std::shared_ptr<ClientHost> host) -> awaitable<void> {
    auto running = host->run();
    co_await std::move(running);
  };
  auto running = spawnTask(run(host));
  auto link = peer.session();
  if (!link) return 1;
  auto hello = link->receiveObject();
  if (!hello) return 1;
  link->send(testing::frames::ok(testing::frames::idOf(*hello), "hello"));
  link->stopReading();
  long before = statusKiB("VmHWM");
  std::atomic<int> sent{0};
  const std::string service(bigName, 'n');
  std::thread flooding([&] { flood(*link, bigCalls, [&](int i) { return callNaming(i, service, "f"); }, sent); });
  bool whole = waitForFlood(sent, bigCalls);
  report("host", before, sent, bigCalls, whole);
  link->close();
  running.result().wait_for(20s);
  flooding.join();
  return 0;
}

int webSocketSession() {
  testing::TlsPeer peer;
  std::atomic<int> sent{0};
  const std::string service(bigName, 'n');
  peer.webSocket("connect", [&](testing::WebSocketPeer& ws) {
    ws.sendText(testing::frames::hello());
    for (int i = 1; i <= bigCalls && ws.sendText(callNaming(i, service, "f")); ++i) ++sent;
    ws.stall();
  });
  static const ClientIdentity identity = ClientIdentity::named("Quorvane flood bench");
  ClientCredential credential("127.0.0.1", peer.port(), peer.fingerprint(), identity.certificate, identity.privateKey);
  long before = statusKiB("VmHWM");
  auto session = runTask(openOn(credential, ClientSession::Handler{}));
  bool whole = waitForFlood(sent, bigCalls);
  report("wss", before, sent, bigCalls, whole);
  session->close();
  runTask(endOf(session));
  return 0;
}

int scenario(const std::string& name) {
  const std::string service(bigName, 'n');
  if (name == "session")
    return localSession("session", bigCalls, false, {}, [&](int i) { return callNaming(i, service, "f"); });
  if (name == "host") return hostSession();
  if (name == "wss") return webSocketSession();
  if (name == "slow-calls") {
    auto gate = std::make_shared<testing::Gate>();
    ClientSession::Handler handler;
    handler.service = [gate](std::string, std::string, JSONValue) -> awaitable<JSONValue> {
      auto passing = gate->pass();
      co_await std::move(passing);
      co_return JSONValue();
    };
    int status = localSession("slow-calls", smallCalls, true, handler, [](int i) { return callNaming(i, "Notes", "f"); });
    gate->open();
    return status;
  }
  if (name == "small-unread")
    return localSession("small-unread", smallCalls, false, {}, [](int i) { return callNaming(i, "Notes", "f"); });
  std::fprintf(stderr, "no scenario %s\n", name.c_str());
  return 2;
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) {
  if (argc > 1) return quorvane::scenario(argv[1]);
  int failures = 0;
  for (const char* name : {"session", "host", "wss", "slow-calls", "small-unread"}) {
    std::fflush(stdout);
    pid_t child = ::fork();
    if (child == 0) {
      ::execl("/proc/self/exe", argv[0], name, static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::printf("%-13s failed\n", name);
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
