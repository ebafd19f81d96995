#pragma once

// The client's side of offering services to the server: the services and
// their usage, one live session at a time in which they are announced and
// called, the server's session requests passed to the owner, and the owner's
// reports about the agent sessions it runs, delivered reliably.
//
// A report is held until the server confirms it; it survives the loss of
// the session and is sent again in the next one, in order, one at a time.
// A message report that may already have reached the server is first looked
// for among the session's messages, so that it is not stored twice.
//
// The host does not reconnect: `run()` serves one session and throws when it
// ends; the owner decides whether and when to run it again. Reports made
// while no session is served wait for the next one; only cancelling `run()`
// fails them.
//
// The host is an actor: its state lives on one strand, and every operation
// runs there as a coroutine, one at a time between its waits.
//
// The server's calls into the services, and its session requests, run at
// most live::maxServedCalls at a time in a session; a further one waits
// unread, with every frame behind it (ClientSession::Handler). A function
// or a request handler that awaits `report` waits for the server's reply in
// the same session: should every slot hold one, and another call come
// before those replies, the session waits until it is closed.

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaneKit/Async/Actor.hpp"
#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Live/ClientSession.hpp"
#include "QuorvaneKit/Sessions/SessionRequests.hpp"

namespace quorvane {

// QuorvaneKit/Live/Service.hpp
class Service;

class ClientHost : public std::enable_shared_from_this<ClientHost> {
 public:
  // The owner's callbacks.
  struct Handler {
    // Every session request of the server (start, send, stop, set mode or
    // one the client does not know). Directories named by these calls come
    // from the server: accept only those the service announced
    // (Service::offersDirectory) before touching anything there.
    std::function<awaitable<void>(ClientCall)> call;
    // Each new session, once the services have been announced.
    std::function<awaitable<void>(std::shared_ptr<ClientSession>)> connected;
  };

  // What the host needs of its client: opening a live session, and the
  // ordinary call "listSessionMessages" (not through the session). Both hold
  // the client strongly.
  using Opener = std::function<awaitable<std::shared_ptr<ClientSession>>(ClientSession::Handler)>;
  using MessageLister = std::function<awaitable<std::vector<SessionMessage>>(ListSessionMessagesRequest)>;

  // Idle: nothing is opened.
  static std::shared_ptr<ClientHost> make(Opener open, MessageLister listMessages, std::vector<Service> services,
                                          Handler handler);

  // Opens one session, serves it until it ends and throws the error that
  // ended it (or opening's error). Cancelled, it fails every held report
  // with TransportError "The host was stopped." and throws CancellationError.
  awaitable<void> run();
  // Replaces the services; usages of services no longer offered are dropped.
  // Announced at once when a session is served.
  awaitable<void> offer(std::vector<Service> services);
  // Stores a service's usage, sent at once when a session is served and
  // again with every new session.
  awaitable<void> usage(ServiceUsage usage, std::string service);
  // Holds a report until it is settled: the stored message for a message
  // report (none for the others), or the server's refusal.
  awaitable<std::optional<SessionMessage>> report(SessionReport report, std::int64_t sessionID,
                                                  std::optional<std::string> subagent);

  ~ClientHost();
  ClientHost(const ClientHost&) = delete;
  ClientHost& operator=(const ClientHost&) = delete;

  struct Private {};
  ClientHost(Private, Opener open, MessageLister listMessages, std::vector<Service> services, Handler handler);

 private:
  struct Settled {
    std::optional<SessionMessage> message;
    std::exception_ptr error;
  };
  using Done = std::shared_ptr<Continuation<Settled>>;
  struct Held {
    std::int64_t id = 0;
    std::int64_t sessionID = 0;
    SessionReport report;
    std::optional<std::string> subagent;
    bool unsure = false;
    Done done;
  };
  class Wake;

  // ---- On the strand only. Each runs inside an operation that holds the
  // host (the public calls', serviceCall's, deliverHeld's), so `this` stays
  // alive across their waits. ----
  awaitable<void> runHere();
  awaitable<void> offerHere(std::vector<Service> services);
  awaitable<JSONValue> callService(std::string service, std::string function, JSONValue args);
  awaitable<void> usageHere(ServiceUsage usage, std::string service);
  awaitable<std::optional<SessionMessage>> hold(SessionReport report, std::int64_t sessionID,
                                                std::optional<std::string> subagent);
  void cancelHeld(std::int64_t id);
  void failHeld(std::exception_ptr error);
  awaitable<std::shared_ptr<ClientSession>> openSession();
  awaitable<std::exception_ptr> serve(std::shared_ptr<ClientSession> session);
  static awaitable<void> deliverHeld(std::shared_ptr<ClientHost> self, std::shared_ptr<ClientSession> session,
                                     std::shared_ptr<Wake> wake);
  // The message the server already holds for an unsure message report.
  awaitable<std::optional<SessionMessage>> alreadyDelivered(std::int64_t sessionID, SessionAgentContent content);
  void settle(std::int64_t id, std::int64_t sessionID, Settled result);
  Held* find(std::int64_t id);

  static awaitable<JSONValue> serviceCall(std::weak_ptr<ClientHost> host, std::string service, std::string function,
                                          JSONValue args);

  // The host is an actor: its public calls perform their operation on it.
  Actor actor_;
  Opener open_;
  MessageLister listMessages_;
  Handler handler_;
  std::vector<Service> services_;
  std::map<std::string, ServiceUsage> usages_;
  std::shared_ptr<ClientSession> session_;
  std::vector<Held> held_;
  std::int64_t nextID_ = 0;
  std::shared_ptr<Wake> wake_;
  // Per server session, the id of the last message the host saw settled: a
  // listed message no newer than it is an earlier report's, never this one's.
  std::map<std::int64_t, std::int64_t> lastSettled_;
};

}  // namespace quorvane
