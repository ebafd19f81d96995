#pragma once

// Schema tracing: the JSON shape of a type, as a ServiceType, derived from
// the type itself instead of being written by hand. Served functions trace
// their argument and result records once, when their Service is built.
//
// A type is traced by the first rule that applies:
//  - text, Booleans, numbers, JSONValue, open enumerations (any word: a
//    string), lists, maps from text, optionals and boxes are known directly;
//  - a type with `static ServiceType serviceType()` states its own schema;
//  - a type for which ServiceCases<T> lists its words is an "enum";
//  - a generated record or union (and each hand-written wire type) has a
//    trace routine `traceSchema(tracing::Tracer&, const T*)` written from the
//    same description as its coding;
//  - any other type gives `traceShape(tracing::Decoder&, const T*)`, a routine
//    that reads from the decoder what its own reader reads from JSON.
// A type met again inside its own tracing is an error, not a reference; so
// is a type whose reader rejects the simplest value its schema allows.

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "QuorvaneKit/Live/TracingCore.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

// A type that states the schema scripts see for it.
template <class T>
concept ServiceDescribable = requires {
  { T::serviceType() } -> std::convertible_to<ServiceType>;
};

// Specialise with `static std::vector<std::string> words()` for a closed
// enumeration whose every case is written as a word, in case order.
template <class T>
struct ServiceCases;

namespace tracing {

template <class T>
concept HasCases = requires {
  { ServiceCases<T>::words() } -> std::convertible_to<std::vector<std::string>>;
};

template <class T>
concept Decodable = std::is_default_constructible_v<T> && requires(wire::In in, T& x) { decode(in, x); };

// What one type's routine has read so far.
struct Trace {
  std::optional<Fields> fields;
  std::optional<ServiceType> items;
  std::optional<ServiceType> single;
  bool nullable = false;
  std::set<std::string, std::less<>> maybe;

  ServiceType schema() &&;
};

class Decoder;

// The keyed container: every key is there; a key asked whether it holds null
// is recorded as optional.
class Keyed {
 public:
  template <class V>
  void read(std::string_view key) {
    ServiceType type = tracer_->trace<V>();
    if (trace_->maybe.count(key))
      trace_->fields->optional(key, std::move(type));
    else
      trace_->fields->required(key, std::move(type));
  }
  // Read only when present: recorded as an optional member.
  template <class V>
  void readIfPresent(std::string_view key) {
    decodeNil(key);
    read<V>(key);
  }
  bool contains(std::string_view) const { return true; }
  bool decodeNil(std::string_view key) {
    trace_->maybe.emplace(key);
    return false;
  }
  [[noreturn]] void nestedKeyed(std::string_view) { Raise::nestedContainer(); }
  [[noreturn]] void nestedList(std::string_view) { Raise::nestedContainer(); }
  Decoder superDecoder();

 private:
  friend class Decoder;
  Keyed(Tracer& tracer, Trace& trace) : tracer_(&tracer), trace_(&trace) {}
  Tracer* tracer_;
  Trace* trace_;
};

// The list container: it holds exactly one element.
class List {
 public:
  bool isAtEnd() const { return index_ > 0; }
  std::size_t currentIndex() const { return index_; }
  bool decodeNil() { return false; }
  template <class V>
  void read() {
    trace_->items = tracer_->trace<V>();
    ++index_;
  }
  template <class V>
  bool readIfPresent() {
    if (isAtEnd()) return false;
    read<V>();
    return true;
  }
  [[noreturn]] void nestedKeyed() { Raise::nestedContainer(); }
  [[noreturn]] void nestedList() { Raise::nestedContainer(); }
  Decoder superDecoder();

 private:
  friend class Decoder;
  List(Tracer& tracer, Trace& trace) : tracer_(&tracer), trace_(&trace) {}
  Tracer* tracer_;
  Trace* trace_;
  std::size_t index_ = 0;
};

// The single-value container.
class Single {
 public:
  bool decodeNil() {
    trace_->nullable = true;
    return false;
  }
  template <class V>
  void read() {
    trace_->single = tracer_->trace<V>();
  }

 private:
  friend class Decoder;
  Single(Tracer& tracer, Trace& trace) : tracer_(&tracer), trace_(&trace) {}
  Tracer* tracer_;
  Trace* trace_;
};

// What a trace routine is handed in place of the JSON it would read.
class Decoder {
 public:
  Decoder(Tracer& tracer, Trace& trace) : tracer_(&tracer), trace_(&trace) {}
  Keyed keyed() {
    if (!trace_->fields) trace_->fields.emplace();
    return Keyed(*tracer_, *trace_);
  }
  List list() { return List(*tracer_, *trace_); }
  Single single() { return Single(*tracer_, *trace_); }

 private:
  Tracer* tracer_;
  Trace* trace_;
};

inline Decoder Keyed::superDecoder() { return Decoder(*tracer_, *trace_); }
inline Decoder List::superDecoder() { return Decoder(*tracer_, *trace_); }

template <class T>
struct IsVector : std::false_type {};
template <class E, class A>
struct IsVector<std::vector<E, A>> : std::true_type {
  using Element = E;
};
template <class T>
struct IsTextMap : std::false_type {};
template <class V, class C, class A>
struct IsTextMap<std::map<qstring, V, C, A>> : std::true_type {
  using Value = V;
};
template <class V, class C, class A>
struct IsTextMap<std::map<std::string, V, C, A>> : std::true_type {
  using Value = V;
};
template <class T>
struct IsOptional : std::false_type {};
template <class W>
struct IsOptional<std::optional<W>> : std::true_type {
  using Wrapped = W;
};
template <class T>
struct IsBox : std::false_type {};
template <class W>
struct IsBox<Box<W>> : std::true_type {
  using Wrapped = W;
};

template <class T>
concept HasTraceSchema = requires(Tracer& t) {
  { traceSchema(t, static_cast<const T*>(nullptr)) } -> std::convertible_to<ServiceType>;
};
template <class T>
concept HasTraceShape = requires(Decoder& d) { traceShape(d, static_cast<const T*>(nullptr)); };

// The type's own reader must take the simplest value its schema allows: a
// reader that checks more than its shape says cannot be described.
template <class T>
void checkSample(const ServiceType& type, std::string_view name) {
  if constexpr (Decodable<T>) {
    try {
      (void)fromJSONValue<T>(sampleValue(type));
    } catch (const ServiceTypeError&) {
      throw;
    } catch (...) {
      Raise::cantBeRead(name);
    }
  }
}

// The general path for a type with a decoder-style routine.
template <class T>
ServiceType traceThroughShape(Tracer& tracer) {
  const std::string name = unqualifiedName(typeid(T));
  Level level(tracer, typeid(T), name);
  Trace t;
  try {
    Decoder d(tracer, t);
    traceShape(d, static_cast<const T*>(nullptr));
  } catch (const ServiceTypeError&) {
    throw;
  } catch (...) {
    Raise::cantBeRead(name);
  }
  ServiceType type = std::move(t).schema();
  checkSample<T>(type, name);
  return type;
}

}  // namespace tracing

template <class T>
ServiceType tracing::Tracer::trace() {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<U, qstring> || std::is_same_v<U, std::string>) {
    return string();
  } else if constexpr (std::is_same_v<U, bool>) {
    return boolean();
  } else if constexpr (std::is_floating_point_v<U>) {
    return number();
  } else if constexpr (std::is_integral_v<U>) {
    return integer();
  } else if constexpr (std::is_same_v<U, JSONValue>) {
    return unknown();
  } else if constexpr (IsOpenEnum<U>::value) {
    return string();
  } else if constexpr (IsVector<U>::value) {
    return array(trace<typename IsVector<U>::Element>());
  } else if constexpr (IsTextMap<U>::value) {
    return record(trace<typename IsTextMap<U>::Value>());
  } else if constexpr (IsOptional<U>::value) {
    return nullable(trace<typename IsOptional<U>::Wrapped>());
  } else if constexpr (IsBox<U>::value) {
    return trace<typename IsBox<U>::Wrapped>();
  } else if constexpr (ServiceDescribable<U>) {
    // Its own statement: a reader that rejects the sample fails as it does.
    ServiceType type = U::serviceType();
    if constexpr (Decodable<U>) (void)fromJSONValue<U>(sampleValue(type));
    return type;
  } else if constexpr (HasCases<U>) {
    std::vector<std::string> ws = ServiceCases<U>::words();
    if constexpr (Decodable<U>) {
      if (!ws.empty()) (void)fromJSONValue<U>(JSONValue(ws.front()));
    }
    return words(std::move(ws));
  } else if constexpr (HasTraceSchema<U>) {
    return traceSchema(*this, static_cast<const U*>(nullptr));
  } else {
    static_assert(HasTraceShape<U>,
                  "this type has no schema: give it `static ServiceType serviceType()` or a traceShape routine");
    return traceThroughShape<U>(*this);
  }
}

namespace tracing {

// The schema of T, traced from scratch.
template <class T>
ServiceType trace() {
  Tracer t;
  return t.trace<T>();
}

}  // namespace tracing
}  // namespace quorvane
