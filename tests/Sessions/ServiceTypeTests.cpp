/*
 * Checks how ServiceType, a recursive schema value chosen by its kind word, is read, written,
 * compared, hashed and copied. Known words must come with a valid payload, unknown ones are kept
 * whole, and both rules also apply to schemas nested inside others. Field maps compare without
 * regard to order, while union members and enum values compare in order. The last tests cover
 * nesting depth and the payload that copies share.
 */
#include <gtest/gtest.h>

#include "QuorvaneKit/Sessions/ServiceTypes.hpp"
#include "support/RecordChecks.hpp"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

using ST = ServiceType;

// Both checks are needed for each row. An unrecognized value is also written back from what was
// kept, so matching text alone could hide a known word that wasn't understood.
TEST(ServiceType, EveryKindReadsAndWritesBack) {
  struct Row {
    std::string_view json;
    ST::Case kind;
  } rows[] = {
      {R"({"kind":"string"})", ST::Case::string},
      {R"({"kind":"number"})", ST::Case::number},
      {R"({"kind":"integer"})", ST::Case::integer},
      {R"({"kind":"boolean"})", ST::Case::boolean},
      {R"({"kind":"null"})", ST::Case::null},
      {R"({"kind":"unknown"})", ST::Case::unknown},
      {R"({"kind":"enum","values":["a","b"]})", ST::Case::enum_},
      {R"({"kind":"enum","values":[]})", ST::Case::enum_},
      {R"({"kind":"array","items":{"kind":"string"}})", ST::Case::array},
      {R"({"kind":"record","values":{"kind":"boolean"}})", ST::Case::record},
      {R"({"kind":"object","fields":{}})", ST::Case::object},
      {R"({"kind":"object","fields":{"a":{"type":{"kind":"ref","name":"A"},"optional":true}}})", ST::Case::object},
      {R"({"kind":"union","of":[]})", ST::Case::union_},
      {R"({"kind":"ref","name":"Pair"})", ST::Case::ref},
  };
  for (const auto& row : rows) {
    auto t = fromJSON<ST>(row.json);
    EXPECT_EQ(t.kind(), row.kind) << row.json;
    EXPECT_EQ(toJSON(t), row.json);
  }
}

TEST(ServiceType, NestedSchemasKeepTheirOrder) {
  constexpr std::string_view json =
      R"({"kind":"array","items":{"kind":"object","fields":{"note":{"type":{"kind":"union","of":[{"kind":"string"},)"
      R"({"kind":"null"}]},"optional":true},"tags":{"type":{"kind":"record","values":{"kind":"enum","values":["x","y"]}}}}}})";
  auto t = fromJSON<ST>(json);
  EXPECT_EQ(toJSON(t), json);
  // These references point into t, so t has to outlive them.
  const auto& fields = t.as<ST::Array>()->items.as<ST::Object>()->fields;
  ASSERT_EQ(fields.size(), 2u);
  const auto& note = fields.at(qstring("note"));
  EXPECT_EQ(note.optional, true);
  EXPECT_EQ(note.type.as<ST::Union>()->of.at(1).kind(), ST::Case::null);

  // the same schema built by hand
  ST built = ST::Array{ST::Object{{
      {qstring("note"), ServiceField{ST::Union{{ST::String{}, ST::Null{}}}, true}},
      {qstring("tags"), ServiceField{ST::Record{ST::Enum{{qstring("x"), qstring("y")}}}, std::nullopt}},
  }}};
  // Equality ignores the order of fields, so it can't show that note is written before tags; the
  // text comparison after it does.
  expectSame(built, t);
  EXPECT_EQ(toJSON(built), json);
}

TEST(ServiceType, UnknownWordsAreKeptWholeAndExtraMembersDropped) {
  checkAll<Rewrite>({
      // a word without payload ignores what stands beside it
      {reread<ST>, R"({"kind":"integer","items":{"kind":"string"}})", R"({"kind":"integer"})"},
      {reread<ST>, R"({"kind":"ref","name":"A","of":[]})", R"({"kind":"ref","name":"A"})"},
  });
  // Words match by exact letter case, so String is unknown although string is a known word. A null
  // or missing kind is kept as well instead of failing.
  checkAll<Keep>({
      {reread<ST>, R"({"kind":"tuple","items":[{"kind":"string"}]})"},
      {reread<ST>, R"({"kind":"String"})"},
      {reread<ST>, R"({"kind":null,"name":"A"})"},
      {reread<ST>, "{}"},
      {reread<ST>, R"({"kind":"array","items":{"kind":"date"}})"},
  });
  for (const char* json : {R"({"kind":"String"})", "{}", R"({"kind":"tuple"})"})
    EXPECT_EQ(fromJSON<ST>(json).kind(), ST::Case::unrecognized) << json;
  // Only the inner schema is unrecognized. The array around it keeps its own kind, so one unknown
  // word doesn't spoil the schema that contains it.
  EXPECT_EQ(fromJSON<ST>(R"({"kind":"array","items":{"kind":"date"}})").as<ST::Array>()->items.kind(),
            ST::Case::unrecognized);
}

// Once the word is known, a broken payload is an error and no longer a reason to keep the object
// whole. A missing items gives keyNotFound and a null one valueNotFound. An empty path stands for
// the outermost value itself.
TEST(ServiceType, KnownWordsNeedTheirPayload) {
  checkAll<Refusal>({
      {reread<ST>, R"("string")", Kind::typeMismatch, ""},
      {reread<ST>, R"([{"kind":"string"}])", Kind::typeMismatch, ""},
      {reread<ST>, R"({"kind":3})", Kind::typeMismatch, "kind"},
      {reread<ST>, R"({"kind":"enum"})", Kind::keyNotFound, "values"},
      {reread<ST>, R"({"kind":"enum","values":"a"})", Kind::typeMismatch, "values"},
      {reread<ST>, R"({"kind":"enum","values":["a",1]})", Kind::typeMismatch, "values[1]"},
      {reread<ST>, R"({"kind":"array"})", Kind::keyNotFound, "items"},
      {reread<ST>, R"({"kind":"array","items":null})", Kind::valueNotFound, "items"},
      {reread<ST>, R"({"kind":"record","values":["a"]})", Kind::typeMismatch, "values"},
      {reread<ST>, R"({"kind":"object","fields":[]})", Kind::typeMismatch, "fields"},
      {reread<ST>, R"({"kind":"object","fields":{"a":{}}})", Kind::keyNotFound, "fields.a.type"},
      {reread<ST>, R"({"kind":"object","fields":{"a":{"type":{"kind":"string"},"optional":"yes"}}})", Kind::typeMismatch,
       "fields.a.optional"},
      {reread<ST>, R"({"kind":"union","of":[{"kind":"enum"}]})", Kind::keyNotFound, "of[0].values"},
      {reread<ST>, R"({"kind":"ref"})", Kind::keyNotFound, "name"},
      {reread<ST>, R"({"kind":"array","items":{"kind":"array","items":"string"}})", Kind::typeMismatch, "items.items"},
  });
}

TEST(ServiceType, StructuralEquality) {
  auto ab = fromJSON<ST>(R"({"kind":"object","fields":{"a":{"type":{"kind":"string"}},"b":{"type":{"kind":"number"}}}})");
  auto ba = fromJSON<ST>(R"({"kind":"object","fields":{"b":{"type":{"kind":"number"}},"a":{"type":{"kind":"string"}}}})");
  expectSame(ab, ba);
  EXPECT_NE(fromJSON<ST>(R"({"kind":"union","of":[{"kind":"string"},{"kind":"null"}]})"),
            fromJSON<ST>(R"({"kind":"union","of":[{"kind":"null"},{"kind":"string"}]})"));
  // Values of an enum and members of a union are lists, so swapping two of them makes a different
  // schema, unlike swapping fields of an object.
  EXPECT_NE(fromJSON<ST>(R"({"kind":"enum","values":["a","b"]})"), fromJSON<ST>(R"({"kind":"enum","values":["b","a"]})"));
  // the same single member under two kinds
  EXPECT_NE(fromJSON<ST>(R"({"kind":"array","items":{"kind":"string"}})"),
            fromJSON<ST>(R"({"kind":"record","values":{"kind":"string"}})"));
  EXPECT_NE(ST(ST::String{}), ST(ST::Number{}));
  // Unequal values may in general share a hash, but this asks that the kind takes part in it:
  // neither of these two has a payload that could tell them apart.
  EXPECT_NE(std::hash<ST>()(ST::String{}), std::hash<ST>()(ST::Number{}));
  expectSame(fromJSON<ST>(R"({"kind":"tuple","n":1})"), fromJSON<ST>(R"({"n":1,"kind":"tuple"})"));
  EXPECT_NE(fromJSON<ST>(R"({"kind":"tuple","n":1})"), fromJSON<ST>(R"({"kind":"tuple","n":2})"));
}

// An array schema nested `depth` times around a string.
std::string nestedArrays(std::size_t depth) {
  std::string json;
  for (std::size_t i = 0; i < depth; ++i) json += R"({"kind":"array","items":)";
  json += R"({"kind":"string"})";
  // One closing brace for each array opened above; the innermost string schema closes itself.
  // Depth 1 gives {"kind":"array","items":{"kind":"string"}}.
  json.append(depth, '}');
  return json;
}

// 200 levels must survive reading, writing, comparing and hashing. From 600 levels on, reading
// must end in a DecodingError; the larger depths check that the reader gives up early instead of
// recursing until the stack runs out.
TEST(ServiceType, DeepSchemasReadAndHostileNestingFails) {
  const std::string deep = nestedArrays(200);
  auto t = fromJSON<ST>(deep);
  EXPECT_EQ(toJSON(t), deep);
  expectSame(fromJSON<ST>(deep), t);
  for (std::size_t depth : {600u, 10000u, 200000u}) EXPECT_THROW(fromJSON<ST>(nestedArrays(depth)), DecodingError) << depth;
}

TEST(ServiceType, CopiesShareTheirPayload) {
  auto t = fromJSON<ST>(R"({"kind":"union","of":[{"kind":"string"},{"kind":"null"}]})");
  ST copy = t;
  // Equal addresses show that the copy refers to the same payload instead of duplicating it.
  // Assigning to the copy must then replace only what the copy refers to, or t would change with
  // it.
  EXPECT_EQ(&copy.get(), &t.get());
  copy = ST::Null{};
  EXPECT_EQ(t.kind(), ST::Case::union_);  // the original keeps its value
}

}  // namespace
