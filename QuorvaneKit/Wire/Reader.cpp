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
  const char* from = start;
#if defined(__SSE2__)
  // Most texts, and keys above all, are short and plain: one block decides,
  // or, plain throughout, is passed over.
  if (end_ - start >= 16) {
    unsigned high;
    const unsigned stops = stopsIn16(start, high);
    if (stops && (high & ((stops & (0u - stops)) - 1)) == 0)
      q = start + __builtin_ctz(stops);
    else if (!stops && !high)
      from = start + 16;
  }
#endif
  if (!q) q = plainRun(from);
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

std::int64_t Reader::integerRest() {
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
  const char* const start = p_;
  const char* q = p_;
  const bool negative = q < end_ && *q == '-';
  if (negative) ++q;
  const char* const digits = q;
  while (q < end_ && isDigit(*q)) ++q;
  if (q == end_ || (*q != '.' && *q != 'e' && *q != 'E')) return static_cast<double>(integer());
  // A fraction of at most 15 digits in all and no exponent: its digits and
  // the power of ten are exact doubles, so their quotient is the correctly
  // rounded value, the one parsing the text gives. The digits are read as
  // the grammar is checked, in one pass.
  if (*q == '.' && q > digits && (*digits != '0' || q == digits + 1)) {
    static constexpr double tens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* f = q + 1;
    const char* last = f;
    while (last < end_ && isDigit(*last)) ++last;
    const auto whole = static_cast<std::size_t>(q - digits), fraction = static_cast<std::size_t>(last - f);
    if (fraction > 0 && whole + fraction <= 15 && (last == end_ || (*last != 'e' && *last != 'E'))) {
      std::uint64_t m = 0;
      for (const char* d = digits; d < q; ++d) m = m * 10 + static_cast<std::uint64_t>(*d - '0');
      for (const char* d = f; d < last; ++d) m = m * 10 + static_cast<std::uint64_t>(*d - '0');
      p_ = last;
      const double v = static_cast<double>(m) / tens[fraction];
      return negative ? -v : v;
    }
  }
  skipNumber();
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
    case '"':
      if (p_ == watch_.value) {
        p_ = watch_.valueEnd;
        return;
      }
      text();
      return;
    case 't': literal("true", 4); return;
    case 'f': literal("false", 5); return;
    case 'n': literal("null", 4); return;
    default: skipNumber(); return;
  }
}

std::size_t Reader::listRoom(const char* begin, std::size_t n) const {
  const auto read = static_cast<double>(p_ - begin);
  if (!guessing_ || read <= 0) return 0;
  const double more = static_cast<double>(end_ - p_) * static_cast<double>(n) / read;
  const double wanted = static_cast<double>(n) + more * 1.125 + 16;
  return static_cast<std::size_t>(std::clamp(wanted, static_cast<double>(n + n / 2), static_cast<double>(16 * n)));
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
  if (at == watch_.at && depth_ == watch_.depth) {
    // The discriminator, read already: its key, and its word next.
    p_ = watch_.value;
    return keyIndex(watch_.key, keys, count, cursor);
  }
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
      const char* value = r.p_;
      const int index = matchWord(r.string(), words, count);
      const char* valueEnd = r.p_;
      r.rewind(object);
      r.watch_ = Watch{name, at, object.depth + 1, value, valueEnd};
      leading_ = true;
      return index;
    }
  }
  r.rewind(object);
  return r.tagIndex(name, words, count);
}

}  // namespace quorvane::wire
