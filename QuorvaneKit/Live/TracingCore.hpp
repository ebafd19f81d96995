#pragma once

// The non-template core of schema tracing, which the generated trace
// routines of every record call (see Tracing.hpp for the whole story).

#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Sessions/ServiceTypes.hpp"

namespace quorvane {

namespace tracing {
struct Raise;
}  // namespace tracing

// Why a type's schema could not be derived. Only tracing raises it.
class ServiceTypeError : public Error {
 public:
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  bool operator==(const ServiceTypeError& o) const { return message_ == o.message_; }

 private:
  explicit ServiceTypeError(std::string message) : message_(std::move(message)) {}
  friend struct tracing::Raise;
  std::string message_;
};

namespace tracing {

struct Raise {
  // "<T> refers to itself."
  [[noreturn]] static void refersToItself(std::string_view name);
  // "<T> can’t be read. Conform it to ServiceDescribable to say how scripts see it."
  [[noreturn]] static void cantBeRead(std::string_view name);
  // "A type that decodes a nested container can’t be read. Conform it to ServiceDescribable."
  [[noreturn]] static void nestedContainer();
};

// The types whose tracing is in progress, outermost first: a type met again
// inside itself is caught before its routine recurses forever.
class Tracer {
 public:
  // Any type (Tracing.hpp).
  template <class T>
  ServiceType trace();

  std::vector<std::type_index> within;
};

// One type's tracing in progress: throws "<T> refers to itself." when the
// type is already being traced, and leaves the list when done.
class Level {
 public:
  Level(Tracer& tracer, const std::type_info& type, std::string_view name);
  ~Level();
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;

 private:
  Tracer& tracer_;
};

ServiceType string();
ServiceType integer();
ServiceType number();
ServiceType boolean();
ServiceType unknown();
ServiceType null();
// A member of a record that holds that record itself: throws "<T> refers to
// itself." as Level would on meeting the type again, without the routine
// calling itself (which a compiler reads as endless).
ServiceType itself(std::string_view name);
ServiceType array(ServiceType items);
ServiceType record(ServiceType values);
// The value or null.
ServiceType nullable(ServiceType type);
ServiceType words(std::vector<std::string> values);
// The generic wording records of the wire layer, over the schema of their kind.
ServiceType described(ServiceType kind);
ServiceType labeled(ServiceType kind);

// `flat`'s members written into the object `base`: an object adds its fields
// (those of `base` win), a union of objects gives a union of the merged
// objects; anything else adds nothing.
ServiceType merged(const ServiceType& base, const ServiceType& flat);

// The simplest JSON value that a schema accepts.
JSONValue sampleValue(const ServiceType& schema);

// The members of an object, in reading order; a later one of the same key
// replaces the earlier.
class Fields {
 public:
  void required(std::string_view key, ServiceType type);
  void optional(std::string_view key, ServiceType type);
  // A member whose own members are written into this object.
  void flatten(ServiceType type);
  ServiceType schema() &&;

 private:
  std::map<qstring, ServiceField> fields_;
  std::vector<ServiceType> flattened_;
};

// The cases of a union, each an object told apart by its discriminator word.
class Cases {
 public:
  void tagged(std::string_view key, std::string_view word);
  // The payload's members stand beside the word.
  void tagged(std::string_view key, std::string_view word, ServiceType payload);
  // The payload sits under a key of its own.
  void adjacent(std::string_view key, std::string_view valueKey, std::string_view word, ServiceType payload, bool optional);
  // Any other case, already described.
  void add(ServiceType type);
  ServiceType schema() &&;

 private:
  std::vector<ServiceType> of_;
};

// The name of a type without namespaces or enclosing types.
std::string unqualifiedName(const std::type_info& t);

}  // namespace tracing
}  // namespace quorvane

template <>
struct std::hash<quorvane::ServiceTypeError> {
  std::size_t operator()(const quorvane::ServiceTypeError& e) const noexcept { return std::hash<std::string>()(e.message()); }
};
