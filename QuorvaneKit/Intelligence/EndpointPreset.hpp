#pragma once

#include "QuorvaneKit/Intelligence/Providers.hpp"
#include "QuorvaneKit/Wire/Model.hpp"

namespace quorvane {

// Which provider an endpoint talks to, or which custom service. Its members
// stand in the object that holds it: "preset" is "custom" followed by the
// custom members, or the provider's word alone.
struct IntelligenceEndpointPreset {
  // Written by tools/wiregen from QuorvaneKit/Wire/Handwritten.schema down to its end mark. Do not edit.
  using Custom = ::quorvane::IntelligenceEndpointCustomPreset;
  struct Provider {
    ::quorvane::IntelligenceProvider preset;
    bool operator==(const Provider&) const = default;
  };
  using Variant = std::variant<Custom, Provider, ::quorvane::Unrecognized>;
  enum class Case : std::uint8_t { custom, provider, unrecognized };
  Variant value;
  IntelligenceEndpointPreset() = default;
  template <class C, std::enable_if_t<std::conjunction_v<std::negation<std::is_same<std::remove_cvref_t<C>, IntelligenceEndpointPreset>>,
                                                         std::is_constructible<Variant, C&&>>, int> = 0>
  IntelligenceEndpointPreset(C&& c) : value(Variant(std::forward<C>(c))) {}
  const Variant& get() const { return value; }
  Case kind() const { return static_cast<Case>(get().index()); }
  template <class C> const C* as() const { return std::get_if<C>(&get()); }
  bool operator==(const IntelligenceEndpointPreset&) const = default;
  // End of what tools/wiregen writes.

  IntelligenceEndpointPreset(IntelligenceProvider p) : value(Provider{std::move(p)}) {}
  IntelligenceEndpointPreset(IntelligenceProvider::Case p) : value(Provider{IntelligenceProvider(p)}) {}
};

// Written by tools/wiregen from QuorvaneKit/Wire/Handwritten.schema to the end of the file. Do not edit.
void encode(wire::Writer&, const ::quorvane::IntelligenceEndpointPreset&);
void encodeMembers(wire::Writer&, const ::quorvane::IntelligenceEndpointPreset&);
void decode(wire::In, ::quorvane::IntelligenceEndpointPreset&);
void hashInto(wire::Hasher&, const ::quorvane::IntelligenceEndpointPreset&);
std::ostream& operator<<(std::ostream&, const ::quorvane::IntelligenceEndpointPreset&);

}  // namespace quorvane

template <> struct std::hash<::quorvane::IntelligenceEndpointPreset> {
  std::size_t operator()(const ::quorvane::IntelligenceEndpointPreset& x) const noexcept;
};
