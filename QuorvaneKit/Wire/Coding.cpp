/*
 * Carries JSON between text, Boost.JSON trees and JSONValue. Text can be read two ways: readDirect
 * runs a typed reader straight over it and returns false when that reader bails, while parse
 * builds a tree that the decode overloads taking an In read, with a DecodingError that tells what
 * went wrong. Positions are kept as linked Path nodes on the stack and become text only when an
 * error is thrown. Writer goes the other way, and in its describing mode prints what JSON can't
 * hold instead of throwing. Hashing follows the nfc form of text and ignores member order.
 */
#include "QuorvaneKit/Wire/Coding.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/value_stack.hpp>

#include <charconv>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvane {

// Gives nullptr both for a value that isn't an object and for an absent name; a member that holds
// null gives a pointer to that null instead. The pointer reaches into this value's own storage, so
// it lasts no longer than the member does.
const JSONValue* JSONValue::find(std::string_view name) const {
  const Object* o = ifObject();
  if (!o) return nullptr;
  auto it = o->find(qstring(name));
  return it == o->end() ? nullptr : &it->second;
}

namespace wire {

// The index of the first word that matches, or -1. Text is compared as it stands first, and only
// text with bytes beyond ASCII is normalized and compared again. The second pass compares bytes,
// so the words must already be in nfc form.
int matchWord(std::string_view raw, const std::string_view* words, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (sameText(words[i], raw)) return static_cast<int>(i);
  // Normalizing leaves ASCII unchanged, so a second pass could find nothing new.
  if (isASCII(raw)) return -1;
  std::string n = nfc(raw);
  for (std::size_t i = 0; i < count; ++i)
    if (words[i] == n) return static_cast<int>(i);
  return -1;
}

int matchKeySlow(std::string_view name, const std::string_view* keys, std::size_t count) {
  return matchWord(name, keys, count);
}

// An exact match wins over one found by normalizing, wherever the two stand in the object. Only
// names beyond ASCII are normalized, in a scan over the members, and `key` must be in nfc form
// itself.
const boost::json::value* member(const boost::json::object& o, std::string_view key) {
  if (const boost::json::value* v = o.if_contains(key)) return v;
  for (const auto& kv : o) {
    std::string_view name = kv.key();
    if (!isASCII(name) && nfc(name) == key) return &kv.value();
  }
  return nullptr;
}

// Recurses to the root before it writes, so the outermost step comes first though the nodes link
// from the inside out. A key "items", an index 2 and a key "name" give items[2].name: an index
// takes no dot, and neither does the first key.
static void appendPath(std::string& out, const Path* p) {
  if (!p) return;
  appendPath(out, p->parent);
  if (p->isIndex) {
    out += '[';
    out += std::to_string(p->index);
    out += ']';
  } else {
    if (!out.empty()) out += '.';
    out.append(p->key);
  }
}

// `key` is one last step that has no Path node of its own, such as a member that is missing. With
// no path and no key the text is empty, which stands for the whole document.
std::string pathText(const Path* p, std::string_view key) {
  std::string out;
  appendPath(out, p);
  if (!key.empty()) {
    if (!out.empty()) out += '.';
    out.append(key);
  }
  return out;
}

void fail(DecodingError::Kind kind, const Path* at, std::string_view key, std::string_view detail) {
  throw DecodingError(kind, pathText(at, key), std::string(detail));
}

void missingFrom(const Path* at, std::string_view key, std::string_view record) {
  std::string detail = "the member is missing from ";
  detail.append(record);
  fail(DecodingError::Kind::keyNotFound, at, key, detail);
}

static const char* kindName(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: return "null";
    case boost::json::kind::bool_: return "a Boolean";
    case boost::json::kind::int64:
    case boost::json::kind::uint64: return "an integer";
    case boost::json::kind::double_: return "a number";
    case boost::json::kind::string: return "text";
    case boost::json::kind::array: return "a list";
    case boost::json::kind::object: return "an object";
  }
  return "a value";
}

// A null is reported as a missing value, not as a wrong type, so callers can tell the two apart by
// the error's kind. Text where an integer is wanted gives "expected an integer, found text".
void mismatch(In in, std::string_view expected) {
  if (in.v->is_null()) fail(DecodingError::Kind::valueNotFound, in.path, {}, "null where a value is required");
  std::string detail = "expected ";
  detail.append(expected);
  detail += ", found ";
  detail += kindName(*in.v);
  fail(DecodingError::Kind::typeMismatch, in.path, {}, detail);
}

// --------------------------------------------------------------- parsing

namespace {

// Builds the parsed value like Boost.JSON's own parser does, but reads every
// number with a fraction or exponent from its text, so doubles are exact.
struct Handler {
  // Boost.JSON's basic_parser requires these four limits of its handler and stops with an error
  // when one is passed.
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  boost::json::value_stack st;
  // The earlier pieces of a number that the parser hands over in parts. It must be empty between
  // numbers, since on_double takes an empty buffer to mean that it was given the whole text; that
  // is why the integer callbacks clear it too.
  std::string number;

  explicit Handler(boost::json::storage_ptr sp) : st(std::move(sp)) {}

  bool on_document_begin(boost::json::error_code&) { return true; }
  bool on_document_end(boost::json::error_code&) { return true; }
  bool on_object_begin(boost::json::error_code&) { return true; }
  bool on_object_end(std::size_t n, boost::json::error_code&) {
    // The stack holds the n members as keys and values in turn, and this replaces them with one
    // object. Nested containers are finished first, so they already lie there as single values.
    st.push_object(n);
    return true;
  }
  bool on_array_begin(boost::json::error_code&) { return true; }
  bool on_array_end(std::size_t n, boost::json::error_code&) {
    st.push_array(n);
    return true;
  }
  bool on_key_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    // Parts gather on the value stack until on_key or on_string pushes the last piece, which
    // completes the text.
    st.push_chars(s);
    return true;
  }
  bool on_key(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    st.push_key(s);
    return true;
  }
  bool on_string_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    st.push_chars(s);
    return true;
  }
  bool on_string(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    st.push_string(s);
    return true;
  }
  bool on_number_part(boost::json::string_view s, boost::json::error_code&) {
    number.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t i, boost::json::string_view, boost::json::error_code&) {
    number.clear();
    st.push_int64(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, boost::json::string_view, boost::json::error_code&) {
    number.clear();
    st.push_uint64(u);
    return true;
  }
  // The parser's own value in `d` is overwritten from the number's text: `s` alone when it came
  // whole, else the gathered parts with `s` as the last one. Integers too large for 64 bits arrive
  // here as well.
  bool on_double(double d, boost::json::string_view s, boost::json::error_code&) {
    const char* first;
    const char* last;
    if (number.empty()) {
      first = s.data();
      last = s.data() + s.size();
    } else {
      number.append(s.data(), s.size());
      first = number.data();
      last = number.data() + number.size();
    }
    // Too large a number stays infinite: refused where it is read, passed
    // over where it is skipped, as the direct reader does.
    if (!wire::numberValue(first, last, d)) d = (*first == '-') ? -HUGE_VAL : HUGE_VAL;
    number.clear();
    st.push_double(d);
    return true;
  }
  bool on_bool(bool b, boost::json::error_code&) {
    st.push_bool(b);
    return true;
  }
  bool on_null(boost::json::error_code&) {
    st.push_null();
    return true;
  }
  // Comments remain an error, as parse_options leaves them off; the parser needs these two
  // callbacks in its handler all the same.
  bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }
};

// The text with every exponent of more than nine digits written as
// 999999999: Boost.JSON's parser refuses an exponent past 2^31, where the
// direct reader reads its value (zero for a zero mantissa, else zero or too
// large). No number of fewer than a billion digits has another value for it.
std::string withExponentsCut(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool inText = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    out.push_back(c);
    if (inText) {
      // The character after a backslash is copied along with it, so an escaped quote doesn't end
      // the text and an 'e' inside text is never taken for an exponent.
      if (c == '\\' && i + 1 < text.size()) out.push_back(text[++i]);
      else if (c == '"') inText = false;
      continue;
    }
    if (c == '"') {
      inText = true;
      continue;
    }
    // Outside text, an 'e' after a digit begins an exponent.
    if ((c != 'e' && c != 'E') || i == 0 || text[i - 1] < '0' || text[i - 1] > '9') continue;
    if (i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-')) out.push_back(text[++i]);
    // Leading zeros don't count toward the nine digits, so 1e0000000005 is copied as it stands.
    std::size_t from = i + 1;
    while (from < text.size() && text[from] == '0') ++from;
    std::size_t to = from;
    while (to < text.size() && text[to] >= '0' && text[to] <= '9') ++to;
    // 1e-0012345678901 becomes 1e-999999999: the sign is already written, and the zeros are
    // dropped with the digits. `i` stops on the last digit because the loop's own step moves past
    // it.
    if (to - from > 9) {
      out.append("999999999");
      i = to - 1;
    }
  }
  return out;
}

// Returns a null value on failure, which looks the same as a parsed JSON null, so callers must
// look at `ec`.
boost::json::value parseOnce(std::string_view text, boost::json::storage_ptr sp, boost::json::error_code& ec) {
  boost::json::parse_options opt;
  opt.max_depth = maxDepth;
  boost::json::basic_parser<Handler> p(opt, sp);
  // The value stack has to be reset to the target storage before the first push, so that the
  // finished value lives in `sp`.
  p.handler().st.reset(sp);
  // The first argument says that no more text will follow, so a document that breaks off is an
  // error here rather than a pause.
  std::size_t n = p.write_some(false, text.data(), text.size(), ec);
  // The parser stops after one complete value without complaint, so leftover text has to be
  // noticed here: "1 2" is refused.
  if (!ec && n < text.size()) ec = boost::json::error::extra_data;
  if (ec) return nullptr;
  return p.handler().st.release();
}

}  // namespace

boost::json::value parse(std::string_view text, boost::json::storage_ptr sp) {
  boost::json::error_code ec;
  boost::json::value v = parseOnce(text, sp, ec);
  // Only this error is worth a second pass, on a copy with its exponents cut; other text is parsed
  // once and never copied for it. `ec` is cleared first and then tells how the second pass went.
  if (ec == boost::json::error::exponent_overflow) {
    ec = {};
    v = parseOnce(withExponentsCut(text), sp, ec);
  }
  if (ec) {
    std::string detail = "malformed JSON (" + ec.message() + ")";
    throw DecodingError(DecodingError::Kind::dataCorrupted, "", detail);
  }
  return v;
}

static JSONValue toJSONValueAt(const boost::json::value& v, const Path* path) {
  switch (v.kind()) {
    case boost::json::kind::null: return JSONValue();
    case boost::json::kind::bool_: return JSONValue(v.get_bool());
    case boost::json::kind::int64: return JSONValue(v.get_int64());
    // The parser uses this kind only for integers above the int64 maximum. They become doubles and
    // may lose digits: 18446744073709551615 becomes 18446744073709551616.
    case boost::json::kind::uint64: return JSONValue(static_cast<double>(v.get_uint64()));
    case boost::json::kind::double_: {
      double d = v.get_double();
      // The parser lets a number that is too large through as an infinity; it is refused here,
      // where its path is known.
      if (!std::isfinite(d)) fail(DecodingError::Kind::dataCorrupted, path, {}, "the number is out of range");
      return JSONValue(d);
    }
    case boost::json::kind::string: {
      const auto& s = v.get_string();
      return JSONValue(qstring(std::string(s.data(), s.size())));
    }
    case boost::json::kind::array: {
      const auto& a = v.get_array();
      JSONValue::Array out;
      out.reserve(a.size());
      for (std::size_t i = 0; i < a.size(); ++i) {
        // The node lives on this stack frame and points to the parent's, so it is valid only
        // during the recursive call and must not be kept.
        Path p{path, {}, i, true};
        out.push_back(toJSONValueAt(a[i], &p));
      }
      return JSONValue(std::move(out));
    }
    case boost::json::kind::object: {
      JSONValue::Object out;
      for (const auto& kv : v.get_object()) {
        Path p{path, kv.key()};
        // When two names compare equal as qstring, the later member's value stays.
        out.insert_or_assign(qstring(std::string(kv.key())), toJSONValueAt(kv.value(), &p));
      }
      return JSONValue(std::move(out));
    }
  }
  return JSONValue();
}

JSONValue toJSONValue(In in) { return toJSONValueAt(*in.v, in.path); }

// Nested values are made with the same storage as their parent, because Boost.JSON moves a value
// into a container only when both share their storage and copies it otherwise.
boost::json::value toBoost(const JSONValue& v, boost::json::storage_ptr sp) {
  struct Visit {
    boost::json::storage_ptr sp;
    boost::json::value operator()(bool b) const { return boost::json::value(b, sp); }
    boost::json::value operator()(std::int64_t i) const { return boost::json::value(i, sp); }
    boost::json::value operator()(double d) const { return boost::json::value(d, sp); }
    boost::json::value operator()(const qstring& s) const { return boost::json::value(boost::json::string_view(s.str()), sp); }
    boost::json::value operator()(const JSONValue::Array& a) const {
      boost::json::array out(sp);
      out.reserve(a.size());
      for (const auto& x : a) out.push_back(toBoost(x, sp));
      return out;
    }
    boost::json::value operator()(const JSONValue::Object& o) const {
      boost::json::object out(sp);
      for (const auto& [k, x] : o) out.insert_or_assign(boost::json::string_view(k.str()), toBoost(x, sp));
      return out;
    }
    boost::json::value operator()(const JSONValue::Null&) const { return boost::json::value(nullptr, sp); }
  };
  return std::visit(Visit{sp}, v.variant());
}

void withParsed(std::string_view text, void (*read)(In, void*), void* target) {
  // Declared before the value so that it outlives it. Both are gone when this returns, so `read`
  // must copy whatever the target is to keep.
  boost::json::monotonic_resource mr(text.size() + 1024);
  boost::json::value v = parse(text, &mr);
  read(In{&v, nullptr}, target);
}

// Lets a decoder written for parsed text read a JSONValue through a temporary tree, without
// writing or parsing any text.
void withJSONValue(const JSONValue& jv, void (*read)(In, void*), void* target) {
  boost::json::monotonic_resource mr;
  boost::json::value v = toBoost(jv, &mr);
  read(In{&v, nullptr}, target);
}


// --------------------------------------------------------------- reading directly

void readViaTree(Reader& r, void (*read)(In, void*), void* target) {
  // The text of one value is what lies between the reader's marks before and after skipping it.
  // Only that stretch is parsed, and the reader then goes on behind it.
  const char* start = r.mark().p;
  r.skipValue();
  std::string_view text(start, static_cast<std::size_t>(r.mark().p - start));
  unsigned char buffer[1024];
  boost::json::monotonic_resource mr(buffer, sizeof buffer);
  try {
    boost::json::value v = parse(text, &mr);
    // The path starts at this value and not at the document, so an error raised here would name
    // the wrong place; the catch below turns it into a bail.
    read(In{&v, nullptr}, target);
  } catch (const std::bad_alloc&) {
    // Running out of memory says nothing about the text, so it isn't turned into a bail, which
    // would only start another read.
    throw;
  } catch (...) {
    // Whatever went wrong, the tree reader says it for the whole text.
    bail();
  }
}

// False means that the caller should read the text through a tree to get the result or the exact
// error. The target may be half filled by then, so that second read must start from a fresh one.
// Exceptions other than Bail pass through.
bool readDirect(std::string_view text, void (*read)(Reader&, void*), void* target) {
  try {
    Reader r(text);
    read(r, target);
    r.finish();
    return true;
  } catch (const Bail&) {
    return false;
  }
}

}  // namespace wire

void decode(wire::Reader& r, JSONValue& out) {
  switch (r.peek()) {
    case 'n':
      r.null();
      out = JSONValue();
      return;
    case 't':
    case 'f': out = JSONValue(r.boolean()); return;
    case '"': out = JSONValue(qstring(std::string(r.string()))); return;
    case '[': {
      JSONValue::Array a;
      // An empty list never enters the loop, so no element is added for it.
      if (r.enterArray()) do {
          decode(r, a.emplace_back());
        } while (r.nextElement());
      out = JSONValue(std::move(a));
      return;
    }
    case '{': {
      JSONValue::Object o;
      if (r.enterObject()) do {
          qstring k(std::string(r.key()));
          JSONValue v;
          decode(r, v);
          // A repeated name, as qstring compares names, isn't settled here: the bail leaves it to
          // the tree reader, where the later value stays.
          if (!o.try_emplace(std::move(k), std::move(v)).second) wire::bail();
        } while (r.nextMember());
      out = JSONValue(std::move(o));
      return;
    }
    default:
      // Any other first character is taken for the start of a number. Integers and numbers must
      // stay apart, since they hash differently and are written differently, as 5 and 5.0.
      if (r.integerNext())
        out = JSONValue(r.integer());
      else
        out = JSONValue(r.number());
      return;
  }
}

namespace wire {

// --------------------------------------------------------------- writing

void Writer::integer(std::int64_t i) {
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars can't run out of
  // room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out_.append(buf, r.ptr);
}

void Writer::number(double d) {
  if (!std::isfinite(d)) {
    if (describing()) {
      out_.append(std::isnan(d) ? "nan" : (d < 0 ? "-inf" : "inf"));
      return;
    }
    throw EncodingError("A number that isn’t finite can’t be written as JSON.");
  }
  char buf[32];
  // Without a format, to_chars gives the shortest text that reads back as the same double, at most
  // 24 characters. 5.0 comes out as "5" and gets its ".0" below, while 1e22 comes out as "1e+22"
  // and stays as it is.
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string_view s(buf, r.ptr - buf);
  out_.append(s);
  // A number always reads back as a number, never as an integer.
  if (s.find_first_of(".eE") == std::string_view::npos) out_.append(".0");
}

namespace {

// How many bytes from `p` on need no escaping: all but control characters,
// the quote, the backslash, the slash and the bytes of multi-byte sequences
// (which are checked one sequence at a time).
inline std::size_t plainRun(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i space = _mm_set1_epi8(0x20);
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // The signed compare takes control characters and bytes of 0x80 and up at once.
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                               _mm_or_si128(_mm_cmpeq_epi8(v, slash), _mm_cmplt_epi8(v, space)));
    // The mask has one bit for each byte, the lowest for the first, so counting the trailing zeros
    // gives the first hit: a quote at byte 5 of the block gives i + 5.
    if (int m = _mm_movemask_epi8(hit)) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
  }
#endif
  // Takes the last bytes that don't fill a block of 16, or the whole text without SSE2. Its test
  // must stop at the same bytes as the block test, or the output would depend on a character's
  // position.
  for (; i < n; ++i) {
    unsigned char c = p[i];
    if (c < 0x20 || c == '"' || c == '\\' || c == '/' || c >= 0x80) break;
  }
  return i;
}

}  // namespace

// Text that needs no escaping is appended in one piece; otherwise escape takes over at the first
// byte that isn't plain. The reservation covers the text and its quotes but not the growth from
// escapes.
void Writer::string(std::string_view s) {
  const std::size_t plain = plainRun(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  out_.reserve(out_.size() + s.size() + 2);
  out_ += '"';
  out_.append(s.data(), plain);
  if (plain != s.size()) escape(s.substr(plain));
  out_ += '"';
}

// Alternates between copying a plain run and handling the one character or multi-byte sequence
// that ended it.
void Writer::escape(std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = i + plainRun(p + i, n - i);
    out_.append(s.data() + i, run - i);
    i = run;
    if (i >= n) break;
    unsigned char c = p[i];
    if (c >= 0x80) {
      // Gathers the lead byte and at most three continuation bytes, four in all, the longest UTF-8
      // sequence. For the bytes C3 A9 it stops after two, and they are copied unescaped.
      std::size_t end = i + 1;
      while (end < n && (p[end] & 0xC0) == 0x80 && end - i < 4) ++end;
      std::string_view seq(s.data() + i, end - i);
      if (!isValidUTF8(seq)) {
        // find the longest valid prefix of this sequence
        if (!describing()) throw EncodingError("Text that isn’t UTF-8 can’t be written as JSON.");
        out_.append("\\ufffd");
        // Moves on by a single byte, so the rest of a broken sequence is looked at again: E2 82
        // followed by "x" prints two replacement characters and then the x.
        i += 1;
        continue;
      }
      out_.append(seq);
      i = end;
      continue;
    }
    switch (c) {
      case '"': out_.append("\\\""); break;
      case '\\': out_.append("\\\\"); break;
      case '/': out_.append("\\/"); break;
      case '\b': out_.append("\\b"); break;
      case '\f': out_.append("\\f"); break;
      case '\n': out_.append("\\n"); break;
      case '\r': out_.append("\\r"); break;
      case '\t': out_.append("\\t"); break;
      default:
        out_.append("\\u00");
        out_ += hex[c >> 4];
        out_ += hex[c & 15];
    }
    ++i;
  }
}

// Adds the members of `v` to the object being written, without opening one of its own, so it
// belongs between that object's beginObject and endObject. Names found in skip_ from skipFrom_ on
// are left out; entries before skipFrom_ don't count.
void Writer::unrecognizedMembers(const JSONValue& v) {
  const JSONValue::Object* o = v.ifObject();
  if (!o) {
    // Only an object has members to merge; dropping the value silently would lose it.
    if (!describing()) throw EncodingError("A kept value that isn’t an object can’t be written into an object.");
    key("<unrecognized>");
    encode(*this, v);
    return;
  }
  for (const auto& [k, x] : *o) {
    bool skipped = false;
    for (std::size_t i = skipFrom_; i < skip_.size(); ++i)
      if (k == skip_[i]) {
        skipped = true;
        break;
      }
    if (skipped) continue;
    key(k.view());
    encode(*this, x);
  }
}

}  // namespace wire

void encode(wire::Writer& w, const JSONValue& v) {
  switch (v.kind()) {
    case JSONValue::Case::boolean: w.boolean(*v.ifBool()); break;
    case JSONValue::Case::integer: w.integer(*v.ifInt()); break;
    case JSONValue::Case::number: w.number(*v.ifNumber()); break;
    case JSONValue::Case::string: w.string(v.ifString()->view()); break;
    case JSONValue::Case::array: {
      w.beginArray();
      for (const auto& x : *v.ifArray()) {
        w.element();
        encode(w, x);
      }
      w.endArray();
      break;
    }
    case JSONValue::Case::object: {
      // The level that beginObject returns has to go back to the matching endObject, so each
      // nested call keeps its own.
      std::size_t level = w.beginObject();
      for (const auto& [k, x] : *v.ifObject()) {
        w.key(k.view());
        encode(w, x);
      }
      w.endObject(level);
      break;
    }
    case JSONValue::Case::null: w.null(); break;
  }
}

// Strict about the kind: 5.0 and 5e0 are refused rather than converted, and an integer above the
// int64 maximum gets an error of its own instead of wrapping round.
void decode(wire::In in, std::int64_t& out) {
  const auto& v = *in.v;
  if (v.is_int64()) {
    out = v.get_int64();
    return;
  }
  if (v.is_uint64()) wire::fail(DecodingError::Kind::dataCorrupted, in.path, {}, "the number doesn’t fit a 64-bit integer");
  if (v.is_double()) wire::fail(DecodingError::Kind::dataCorrupted, in.path, {}, "expected an integer, found a number with a fraction or exponent");
  wire::mismatch(in, "an integer");
}

// Integers are accepted too and widened, which rounds large ones: 9007199254740993 reads as
// 9007199254740992. An infinity left by the parser is refused, though `out` has already been set
// by then.
void decode(wire::In in, double& out) {
  const auto& v = *in.v;
  if (v.is_double()) {
    out = v.get_double();
    if (!std::isfinite(out)) wire::fail(DecodingError::Kind::dataCorrupted, in.path, {}, "the number is out of range");
    return;
  }
  if (v.is_int64()) {
    out = static_cast<double>(v.get_int64());
    return;
  }
  if (v.is_uint64()) {
    out = static_cast<double>(v.get_uint64());
    return;
  }
  wire::mismatch(in, "a number");
}

// Texts with the same nfc form hash alike. ASCII is its own nfc form, so it is hashed without that
// work.
void hashInto(wire::Hasher& h, const qstring& v) {
  if (isASCII(v.view()))
    h.bytes(v.view());
  else
    h.bytes(nfc(v.view()));
}

// The number for the kind goes in first, so that true, 1 and 1.0 feed the hash differently.
void hashInto(wire::Hasher& h, const JSONValue& v) {
  switch (v.kind()) {
    case JSONValue::Case::null: h.combine(0); break;
    case JSONValue::Case::boolean:
      h.combine(1);
      hashInto(h, *v.ifBool());
      break;
    case JSONValue::Case::integer:
      h.combine(2);
      hashInto(h, *v.ifInt());
      break;
    case JSONValue::Case::number:
      h.combine(3);
      hashInto(h, *v.ifNumber());
      break;
    case JSONValue::Case::string:
      h.combine(4);
      hashInto(h, *v.ifString());
      break;
    case JSONValue::Case::array:
      h.combine(5);
      // The length marks where a nested list ends. Without it, [[1], 2] and [[1, 2]] would feed
      // the hash the same sequence.
      h.combine(v.ifArray()->size());
      for (const auto& x : *v.ifArray()) hashInto(h, x);
      break;
    case JSONValue::Case::object: {
      h.combine(6);
      // Each member is hashed on its own copy of the state; the results are
      // combined by exclusive or, so member order never matters.
      std::uint64_t combined = 0;
      for (const auto& [k, x] : *v.ifObject()) {
        wire::Hasher m = h;
        // Name and value go into the same copy, which ties them together: {"a": 1, "b": 2} and
        // {"a": 2, "b": 1} feed it different pairs.
        hashInto(m, k);
        hashInto(m, x);
        combined ^= m.finish();
      }
      h.combine(combined);
      break;
    }
  }
}

std::ostream& operator<<(std::ostream& os, const JSONValue& v) { return wire::print(os, v); }

}  // namespace quorvane
