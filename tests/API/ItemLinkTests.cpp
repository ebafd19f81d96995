#include <gtest/gtest.h>

#include <sstream>
#include <unordered_set>

#include "QuorvaneKit/Client/ItemLink.hpp"

namespace quorvane {
namespace {

using Link = ItemLink;

// Kind names on either side of the length limit: one letter plus 63 gives 64 characters, which is
// accepted, and one more gives 65, which is refused. Both must stay above readCases, because
// globals in one source file are initialized in order of definition and the table builds texts
// from them.
const std::string kind64 = "k" + std::string(63, 'x');
const std::string kind65 = "k" + std::string(64, 'x');

// Texts as they are read: the link they spell and the text it writes back
// (the same text unless given), or none.
struct ReadCase {
  std::string text;
  // None means the text must be refused; writtenAs is then never looked at.
  std::optional<ItemLink> link;
  // Set only where writing normalizes the text, for example 007 becoming 7, or %c3%a9 becoming
  // %C3%A9.
  std::optional<std::string> writtenAs = std::nullopt;
};

// Rows with leading zeros show that overflow is judged by value and not by digit count: a long run
// of zeros before 9223372036854775807 still reads, while 9223372036854775808, one past INT64_MAX,
// does not. The %00 row builds its identifier by count, because a C string literal would end at
// the null character. Splitting comes before decoding, so %2F inside an identifier yields a slash
// without adding a piece.
const ReadCase readCases[] = {
    // Every kind, with and without a workspace where it has one.
    {"quorvane://task/42", Link::task(std::nullopt, 42)},
    {"quorvane://task/3/42", Link::task(3, 42)},
    {"quorvane://document/7", Link::document(std::nullopt, 7)},
    {"quorvane://document/1/7", Link::document(1, 7)},
    {"quorvane://document-folder/2/5", Link::documentFolder(2, 5)},
    {"quorvane://automation/2/9", Link::automation(2, 9)},
    {"quorvane://workflow/8/9", Link::workflow(8, 9)},
    {"quorvane://agent/11", Link::agent(11)},
    {"quorvane://session/9", Link::session(std::nullopt, 9)},
    {"quorvane://session/4/9", Link::session(4, 9)},
    {"quorvane://article/12", Link::article(12)},
    {"quorvane://actor-session/9", Link::session(std::nullopt, 9), "quorvane://session/9"},
    {"quorvane://actor-session/4/9", Link::session(4, 9), "quorvane://session/4/9"},
    // Numbers: leading zeros, the limits of 64 bits.
    {"quorvane://task/007", Link::task(std::nullopt, 7), "quorvane://task/7"},
    {"quorvane://task/0/0", Link::task(0, 0)},
    {"quorvane://task/9223372036854775807", Link::task(std::nullopt, INT64_MAX)},
    {"quorvane://task/00000000000000000000000009223372036854775807", Link::task(std::nullopt, INT64_MAX),
     "quorvane://task/9223372036854775807"},
    {"quorvane://task/9223372036854775808", std::nullopt},
    {"quorvane://task/99999999999999999999", std::nullopt},
    {"quorvane://task/+42", std::nullopt},
    {"quorvane://task/-42", std::nullopt},
    {"quorvane://task/ 42", std::nullopt},
    {"quorvane://task/42 ", std::nullopt},
    {"quorvane://task/42a", std::nullopt},
    {"quorvane://task/0x2A", std::nullopt},
    {"quorvane://task/\xD9\xA3", std::nullopt},  // an Arabic-Indic digit
    {"quorvane://task/\xEF\xBC\x94", std::nullopt},  // a full-width digit
    // Pieces: none, empty ones kept, too many.
    {"quorvane://task", std::nullopt},
    {"quorvane://task/", std::nullopt},
    {"quorvane://task//42", std::nullopt},
    {"quorvane://task/42/", std::nullopt},
    {"quorvane://task/1/2/3", std::nullopt},
    {"quorvane:///task/42", std::nullopt},
    // Counts that the kind does not take.
    {"quorvane://document-folder/5", std::nullopt},
    {"quorvane://automation/5", std::nullopt},
    {"quorvane://workflow/5", std::nullopt},
    {"quorvane://agent/1/2", std::nullopt},
    {"quorvane://article/1/2", std::nullopt},
    // The prefix and the kind word are exact.
    {"quorvane://Task/42", std::nullopt},
    {"Quorvane://task/42", std::nullopt},
    {"quorvane:/task/42", std::nullopt},
    {"quorvane:task/42", std::nullopt},
    {" quorvane://task/42", std::nullopt},
    {"quorvane://tasks/42", std::nullopt},
    {"quorvane://actor_session/9", std::nullopt},
    {"quorvane://", std::nullopt},
    {"", std::nullopt},
    // Items.
    {"quorvane://item/4/mail-message/a%2Fb%20c", Link::item(4, "mail-message", "a/b c")},
    {"quorvane://item/4/k/%C3%A9", Link::item(4, "k", "\xC3\xA9")},
    {"quorvane://item/4/k/%c3%a9", Link::item(4, "k", "\xC3\xA9"), "quorvane://item/4/k/%C3%A9"},
    {"quorvane://item/4/k/caf\xC3\xA9", Link::item(4, "k", "caf\xC3\xA9"), "quorvane://item/4/k/caf%C3%A9"},
    {"quorvane://item/4/k/Az09-._~", Link::item(4, "k", "Az09-._~")},
    {"quorvane://item/4/k/a+b:c@d", Link::item(4, "k", "a+b:c@d"), "quorvane://item/4/k/a%2Bb%3Ac%40d"},
    {"quorvane://item/4/k/%2E%2E", Link::item(4, "k", ".."), "quorvane://item/4/k/.."},
    {"quorvane://item/4/k/%00", Link::item(4, "k", std::string(1, '\0'))},
    {"quorvane://item/004/K_9-x/id", Link::item(4, "K_9-x", "id"), "quorvane://item/4/K_9-x/id"},
    {"quorvane://item/0/" + kind64 + "/id", Link::item(0, kind64, "id")},
    {"quorvane://item/4/" + kind65 + "/id", std::nullopt},
    {"quorvane://item/4/9k/id", std::nullopt},
    {"quorvane://item/4/_k/id", std::nullopt},
    {"quorvane://item/4/-k/id", std::nullopt},
    {"quorvane://item/4/k%2Dx/id", std::nullopt},
    {"quorvane://item/4/k k/id", std::nullopt},
    {"quorvane://item/4/k\xC3\xA9/id", std::nullopt},
    {"quorvane://item/4//id", std::nullopt},
    {"quorvane://item//k/id", std::nullopt},
    {"quorvane://item/-4/k/id", std::nullopt},
    {"quorvane://item/+4/k/id", std::nullopt},
    {"quorvane://item/99999999999999999999/k/id", std::nullopt},
    {"quorvane://item/4/k/", std::nullopt},
    {"quorvane://item/4/k", std::nullopt},
    {"quorvane://item/4/k/id/more", std::nullopt},
    {"quorvane://item/4/k/id/", std::nullopt},
    {"quorvane://item/4", std::nullopt},
    {"quorvane://item", std::nullopt},
    {"quorvane://Item/4/k/id", std::nullopt},
    // Escapes that are cut short, not hexadecimal, or not UTF-8 once decoded.
    {"quorvane://item/4/k/%", std::nullopt},
    {"quorvane://item/4/k/%4", std::nullopt},
    {"quorvane://item/4/k/a%", std::nullopt},
    {"quorvane://item/4/k/%zz", std::nullopt},
    {"quorvane://item/4/k/%G0", std::nullopt},
    {"quorvane://item/4/k/%-1", std::nullopt},
    {"quorvane://item/4/k/% 1", std::nullopt},
    {"quorvane://item/4/k/%FF", std::nullopt},
    {"quorvane://item/4/k/%C3", std::nullopt},
    {"quorvane://item/4/k/%C0%AF", std::nullopt},  // an over-long "/"
    {"quorvane://item/4/k/%ED%A0%80", std::nullopt},  // a surrogate
    {"quorvane://item/4/k/\xFF", std::nullopt},
    // Other numbered kinds take no item-style pieces.
    {"quorvane://task/4/k/id", std::nullopt},
};

// A failed ASSERT leaves the whole test, so the rows after it are not tried; a failed EXPECT lets
// the loop go on.
TEST(ItemLink, ReadsAndWritesBackTexts) {
  for (const auto& c : readCases) {
    SCOPED_TRACE(c.text);
    std::optional<ItemLink> read = ItemLink::init(c.text);
    // Both sides must agree on whether there is a link before either optional is dereferenced
    // below. The streamed message is evaluated only on failure.
    ASSERT_EQ(read.has_value(), c.link.has_value()) << (read ? *read->text() : std::string("none"));
    if (!read) continue;
    EXPECT_EQ(*read, *c.link);
    std::optional<std::string> written = read->text();
    ASSERT_TRUE(written);
    // Falls back to the input when the row names no other spelling: task/42 must come back
    // unchanged, while task/007 must come back as task/7.
    EXPECT_EQ(*written, c.writtenAs.value_or(c.text));
    // What is written reads back as the same link.
    EXPECT_EQ(ItemLink::init(*written), read);
  }
}

// Links made in code: the text they write, or none; texts that do not read
// back say so.
TEST(ItemLink, WritesLinksMadeInCode) {
  // A text of none means the link cannot be written at all. readsBack may be true only where text
  // is set, since the last check in the loop dereferences text on the strength of it.
  struct Case {
    ItemLink link;
    std::optional<std::string> text;
    bool readsBack;
  };
  // Negative numbers are written with their sign, yet the reader takes digits only, so those rows
  // do not read back. A bad kind, an empty identifier or bytes that are not UTF-8 give no text. In
  // "a b/c%d" the percent sign itself becomes %25; left bare, it would be read as the start of an
  // escape.
  const Case cases[] = {
      {Link::task(std::nullopt, -5), "quorvane://task/-5", false},
      {Link::documentFolder(-1, 3), "quorvane://document-folder/-1/3", false},
      {Link::agent(INT64_MIN), "quorvane://agent/-9223372036854775808", false},
      {Link::session(std::nullopt, 9), "quorvane://session/9", true},
      {Link::item(-2, "k", "x"), "quorvane://item/-2/k/x", false},
      {Link::item(4, "k", "\xC3\xA9"), "quorvane://item/4/k/%C3%A9", true},
      {Link::item(4, "k", "a b/c%d"), "quorvane://item/4/k/a%20b%2Fc%25d", true},
      {Link::item(4, "k", "\x7F\n"), "quorvane://item/4/k/%7F%0A", true},
      {Link::item(4, "has space", "x"), std::nullopt, false},
      {Link::item(4, "9k", "x"), std::nullopt, false},
      {Link::item(4, kind65, "x"), std::nullopt, false},
      {Link::item(4, "", "x"), std::nullopt, false},
      {Link::item(4, "k", ""), std::nullopt, false},
      {Link::item(4, "k", "\xFF"), std::nullopt, false},
  };
  for (const auto& c : cases) {
    std::ostringstream printed;
    // Printing has to work for links without a text too, as the trace label is made before text()
    // is checked.
    printed << c.link;
    SCOPED_TRACE(printed.str());
    // Compares the optionals themselves, so rows that expect no text are checked as well.
    EXPECT_EQ(c.link.text(), c.text);
    if (c.text) {
      EXPECT_EQ(ItemLink::init(*c.text).has_value(), c.readsBack);
    }
    // Having a value is not enough here: the link read back must equal the one that was written.
    if (c.readsBack) {
      EXPECT_EQ(ItemLink::init(*c.text), c.link);
    }
  }
}

TEST(ItemLink, EqualityAndHashingCoverTheCaseAndEveryValue) {
  // Neighbouring entries differ in one respect, such as the kind, a number or the identifier. A
  // missing workspace and workspace 0 count as different, as the first two entries show.
  const ItemLink distinct[] = {
      Link::task(std::nullopt, 1), Link::task(0, 1),        Link::task(1, 1),        Link::document(1, 1),
      Link::session(1, 1),         Link::documentFolder(1, 1), Link::automation(1, 1), Link::workflow(1, 1),
      Link::agent(1),              Link::article(1),        Link::item(1, "k", "1"), Link::item(1, "k", "2"),
      Link::item(1, "j", "1"),     Link::item(2, "k", "1"),
  };
  std::unordered_set<ItemLink> set(std::begin(distinct), std::end(distinct));
  // Hash collisions alone would not shrink the set; an entry is dropped only if it compares equal
  // to one already stored.
  EXPECT_EQ(set.size(), std::size(distinct));
  // Goes through both orders of each pair, and each entry against itself, so symmetry is covered
  // too.
  for (std::size_t i = 0; i < std::size(distinct); ++i)
    for (std::size_t j = 0; j < std::size(distinct); ++j) EXPECT_EQ(distinct[i] == distinct[j], i == j) << i << " " << j;

  // Equal links hash alike: the two spellings of a session, and an identifier
  // in composed and decomposed form.
  std::hash<ItemLink> hash;
  // The actor-session spelling is not kept in the link, so nothing of it may reach equality or the
  // hash.
  auto a = *ItemLink::init("quorvane://actor-session/3/9");
  auto b = *ItemLink::init("quorvane://session/3/9");
  EXPECT_EQ(a, b);
  EXPECT_EQ(hash(a), hash(b));
  // The same visible word in different bytes: é as C3 A9 makes five bytes in all, e followed by
  // the combining accent CC 81 makes six. A hash over the raw bytes would break the rule that
  // equal keys hash alike.
  auto composed = Link::item(1, "k", "caf\xC3\xA9");
  auto decomposed = Link::item(1, "k", "cafe\xCC\x81");
  EXPECT_EQ(composed, decomposed);
  EXPECT_EQ(hash(composed), hash(decomposed));
}

}  // namespace
}  // namespace quorvane
