// The strict UTF-8 table the readers and the error text repair share.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "QuorvaneKit/Wire/UTF8.hpp"

using namespace quorvane::wire;

namespace {

utf8::Sequence sequenceOf(std::string_view s) { return utf8::sequenceAt(s.data(), s.data() + s.size()); }

TEST(UTF8, SequencesByTheStrictTable) {
  struct Case {
    std::string_view bytes;
    std::size_t length;
    bool wellFormed;
  };
  // The length counts what one sequence takes; an ill-formed one takes its
  // maximal ill-formed subpart.
  const Case cases[] = {
      {"a", 1, true},
      {std::string_view("\0", 1), 1, true},
      {"\x7F", 1, true},
      {"\xC2\x80", 2, true},                 // U+0080
      {"\xDF\xBF", 2, true},                 // U+07FF
      {"\xE0\xA0\x80", 3, true},             // U+0800
      {"\xED\x9F\xBF", 3, true},             // U+D7FF
      {"\xEE\x80\x80", 3, true},             // U+E000
      {"\xEF\xBF\xBF", 3, true},             // U+FFFF
      {"\xF0\x90\x80\x80", 4, true},         // U+10000
      {"\xF4\x8F\xBF\xBF", 4, true},         // U+10FFFF
      {"\xC3\xA9z", 2, true},                // what follows is not taken
      {"\xC0\x80", 1, false},                // overlong U+0000
      {"\xC1\xBF", 1, false},                // overlong U+007F
      {"\xE0\x9F\xBF", 1, false},            // overlong U+07FF
      {"\xF0\x8F\xBF\xBF", 1, false},        // overlong U+FFFF
      {"\xED\xA0\x80", 1, false},            // U+D800
      {"\xED\xBF\xBF", 1, false},            // U+DFFF
      {"\xF4\x90\x80\x80", 1, false},        // U+110000
      {"\xF5\x80\x80\x80", 1, false},        // no lead byte past F4
      {"\xFF", 1, false},
      {"\x80", 1, false},                    // a stray continuation byte
      {"\xBF\x80", 1, false},
      {"\xC3", 1, false},                    // truncated
      {"\xE2\x82", 2, false},
      {"\xF0\x9F\x98", 3, false},
      {"\xE2\x82z", 2, false},               // cut short by a plain byte
      {"\xF0\x9F\xC3\xA9", 2, false},        // or by a new lead byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    const auto s = sequenceOf(c.bytes);
    EXPECT_EQ(s.length, c.length);
    EXPECT_EQ(s.wellFormed, c.wellFormed);
    EXPECT_EQ(utf8::lengthAt(c.bytes.data(), c.bytes.data() + c.bytes.size()), c.wellFormed ? c.length : 0);
  }
}

TEST(UTF8, BoundsAreTheEndGivenNotTheBuffer) {
  // A well-formed sequence in the buffer is truncated where the text ends.
  const std::string_view euro = "\xE2\x82\xAC";
  EXPECT_EQ(utf8::lengthAt(euro.data(), euro.data() + 3), 3u);
  EXPECT_EQ(utf8::lengthAt(euro.data(), euro.data() + 2), 0u);
  EXPECT_EQ(utf8::sequenceAt(euro.data(), euro.data() + 1).length, 1u);
}

TEST(UTF8, ReplacementsFollowMaximalSubparts) {
  // The Unicode standard's own example: one U+FFFD per maximal ill-formed
  // subpart, none swallowing a byte that begins something readable.
  const std::string_view text = "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64";
  std::string out;
  for (const char* p = text.data(); p < text.data() + text.size();) {
    const auto s = utf8::sequenceAt(p, text.data() + text.size());
    out += s.wellFormed ? std::string(p, s.length) : std::string("?");
    p += s.length;
  }
  EXPECT_EQ(out, "a???b?c??d");
}

TEST(UTF8, AppendWritesEachLengthAndReadsBack) {
  struct Case {
    std::uint32_t cp;
    std::string_view bytes;
  };
  const Case cases[] = {
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xD7FF, "\xED\x9F\xBF"},
      {0xE000, "\xEE\x80\x80"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cp);
    std::string out = "x";
    utf8::append(out, c.cp);
    EXPECT_EQ(out, std::string("x").append(c.bytes));
    EXPECT_EQ(utf8::lengthAt(out.data() + 1, out.data() + out.size()), c.bytes.size());
  }
}

}  // namespace
