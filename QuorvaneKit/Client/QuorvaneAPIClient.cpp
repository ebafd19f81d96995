/*
 * Posts JSON bodies to the server's endpoints and reads one named member out of each answer. A
 * call encodes its body at once, post() hands it with the shared state to a coroutine, and that
 * coroutine sends it through either the given transport or the credential and HTTPS sender. An
 * answer with status 200 then goes to readMember(), which parses it and decodes the wanted member.
 * Encoding errors are carried along with the body and surface when the call is awaited, as sending
 * errors do.
 */
#include "QuorvaneKit/Client/QuorvaneAPIClient.hpp"

#include <ostream>

#include "QuorvaneKit/Async/detail/Timing.hpp"
#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Transport/HTTPS/detail/HTTPSSender.hpp"
#include "QuorvaneKit/Transport/detail/ReplyDecoding.hpp"

namespace quorvane {

// ------------------------------------------------------------------ the conversation

std::optional<Conversation::Message::Role> roleFromRawValue(std::string_view word) {
  if (word == "user") return Conversation::Message::Role::user;
  if (word == "assistant") return Conversation::Message::Role::assistant;
  return std::nullopt;
}

std::string_view rawValue(Conversation::Message::Role role) {
  return role == Conversation::Message::Role::assistant ? "assistant" : "user";
}

std::ostream& operator<<(std::ostream& os, Conversation::Message::Role role) { return os << rawValue(role); }

void encode(wire::Writer& w, const Conversation::Message& m) {
  std::size_t level = w.beginObject();
  w.key("role");
  w.string(rawValue(m.role));
  w.key("text");
  encode(w, m.text);
  w.endObject(level);
}

void encode(wire::Writer& w, const Conversation& c) {
  std::size_t level = w.beginObject();
  w.key("conversationId");
  encode(w, c.conversationId);
  // An absent optional is left out entirely rather than written as null.
  if (c.instructions) {
    w.key("instructions");
    encode(w, *c.instructions);
  }
  if (c.preset) {
    w.key("preset");
    encode(w, *c.preset);
  }
  w.key("messages");
  encode(w, c.messages);
  w.endObject(level);
}

// ------------------------------------------------------------------ the client

struct QuorvaneAPIClient::State {
  // Each constructor fills either this or the transport, and posting() picks its route by whether
  // the transport is set. It stays null for a client made over a transport.
  std::shared_ptr<APICredential> credential;
  std::optional<Transport> transport;
  // Sending changes only the sender's own guarded session set.
  mutable HTTPSSender sender;
};

namespace {

std::shared_ptr<APICredential> checked(std::shared_ptr<APICredential> credential) {
  if (!credential) throw UsageError("A QuorvaneAPIClient needs a credential.");
  return credential;
}

}  // namespace

QuorvaneAPIClient::QuorvaneAPIClient(std::shared_ptr<APICredential> credential) {
  auto state = std::make_shared<State>();
  state->credential = checked(std::move(credential));
  state_ = std::move(state);
}

QuorvaneAPIClient::QuorvaneAPIClient(Transport transport) {
  auto state = std::make_shared<State>();
  state->transport = std::move(transport);
  state_ = std::move(state);
}

const std::shared_ptr<APICredential>& QuorvaneAPIClient::credential() const { return state_->credential; }

// The argument arrives as an untyped pointer with a function that knows its type, so the invoke
// template needs only this one compiled body. The value must match the writer, which invoke()
// ensures by passing both for the same A.
void QuorvaneAPIClient::writeInvocation(wire::Writer& w, std::string_view script, ValueWriter args, const void* value) {
  std::size_t level = w.beginObject();
  w.key("script");
  w.string(script);
  w.key("args");
  args(w, value);
  w.endObject(level);
}

awaitable<qstring> QuorvaneAPIClient::ask(const Conversation& conversation) const {
  // Encoded before any coroutine starts, so the caller's conversation need not outlive this
  // function.
  Encoded body = encoded([&](wire::Writer& w) { encode(w, conversation); });
  return text(post(agentEndpoint, std::move(body)), "reply");
}

awaitable<qstring> QuorvaneAPIClient::docs(std::optional<qstring> module, bool full) const {
  Encoded body = encoded([&](wire::Writer& w) {
    std::size_t level = w.beginObject();
    if (module) {
      w.key("module");
      encode(w, *module);
    }
    w.key("full");
    w.boolean(full);
    w.endObject(level);
  });
  return text(post(docsEndpoint, std::move(body)), "docs");
}

awaitable<std::string> QuorvaneAPIClient::post(const APIEndpoint& endpoint, Encoded body) const {
  return posting(state_, endpoint, std::move(body));
}

// Parameters are taken by value because they live in the coroutine frame; the state copy keeps the
// credential and sender alive across each wait, even if the client is gone.
awaitable<std::string> QuorvaneAPIClient::posting(std::shared_ptr<const State> state, APIEndpoint endpoint, Encoded body) {
  // Rethrown before anything is sent.
  if (body.failure) std::rethrow_exception(body.failure);
  Answer answer;
  if (state->transport) {
    auto posted = state->transport->post(std::string(endpoint.path), std::move(body.body));
    answer = co_await std::move(posted);
  } else {
    APICredential& credential = *state->credential;
    auto lending = credential.access();
    Access access = co_await std::move(lending);
    // The body is copied here, not moved, because a 401 needs it again for the second request.
    HTTPRequest request = detail::apiRequest(access, endpoint, body.body);
    // The access is also passed as a copy, since it is needed below to ask for a renewal and to
    // compare with the result.
    auto sending = state->sender.send(std::move(request), access);
    answer = co_await std::move(sending);
    if (answer.status == 401) {
      // One renewal at most: an access equal to the refused one means the
      // credential has nothing better, and the refusal stands.
      auto renewing = credential.access(access);
      Access renewed = co_await std::move(renewing);
      if (!(renewed == access)) {
        HTTPRequest again = detail::apiRequest(renewed, endpoint, std::move(body.body));
        auto resending = state->sender.send(std::move(again), std::move(renewed));
        answer = co_await std::move(resending);
      }
    }
  }
  // Applies to both routes, and to the second answer after a renewal, so a repeated 401 ends here
  // as an APIError.
  if (answer.status != 200) throw APIError(answer.status, answer.body, answer.retryAfter);
  co_return std::move(answer.body);
}

void QuorvaneAPIClient::readMember(std::string_view answer, std::string_view member, bool nullable, ValueReader read, void* out) {
  // Must stay in scope until the read is done, because the member pointer below refers into the
  // parsed value.
  detail::ParsedBody body(answer);
  if (!body.value()) detail::throwUnreadable(body.error());
  try {
    const wire::In in{body.value(), nullptr};
    const boost::json::value* m = wire::member(wire::expectObject(in), member);
    // A missing member fails even when null is allowed: for a nullable result, {"result": null}
    // can be read but {} cannot.
    if (!m) wire::fail(DecodingError::Kind::keyNotFound, nullptr, member, "the member is missing");
    if (m->is_null() && !nullable) wire::fail(DecodingError::Kind::valueNotFound, nullptr, member, "null where a value is required");
    // Gives the reader the member's name as its position, so that errors deeper in the value can
    // be located.
    const wire::Path path{nullptr, member};
    read(wire::In{m, &path}, out);
  } catch (const DecodingError&) {
    // Missing, null and badly typed members thus end in the same kind of error as a body that does
    // not parse.
    detail::throwUnreadable(std::current_exception());
  }
}

// The member name is an owned string because the coroutine uses it only after the answer has
// arrived, when a caller's temporary could be gone.
awaitable<qstring> QuorvaneAPIClient::text(awaitable<std::string> answering, std::string member) {
  std::string answer = co_await std::move(answering);
  qstring out;
  readMember(answer, member, false, &readValue<qstring>, &out);
  co_return out;
}

HTTPRequest detail::apiRequest(const Access& access, const APIEndpoint& endpoint, std::string body) {
  // The endpoint's fixed timeout, which tests may scale.
  HTTPRequest request = HTTPSSender::request(access, endpoint.path, timing::scaled(endpoint.timeout));
  request.method = "POST";
  request.body = std::move(body);
  request.setHeader("Content-Type", "application/json");
  return request;
}

}  // namespace quorvane
