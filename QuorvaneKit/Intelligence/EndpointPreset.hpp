#pragma once

#include "QuorvaneKit/Intelligence/Providers.hpp"
#include "QuorvaneKit/Wire/Model.hpp"

namespace quorvane {

// Which provider an endpoint talks to, or which custom service. Its members
// stand in the object that holds it: "preset" is "custom" followed by the
// custom members, or the provider's word alone.
struct IntelligenceEndpointPreset {
  using Custom = IntelligenceEndpointCustomPreset;
  struct Provider {
    IntelligenceProvider preset;
    bool operator==(const Provider&) const = default;
  };
  using Variant = std::variant<Custom, Provider, Unrecognized>;
  enum class Case : std::uint8_t { custom, provider, unrecognized };

  Variant value;

  IntelligenceEndpointPreset() = default;
  template <class C,
            std::enable_if_t<std::conjunction_v<std::negation<std::is_same<std::remove_cvref_t<C>, IntelligenceEndpointPreset>>,
                                                std::is_constructible<Variant, C&&>>,
                             int> = 0>
  IntelligenceEndpointPreset(C&& c) : value(std::forward<C>(c)) {}
  IntelligenceEndpointPreset(IntelligenceProvider p) : value(Provider{std::move(p)}) {}
  IntelligenceEndpointPreset(IntelligenceProvider::Case p) : value(Provider{IntelligenceProvider(p)}) {}

  const Variant& get() const { return value; }
  Case kind() const { return static_cast<Case>(value.index()); }
  template <class C>
  const C* as() const {
    return std::get_if<C>(&value);
  }
  bool operator==(const IntelligenceEndpointPreset&) const = default;
};

void encode(wire::Writer&, const IntelligenceEndpointPreset&);
void encodeMembers(wire::Writer&, const IntelligenceEndpointPreset&);
void decode(wire::In, IntelligenceEndpointPreset&);
void hashInto(wire::Hasher&, const IntelligenceEndpointPreset&);
std::ostream& operator<<(std::ostream&, const IntelligenceEndpointPreset&);

}  // namespace quorvane

template <>
struct std::hash<quorvane::IntelligenceEndpointPreset> {
  std::size_t operator()(const quorvane::IntelligenceEndpointPreset& x) const noexcept;
};
