#pragma once

#include "QuorvaneKit/Sessions/AgentContent.hpp"
#include "QuorvaneKit/Sessions/UserContent.hpp"
#include "QuorvaneKit/Wire/Model.hpp"

namespace quorvane {

// The body of a session message: who spoke ("sender") and what, in one
// object with the inner content's own "kind" and members. An inner content
// that the client does not know holds the whole object it was read from;
// writing it merges that object's members after "sender", which wins. A kept
// value that is not an object cannot share the message's object, so writing
// it fails with an EncodingError rather than dropping the content.
struct SessionMessageContent {
  using Variant = std::variant<SessionAgentContent, SessionUserContent, Unrecognized>;
  enum class Case : std::uint8_t { service, user, unrecognized };

  Variant value;

  SessionMessageContent() = default;
  template <class C,
            std::enable_if_t<std::conjunction_v<std::negation<std::is_same<std::remove_cvref_t<C>, SessionMessageContent>>,
                                                std::is_constructible<Variant, C&&>>,
                             int> = 0>
  SessionMessageContent(C&& c) : value(std::forward<C>(c)) {}

  const Variant& get() const { return value; }
  Case kind() const { return static_cast<Case>(value.index()); }
  template <class C>
  const C* as() const {
    return std::get_if<C>(&value);
  }
  bool operator==(const SessionMessageContent&) const = default;
};

void encode(wire::Writer&, const SessionMessageContent&);
void encodeMembers(wire::Writer&, const SessionMessageContent&);
void decode(wire::In, SessionMessageContent&);
void hashInto(wire::Hasher&, const SessionMessageContent&);
std::ostream& operator<<(std::ostream&, const SessionMessageContent&);

}  // namespace quorvane

template <>
struct std::hash<quorvane::SessionMessageContent> {
  std::size_t operator()(const quorvane::SessionMessageContent& x) const noexcept;
};
