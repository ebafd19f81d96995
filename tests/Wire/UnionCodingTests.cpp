#include <gtest/gtest.h>

#include "QuorvaneKit/Documents/PropertyValue.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"
#include "tests/Wire/TestModel.hpp"

using namespace quorvane;

namespace {

// Reads, checks the case, and checks that writing gives back the same JSON value.
template <class U>
U roundTrip(const std::string& json, typename U::Case expected) {
  U u = fromJSON<U>(json);
  EXPECT_EQ(u.kind(), expected) << json;
  EXPECT_EQ(fromJSON<JSONValue>(toJSON(u)), fromJSON<JSONValue>(json)) << json;
  EXPECT_EQ(fromJSON<U>(toJSON(u)), u) << json;
  return u;
}

TEST(TaggedUnion, CasesUnknownWordsAndMissingDiscriminators) {
  auto circle = roundTrip<Piece>(R"({"kind":"circle","radius":3})", Piece::Case::circle);
  EXPECT_EQ(circle.as<Piece::Circle>()->radius, 3);
  roundTrip<Piece>(R"({"kind":"square","side":2,"label":"x"})", Piece::Case::square);
  roundTrip<Piece>(R"({"kind":"nothing"})", Piece::Case::nothing);
  // kept whole and written back unchanged
  roundTrip<Piece>(R"({"kind":"hexagon","sides":6})", Piece::Case::unrecognized);
  roundTrip<Piece>(R"({"radius":3})", Piece::Case::unrecognized);
  roundTrip<Piece>(R"({"kind":null,"radius":3})", Piece::Case::unrecognized);
  roundTrip<Piece>(R"({"kind":"Circle","radius":3})", Piece::Case::unrecognized);
  EXPECT_EQ(toJSON(Piece(Piece::Circle{5})), R"({"kind":"circle","radius":5})");
}

TEST(TaggedUnion, FailuresOfAKnownWordOrABadShape) {
  const char* failing[] = {
      R"({"kind":3})",                       // discriminator not text
      R"({"kind":"circle"})",                // known word, payload missing
      R"({"kind":"circle","radius":"big"})", // known word, bad payload
      R"("circle")",                         // not an object
      R"(null)",
      R"({"kind":"wrapped","shape":4})",     // inner discriminator not text
      R"({"kind":"wrapped","shape":"dot"})", // inner payload missing
  };
  for (const char* j : failing) EXPECT_THROW(fromJSON<Piece>(j), DecodingError) << j;
}

TEST(TaggedUnion, NestedDiscriminatorsShareOneObject) {
  auto w = roundTrip<Piece>(R"({"kind":"wrapped","shape":"dot","size":1})", Piece::Case::wrapped);
  EXPECT_EQ(toJSON(w), R"({"kind":"wrapped","shape":"dot","size":1})");
  // an unknown inner word keeps the inner union whole; writing it back does
  // not repeat the outer discriminator
  auto u = roundTrip<Piece>(R"({"kind":"wrapped","shape":"star","points":5})", Piece::Case::wrapped);
  EXPECT_EQ(u.as<Inner>()->kind(), Inner::Case::unrecognized);
  EXPECT_EQ(toJSON(u), R"({"kind":"wrapped","points":5,"shape":"star"})");
}

TEST(TaggedUnion, AKeptValueThatIsNotAnObjectCannotBeMerged) {
  // only direct construction can make this: reading always keeps objects
  Flat f{1, "n", Piece(Unrecognized{JSONValue(5)})};
  EXPECT_THROW(toJSON(f), EncodingError);
  EXPECT_NE(describe(f).find("<unrecognized>"), std::string::npos);
  Piece wrapped = Inner(Unrecognized{JSONValue("x")});
  EXPECT_THROW(toJSON(wrapped), EncodingError);
}

TEST(AdjacentUnion, WordUnderTypePayloadUnderValue) {
  roundTrip<Value>(R"({"type":"text","value":"x"})", Value::Case::text);
  roundTrip<Value>(R"({"type":"none"})", Value::Case::none);
  EXPECT_EQ(toJSON(fromJSON<Value>(R"({"type":"none","value":"stray"})")), R"({"type":"none"})");
  roundTrip<Value>(R"({"type":"other","value":[1]})", Value::Case::unrecognized);
  roundTrip<Value>(R"({"value":1})", Value::Case::unrecognized);
  for (const char* j : {R"({"type":"number"})", R"({"type":"number","value":null})", R"({"type":"number","value":"1"})",
                        R"({"type":true,"value":1})"})
    EXPECT_THROW(fromJSON<Value>(j), DecodingError) << j;
}

TEST(AdjacentUnion, PropertyValue) {
  auto v = roundTrip<PropertyValue>(R"({"type":"integer","value":3})", PropertyValue::Case::integer);
  EXPECT_EQ(v.as<PropertyValue::Integer>()->value, 3);
  EXPECT_EQ(toJSON(PropertyValue(PropertyValue::Text{"mock"})), R"({"type":"text","value":"mock"})");
  EXPECT_THROW(fromJSON<PropertyValue>(R"({"type":"integer"})"), DecodingError);
  EXPECT_THROW(fromJSON<PropertyValue>(R"({"type":"checkbox","value":1})"), DecodingError);
  EXPECT_EQ(PropertyValue(PropertyValue::Decimal{0.0}), PropertyValue(PropertyValue::Decimal{-0.0}));
  EXPECT_EQ(std::hash<PropertyValue>()(PropertyValue::Decimal{0.0}), std::hash<PropertyValue>()(PropertyValue::Decimal{-0.0}));
  EXPECT_NE(PropertyValue(PropertyValue::Text{"d"}), PropertyValue(PropertyValue::Date{"d"}));
}

TEST(Flattening, OwnMembersFirstThenTheInnerOnes) {
  Flat f{1, "n", Piece(Piece::Square{4, std::nullopt})};
  EXPECT_EQ(toJSON(f), R"({"id":1,"name":"n","kind":"square","side":4})");
  EXPECT_EQ(fromJSON<Flat>(toJSON(f)), f);
  // the inner value's required members are required of the outer record
  EXPECT_THROW(fromJSON<Flat>(R"({"id":1,"name":"n","kind":"square"})"), DecodingError);
  // an unrecognized inner value holds the whole object, and writing it back
  // does not repeat the outer record's own members
  auto u = fromJSON<Flat>(R"({"id":1,"name":"n","kind":"blob","size":2})");
  EXPECT_EQ(u.piece.kind(), Piece::Case::unrecognized);
  EXPECT_EQ(toJSON(u), R"({"id":1,"name":"n","kind":"blob","size":2})");
}

TEST(BoxedUnion, RecursiveValuesShareStorage) {
  const char* json = R"({"kind":"node","left":{"kind":"leaf","value":1},"right":[{"kind":"leaf","value":2},{"kind":"node","left":{"kind":"leaf","value":3},"right":[]}]})";
  auto t = roundTrip<Tree>(json, Tree::Case::node);
  Tree copy = t;
  EXPECT_EQ(&copy.get(), &t.get());  // copies share the box
  EXPECT_EQ(copy, t);
  EXPECT_EQ(std::hash<Tree>()(copy), std::hash<Tree>()(t));
  Tree other = fromJSON<Tree>(json);
  EXPECT_EQ(other, t);  // equal by value, not by box
  EXPECT_EQ(t.as<Tree::Node>()->right.at(1).as<Tree::Node>()->left.as<Tree::Leaf>()->value, 3);
}

}  // namespace
