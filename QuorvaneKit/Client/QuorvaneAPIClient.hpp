#pragma once

// The server's HTTP JSON endpoints beside the call protocol: running a
// script ("api/invoke"), asking the server's agent ("api/agent") and reading
// the documentation ("api/docs"). Each call posts one JSON body and reads
// one JSON object back; there is no message framing and no reply envelope.

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "QuorvaneKit/Async/Async.hpp"
#include "QuorvaneKit/Credentials/APICredential.hpp"
#include "QuorvaneKit/Intelligence/Conversations.hpp"
#include "QuorvaneKit/Transport/HTTPS/HTTPSRequest.hpp"
#include "QuorvaneKit/Transport/Lanes.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

// What "api/agent" is sent. Its keys are the member names as they stand
// ("conversationId"), unlike the snake-case keys of the model records.
struct Conversation {
  struct Message {
    enum class Role { user, assistant };

    Message(Role speaker, qstring said) : role(speaker), text(std::move(said)) {}

    Role role;
    qstring text;
    bool operator==(const Message&) const = default;
  };

  Conversation(qstring id, std::optional<qstring> guidance, std::optional<ConversePreset> presetChosen,
               std::vector<Message> history)
      : conversationId(std::move(id)),
        instructions(std::move(guidance)),
        preset(std::move(presetChosen)),
        messages(std::move(history)) {}

  qstring conversationId;
  std::optional<qstring> instructions;
  std::optional<ConversePreset> preset;
  std::vector<Message> messages;
  bool operator==(const Conversation&) const = default;
};

// "user" or "assistant"; none for any other word.
std::optional<Conversation::Message::Role> roleFromRawValue(std::string_view word);
std::string_view rawValue(Conversation::Message::Role role);

// {"conversationId", "instructions"?, "preset"?, "messages": [{"role", "text"}]}.
void encode(wire::Writer& w, const Conversation& c);
void encode(wire::Writer& w, const Conversation::Message& m);
std::ostream& operator<<(std::ostream& os, Conversation::Message::Role role);

// One endpoint: its path below the access's base URL and the request
// timeout of its posts.
struct APIEndpoint {
  std::string_view path;
  std::chrono::seconds timeout;
};

inline constexpr APIEndpoint invokeEndpoint{"api/invoke", std::chrono::seconds(90)};
inline constexpr APIEndpoint agentEndpoint{"api/agent", std::chrono::seconds(660)};
inline constexpr APIEndpoint docsEndpoint{"api/docs", std::chrono::seconds(30)};

namespace detail {
// Whether JSON null reads as a value of T.
template <class T>
inline constexpr bool readsNull = wire::acceptsNull<T>;
template <class T>
inline constexpr bool readsNull<std::optional<T>> = true;
}  // namespace detail

// A reference to one client: copies share it. Every call stands alone and
// keeps what it needs for itself, so a call may outlive the client it was
// made from; any number may run at once.
//
// Each post over HTTPS has its endpoint's timeout (above) as one deadline:
// from the moment a connection is free for it (opening one, the TLS
// handshake included) to the last byte of the answer, however slowly the
// answer comes. Past it the call fails with TransportError mayHaveRun, "The
// request timed out.". The post repeated after a 401 has a deadline of its
// own; asking the credential for its access is not bounded by it. A client
// made over a transport has no timeout.
class QuorvaneAPIClient {
 public:
  // Posts over HTTPS with the credential's access, asking it once for a
  // renewed one after a 401. Nothing is contacted. Throws UsageError for a
  // null credential.
  // Each post's endpoint timeout bounds it from a free connection (opening one included) to the answer's last byte.
  explicit QuorvaneAPIClient(std::shared_ptr<APICredential> credential);
  // Hands each post to the transport's `post`, with no timeout and no
  // renewal. Nothing is contacted.
  explicit QuorvaneAPIClient(Transport transport);

  // The credential, or none for a client made over a transport.
  const std::shared_ptr<APICredential>& credential() const;

  // Runs the script with `args` (always sent, null included) and returns
  // the reply's "result" decoded as R: JSON null reads only into a type that
  // reads null, and a reply without "result" is unreadable whatever R is.
  template <class R, class A>
  awaitable<R> invoke(std::string script, const A& args) const {
    Encoded body = encoded([&](wire::Writer& w) { writeInvocation(w, script, &writeValue<A>, &args); });
    return result<R>(post(invokeEndpoint, std::move(body)));
  }
  // The script with "args": null.
  template <class R>
  awaitable<R> invoke(std::string script) const {
    return invoke<R>(std::move(script), std::optional<bool>());
  }

  // The agent's "reply" to the conversation.
  awaitable<qstring> ask(const Conversation& conversation) const;

  // The documentation text ("docs") for the module, or for everything.
  awaitable<qstring> docs(std::optional<qstring> module, bool full) const;

  struct State;

 private:
  // A body, or the encoder's error to throw when the call is awaited.
  struct Encoded {
    std::string body;
    std::exception_ptr failure;
  };
  using ValueWriter = void (*)(wire::Writer&, const void*);
  using ValueReader = void (*)(wire::In, void*);

  template <class A>
  static void writeValue(wire::Writer& w, const void* value) {
    encode(w, *static_cast<const A*>(value));
  }
  template <class R>
  static void readValue(wire::In in, void* out) {
    decode(in, *static_cast<R*>(out));
  }

  template <class F>
  static Encoded encoded(F&& write) {
    Encoded e;
    try {
      wire::Writer w(e.body);
      write(w);
    } catch (...) {
      e.body.clear();
      e.failure = std::current_exception();
    }
    return e;
  }
  static void writeInvocation(wire::Writer& w, std::string_view script, ValueWriter args, const void* value);

  // The body of the 200 answer of the endpoint; any other status throws
  // APIError. A non-coroutine: the state is copied into the operation.
  awaitable<std::string> post(const APIEndpoint& endpoint, Encoded body) const;
  static awaitable<std::string> posting(std::shared_ptr<const State> state, APIEndpoint endpoint, Encoded body);

  // The member of the answer, read by `read` into `out`; an unreadable
  // answer throws TransportError mayHaveRun.
  static void readMember(std::string_view answer, std::string_view member, bool nullable, ValueReader read, void* out);

  template <class R>
  static awaitable<R> result(awaitable<std::string> answering) {
    std::string answer = co_await std::move(answering);
    R out{};
    readMember(answer, "result", detail::readsNull<R>, &readValue<R>, &out);
    co_return out;
  }
  static awaitable<qstring> text(awaitable<std::string> answering, std::string member);

  std::shared_ptr<const State> state_;
};

namespace detail {
// The post of `body` to the endpoint for the access: its headers, then
// "Content-Type: application/json". Throws the errors of HTTPSSender::request.
HTTPRequest apiRequest(const Access& access, const APIEndpoint& endpoint, std::string body);
}  // namespace detail

}  // namespace quorvane
