#include "QuorvaneKit/Wire/Reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "QuorvaneKit/Wire/OpenEnum.hpp"
#include "QuorvaneKit/Wire/UTF8.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvane::wire {

void bail() { throw Bail{}; }

namespace {

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of each byte as a hexadecimal digit; -1 for the others.
constexpr auto hexValues = [] {
  std::array<signed char, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[static_cast<std::size_t>(c)] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                                     : -1);
  return t;
}();
inline int hexValue(char c) { return hexValues[static_cast<unsigned char>(c)]; }

// What each escape of one letter stands for; 0 where the letter makes none.
constexpr auto escapes = [] {
  std::array<char, 256> t{};
  t['"'] = '"';
  t['\\'] = '\\';
  t['/'] = '/';
  t['b'] = '\b';
  t['f'] = '\f';
  t['n'] = '\n';
  t['r'] = '\r';
  t['t'] = '\t';
  return t;
}();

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
inline constexpr std::uint64_t powersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

#if defined(__SSE2__)
// Of the 16 bytes at q: the bits of those that end a plain run (the quote,
// the backslash, control characters), and in `high` those of bytes of
// multi-byte sequences.
inline unsigned stopsIn16(const char* q, unsigned& high) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  // Control characters are the bytes whose unsigned maximum with 0x1F is 0x1F.
  const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                    _mm_cmpeq_epi8(_mm_max_epu8(v, control), control));
  high = static_cast<unsigned>(_mm_movemask_epi8(v));
  return static_cast<unsigned>(_mm_movemask_epi8(stop));
}
#endif

}  // namespace

// Past one well-formed sequence at q; bails on an ill-formed one.
const char* Reader::utf8At(const char* q) {
  const std::size_t n = utf8::lengthAt(q, end_);
  if (n == 0) bail();
  return q + n;
}

// Past the bytes from q that read as they are: up to the closing quote, a
// backslash or a control character. Multi-byte sequences in the run must be
// well-formed; bails at the end of the text.
const char* Reader::plainRun(const char* q) {
#if defined(__SSE2__)
  while (end_ - q >= 16) {
    unsigned high;
    const unsigned stops = stopsIn16(q, high);
    const unsigned before = stops ? (stops & (0u - stops)) - 1 : 0xFFFFu;
    if (high & before) {
      q = utf8At(q + __builtin_ctz(high));
      continue;
    }
    if (stops) return q + __builtin_ctz(stops);
    q += 16;
  }
#endif
  while (q < end_) {
    const unsigned char c = static_cast<unsigned char>(*q);
    if (c == '"' || c == '\\' || c < 0x20) return q;
    q = c >= 0x80 ? utf8At(q) : q + 1;
  }
  bail();
}

std::string_view Reader::text() {
  const char* start = ++p_;
  const char* q = nullptr;
#if defined(__SSE2__)
  // Most texts, and keys above all, are short and plain: one block decides.
  if (end_ - start >= 16) {
    unsigned high;
    const unsigned stops = stopsIn16(start, high);
    if (stops && (high & ((stops & (0u - stops)) - 1)) == 0) q = start + __builtin_ctz(stops);
  }
#endif
  if (!q) q = plainRun(start);
  if (*q == '"') {
    p_ = q + 1;
    return std::string_view(start, static_cast<std::size_t>(q - start));
  }
  if (*q != '\\') bail();
  return escapedText(q);
}

void Reader::stringInto(qstring& out) {
  const std::string_view s = string();
  // Only a text that fills most of the scratch: its room was reserved as
  // the rest of the input, which a short text would carry along unused.
  constexpr std::size_t longText = 64 * 1024;
  if (s.size() >= longText && s.data() == scratch_.data() && s.size() >= scratch_.capacity() / 2) {
    scratch_.resize(s.size());
    out = qstring(std::move(scratch_));
    scratch_ = std::string();
    return;
  }
  out.assign(s);
}

// The rest of a text from its first escape at q; p_ is still at its start.
// The unescaped bytes are written straight into the scratch's storage: a
// text never unescapes to more bytes than it takes in the input, so up to
// 16 bytes at a time may be written ahead of what is kept.
std::string_view Reader::escapedText(const char* q) {
  const char* start = p_;
  // Room for the rest of the input at once (pages untouched cost nothing)
  // instead of growing a long text by doubling; the size, which is what may
  // be written, follows the text as it grows.
  scratch_.reserve(static_cast<std::size_t>(end_ - start));
  char* out = scratch_.data();
  char* limit = out + scratch_.size();
  // Makes room for n more bytes, n no more than the input still holds.
  const auto room = [&](std::size_t n) {
    if (static_cast<std::size_t>(limit - out) >= n) return;
    const std::size_t kept = static_cast<std::size_t>(out - scratch_.data());
    scratch_.resize(std::min(scratch_.capacity(), std::max(2 * scratch_.size(), kept + n + 64)));
    out = scratch_.data() + kept;
    limit = scratch_.data() + scratch_.size();
  };
  room(static_cast<std::size_t>(q - start));
  std::memcpy(out, start, static_cast<std::size_t>(q - start));
  out += q - start;
  for (;;) {
    if (q >= end_) bail();
    unsigned char c = static_cast<unsigned char>(*q);
    if (c == '"') {
      p_ = q + 1;
      return std::string_view(scratch_.data(), static_cast<std::size_t>(out - scratch_.data()));
    }
    if (c == '\\') {
      if (end_ - q < 2) bail();
      char e = q[1];
      q += 2;
      room(4);
      // A table, not a switch: escapes of different letters in a row would
      // mispredict a jump through one.
      if (const char one = escapes[static_cast<unsigned char>(e)]) {
        *out++ = one;
        continue;
      }
      switch (e) {
        case 'u': {
          auto hex4 = [&]() -> std::uint32_t {
            if (end_ - q < 4) bail();
            std::uint32_t v = 0;
            for (int k = 0; k < 4; ++k) {
              int h = hexValue(q[k]);
              if (h < 0) bail();
              v = (v << 4) | static_cast<std::uint32_t>(h);
            }
            q += 4;
            return v;
          };
          std::uint32_t cp = hex4();
          if (cp >= 0xDC00 && cp <= 0xDFFF) bail();
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // Only a well-formed pair is read here; anything else is the
            // tree reader's to judge.
            if (end_ - q < 2 || q[0] != '\\' || q[1] != 'u') bail();
            q += 2;
            std::uint32_t low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) bail();
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          out = utf8::put(out, cp);
          break;
        }
        default: bail();
      }
      continue;
    }
    if (c < 0x20) bail();
#if defined(__SSE2__)
    // Runs between escapes are mostly short: 16 bytes are copied whole and
    // the plain ones kept, when they hold no multi-byte sequence to check.
    if (end_ - q >= 16) {
      unsigned high;
      const unsigned stops = stopsIn16(q, high);
      const unsigned n = stops ? static_cast<unsigned>(__builtin_ctz(stops)) : 16;
      if ((high & ((1u << n) - 1)) == 0) {
        room(16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
        out += n;
        q += n;
        continue;
      }
    }
#endif
    const char* r = plainRun(q);
    room(static_cast<std::size_t>(r - q));
    std::memcpy(out, q, static_cast<std::size_t>(r - q));
    out += r - q;
    q = r;
  }
}

std::int64_t Reader::integer() {
  skipSpace();
  const char* q = p_;
  bool negative = false;
  if (q < end_ && *q == '-') {
    negative = true;
    ++q;
  }
  if (q >= end_ || !isDigit(*q)) bail();
  std::uint64_t u = 0;
  if (*q == '0') {
    ++q;
    // A leading zero stands alone; minus zero is the tree reader's.
    if ((q < end_ && isDigit(*q)) || negative) bail();
  } else {
    // Up to 19 digits fit; a 20th is the tree reader's.
    const char* first = q;
    while (end_ - q >= 8) {
      std::uint64_t v;
      std::memcpy(&v, q, 8);
      const unsigned n = leadingDigits(v);
      if (n == 0) break;
      if (q - first + n > 19) bail();
      u = u * powersOfTen[n] + digitsValue(v, n);
      q += n;
      if (n < 8) break;
    }
    if (end_ - q < 8) {
      // The last few bytes of the text.
      while (q < end_ && isDigit(*q)) {
        if (q - first >= 19) bail();
        u = u * 10 + static_cast<std::uint64_t>(*q - '0');
        ++q;
      }
    }
  }
  if (q < end_ && (*q == '.' || *q == 'e' || *q == 'E')) bail();
  std::int64_t v;
  if (negative) {
    if (u > std::uint64_t(1) << 63) bail();
    v = static_cast<std::int64_t>(0 - u);
  } else {
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) bail();
    v = static_cast<std::int64_t>(u);
  }
  p_ = q;
  return v;
}

bool Reader::integerNext() {
  skipSpace();
  const char* q = p_;
  if (q < end_ && *q == '-') ++q;
  while (q < end_ && isDigit(*q)) ++q;
  return !(q < end_ && (*q == '.' || *q == 'e' || *q == 'E'));
}

// Past one number of the JSON grammar; bails on anything else.
void Reader::skipNumber() {
  const char* q = p_;
  if (q < end_ && *q == '-') ++q;
  if (q >= end_ || !isDigit(*q)) bail();
  if (*q == '0') {
    ++q;
  } else {
    while (q < end_ && isDigit(*q)) ++q;
  }
  if (q < end_ && *q == '.') {
    ++q;
    if (q >= end_ || !isDigit(*q)) bail();
    while (q < end_ && isDigit(*q)) ++q;
  }
  if (q < end_ && (*q == 'e' || *q == 'E')) {
    ++q;
    if (q < end_ && (*q == '+' || *q == '-')) ++q;
    if (q >= end_ || !isDigit(*q)) bail();
    while (q < end_ && isDigit(*q)) ++q;
  }
  if (q < end_ && isDigit(*q)) bail();
  p_ = q;
}

double Reader::number() {
  skipSpace();
  if (integerNext()) return static_cast<double>(integer());
  const char* start = p_;
  skipNumber();
  // A fraction of at most 15 digits in all and no exponent: its digits and
  // the power of ten are exact doubles, so their quotient is the correctly
  // rounded value, the one parsing the text gives.
  {
    static constexpr double tens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* q = start;
    const bool negative = *q == '-';
    if (negative) ++q;
    std::uint64_t m = 0;
    int digits = 0, fraction = 0;
    for (; q < p_ && isDigit(*q); ++q, ++digits) m = m * 10 + static_cast<std::uint64_t>(*q - '0');
    if (q < p_ && *q == '.')
      for (++q; q < p_ && isDigit(*q); ++q, ++digits, ++fraction) m = m * 10 + static_cast<std::uint64_t>(*q - '0');
    if (q == p_ && digits <= 15) {
      const double v = static_cast<double>(m) / tens[fraction];
      return negative ? -v : v;
    }
  }
  double d = 0;
  if (!numberValue(start, p_, d)) bail();
  return d;
}

bool numberValue(const char* first, const char* last, double& out) {
  auto r = std::from_chars(first, last, out);
  if (r.ec == std::errc() && r.ptr == last) return std::isfinite(out);
  if (r.ec != std::errc::result_out_of_range) return false;
  // from_chars gives no value when the nearest double is zero or infinite
  // (nonzero subnormals it gives): which of the two it is, the power of ten
  // of the first significant digit tells, as it lies far below or above
  // every double's.
  const char* q = first;
  const bool negative = q < last && *q == '-';
  if (negative) ++q;
  std::int64_t power = -1;
  bool significant = false;
  for (; q < last && isDigit(*q); ++q) {
    if (*q != '0') significant = true;
    if (significant) ++power;
  }
  if (q < last && *q == '.') {
    for (++q; q < last && isDigit(*q); ++q) {
      if (!significant && *q != '0') significant = true;
      if (!significant) --power;
    }
  }
  std::int64_t exponent = 0;
  if (q < last && (*q == 'e' || *q == 'E')) {
    ++q;
    const bool below = q < last && *q == '-';
    if (q < last && (*q == '-' || *q == '+')) ++q;
    // Past any text's length the exponent's size no longer matters.
    for (; q < last && isDigit(*q); ++q)
      if (exponent < std::int64_t(1) << 50) exponent = exponent * 10 + (*q - '0');
    if (below) exponent = -exponent;
  }
  if (significant && power + exponent >= 0) return false;
  out = negative ? -0.0 : 0.0;
  return true;
}

void Reader::skipValue() {
  switch (peek()) {
    case '{':
      if (enterObject()) do {
          key();
          skipValue();
        } while (nextMember());
      return;
    case '[':
      if (enterArray()) do {
          skipValue();
        } while (nextElement());
      return;
    case '"': text(); return;
    case 't': literal("true", 4); return;
    case 'f': literal("false", 5); return;
    case 'n': literal("null", 4); return;
    default: skipNumber(); return;
  }
}

int keyIndexRest(std::string_view name, const std::string_view* keys, std::size_t count, std::size_t& cursor) {
  for (std::size_t j = 1; j < count; ++j) {
    std::size_t i = cursor + j;
    if (i >= count) i -= count;
    if (sameText(keys[i], name)) {
      cursor = i + 1;
      return static_cast<int>(i);
    }
  }
  if (isASCII(name)) return -1;
  return matchKeySlow(name, keys, count);
}

int Reader::member(const std::string_view* keys, std::size_t count, std::size_t& cursor) {
  skipSpace();
  const char* at = p_;
  if (at == end_ || *at != '"') bail();
  std::string_view k;
  bool read = false;
#if defined(__SSE2__)
  // A key is nearly always short and plain: one block decides it here.
  const char* start = at + 1;
  if (end_ - start >= 16) {
    unsigned high;
    const unsigned stops = stopsIn16(start, high);
    const unsigned n = stops ? static_cast<unsigned>(__builtin_ctz(stops)) : 16;
    if (n < 16 && start[n] == '"' && (high & ((1u << n) - 1)) == 0) {
      k = std::string_view(start, n);
      p_ = start + n + 1;
      read = true;
    }
  }
#endif
  if (!read) k = text();
  if (depth_ == watch_.depth) watched(k, at);
  skipSpace();
  if (p_ == end_ || *p_ != ':') bail();
  ++p_;
  return keyIndex(k, keys, count, cursor);
}

const char* Reader::memberValue(std::string_view name) {
  const char* found = nullptr;
  if (enterObject()) do {
      std::string_view k = key();
      if (sameText(k, name)) {
        if (found) bail();
        skipSpace();
        found = p_;
      } else if (!isASCII(k) && nfc(k) == name) {
        bail();
      }
      skipValue();
    } while (nextMember());
  return found;
}

int Reader::tagIndex(std::string_view name, const std::string_view* words, std::size_t count) {
  const Mark object = mark();
  const char* at = memberValue(name);
  if (!at) return -1;
  const Mark after = mark();
  enterAt(object, at);
  int index = -1;
  if (!null()) index = matchWord(string(), words, count);
  rewind(after);
  return index;
}

int Reader::TagScope::tag(std::string_view name, const std::string_view* words, std::size_t count) {
  Reader& r = r_;
  const Mark object = r.mark();
  if (r.enterObject()) {
    r.skipSpace();
    const char* at = r.p_;
    if (sameText(r.key(), name) && r.peek() == '"') {
      const int index = matchWord(r.string(), words, count);
      r.rewind(object);
      r.watch_ = Watch{name, at, object.depth + 1};
      leading_ = true;
      return index;
    }
  }
  r.rewind(object);
  return r.tagIndex(name, words, count);
}

}  // namespace quorvane::wire
