#pragma once

// Reading records straight from JSON text, without building a parsed tree
// first. The reader is optimistic: it only ever vouches for a value it read
// completely and exactly as the tree reader would have. Whenever it meets
// anything it can't vouch for (malformed text, a missing member, a member
// given twice, an odd number form), it gives up with `Bail`, and the whole
// text is read again by the tree reader, whose errors and paths are the
// ones callers see. So the direct reader never has to report an error
// itself, and both readers always agree.
//
// Included by Coding.hpp; the model's headers only declare
// `decode(wire::Reader&, T&)`.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "QuorvaneKit/Wire/Text.hpp"

namespace quorvane::wire {

// Thrown by the direct reader when the tree reader must decide.
struct Bail {};
[[noreturn]] void bail();

// The double nearest to the number text [first, last), which follows the
// JSON grammar: what is too small for a normal double rounds to a subnormal
// or to zero of its sign, as strtod rounds it. False when it is too large
// for a double. Both readers read every number with a fraction or an
// exponent through it, so they agree on its value.
bool numberValue(const char* first, const char* last, double& out);

// Nesting deeper than this is left to the tree reader, which refuses
// nesting deeper than maxDepth.
inline constexpr std::size_t directDepth = 500;

// Whether the first and the last word of two runs of n bytes (n at least
// the word's size) are equal: the whole runs, for n up to twice that size.
template <class Word>
inline bool sameEnds(const char* a, const char* b, std::size_t n) {
  Word a0, b0, a1, b1;
  std::memcpy(&a0, a, sizeof(Word));
  std::memcpy(&b0, b, sizeof(Word));
  std::memcpy(&a1, a + n - sizeof(Word), sizeof(Word));
  std::memcpy(&b1, b + n - sizeof(Word), sizeof(Word));
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}
// Whether two runs of n bytes are equal. Keys and words are short, so the
// common lengths take two loads of each side instead of a call; longer ones
// are left to memcmp, which g++ also sees never reads past a short key.
inline bool sameBytes(const char* a, const char* b, std::size_t n) {
  if (n > 16) return std::memcmp(a, b, n) == 0;
  if (n >= 8) return sameEnds<std::uint64_t>(a, b, n);
  if (n >= 4) return sameEnds<std::uint32_t>(a, b, n);
  if (n == 0) return true;
  return a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1];
}
inline bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && sameBytes(a.data(), b.data(), a.size());
}

// Eight bytes at a time, first byte lowest: how many of them, from the
// first, are digits. A carry out of a byte that is no digit reaches only the
// bytes after it.
inline unsigned leadingDigits(std::uint64_t v) {
  constexpr std::uint64_t high = 0xF0F0F0F0F0F0F0F0ull, threes = 0x3030303030303030ull;
  const std::uint64_t off = ((v & high) ^ threes) | (((v + 0x0606060606060606ull) & high) ^ threes);
  return off ? static_cast<unsigned>(__builtin_ctzll(off)) / 8 : 8;
}
// The value of the first n (1 to 8) digits of v.
inline std::uint64_t digitsValue(std::uint64_t v, unsigned n) {
  // The digits to the top, '0's before them: an eight-digit number.
  if (n < 8) v = (v << (64 - 8 * n)) | (0x3030303030303030ull >> (8 * n));
  v -= 0x3030303030303030ull;
  v = v * 10 + (v >> 8);  // pairs of digits in every other byte
  constexpr std::uint64_t mask = 0x000000FF000000FFull;
  return (((v & mask) * (100 + (1000000ull << 32))) + (((v >> 16) & mask) * (1 + (10000ull << 32)))) >> 32;
}

class Reader {
 public:
  struct Mark {
    const char* p;
    std::size_t depth;
  };

  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  Mark mark() const { return Mark{p_, depth_}; }
  void rewind(Mark m) {
    p_ = m.p;
    depth_ = m.depth;
  }

  // The first byte of the next value, after white space; 0 at the end.
  char peek() {
    skipSpace();
    return p_ < end_ ? *p_ : 0;
  }
  // Consumes a null when one comes next.
  bool null() {
    if (peek() != 'n') return false;
    literal("null", 4);
    return true;
  }

  // An object: enter() is true when it has a member, whose key() comes next;
  // after each member's value, next() is true when another one follows.
  bool enterObject() {
    if (peek() != '{') bail();
    ++p_;
    if (++depth_ > directDepth) bail();
    if (peek() == '}') {
      ++p_;
      --depth_;
      return false;
    }
    return true;
  }
  // The member's key, unescaped (valid until the next text is read), and
  // the colon after it.
  std::string_view key() {
    if (peek() != '"') bail();
    const char* at = p_;
    std::string_view k = text();
    if (depth_ == watch_.depth) watched(k, at);
    if (peek() != ':') bail();
    ++p_;
    return k;
  }
  // The index of the member's key in a key table, as keyIndex(key(), ...)
  // gives it, and the colon after it: one call for the whole key.
  int member(const std::string_view* keys, std::size_t count, std::size_t& cursor);
  // The same with each key's text beside it (the key as a JSON string and
  // the colon, `"key":`): the key expected next, as compact text has it, is
  // matched by comparing its text with the input's bytes, which are then
  // exactly that string; a discriminator's key is still watched for.
  // Anything else takes the whole way above.
  int member(const std::string_view* keys, const std::string_view* texts, std::size_t count, std::size_t& cursor) {
    // The same index either way for a single key, said outright: g++ then
    // knows which text it compares, instead of pairing that text with the
    // length of a later one that the table does not have.
    const std::size_t i = count > 1 && cursor < count ? cursor : 0;
    if (isText(texts[i]) && (depth_ != watch_.depth || !watching(keys[i]))) {
      p_ += texts[i].size();
      cursor = i + 1;
      return static_cast<int>(i);
    }
    return member(keys, count, cursor);
  }
  bool nextMember() {
    char c = peek();
    ++p_;
    if (c == ',') return true;
    if (c == '}') {
      --depth_;
      return false;
    }
    bail();
  }

  bool enterArray() {
    if (peek() != '[') bail();
    ++p_;
    if (++depth_ > directDepth) bail();
    if (peek() == ']') {
      ++p_;
      --depth_;
      return false;
    }
    return true;
  }
  bool nextElement() {
    char c = peek();
    ++p_;
    if (c == ',') return true;
    if (c == ']') {
      --depth_;
      return false;
    }
    bail();
  }

  // Text, unescaped: a view of the input when it holds no escape, else of
  // the reader's scratch (valid until the next text is read).
  std::string_view string() {
    if (peek() != '"') bail();
    return text();
  }
  // The same, into `out`: a long text with escapes, unescaped in the
  // scratch, becomes `out`'s bytes instead of being copied there, so that
  // a large text is never held twice beside its input.
  void stringInto(qstring& out);
  // Integers of up to seven digits, as most are, are read here; the rest
  // by integerRest.
  std::int64_t integer() {
    skipSpace();
    if (end_ - p_ >= 8) {
      std::uint64_t v;
      std::memcpy(&v, p_, 8);
      const unsigned n = leadingDigits(v);
      const char next = p_[n < 8 ? n : 7];
      if (n - 1 < 7 && (n == 1 || *p_ != '0') && next != '.' && next != 'e' && next != 'E') {
        p_ += n;
        return static_cast<std::int64_t>(digitsValue(v, n));
      }
    }
    return integerRest();
  }
  double number();
  // Whether the number that comes next has neither fraction nor exponent.
  bool integerNext();
  bool boolean() {
    char c = peek();
    if (c == 't') {
      literal("true", 4);
      return true;
    }
    if (c == 'f') {
      literal("false", 5);
      return false;
    }
    bail();
  }

  // Reads past the next value of any shape, checking it as strictly as the
  // tree reader's parser does.
  void skipValue();

  // The case index of a tagged union's discriminator word at this object:
  // -1 when the member is absent or null, or the word isn't one of `words`.
  // Leaves the reader after the object.
  int tagIndex(std::string_view key, const std::string_view* words, std::size_t count);
  // Where the value of the member `key` of this object begins (null when it
  // is absent), leaving the reader after the object.
  const char* memberValue(std::string_view key);
  // Positions the reader at a value found by memberValue inside the object
  // that begins at `object`.
  void enterAt(Mark object, const char* value) {
    p_ = value;
    depth_ = object.depth + 1;
  }

  // A discriminator read at `at`, whose key must not come again in its
  // object (at `depth`; none at depth 0, where no keys are). Its word, a
  // text already read, runs from `value` to `valueEnd`: the case's pass
  // over the members steps over the discriminator without reading it again.
  struct Watch {
    std::string_view key;
    const char* at = nullptr;
    std::size_t depth = 0;
    const char* value = nullptr;
    const char* valueEnd = nullptr;
  };

  // Reads the discriminator of a tagged union whose case is read from the
  // same object. When it is the object's first member, the reader stays at
  // the object, and the case's own pass over the members also looks for a
  // second discriminator (which is the tree reader's to judge), so the
  // object is read once; else as tagIndex. The watch ends with the scope.
  class TagScope {
   public:
    explicit TagScope(Reader& r) : r_(r), saved_(r.watch_) {}
    ~TagScope() { r_.watch_ = saved_; }
    TagScope(const TagScope&) = delete;
    TagScope& operator=(const TagScope&) = delete;
    int tag(std::string_view key, const std::string_view* words, std::size_t count);
    // Whether the reader was left at the object.
    bool leading() const { return leading_; }

   private:
    Reader& r_;
    const Watch saved_;
    bool leading_ = false;
  };

  // Where the reader is: for a list, where its elements began.
  const char* position() const { return p_; }

  // Lists of at least this many elements that fill their storage ask
  // listRoom for more.
  static constexpr std::size_t guessFrom = 64;
  // The room for a list whose first n elements filled its storage, read
  // from `begin` on: as many more as the rest of the text would hold at the
  // same length each, and an eighth more, between one and a half and 16
  // times n. So a long list is stored in one or two steps instead of
  // doubling about twenty times, each moving every element. A list that
  // ends far short of its guess (one inside a larger text) gives back the
  // room with listEnded, and the reader stops guessing for the rest of the
  // text, so that guesses cost at most one more move of one list; then it
  // gives 0, and the list grows as it would.
  std::size_t listRoom(const char* begin, std::size_t n) const;
  // After a list that had room from listRoom: whether it should give back
  // what it did not use, which also ends the guessing.
  bool listEnded(std::size_t size, std::size_t capacity) {
    if (capacity / 2 <= size) return false;
    guessing_ = false;
    return true;
  }

  // Only white space may follow the value.
  void finish() {
    if (peek() != 0 || p_ != end_) bail();
  }

 private:
  void skipSpace() {
    // Compact text has none: one test for the common case.
    if (p_ < end_ && static_cast<unsigned char>(*p_) > ' ') return;
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  // Whether the input goes on with these bytes.
  bool isText(std::string_view t) const {
    return static_cast<std::size_t>(end_ - p_) >= t.size() && sameBytes(p_, t.data(), t.size());
  }
  void literal(const char* word, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) bail();
    p_ += n;
  }
  // At an opening quote.
  std::string_view text();
  std::string_view escapedText(const char* from);
  const char* plainRun(const char* q);
  const char* utf8At(const char* q);
  void skipNumber();
  std::int64_t integerRest();

  // Whether a key is the watched discriminator's.
  bool watching(std::string_view k) const { return sameText(k, watch_.key) || (!isASCII(k) && nfc(k) == watch_.key); }
  void watched(std::string_view k, const char* at) {
    if (at != watch_.at && watching(k)) bail();
  }

  const char* p_;
  const char* end_;
  std::size_t depth_ = 0;
  Watch watch_;
  bool guessing_ = true;
  std::string scratch_;
};

// The index of `name` in a key table, trying the table from `cursor` on,
// since members usually come in table order; -1 for a name not in it. A
// name that is not ASCII is compared in its canonical form.
int matchKeySlow(std::string_view name, const std::string_view* keys, std::size_t count);
// keyIndex past its first try.
int keyIndexRest(std::string_view name, const std::string_view* keys, std::size_t count, std::size_t& cursor);
inline int keyIndex(std::string_view name, const std::string_view* keys, std::size_t count, std::size_t& cursor) {
  const std::size_t i = cursor < count ? cursor : 0;
  if (count != 0 && sameText(keys[i], name)) {
    cursor = i + 1;
    return static_cast<int>(i);
  }
  return keyIndexRest(name, keys, count, cursor);
}

// Marks member i of a record as read; a member given twice is left to the
// tree reader, for which the last one counts.
inline void markSeen(std::uint64_t* seen, std::size_t i) {
  std::uint64_t bit = std::uint64_t(1) << (i % 64);
  if (seen[i / 64] & bit) bail();
  seen[i / 64] |= bit;
}
inline bool wasSeen(const std::uint64_t* seen, std::size_t i) { return (seen[i / 64] >> (i % 64)) & 1; }

}  // namespace quorvane::wire
