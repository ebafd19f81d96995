// The escapes that links, queries, keys and fingerprints share: each caller's
// text is exactly what a second, independent writer makes of the same bytes.
#include <gtest/gtest.h>

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include <cstdio>
#include <string>
#include <string_view>

#include "QuorvaneKit/Wire/detail/Hex.hpp"
#include "QuorvaneKit/Wire/detail/PercentEncoding.hpp"

namespace {

using quorvane::text::lowerHex;
using quorvane::text::percentEncodeUnreserved;

TEST(TextEscapes, PercentEncodingKeepsOnlyTheUnreservedCharacters) {
  // Every byte on its own, against Boost.URL's encoder of the same set
  // (upper-case digits).
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(percentEncodeUnreserved(byte), boost::urls::encode(byte, boost::urls::unreserved_chars)) << "byte " << b;
  }
  struct Case {
    std::string_view text;
    std::string_view encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"Az09-._~", "Az09-._~"},
      {"a b/c%d", "a%20b%2Fc%25d"},
      {"a+b:c@d?e=f&g", "a%2Bb%3Ac%40d%3Fe%3Df%26g"},
      {"\xC3\xA9\x7F\n", "%C3%A9%7F%0A"},
      {std::string_view("\0x", 2), "%00x"},
  };
  for (const auto& c : cases) EXPECT_EQ(percentEncodeUnreserved(c.text), c.encoded) << c.text;
}

TEST(TextEscapes, HexIsTwoLowerCaseDigitsPerByteInOrder) {
  unsigned char all[256];
  std::string expected;
  for (int b = 0; b < 256; ++b) {
    all[b] = static_cast<unsigned char>(b);
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    expected += two;
  }
  EXPECT_EQ(lowerHex(all, sizeof all), expected);
  EXPECT_EQ(lowerHex(all + 0xAB, 2), "abac");
  EXPECT_EQ(lowerHex(all, 0), "");
}

}  // namespace
