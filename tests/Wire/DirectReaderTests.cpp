// The direct reader against the tree reader: for every text, whatever the
// direct reader vouches for is exactly what the tree reader reads, and it
// never accepts a text the tree reader refuses. The ordinary shapes must be
// read directly, or the direct reader would only ever hand its work over.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>

#include "QuorvaneKit/Wire/Coding.hpp"
#include "tests/Wire/TestModel.hpp"

using namespace quorvane;

namespace {

enum class Expect { direct, either };

template <class T>
void agree(std::string_view text, Expect expect) {
  SCOPED_TRACE(std::string(text.substr(0, 200)));
  T tree{};
  bool treeRead = true;
  try {
    wire::withParsed(
        text, [](wire::In in, void* p) { decode(in, *static_cast<T*>(p)); }, &tree);
  } catch (const DecodingError&) {
    treeRead = false;
  }
  T direct{};
  bool directRead = wire::readDirect(
      text, [](wire::Reader& r, void* p) { decode(r, *static_cast<T*>(p)); }, &direct);
  if (!treeRead) {
    EXPECT_FALSE(directRead) << "the direct reader accepted a text the tree reader refuses";
  }
  if (treeRead && directRead) {
    EXPECT_EQ(direct, tree);
    // Byte for byte, not only by canonical equivalence.
    EXPECT_EQ(toJSON(direct), toJSON(tree));
  }
  if (expect == Expect::direct) {
    EXPECT_TRUE(directRead) << "handed over to the tree reader";
  }
  // fromJSON gives the tree reader's outcome, whichever reader it used.
  if (treeRead) {
    EXPECT_EQ(toJSON(fromJSON<T>(text)), toJSON(tree));
  } else {
    EXPECT_THROW(fromJSON<T>(text), DecodingError);
  }
}

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(DirectReader, RecordsAgreeWithTheTreeReader) {
  const std::string full =
      R"({"id":7,"name":"seven","note":"a\"b\\c\/d\n\t\u00e9\ud83d\ude00 ü","shade":"dark-grey","tags":["a","b"],)"
      R"("counts":{"x":1,"y":-2},"price":2.5,"extra":{"a":[1,2.5,"x",null,true,false,{"b":{}}],"e":-1.5e-3},"token":"t"})";
  struct Case {
    std::string text;
    Expect expect;
  };
  const Case cases[] = {
      {full, Expect::direct},
      {R"({"extra":null,"zzz":[1,{"q":[true,null]}],"counts":{},"tags":[],"name":"n","id":1,"note":null,"shade":null})", Expect::direct},
      {" \n\t{ \"id\" : 1 , \"name\" : \"n\" , \"tags\" : [ ] , \"counts\" : { } , \"extra\" : 3 } \r\n", Expect::direct},
      {R"({"id":-9223372036854775808,"name":"","tags":[],"counts":{},"extra":1e300,"price":0})", Expect::direct},
      {R"({"id":9223372036854775807,"name":"x","tags":[],"counts":{},"extra":[],"price":-0.0})", Expect::direct},
      {R"({"id":1,"name":"x","tags":[],"counts":{},"extra":"kept","shade":"purple"})", Expect::direct},
      {R"({"id":1,"n\u0061me":"escaped key","tags":[],"counts":{},"extra":0})", Expect::direct},
      // Keys that begin like the one expected next, and keys out of order.
      {R"({"idx":5,"i":6,"id":1,"nam":"n","name":"x","tags":[],"counts":{},"extra":0})", Expect::direct},
      {R"({"extra":0,"counts":{},"tags":[],"name":"x","id":1})", Expect::direct},
      // Refused by both: missing, null, wrong type, odd numbers.
      {R"({"name":"x","tags":[],"counts":{},"extra":0})", Expect::either},
      {R"({"id":1,"name":null,"tags":[],"counts":{},"extra":0})", Expect::either},
      {R"({"id":1.5,"name":"x","tags":[],"counts":{},"extra":0})", Expect::either},
      {R"({"id":"1","name":"x","tags":[],"counts":{},"extra":0})", Expect::either},
      {R"({"id":1,"name":"x","tags":[],"counts":{},"extra":0,"price":1e999})", Expect::either},
      {R"({"id":1,"name":"x","tags":[],"counts":{},"extra":0,"price":1e-400})", Expect::either},
      {R"({"id":18446744073709551615,"name":"x","tags":[],"counts":{},"extra":0})", Expect::either},
      {R"({"id":123456789012345678901,"name":"x","tags":[],"counts":{},"extra":0})", Expect::either},
      {R"({"id":-0,"name":"x","tags":[],"counts":{},"extra":0})", Expect::either},
      {R"({"id":01,"name":"x","tags":[],"counts":{},"extra":0})", Expect::either},
      {R"({"id":1,"name":"x","tags":[null],"counts":{},"extra":0})", Expect::either},
      // A member given twice: the last one counts.
      {R"({"id":"bad","id":1,"name":"x","tags":[],"counts":{},"extra":0})", Expect::either},
      {R"({"id":1,"name":"x","tags":[],"counts":{"é":1,"é":2},"extra":0})", Expect::either},
      // Not JSON, or not only JSON.
      {R"({"id":1,"name":"x","tags":[],"counts":{},"extra":0,})", Expect::either},
      {R"({"id":1,"name":"x","tags":[],"counts":{},"extra":0} x)", Expect::either},
      {R"({"id":1,"name":"x","tags":[],"counts":{},"extra":0}{})", Expect::either},
      {"{\"id\":1,\"name\":\"x\xff\",\"tags\":[],\"counts\":{},\"extra\":0}", Expect::either},
      {"{\"id\":1,\"name\":\"x\",\"tags\":[],\"counts\":{},\"extra\":0,\"zzz\":\"\xed\xa0\x80\"}", Expect::either},
      {"{\"id\":1,\"name\":\"a\tb\",\"tags\":[],\"counts\":{},\"extra\":0}", Expect::either},
      {R"({"id":1,"name":"\ud800","tags":[],"counts":{},"extra":0})", Expect::either},
      {R"({"id":1,"name":"\x41","tags":[],"counts":{},"extra":0})", Expect::either},
      {R"({"id":1,"name":"x","tags":[],"counts":{},"extra":0,"zzz":)" + nested(600) + "}", Expect::either},
      {R"({"id":1,"name":"x","tags":[],"counts":{},"extra":)" + nested(400) + "}", Expect::direct},
      {R"({"id":1,"name":"x","tags":[],"counts":{},"extra":tru})", Expect::either},
      {R"({"id":1,"name":"x","tags":[],"counts":{},"extra":0)", Expect::either},
      {R"({"id":1,"name":"x","tags":[],"counts":{},"extra":)", Expect::either},
      {R"({"id":1,"name":"x","tags":[],"counts":{},"extra")", Expect::either},
      {"", Expect::either},
      {"[]", Expect::either},
      {"null", Expect::either},
  };
  for (const auto& c : cases) agree<Item>(c.text, c.expect);

  agree<std::vector<Item>>("[" + full + "," + full + "]", Expect::direct);
  agree<Holder>(R"({"items":[)" + full + R"(],"first":)" + full + "}", Expect::direct);
  agree<Holder>(R"({"items":[],"first":null})", Expect::direct);
  agree<Empty>(R"({"anything":[1,2]})", Expect::direct);
  agree<Empty>("17", Expect::direct);
  agree<std::map<qstring, std::int64_t>>(R"({"a":1,"b":2,"\u00e9":3})", Expect::direct);
  agree<std::optional<Item>>("null", Expect::direct);
  agree<JSONValue>(R"([1,-2,2.5,"s",null,true,{"k":{"l":[]}},18446744073709551615])", Expect::either);
  agree<JSONValue>(R"({"a":1,"a":2})", Expect::either);
  agree<JSONValue>(R"([1,-2,2.5,"s",null,true,{"k":{"l":[]}}])", Expect::direct);
}

TEST(DirectReader, NumbersOfEveryLengthAgreeWithTheTreeReader) {
  // Integers are read up to eight digits at a time, so every count of
  // digits, within a longer text and at its very end; fractions of up to 15
  // digits are computed, longer ones parsed.
  for (int digits = 1; digits <= 20; ++digits) {
    const Expect expect = digits <= 18 ? Expect::direct : Expect::either;
    for (const std::string& n : {std::string(static_cast<std::size_t>(digits), '9'),
                                 "1" + std::string(static_cast<std::size_t>(digits - 1), '0'),
                                 std::string("1234567890123456789012").substr(0, static_cast<std::size_t>(digits))}) {
      for (const std::string sign : {"", "-"}) {
        agree<std::int64_t>(sign + n, expect);
        agree<std::vector<std::int64_t>>("[" + sign + n + "," + sign + n + "]", expect);
        agree<Item>(R"({"id":)" + sign + n + R"(,"name":"x","tags":[],"counts":{},"extra":0,"price":)" + sign + n + "}", expect);
      }
    }
  }
  const std::string fractions[] = {
      "0.1", "2.5", "-0.0", "0.30000000000000004", "12345678901234.5", "123456789012345.6", "99999999999999.9",
      "3.14159265358979", "3.141592653589793", "0.000000000000001", "0.0000000000000001", "9007199254740993.0",
      "1.7976931348623157", "-7.25", "1.5e3", "00.5", "1.", ".5", "1.5.5"};
  for (const auto& f : fractions) {
    agree<double>(f, Expect::either);
    agree<std::vector<double>>("[" + f + "," + f + "]", Expect::either);
  }
  for (const auto& f : {"0.1", "2.5", "-0.0", "12345678901234.5", "3.141592653589793", "1.5e3"}) agree<double>(f, Expect::direct);
}

// Every number text has one value, whichever reader reads it: the double
// nearest to it, down to a subnormal or a zero of its sign, refused only
// when it is too large for a double; passed over alike where it is skipped.
TEST(DirectReader, EveryNumberTextHasOneValueInBothReaders) {
  const double zero = 0.0, denormMin = std::numeric_limits<double>::denorm_min();
  struct Case {
    std::string text;
    std::optional<double> value;  // none: too large, refused
  };
  const Case cases[] = {
      {"1e-400", zero},
      {"-1e-400", -zero},
      {"2.4703282292062327e-324", zero},  // just below half the smallest subnormal
      {"2.4703282292062328e-324", denormMin},
      {"4.9406564584124654e-324", denormMin},
      {"1e-320", 1e-320},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},  // the largest subnormal
      {"0.00000000000000000000000000000000000001e-300", zero},
      {"100000000000000000000000000000000000000e-340", 1e-302},
      {"0e9999999999999999999999999999", zero},
      {"-0e9999999999999999999999999999", -zero},
      {"0.0e-99999999999999999999", zero},
      {"1e-9999999999999999999999", zero},
      {"-1e-2147483648", -zero},
      {"1e0000000000000000000000000001", 10.0},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"1.7976931348623159e308", std::nullopt},
      {"1e400", std::nullopt},
      {"-1e400", std::nullopt},
      {"1e2147483647", std::nullopt},
      {"1e2147483648", std::nullopt},
      {"1e9999999999999999999999", std::nullopt},
  };
  const auto bits = [](double d) { return std::bit_cast<std::uint64_t>(d); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // As a number, and as a number in a free-form value.
    double tree = -1;
    bool treeRead = true;
    try {
      wire::withParsed(
          c.text, [](wire::In in, void* p) { decode(in, *static_cast<double*>(p)); }, &tree);
    } catch (const DecodingError&) {
      treeRead = false;
    }
    double direct = -1;
    const bool directRead = wire::readDirect(
        c.text, [](wire::Reader& r, void* p) { decode(r, *static_cast<double*>(p)); }, &direct);
    if (c.value) {
      ASSERT_TRUE(treeRead);
      EXPECT_EQ(bits(tree), bits(*c.value)) << tree;
      ASSERT_TRUE(directRead) << "handed over to the tree reader";
      EXPECT_EQ(bits(direct), bits(*c.value)) << direct;
      EXPECT_EQ(bits(fromJSON<double>(c.text)), bits(*c.value));
      const JSONValue v = fromJSON<JSONValue>("[" + c.text + "]");
      ASSERT_TRUE(v.ifArray() && v.ifArray()->at(0).ifNumber()) << toJSON(v);
      EXPECT_EQ(bits(*v.ifArray()->at(0).ifNumber()), bits(*c.value));
    } else {
      EXPECT_FALSE(treeRead);
      EXPECT_FALSE(directRead);
      EXPECT_THROW(fromJSON<double>(c.text), DecodingError);
      EXPECT_THROW(fromJSON<JSONValue>("[" + c.text + "]"), DecodingError);
    }
    // In a record: where it is read, and where it is skipped.
    const std::string price = R"({"id":1,"name":"x","tags":[],"counts":{},"extra":0,"price":)" + c.text + "}";
    if (c.value) {
      EXPECT_EQ(bits(*fromJSON<Item>(price).price), bits(*c.value));
    } else {
      EXPECT_THROW(fromJSON<Item>(price), DecodingError);
    }
    agree<Item>(price, c.value ? Expect::direct : Expect::either);
    const std::string skipped = R"({"id":1,"name":"x","tags":[],"counts":{},"extra":0,"zzz":[)" + c.text + "]}";
    agree<Item>(skipped, Expect::direct);
    EXPECT_NO_THROW(fromJSON<Item>(skipped));
    Item tree2;
    EXPECT_NO_THROW(wire::withParsed(
        skipped, [](wire::In in, void* p) { decode(in, *static_cast<Item*>(p)); }, &tree2));
  }
}

TEST(DirectReader, EscapedTextsOfEveryLengthAgreeWithTheTreeReader) {
  // Escaped text is unescaped up to 16 bytes at a time into room that grows
  // with it: every mix of escapes, plain runs and multi-byte sequences, at
  // every length and up to the very end of the input, and the same reader's
  // room used again by the texts after it.
  const std::string pieces[] = {"a", R"(\n)", R"(\")", "é", R"(\u00e9)", R"(\ud83d\ude00)", "—", "0123456789abcdef", R"(\/)", R"(\\)"};
  const std::size_t count = std::size(pieces);
  for (std::size_t length = 1; length <= 48; ++length)
    for (std::size_t step = 1; step <= 3; ++step) {
      std::string body = R"(\t)";
      for (std::size_t i = 0; i < length; ++i) body += pieces[(i * step + length) % count];
      const std::string text = "\"" + body + "\"";
      agree<qstring>(text, Expect::direct);
      agree<std::vector<qstring>>("[" + text + "," + text + R"(,"x\ty",)" + text + "]", Expect::direct);
    }
  std::string shorter, longer;
  for (std::size_t i = 0; shorter.size() < 1000; ++i) shorter += pieces[i % count];
  for (std::size_t i = 0; longer.size() < 100000; ++i) longer += pieces[i % count];
  agree<qstring>("\"" + longer + "\"", Expect::direct);
  agree<std::vector<qstring>>("[\"" + shorter + "\",\"" + longer + "\",\"" + shorter + "\"]", Expect::direct);
  // Refused by both, wherever the fault falls after an escape.
  for (const std::string& bad : {std::string(R"(\n)"), std::string(R"(\q)"), std::string(R"(\u12)"), std::string(R"(\ud800x)"),
                                 std::string("\x01"), std::string("\xff"), std::string("\xe2\x80")})
    for (std::size_t at = 0; at <= 20; ++at) {
      const std::string text = R"("\n)" + std::string(at, 'a') + bad;
      agree<qstring>(text + (bad == R"(\n)" ? "" : "\""), Expect::either);
      agree<qstring>(text + std::string(20, 'b') + "\"", bad == R"(\n)" ? Expect::direct : Expect::either);
    }
}

TEST(DirectReader, UnionsAgreeWithTheTreeReader) {
  struct Case {
    std::string text;
    Expect expect;
  };
  const Case pieces[] = {
      {R"({"kind":"circle","radius":3})", Expect::direct},
      {R"({"radius":3,"kind":"circle"})", Expect::direct},
      {R"({"side":2,"kind":"square","label":"l"})", Expect::direct},
      {R"({"kind":"nothing","extra":[1]})", Expect::direct},
      {R"({"kind":"wrapped","shape":"dot","size":4})", Expect::direct},
      {R"({"kind":"triangle","sides":3})", Expect::direct},
      {R"({"kind":null,"radius":3})", Expect::direct},
      {R"({"radius":3})", Expect::direct},
      {R"({"kind":"circle"})", Expect::either},
      {R"({"kind":4,"radius":3})", Expect::either},
      {R"({"kind":"circle","radius":3,"kind":"square","side":1})", Expect::either},
      {R"({"kind":"nothing","extra":1,"kind":"circle","radius":3})", Expect::either},
      {R"({"kind":"circle","radius":3,"k\u0069nd":"circle"})", Expect::either},
      {R"({"kind":"circle","kind":"circle","radius":3})", Expect::either},
      {R"({"k\u0069nd":"circle","radius":3})", Expect::direct},
      {R"({ "kind" : "square" , "side" : 2 , "label" : "l" })", Expect::direct},
      {R"({"kind":"nothing"})", Expect::direct},
      {R"({"kind":"nothing","extra":{"kind":"circle","list":[{"kind":1}]}})", Expect::direct},
      {R"(["kind","circle"])", Expect::either},
  };
  for (const auto& c : pieces) agree<Piece>(c.text, c.expect);

  const Case values[] = {
      {R"({"type":"text","value":"x"})", Expect::direct},
      {R"({"value":5,"type":"number"})", Expect::direct},
      {R"({"type":"none","value":[1]})", Expect::direct},
      {R"({"type":"other","value":1})", Expect::direct},
      {R"({"type":"text"})", Expect::either},
      {R"({"type":"number","value":"5"})", Expect::either},
      {R"({"type":"number","value":5,"value":6})", Expect::either},
  };
  for (const auto& c : values) agree<Value>(c.text, c.expect);

  agree<Flat>(R"({"id":1,"name":"n","kind":"circle","radius":3})", Expect::direct);
  agree<Flat>(R"({"kind":"square","side":2,"name":"n","id":1})", Expect::direct);
  agree<Flat>(R"({"id":1,"name":"n"})", Expect::direct);
  agree<Flat>(R"({"id":1,"kind":"circle","radius":3})", Expect::either);
  agree<Tree>(R"({"kind":"node","left":{"kind":"leaf","value":1},"right":[{"kind":"leaf","value":2},{"kind":"x"}]})", Expect::direct);
  agree<Tree>(R"({"kind":"node","left":{"kind":"leaf"},"right":[]})", Expect::either);
}

// A long list is stored from a guess of its length, taken from the rest of
// the text: at every length about where the guessing starts and well past
// it, alone and before a much longer text (where the guess overshoots), the
// list agrees with the tree reader and keeps no more than twice its length
// of room; and lists read after an overshoot agree too.
TEST(DirectReader, LongListsReadWholeAndKeepLittleRoom) {
  const std::string item = R"({"id":1,"name":"x","tags":["a"],"counts":{},"extra":0})";
  const auto list = [](const std::string& element, std::size_t n) {
    std::string s = "[";
    for (std::size_t i = 0; i < n; ++i) (s += i ? "," : "") += element;
    return s + "]";
  };
  for (const std::size_t n : {63u, 64u, 65u, 128u, 129u, 1000u, 5000u}) {
    SCOPED_TRACE(n);
    const std::string alone = list(item, n);
    agree<std::vector<Item>>(alone, Expect::direct);
    std::vector<Item> items;
    ASSERT_TRUE(wire::readDirect(
        alone, [](wire::Reader& r, void* p) { decode(r, *static_cast<std::vector<Item>*>(p)); }, &items));
    EXPECT_LE(items.capacity(), 2 * n);

    const std::string before = R"({"items":)" + alone + R"(,"first":)" + item + R"(,"zzz":)" + list(item, 4 * n) + "}";
    agree<Holder>(before, Expect::direct);
    Holder holder;
    ASSERT_TRUE(wire::readDirect(
        before, [](wire::Reader& r, void* p) { decode(r, *static_cast<Holder*>(p)); }, &holder));
    EXPECT_EQ(holder.items.size(), n);
    EXPECT_LE(holder.items.capacity(), 2 * n);

    const std::string ids = list("12", n);
    agree<std::vector<std::int64_t>>(ids, Expect::direct);
    agree<std::vector<std::vector<std::int64_t>>>("[" + ids + "," + ids + "," + list("3", 4 * n) + "]", Expect::direct);
    std::vector<std::vector<std::int64_t>> lists;
    ASSERT_TRUE(wire::readDirect(
        "[" + ids + "," + list("3", 40 * n) + "]",
        [](wire::Reader& r, void* p) { decode(r, *static_cast<std::vector<std::vector<std::int64_t>>*>(p)); }, &lists));
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_LE(lists[0].capacity(), 2 * n);
    EXPECT_LE(lists[1].capacity(), 80 * n);
  }
}

TEST(DirectReader, ReadingOverAValueLeavesNothingOfIt) {
  // A value read again keeps its storage, but none of what it held.
  const std::string full =
      R"({"id":7,"name":"seven","note":"n","shade":"dark-grey","tags":["a","b","c"],"counts":{"x":1},"price":2.5,"extra":[1],"token":"t"})";
  const std::string texts[] = {
      "[" + full + "," + full + "]",
      R"([{"id":1,"name":"one","tags":["z"],"counts":{},"extra":null}])",
      R"([{"id":2,"name":"a\"b","tags":[],"counts":{"y":2},"extra":{"k":"v"},"note":null}])",
      "[]",
  };
  std::vector<Item> value;
  for (const auto& before : texts)
    for (const auto& text : texts) {
      SCOPED_TRACE(before + " then " + text);
      ASSERT_TRUE(wire::readDirect(
          before, [](wire::Reader& r, void* p) { decode(r, *static_cast<std::vector<Item>*>(p)); }, &value));
      ASSERT_TRUE(wire::readDirect(
          text, [](wire::Reader& r, void* p) { decode(r, *static_cast<std::vector<Item>*>(p)); }, &value));
      EXPECT_EQ(toJSON(value), toJSON(fromJSON<std::vector<Item>>(text)));
    }
}

TEST(DirectReader, ErrorsAreTheTreeReadersOwn) {
  // Even where the direct reader meets a fault first, the error names what
  // the tree reader names: a malformed text before any member's fault.
  const std::string texts[] = {
      R"({"id":"1","name":"x","tags":[],"counts":{},"extra":0,})",
      R"({"id":1,"name":5,"tags":[],"counts":{},"extra":0,"price":"p"})",
      R"({"tags":[1],"id":1,"name":"x","counts":{},"extra":0})",
  };
  for (const auto& text : texts) {
    std::string treeError;
    try {
      Item x;
      wire::withParsed(
          text, [](wire::In in, void* p) { decode(in, *static_cast<Item*>(p)); }, &x);
    } catch (const DecodingError& e) {
      treeError = e.what();
    }
    ASSERT_FALSE(treeError.empty());
    try {
      fromJSON<Item>(text);
      ADD_FAILURE() << text;
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.what(), treeError);
    }
  }
}

}  // namespace
