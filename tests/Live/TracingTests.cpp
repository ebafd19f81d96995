// Schemas derived from record types: each row is a type and the ServiceType
// JSON it must trace to, or the message its tracing must fail with.

#include <gtest/gtest.h>

#include <functional>

#include "Live/TracingFixtures.hpp"
#include "QuorvaneKit/Live/Traced/Sessions/SessionMessages.hpp"
#include "QuorvaneKit/Live/Traced/Sessions/ServiceTypes.hpp"
#include "QuorvaneKit/Live/Traced/Sessions/ServiceUsage.hpp"
#include "QuorvaneKit/Live/Traced/Sessions/Sessions.hpp"
#include "QuorvaneKit/Live/Tracing.hpp"
#include "Traced/tests/Live/TracingCases.hpp"

namespace quorvane {
namespace {

// An application type that states its own schema.
struct Coordinates {
  double lat{};
  double lon{};
  static ServiceType serviceType() {
    // The stated schema stands in place of the members: the row for this type expects an array of
    // numbers, with no mention of lat or lon.
    return fromJSON<ServiceType>(R"({"kind":"array","items":{"kind":"number"}})");
  }
};
void decode(wire::In in, Coordinates& c) {
  std::vector<double> v;
  quorvane::decode(in, v);
  // Short arrays are accepted and leave the remaining members as they were, so [5] read into a
  // fresh value gives lat 5 and lon 0, and [] leaves both at 0. Elements after the second are
  // ignored. A sample array of any length therefore passes this reader.
  if (v.size() > 0) c.lat = v[0];
  if (v.size() > 1) c.lon = v[1];
}

// A closed enumeration of words.
enum class Color { red, green, blue };
void decode(wire::In in, Color& c) {
  qstring w;
  quorvane::decode(in, w);
  // Words other than "green" and "blue" all read as red, so this reader throws for no string. The
  // list of allowed words comes from ServiceCases<Color> below, not from here.
  c = w == "green" ? Color::green : w == "blue" ? Color::blue : Color::red;
}

// Application types that describe themselves through a reading routine.
struct Quiet {};
// Asks the decoder for nothing, and its row expects "unknown". That differs from Empty, whose row
// expects an object with no fields.
void traceShape(tracing::Decoder&, const Quiet*) {}

struct Sparse {
  std::optional<std::int64_t> size;
  std::vector<qstring> names;
};
// The choice of call decides how a field appears: readIfPresent gives "size" its "optional":true,
// while read leaves "names" required. The keys and types written here make the schema, so they
// have to be kept in step with the members by hand.
void traceShape(tracing::Decoder& d, const Sparse*) {
  auto k = d.keyed();
  k.readIfPresent<std::int64_t>("size");
  k.read<std::vector<qstring>>("names");
}

struct MaybeText {};
void traceShape(tracing::Decoder& d, const MaybeText*) {
  auto s = d.single();
  // The expected schema is a union of string and null, so tracing has to note the question about
  // nil and still get a false answer that lets it reach the string read.
  if (!s.decodeNil()) s.read<qstring>();
}

struct Row {};
void traceShape(tracing::Decoder& d, const Row*) {
  // The loop ends when the decoder says the list is at its end, so a tracing decoder must say so
  // after a finite number of reads. The row expects one item type, integer, and no length.
  auto l = d.list();
  while (!l.isAtEnd()) l.read<std::int64_t>();
}

struct ListsNested {};
void traceShape(tracing::Decoder& d, const ListsNested*) {
  auto l = d.list();
  // Opening a list inside a list is refused like a nested keyed container. The row wraps this type
  // in an optional to check that the message comes through unchanged.
  l.nestedList();
}

// Holds an optional of itself through the decoder-style routine.
struct Chain {};
void traceShape(tracing::Decoder& d, const Chain*) {
  // Following "next" leads back to this same routine, so without a check for types already being
  // traced the descent would not end. The row expects that check to name Chain.
  auto k = d.keyed();
  k.readIfPresent<Chain>("next");
}

}  // namespace

// An explicit specialization cannot be declared inside the unnamed namespace, because that
// namespace does not enclose the primary template. This is why it is closed above and opened again
// below. Color stays visible, being in the same translation unit. The words must keep this order,
// which the expected "values" array repeats.
template <>
struct ServiceCases<Color> {
  static std::vector<std::string> words() { return {"red", "green", "blue"}; }
};

namespace {

using OptionalInt = std::optional<std::int64_t>;
using OptionalTexts = std::vector<std::optional<qstring>>;
using TextToNumber = std::map<qstring, double>;
using StringToBool = std::map<std::string, bool>;
using SelfOptionals = std::vector<SelfOptional>;
using OptionalListsNested = std::optional<ListsNested>;

// The trace is held as a function so that it runs inside the test body. A type that throws then
// fails its own row instead of disturbing the building of the parameter table.
struct Traced {
  const char* type;
  std::function<ServiceType()> trace;
  const char* schema;
};

// GoogleTest prints parameters through this operator, found by argument-dependent lookup, so a
// failing row shows its type and not the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Traced& c) { return os << c.type; }

class TracedSchemas : public ::testing::TestWithParam<Traced> {};

TEST_P(TracedSchemas, TraceToTheirSchema) {
  const auto& c = GetParam();
  ServiceType traced = c.trace();
  // Both sides are parsed before they are compared, so the spacing and line breaks of the expected
  // literal do not matter.
  EXPECT_EQ(fromJSON<JSONValue>(toJSON(traced)), fromJSON<JSONValue>(c.schema)) << toJSON(traced);
  // A schema written out is the same schema read back.
  EXPECT_EQ(fromJSON<ServiceType>(toJSON(traced)), traced);
}

// T must be free of commas outside parentheses, since the preprocessor splits arguments there and
// angle brackets do not protect them. std::map<qstring, double> would arrive as two arguments,
// hence aliases such as TextToNumber. The alias is also the name that #T prints.
#define TRACED(T, json) Traced{#T, [] { return tracing::trace<T>(); }, json}

// Optionals take two forms in these rows. As a member, as in the "note" of Tally, one keeps its
// plain type and marks the field "optional":true. Standing alone or as an array's item, as in
// OptionalInt and OptionalTexts, it becomes a union with null. Maps with text keys become a
// "record" that states only the type of its values.
INSTANTIATE_TEST_SUITE_P(
    Types, TracedSchemas,
    ::testing::Values(
        TRACED(Tally, R"({"kind":"object","fields":{
            "name":{"type":{"kind":"string"}},
            "count":{"type":{"kind":"integer"}},
            "tags":{"type":{"kind":"array","items":{"kind":"string"}}},
            "note":{"type":{"kind":"string"},"optional":true}}})"),
        TRACED(OptionalInt, R"({"kind":"union","of":[{"kind":"integer"},{"kind":"null"}]})"),
        TRACED(OptionalTexts,
               R"({"kind":"array","items":{"kind":"union","of":[{"kind":"string"},{"kind":"null"}]}})"),
        TRACED(TextToNumber, R"({"kind":"record","values":{"kind":"number"}})"),
        TRACED(StringToBool, R"({"kind":"record","values":{"kind":"boolean"}})"),
        TRACED(SessionStatus, R"({"kind":"string"})"),
        TRACED(Color, R"({"kind":"enum","values":["red","green","blue"]})"),
        TRACED(JSONValue, R"({"kind":"unknown"})"),
        TRACED(std::uint8_t, R"({"kind":"integer"})"),
        TRACED(float, R"({"kind":"number"})"),
        TRACED(Empty, R"({"kind":"object","fields":{}})"),
        TRACED(Quiet, R"({"kind":"unknown"})"),
        TRACED(Coordinates, R"({"kind":"array","items":{"kind":"number"}})"),
        TRACED(Sparse, R"({"kind":"object","fields":{
            "size":{"type":{"kind":"integer"},"optional":true},
            "names":{"type":{"kind":"array","items":{"kind":"string"}}}}})"),
        TRACED(MaybeText, R"({"kind":"union","of":[{"kind":"string"},{"kind":"null"}]})"),
        TRACED(Row, R"({"kind":"array","items":{"kind":"integer"}})"),
        TRACED(SessionMode, R"({"kind":"object","fields":{
            "identifier":{"type":{"kind":"string"}},
            "title":{"type":{"kind":"string"}},
            "description":{"type":{"kind":"string"},"optional":true}}})"),
        // A tagged union: one object per case, its word beside the payload.
        TRACED(Shape, R"({"kind":"union","of":[
            {"kind":"object","fields":{"kind":{"type":{"kind":"enum","values":["circle"]}},
                                       "radius":{"type":{"kind":"number"}}}},
            {"kind":"object","fields":{"kind":{"type":{"kind":"enum","values":["dot"]}}}}]})"),
        TRACED(Setting, R"({"kind":"union","of":[
            {"kind":"object","fields":{"type":{"type":{"kind":"enum","values":["limit"]}},
                                       "value":{"type":{"kind":"integer"}}}},
            {"kind":"object","fields":{"type":{"type":{"kind":"enum","values":["label"]}},
                                       "value":{"type":{"kind":"string"},"optional":true}}},
            {"kind":"object","fields":{"type":{"type":{"kind":"enum","values":["off"]}}}}]})"),
        // A flattened union: the record's own members in every case.
        TRACED(Measured, R"({"kind":"union","of":[
            {"kind":"object","fields":{"id":{"type":{"kind":"integer"}},
                                       "kind":{"type":{"kind":"enum","values":["circle"]}},
                                       "radius":{"type":{"kind":"number"}}}},
            {"kind":"object","fields":{"id":{"type":{"kind":"integer"}},
                                       "kind":{"type":{"kind":"enum","values":["dot"]}}}}]})"),
        TRACED(ServiceUsageUpdate, R"({"kind":"object","fields":{
            "id":{"type":{"kind":"integer"}},
            "service":{"type":{"kind":"string"}},
            "plan":{"optional":true,"type":{"kind":"array","items":{"kind":"object","fields":{
                "label":{"type":{"kind":"string"}},
                "used":{"type":{"kind":"number"}},
                "resets_at":{"type":{"kind":"integer"},"optional":true}}}}},
            "pool":{"optional":true,"type":{"kind":"object","fields":{
                "id":{"type":{"kind":"string"}},
                "name":{"type":{"kind":"string"}}}}}}})")));

struct Refused {
  const char* type;
  std::function<ServiceType()> trace;
  const char* message;
};

std::ostream& operator<<(std::ostream& os, const Refused& c) { return os << c.type; }

class RefusedTypes : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedTypes, FailWithTheirMessage) {
  const auto& c = GetParam();
  // Only ServiceTypeError counts as a refusal. An exception of another type leaves the body, and
  // GoogleTest reports the row as failed.
  try {
    ServiceType t = c.trace();
    FAIL() << "traced to " << toJSON(t);
  } catch (const ServiceTypeError& e) {
    EXPECT_EQ(e.message(), c.message);
    // what() returns a C string, so the characters need EXPECT_STREQ; EXPECT_EQ would compare two
    // pointers. The two checks together hold message() and what() to the same text.
    EXPECT_STREQ(e.what(), c.message);
  }
}

#define REFUSED(T, message) Refused{#T, [] { return tracing::trace<T>(); }, message}

// This message names no type, so the three rows that use it cannot tell which type was refused.
constexpr const char* nested = "A type that decodes a nested container can’t be read. Conform it to ServiceDescribable.";

// The name expected is that of the type which repeats, not of the one being traced: SelfOptionals
// is a vector, yet its message names SelfOptional. ServiceType is refused for the same reason,
// since the members of a union are ServiceTypes again.
INSTANTIATE_TEST_SUITE_P(
    Types, RefusedTypes,
    ::testing::Values(
        REFUSED(SelfOptional, "SelfOptional refers to itself."),
        REFUSED(SelfOptionals, "SelfOptional refers to itself."),
        REFUSED(SelfList, "SelfList refers to itself."),
        REFUSED(Chain, "Chain refers to itself."),
        REFUSED(ServiceType, "ServiceType refers to itself."),
        REFUSED(Picky, "Picky can’t be read. Conform it to ServiceDescribable to say how scripts see it."),
        // The innermost type whose reader refused is named, wherever it sits.
        REFUSED(HoldsPicky, "Picky can’t be read. Conform it to ServiceDescribable to say how scripts see it."),
        REFUSED(Nesting, nested),
        REFUSED(HoldsNesting, nested),
        REFUSED(OptionalListsNested, nested)));

// A type that states its own schema is taken at its word, but its reader
// must take that schema's sample: the reader's own error comes through.
struct Lying {
  static ServiceType serviceType() { return ServiceType::String{}; }
};
// Rejects whatever it is given, the sample string for the schema above included.
void decode(wire::In in, Lying&) { wire::mismatch(in, "a number"); }

TEST(Tracing, AStatedSchemaWhoseReaderRejectsItsSampleFailsWithTheReadersError) {
  // Picky's reader throws DecodingError as well, but its row expects a ServiceTypeError with
  // advice to state a schema. Lying already states one, so here the reader's error has to arrive
  // as it was thrown.
  EXPECT_THROW(tracing::trace<Lying>(), DecodingError);
}

TEST(Tracing, EveryModelRecordTracesOrNamesWhyNot) {
  // The wire model's own records go through the generated routines too.
  EXPECT_EQ(toJSON(tracing::trace<SessionFollower>()),
            toJSON(fromJSON<ServiceType>(R"({"kind":"object","fields":{
                "initiative":{"type":{"kind":"string"}},"workspace_id":{"type":{"kind":"integer"}}}})")));
  ServiceType content = tracing::trace<SessionMessageContent>();
  const auto* u = content.as<ServiceType::Union>();
  // ASSERT_NE leaves the test when the schema is not a union, which keeps the loop below from
  // following a null pointer. The check on each case does the same for objects.
  ASSERT_NE(u, nullptr);
  // Every case carries "sender" beside its own "kind".
  for (const auto& c : u->of) {
    const auto* o = c.as<ServiceType::Object>();
    ASSERT_NE(o, nullptr);
    // Looks for the presence of the two fields and not their types. The case is printed on failure
    // because the loop does not otherwise say which one it was.
    EXPECT_TRUE(o->fields.count(qstring("sender")) && o->fields.count(qstring("kind"))) << toJSON(c);
  }
}

}  // namespace
}  // namespace quorvane
