/*
 * Pins down JSONValue, the free-form JSON type: which case a text reads as, when two values are
 * equal and hash alike, and what reading and writing refuse. Integers and numbers stay apart
 * throughout: the token decides the case, the two never compare equal, and the writer keeps a
 * fraction on whole doubles so that the case survives a round trip. Refused input raises
 * DecodingError and refused output raises EncodingError.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "QuorvaneKit/Wire/Coding.hpp"

using namespace quorvane;

namespace {

JSONValue parse(const std::string& s) { return fromJSON<JSONValue>(s); }

struct ReadCase {
  const char* json;
  JSONValue::Case expected;
};

TEST(JSONValue, ReadsEachCaseInOrder) {
  const ReadCase cases[] = {
      {"1", JSONValue::Case::integer},
      {"-9223372036854775808", JSONValue::Case::integer},
      {"9223372036854775808", JSONValue::Case::number},  // beyond int64
      {"1.5", JSONValue::Case::number},
      {"1.0", JSONValue::Case::number},  // only integer tokens read as integers
      {"1e3", JSONValue::Case::number},
      {"true", JSONValue::Case::boolean},
      {"false", JSONValue::Case::boolean},
      {"\"1\"", JSONValue::Case::string},
      {"null", JSONValue::Case::null},
      {"[]", JSONValue::Case::array},
      {"{}", JSONValue::Case::object},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.json).kind(), c.expected) << c.json;
  }
  // 9223372036854775808 is 2^63, a power of two that a double holds exactly, so plain equality is
  // right here.
  EXPECT_EQ(*parse("9223372036854775808").ifNumber(), 9223372036854775808.0);
  // The smallest int64 has no positive counterpart, so a reader that parsed the digits as int64
  // and then negated them would lose it.
  EXPECT_EQ(*parse("-9223372036854775808").ifInt(), INT64_MIN);
}

TEST(JSONValue, EqualityFollowsTheCases) {
  EXPECT_EQ(JSONValue(0.0), JSONValue(-0.0));
  // NaN differs from itself, so a value holding it is not even equal to its own copy.
  EXPECT_NE(JSONValue(std::nan("")), JSONValue(std::nan("")));
  EXPECT_NE(JSONValue(1), JSONValue(1.0));  // int and number never mix
  EXPECT_EQ(parse(R"({"a":1,"b":[1,2]})"), parse(R"({"b":[1,2],"a":1})"));
  EXPECT_NE(parse("[1,2]"), parse("[2,1]"));
  EXPECT_EQ(JSONValue(), JSONValue(nullptr));
}

// Equal values must share a hash or hashed containers would miss them. 0.0 and -0.0 differ in
// their bits and objects may differ in member order, so neither may leak into the hash.
TEST(JSONValue, EqualValuesHashAlike) {
  auto hash = [&](const JSONValue& v) { return wire::hashOf(v); };
  EXPECT_EQ(hash(JSONValue(0.0)), hash(JSONValue(-0.0)));
  EXPECT_EQ(hash(parse(R"({"a":1,"b":{"c":"d"}})")), hash(parse(R"({"b":{"c":"d"},"a":1})")));
  EXPECT_NE(hash(JSONValue(1)), hash(JSONValue(1.0)));
  // "é" precomposed and decomposed are canonically equivalent
  JSONValue composed(std::string("\xC3\xA9"));
  // Three bytes here against two above, so equality and hashing cannot work on the raw bytes.
  JSONValue decomposed(std::string("e\xCC\x81"));
  EXPECT_EQ(composed, decomposed);
  EXPECT_EQ(hash(composed), hash(decomposed));
}

TEST(JSONValue, RoundTripsThroughText) {
  const char* texts[] = {
      R"({"a":[1,2.5,"x",true,null,{"b":-3}]})",
      R"([0.1,1e+100,-2.0,5e-324])",
      R"("line\nbreak \"quoted\" \/slash\/ \u0001")",
      "\"caf\xC3\xA9 \xF0\x9F\x98\x80\"",
  };
  for (const char* t : texts) {
    JSONValue v = parse(t);
    // Compares values and not texts, which leaves the writer free to spell the same value
    // differently.
    EXPECT_EQ(parse(toJSON(v)), v) << t;
  }
  // doubles are read exactly and written shortest, and stay numbers
  EXPECT_EQ(toJSON(parse("0.1")), "0.1");
  // Written as plain 2, the value would read back as an integer and no longer equal itself.
  EXPECT_EQ(toJSON(JSONValue(2.0)), "2.0");
  EXPECT_EQ(parse(toJSON(JSONValue(2.0))).kind(), JSONValue::Case::number);
  EXPECT_EQ(toJSON(JSONValue("a/b")), R"("a\/b")");
}

// NaN and infinity have no JSON form, and text has to be valid UTF-8, so writing throws instead of
// producing output that no reader would accept.
TEST(JSONValue, WritingRefusesWhatJSONCannotHold) {
  EXPECT_THROW(toJSON(JSONValue(std::nan(""))), EncodingError);
  EXPECT_THROW(toJSON(JSONValue(HUGE_VAL)), EncodingError);
  EXPECT_THROW(toJSON(JSONValue(std::string("bad \xFF byte"))), EncodingError);
  EXPECT_THROW(toJSON(JSONValue(std::string("\xED\xA0\x80"))), EncodingError);  // a surrogate
  // printing never fails
  EXPECT_NE(describe(JSONValue(std::nan(""))).find("nan"), std::string::npos);
}

TEST(JSONValue, BadInputIsADecodingErrorNeverACrash) {
  // Both deep inputs are well formed, with 10000 levels opened and closed, so depth is the only
  // reason to refuse them. Reading must stop at a limit before recursion could exhaust the stack;
  // the 200 levels below must still pass.
  std::string deep(10000, '[');
  deep += std::string(10000, ']');
  std::string deepObjects;
  for (int i = 0; i < 10000; ++i) deepObjects += R"({"a":)";
  deepObjects += "1" + std::string(10000, '}');
  const std::string inputs[] = {
      "",
      "{",
      "[1,]",
      "{\"a\":1,}",
      "// comment\n1",
      "nul",
      "1 2",
      "\"\xFF\"",          // invalid UTF-8
      "\"\xC0\xAF\"",      // overlong
      "1e400000",          // out of range
      "-1e400000",
      deep,
      deepObjects,
  };
  for (const auto& in : inputs) {
    // Shows only the first 40 bytes, since the deep inputs run to many thousands.
    EXPECT_THROW(parse(in), DecodingError) << in.substr(0, 40);
  }
  // moderate depth is fine
  std::string ok(200, '[');
  ok += std::string(200, ']');
  EXPECT_NO_THROW(parse(ok));
}

// A repeated name is not an error: the later value replaces the earlier one, so a reads as 2.
TEST(JSONValue, DuplicateMembersKeepTheLast) {
  JSONValue v = parse(R"({"a":1,"a":2})");
  EXPECT_EQ(*v.find("a")->ifInt(), 2);
}

}  // namespace
