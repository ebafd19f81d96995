/*
 * Checks how records with named fields are read, written, printed, compared and hashed, mostly
 * through Item from the test model. sample supplies one filled Item as the common starting point,
 * and fresh copies are changed where a test needs a difference. Reading tolerates unknown members
 * but fails as a whole on one bad member, reporting a kind and a path to it. Writing and printing
 * are separate routes: the wire form carries a secret, the printed form masks it.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "QuorvaneKit/Core/About.hpp"
#include "QuorvaneKit/Core/Palette.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"
#include "tests/Wire/TestModel.hpp"

using namespace quorvane;

namespace {

// Designated initializers must follow declaration order, so this list also shows the order in
// which the members are written. note and token are empty and vanish from the output, while extra
// holds a JSON null, which is a value and is written.
Item sample() {
  return Item{.id = 7,
              .name = "seven",
              .note = std::nullopt,
              .shade = Shade(Shade::darkGrey),
              .tags = {"a", "b"},
              .counts = {{"x", 1}},
              .price = 2.5,
              .extra = JSONValue(nullptr),
              .token = std::nullopt};
}

TEST(Records, WriteInDeclarationOrderAndOmitEmptyOptionals) {
  EXPECT_EQ(toJSON(sample()),
            R"({"id":7,"name":"seven","shade":"dark-grey","tags":["a","b"],"counts":{"x":1},"price":2.5,"extra":null})");
  EXPECT_EQ(toJSON(Empty{}), "{}");
  EXPECT_EQ(fromJSON<Item>(toJSON(sample())), sample());
}

TEST(Records, TextIsEscapedWhereverTheByteStands) {
  // Each byte that needs care, at every place of a text longer than a scan step.
  struct Case {
    // raw is the text as held in memory, written is what must stand between the quotes in the
    // JSON.
    std::string_view raw, written;
  };
  const Case cases[] = {
      {"\"", "\\\""}, {"\\", "\\\\"}, {"/", "\\/"},    {"\n", "\\n"},   {"\t", "\\t"},
      {"\x01", "\\u0001"}, {"\x1f", "\\u001f"}, {"\x7f", "\x7f"}, {"é", "é"}, {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
  };
  for (const auto& c : cases)
    for (std::size_t at = 0; at <= 40; ++at) {
      // The padding always adds up to 40 bytes, so the tested character visits 41 places in a text
      // of constant length. A writer that scans several bytes at a time thus meets it at the
      // start, in the middle and at the end of a step, and multi-byte characters also fall across
      // step borders.
      const std::string before(at, 'a'), after(40 - at, 'b');
      SCOPED_TRACE(std::string(c.raw) + " at " + std::to_string(at));
      const std::string text = before + std::string(c.raw) + after;
      EXPECT_EQ(toJSON(qstring(text)), "\"" + before + std::string(c.written) + after + "\"");
      EXPECT_EQ(fromJSON<qstring>(toJSON(qstring(text))).str(), text);
    }
  // The byte 0xff never occurs in UTF-8, and 20 plain bytes in front must not let it slip through.
  EXPECT_THROW(toJSON(qstring(std::string(20, 'a') + "\xff")), EncodingError);
}

TEST(Records, ReadingRules) {
  // unknown members are skipped, null optionals read as empty, a required
  // free-form member may be null but must be present
  auto item = fromJSON<Item>(
      R"({"extra":null,"zzz":[1,{}],"counts":{},"tags":[],"name":"n","id":1,"note":null,"shade":null})");
  EXPECT_EQ(item.id, 1);
  EXPECT_FALSE(item.note.has_value());
  EXPECT_FALSE(item.shade.has_value());
  // Output follows declaration order although the input was shuffled. The null note and shade
  // became empty and are dropped, zzz is gone, and the null extra stays.
  EXPECT_EQ(toJSON(item), R"({"id":1,"name":"n","tags":[],"counts":{},"extra":null})");
  // a record with no fields reads from anything without looking
  EXPECT_NO_THROW(fromJSON<Empty>("[1,2]"));
  EXPECT_NO_THROW(fromJSON<Ignored>("\"x\""));
  EXPECT_NO_THROW(fromJSON<AcceptedResponse>("3"));
  // Written as null, where Empty above is written as an empty object.
  EXPECT_EQ(toJSON(AcceptedResponse{}), "null");
}

// What a failed read must report: the sort of failure and the place of the offending member.
struct Failure {
  const char* json;
  DecodingError::Kind kind;
  const char* path;
};

TEST(Records, FailuresFailTheWholeValueAndNameThePath) {
  const char* base = R"("name":"n","tags":[],"counts":{},"extra":1)";
  // base holds the required members except id, and rest continues the member list, so a non-empty
  // rest has to begin with a comma.
  auto with = [&](const std::string& rest) { return "{" + std::string(base) + rest + "}"; };
  const std::string inputs[] = {
      with(""),                      // id missing
      with(R"(,"id":null)"),
      with(R"(,"id":"1")"),
      with(R"(,"id":1.5)"),
      with(R"(,"id":1.0)"),          // integers are integer tokens
      with(R"(,"id":18446744073709551615)"),
      with(R"(,"id":1,"note":3)"),   // a present optional must read
      with(R"(,"id":1,"tags":["a",2])"),
      with(R"(,"id":1,"counts":{"a":"b"})"),
      with(R"(,"id":1,"shade":5)"),
      with(R"(,"id":1,"price":"cheap")"),
      R"({"id":1,"name":"n","tags":[],"counts":{}})",  // required JSONValue missing
      "[]",
  };
  // Row i belongs to inputs[i], so a new case goes into both arrays at the same place. A missing
  // required member is keyNotFound, a null one valueNotFound, a wrong JSON type typeMismatch, and
  // a number that id cannot hold, such as 1.5 or 18446744073709551615, dataCorrupted. Paths use
  // brackets for list places and dots for keys; a failure at the top level has an empty path.
  const Failure expected[] = {
      {"", DecodingError::Kind::keyNotFound, "id"},
      {"", DecodingError::Kind::valueNotFound, "id"},
      {"", DecodingError::Kind::typeMismatch, "id"},
      {"", DecodingError::Kind::dataCorrupted, "id"},
      {"", DecodingError::Kind::dataCorrupted, "id"},
      {"", DecodingError::Kind::dataCorrupted, "id"},
      {"", DecodingError::Kind::typeMismatch, "note"},
      {"", DecodingError::Kind::typeMismatch, "tags[1]"},
      {"", DecodingError::Kind::typeMismatch, "counts.a"},
      {"", DecodingError::Kind::typeMismatch, "shade"},
      {"", DecodingError::Kind::typeMismatch, "price"},
      {"", DecodingError::Kind::keyNotFound, "extra"},
      {"", DecodingError::Kind::typeMismatch, ""},
  };
  for (std::size_t i = 0; i < std::size(inputs); ++i) {
    // Caught by hand because the test needs the kind and path from the exception. ADD_FAILURE is
    // reached only if the read wrongly succeeds.
    try {
      fromJSON<Item>(inputs[i]);
      ADD_FAILURE() << "read " << inputs[i];
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind(), expected[i].kind) << inputs[i] << " -> " << e.what();
      EXPECT_EQ(e.path(), expected[i].path) << inputs[i];
    }
  }
}

TEST(Records, OneBadElementFailsTheList) {
  const char* good = R"({"id":1,"name":"n","tags":[],"counts":{},"extra":1})";
  // Differs from good only in id being text, so the failure can come from nowhere else.
  const char* bad = R"({"id":"x","name":"n","tags":[],"counts":{},"extra":1})";
  auto holder = fromJSON<Holder>(std::string(R"({"items":[)") + good + "," + good + "]}");
  EXPECT_EQ(holder.items.size(), 2u);
  try {
    fromJSON<Holder>(std::string(R"({"items":[)") + good + "," + bad + "]}");
    ADD_FAILURE();
  } catch (const DecodingError& e) {
    // Indexes start at 0, so the second element is items[1], and the path goes on to the member
    // inside it.
    EXPECT_EQ(e.path(), "items[1].id");
  }
}

TEST(Records, SecretsNeverPrint) {
  Item item = sample();
  item.token = "s3cr3t-token";
  std::ostringstream os;
  os << item;
  EXPECT_EQ(os.str().find("s3cr3t"), std::string::npos);
  // The mask stands in place of the value, so a reader of the log can still tell that a token was
  // set.
  EXPECT_NE(os.str().find("\"token\":\"<redacted>\""), std::string::npos);
  EXPECT_EQ(describe(item).find("s3cr3t"), std::string::npos);
  // but the wire form carries it
  EXPECT_NE(toJSON(item).find("s3cr3t-token"), std::string::npos);
}

TEST(Records, EqualityAndHashing) {
  Item a = sample(), b = sample();
  // Building the name from a std::string instead of a literal must make no difference to equality
  // or hash.
  b.name = qstring(std::string("seven"));
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<Item>()(a), std::hash<Item>()(b));
  b.price = 3.0;
  EXPECT_NE(a, b);
  Item z1 = sample(), z2 = sample();
  // The two zeros compare equal, so the record's hash must treat them alike too.
  z1.price = 0.0;
  z2.price = -0.0;
  EXPECT_EQ(z1, z2);
  EXPECT_EQ(std::hash<Item>()(z1), std::hash<Item>()(z2));
}

TEST(SharedRecords, AboutDescribedAndLabeled) {
  EXPECT_EQ(quorvaneProtocolVersion, 1);
  auto about = fromJSON<AboutResponse>(R"({"hostname":"h","version":"1.2","extra":true})");
  // The outer parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(about, (AboutResponse{"h", "1.2"}));
  EXPECT_EQ(toJSON(about), R"({"hostname":"h","version":"1.2"})");
  EXPECT_THROW(fromJSON<AboutResponse>(R"({"hostname":"h"})"), DecodingError);

  auto label = fromJSON<Labeled<PaletteColor>>(R"({"kind":"mauve","label":"Mauve"})");
  // An unknown kind still reads and keeps its word, so the record writes back unchanged.
  EXPECT_FALSE(label.kind.isKnown());
  EXPECT_EQ(toJSON(label), R"({"kind":"mauve","label":"Mauve"})");
  Described<PaletteColor> d1{PaletteColor::red, "Red", "warm"}, d2{PaletteColor::red, "Red", "hot"};
  // The two differ only in their last text, which shows that it takes part in equality.
  EXPECT_NE(d1, d2);
  EXPECT_EQ(fromJSON<Described<PaletteColor>>(toJSON(d1)), d1);
}

}  // namespace
