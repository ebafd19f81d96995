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
  // Written by tools/wiregen from QuorvaneKit/Sessions/SessionMessages.schema down to its end mark. Do not edit.
  using Variant = std::variant<::quorvane::SessionAgentContent, ::quorvane::SessionUserContent, ::quorvane::Unrecognized>;
  enum class Case : std::uint8_t { service, user, unrecognized };
  Variant value;
  SessionMessageContent() = default;
  template <class C, std::enable_if_t<std::conjunction_v<std::negation<std::is_same<std::remove_cvref_t<C>, SessionMessageContent>>,
                                                         std::is_constructible<Variant, C&&>>, int> = 0>
  SessionMessageContent(C&& c) : value(Variant(std::forward<C>(c))) {}
  const Variant& get() const { return value; }
  Case kind() const { return static_cast<Case>(get().index()); }
  template <class C> const C* as() const { return std::get_if<C>(&get()); }
  bool operator==(const SessionMessageContent&) const = default;
  // End of what tools/wiregen writes.
};

// Written by tools/wiregen from QuorvaneKit/Sessions/SessionMessages.schema to the end of the file. Do not edit.
void encode(wire::Writer&, const ::quorvane::SessionMessageContent&);
void encodeMembers(wire::Writer&, const ::quorvane::SessionMessageContent&);
void decode(wire::In, ::quorvane::SessionMessageContent&);
void hashInto(wire::Hasher&, const ::quorvane::SessionMessageContent&);
std::ostream& operator<<(std::ostream&, const ::quorvane::SessionMessageContent&);

}  // namespace quorvane

template <> struct std::hash<::quorvane::SessionMessageContent> {
  std::size_t operator()(const ::quorvane::SessionMessageContent& x) const noexcept;
};
