/*
 * Builds the schemas that type tracing yields and the sample values that test them. The small
 * builders make leaf and wrapper types, while Fields, Cases and Trace gather what a trace routine
 * reports and give it up through an rvalue schema(), which moves the contents out, so it is called
 * last. Fields and Cases both rely on merged to write one schema's members into another. Levels
 * share the tracer's list of types in progress, which is how a type nested in itself is detected.
 */
#include "QuorvaneKit/Live/Tracing.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace quorvane::tracing {

void Raise::refersToItself(std::string_view name) { throw ServiceTypeError(std::string(name) + " refers to itself."); }

void Raise::cantBeRead(std::string_view name) {
  throw ServiceTypeError(std::string(name) +
                         " can’t be read. Conform it to ServiceDescribable to say how scripts see it.");
}

void Raise::nestedContainer() {
  throw ServiceTypeError("A type that decodes a nested container can’t be read. Conform it to ServiceDescribable.");
}

// The check comes before the push: when it throws, the destructor does not run, so nothing may
// have been added yet.
Level::Level(Tracer& tracer, const std::type_info& type, std::string_view name) : tracer_(tracer) {
  const std::type_index id(type);
  if (std::find(tracer.within.begin(), tracer.within.end(), id) != tracer.within.end()) Raise::refersToItself(name);
  tracer.within.push_back(id);
}

// Popping the last entry is right only because levels are scoped objects that end in the reverse
// order of their start.
Level::~Level() { tracer_.within.pop_back(); }

ServiceType string() { return ServiceType::String{}; }
ServiceType integer() { return ServiceType::Integer{}; }
ServiceType number() { return ServiceType::Number{}; }
ServiceType boolean() { return ServiceType::Boolean{}; }
ServiceType unknown() { return ServiceType::Unknown{}; }
ServiceType null() { return ServiceType::Null{}; }
ServiceType itself(std::string_view name) { Raise::refersToItself(name); }
ServiceType array(ServiceType items) { return ServiceType::Array{std::move(items)}; }
ServiceType record(ServiceType values) { return ServiceType::Record{std::move(values)}; }

// The value goes before null because sampleValue takes a union's first member, so the sample
// exercises the wrapped type.
ServiceType nullable(ServiceType type) {
  ServiceType::Union u;
  u.of.push_back(std::move(type));
  u.of.push_back(null());
  return u;
}

ServiceType words(std::vector<std::string> values) {
  ServiceType::Enum e;
  for (auto& v : values) e.values.emplace_back(std::move(v));
  return e;
}

ServiceType described(ServiceType kind) {
  Fields f;
  f.required("kind", std::move(kind));
  f.required("title", string());
  f.required("description", string());
  return std::move(f).schema();
}

ServiceType labeled(ServiceType kind) {
  Fields f;
  f.required("kind", std::move(kind));
  f.required("label", string());
  return std::move(f).schema();
}

// Recurses through unions on either side, base first. With base {kind} and flat {a} or null, the
// result is {kind, a} or {kind}, since null adds nothing.
ServiceType merged(const ServiceType& base, const ServiceType& flat) {
  if (const auto* u = base.as<ServiceType::Union>()) {
    ServiceType::Union out;
    for (const auto& m : u->of) out.of.push_back(merged(m, flat));
    return out;
  }
  const auto* b = base.as<ServiceType::Object>();
  if (!b) return base;
  if (const auto* o = flat.as<ServiceType::Object>()) {
    ServiceType::Object out = *b;
    // emplace leaves an existing key alone, which is what lets the base's field win.
    for (const auto& [k, f] : o->fields) out.fields.emplace(k, f);
    return out;
  }
  if (const auto* u = flat.as<ServiceType::Union>()) {
    ServiceType::Union out;
    for (const auto& m : u->of) out.of.push_back(merged(base, m));
    return out;
  }
  return base;
}

JSONValue sampleValue(const ServiceType& schema) {
  using C = ServiceType::Case;
  switch (schema.kind()) {
    case C::string:
      return JSONValue(qstring());
    case C::number:
    case C::integer:
      return JSONValue(std::int64_t{0});
    case C::boolean:
      return JSONValue(false);
    case C::enum_: {
      const auto& e = *schema.as<ServiceType::Enum>();
      return e.values.empty() ? JSONValue(qstring()) : JSONValue(e.values.front());
    }
    case C::array:
      return JSONValue(JSONValue::Array{});
    case C::record:
      return JSONValue(JSONValue::Object{});
    case C::object: {
      JSONValue::Object out;
      // Required fields hold nullopt rather than false, so the test is against true; optional
      // members are left out of the sample.
      for (const auto& [k, f] : schema.as<ServiceType::Object>()->fields)
        if (f.optional != true) out.insert_or_assign(k, sampleValue(f.type));
      return JSONValue(std::move(out));
    }
    case C::union_: {
      const auto& u = *schema.as<ServiceType::Union>();
      return u.of.empty() ? JSONValue() : sampleValue(u.of.front());
    }
    default:
      return JSONValue();
  }
}

void Fields::required(std::string_view key, ServiceType type) {
  fields_.insert_or_assign(qstring(key), ServiceField{.type = std::move(type), .optional = std::nullopt});
}

void Fields::optional(std::string_view key, ServiceType type) {
  fields_.insert_or_assign(qstring(key), ServiceField{.type = std::move(type), .optional = true});
}

void Fields::flatten(ServiceType type) { flattened_.push_back(std::move(type)); }

ServiceType Fields::schema() && {
  ServiceType type = ServiceType::Object{std::move(fields_)};
  // Flattened members go in after the object's own and in order, so on a shared key the object's
  // own field wins, then the earliest flattened one.
  for (const auto& f : flattened_) type = merged(type, f);
  return type;
}

// Keyed reads outrank list reads, and those outrank a single value. A keyed container opened but
// never read still gives an empty object, not unknown.
ServiceType Trace::schema() && {
  ServiceType type;
  if (fields)
    type = std::move(*fields).schema();
  else if (items)
    type = array(std::move(*items));
  else if (single)
    type = std::move(*single);
  else
    type = unknown();
  // The union is spelled out because the member flag hides the nullable function here.
  if (nullable) type = ServiceType::Union{{std::move(type), null()}};
  return type;
}

namespace {

ServiceType tag(std::string_view key, std::string_view word) {
  Fields f;
  f.required(key, words({std::string(word)}));
  return std::move(f).schema();
}

}  // namespace

void Cases::tagged(std::string_view key, std::string_view word) { of_.push_back(tag(key, word)); }

// The tag is the base of the merge, so a payload field with the same key cannot replace the word.
// A payload that is neither object nor union leaves just the tag.
void Cases::tagged(std::string_view key, std::string_view word, ServiceType payload) {
  // A union payload gives one case per inner case, not a union inside a union.
  ServiceType cases = merged(tag(key, word), payload);
  if (const auto* u = cases.as<ServiceType::Union>())
    of_.insert(of_.end(), u->of.begin(), u->of.end());
  else
    of_.push_back(std::move(cases));
}

void Cases::adjacent(std::string_view key, std::string_view valueKey, std::string_view word, ServiceType payload,
                     bool optional) {
  Fields f;
  f.required(key, words({std::string(word)}));
  if (optional)
    f.optional(valueKey, std::move(payload));
  else
    f.required(valueKey, std::move(payload));
  of_.push_back(std::move(f).schema());
}

void Cases::add(ServiceType type) { of_.push_back(std::move(type)); }

ServiceType Cases::schema() && { return ServiceType::Union{std::move(of_)}; }

std::string unqualifiedName(const std::type_info& t) {
  int status = 0;
  // The demangler allocates its result with malloc, hence std::free as the deleter.
  std::unique_ptr<char, void (*)(void*)> raw(abi::__cxa_demangle(t.name(), nullptr, nullptr, &status), std::free);
  std::string full = status == 0 && raw ? std::string(raw.get()) : std::string(t.name());
  // Drop every qualifier outside template arguments: "a::B<c::D>::E" is "E",
  // "a::B<c::D>" is "B<c::D>".
  int depth = 0;
  std::size_t start = 0;
  // Comparing i + 1 with the size keeps full[i + 1] in range and copes with an empty name.
  for (std::size_t i = 0; i + 1 < full.size(); ++i) {
    char c = full[i];
    if (c == '<') ++depth;
    if (c == '>') --depth;
    // In "a::B<c::D>::E" the start moves to 3, ignores the colons at depth 1, then moves to 12,
    // leaving "E".
    if (depth == 0 && c == ':' && full[i + 1] == ':') {
      start = i + 2;
      ++i;
    }
  }
  return full.substr(start);
}

}  // namespace quorvane::tracing
