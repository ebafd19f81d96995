#pragma once

// The coding machinery of the wire model: reading records from parsed JSON,
// writing them straight to text, hashing and printing. Included by the
// generated model sources and by code that reads or writes whole values;
// model headers never include it.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/storage_ptr.hpp>
#include <boost/json/string.hpp>
#include <boost/json/value.hpp>

#include <bit>
#include <cmath>
#include <cstring>
#include <ostream>
#include <span>
#include <string>

#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Wire/Hash.hpp"
#include "QuorvaneKit/Wire/Model.hpp"
#include "QuorvaneKit/Wire/Reader.hpp"

namespace quorvane::wire {

// Deeper JSON than this is refused as malformed: hostile nesting becomes a
// decoding error instead of a stack overflow.
inline constexpr std::size_t maxDepth = 512;

// Where a reader stands: a chain of member names and list positions, kept on
// the stack and only turned into text when reading fails.
struct Path {
  const Path* parent = nullptr;
  std::string_view key;
  std::size_t index = 0;
  bool isIndex = false;
};

struct In {
  const boost::json::value* v;
  const Path* path;
};

std::string pathText(const Path* p, std::string_view key = {});
[[noreturn]] void fail(DecodingError::Kind kind, const Path* at, std::string_view key, std::string_view detail);
[[noreturn]] void mismatch(In in, std::string_view expected);

// Parses JSON text into a value whose memory comes from `sp`. Doubles are
// read exactly; invalid UTF-8, comments, trailing commas and nesting deeper
// than maxDepth fail with a DecodingError.
boost::json::value parse(std::string_view text, boost::json::storage_ptr sp);

JSONValue toJSONValue(In in);
boost::json::value toBoost(const JSONValue& v, boost::json::storage_ptr sp);

inline const boost::json::object& expectObject(In in) {
  if (!in.v->is_object()) mismatch(in, "an object");
  return in.v->get_object();
}

// Finds the members of one key table in a single pass over the object.
// Members usually arrive in table order, so the search starts after the last
// match. A name that is not ASCII is compared in its canonical form.
int matchKeySlow(std::string_view name, const std::string_view* keys, std::size_t count);

template <std::size_t N>
inline void collect(In in, const std::string_view (&keys)[N], const boost::json::value* (&m)[N]) {
  const auto& o = expectObject(in);
  for (auto& x : m) x = nullptr;
  std::size_t cursor = 0;
  for (const auto& kv : o) {
    const std::string_view name = kv.key();
    bool found = false;
    for (std::size_t j = 0; j < N; ++j) {
      std::size_t i = cursor + j;
      if (i >= N) i -= N;
      if (keys[i] == name) {
        m[i] = &kv.value();
        cursor = i + 1;
        found = true;
        break;
      }
    }
    if (!found && !isASCII(name)) {
      int i = matchKeySlow(name, keys, N);
      if (i >= 0) m[i] = &kv.value();
    }
  }
}

// The member named `key` (by canonical equivalence), or nullptr.
const boost::json::value* member(const boost::json::object& o, std::string_view key);

// The case index of a tagged union's discriminator word: -1 when the member
// is absent or null, or the word is not one of `words`.
template <std::size_t N>
inline int tagIndex(In in, const boost::json::object& o, std::string_view key, const std::string_view (&words)[N]) {
  const boost::json::value* t = member(o, key);
  if (!t || t->is_null()) return -1;
  if (!t->is_string()) {
    Path p{in.path, key};
    mismatch(In{t, &p}, "text");
  }
  const auto& s = t->get_string();
  return matchWord(std::string_view(s.data(), s.size()), words, N);
}

// ------------------------------------------------------------------ writing

class Writer {
 public:
  enum class Mode { wire, describe };
  explicit Writer(std::string& out, Mode mode = Mode::wire) : out_(out), mode_(mode) {}

  bool describing() const { return mode_ == Mode::describe; }
  std::string& out() { return out_; }

  std::size_t beginObject() {
    out_ += '{';
    first_ = true;
    std::size_t level = skipFrom_;
    skipFrom_ = skip_.size();
    return level;
  }
  void endObject(std::size_t level) {
    out_ += '}';
    first_ = false;
    skipFrom_ = level;
  }
  void beginArray() {
    out_ += '[';
    first_ = true;
  }
  void endArray() {
    out_ += ']';
    first_ = false;
  }
  void element() {
    if (!first_) out_ += ',';
    first_ = false;
  }
  void key(std::string_view k) {
    if (!first_) out_ += ',';
    first_ = false;
    string(k);
    out_ += ':';
  }
  // A constant key written ahead with its separators and escaping, as
  // `,"key":` (and, for a union's tag, the word after it): one append.
  void literalKey(std::string_view text) {
    if (first_) text.remove_prefix(1);
    first_ = false;
    out_.append(text);
  }
  void null() { out_.append("null"); }
  void boolean(bool b) { out_.append(b ? "true" : "false"); }
  void integer(std::int64_t i);
  void number(double d);
  void string(std::string_view s);
  void redacted() { string("<redacted>"); }
  // A secret text: written as it is, printed as "<redacted>".
  void secret(std::string_view s) { describing() ? redacted() : string(s); }

  // The members of an unrecognized union value, written into the object
  // being written, leaving out those that the enclosing value writes itself.
  void unrecognizedMembers(const JSONValue& v);

  void pushSkip(std::span<const std::string_view> keys) { skip_.insert(skip_.end(), keys.begin(), keys.end()); }
  void popSkip(std::size_t n) { skip_.resize(skip_.size() - n); }

 private:
  void escape(std::string_view s);

  std::string& out_;
  Mode mode_;
  bool first_ = true;
  std::vector<std::string_view> skip_;
  std::size_t skipFrom_ = 0;
};

// Leaves `keys` out of unrecognized members written while it lives.
class SkipKeys {
 public:
  SkipKeys(Writer& w, std::span<const std::string_view> keys) : w_(w), n_(keys.size()) { w.pushSkip(keys); }
  ~SkipKeys() { w_.popSkip(n_); }
  SkipKeys(const SkipKeys&) = delete;
  SkipKeys& operator=(const SkipKeys&) = delete;

 private:
  Writer& w_;
  std::size_t n_;
};

}  // namespace quorvane::wire

namespace quorvane {

// ------------------------------------------------------------------ primitives

inline void encode(wire::Writer& w, std::int64_t v) { w.integer(v); }
inline void encode(wire::Writer& w, double v) { w.number(v); }
inline void encode(wire::Writer& w, bool v) { w.boolean(v); }
inline void encode(wire::Writer& w, const qstring& v) { w.string(v.view()); }
void encode(wire::Writer& w, const JSONValue& v);
inline void encode(wire::Writer& w, const Unrecognized& v) { encode(w, v.value); }
inline void encode(wire::Writer& w, const Ignored&) { w.null(); }
inline void encode(wire::Writer& w, const AcceptedResponse&) { w.null(); }

void decode(wire::In in, std::int64_t& out);
void decode(wire::In in, double& out);
inline void decode(wire::In in, bool& out) {
  if (!in.v->is_bool()) wire::mismatch(in, "a Boolean");
  out = in.v->get_bool();
}
inline void decode(wire::In in, qstring& out) {
  if (!in.v->is_string()) wire::mismatch(in, "text");
  const auto& s = in.v->get_string();
  out = qstring(std::string(s.data(), s.size()));
}
inline void decode(wire::In in, JSONValue& out) { out = wire::toJSONValue(in); }
inline void decode(wire::In in, Unrecognized& out) { out.value = wire::toJSONValue(in); }
inline void decode(wire::In, Ignored&) {}
inline void decode(wire::In, AcceptedResponse&) {}

inline void hashInto(wire::Hasher& h, std::int64_t v) { h.combine(static_cast<std::uint64_t>(v)); }
inline void hashInto(wire::Hasher& h, double v) { h.combine(std::bit_cast<std::uint64_t>(v == 0 ? 0.0 : v)); }
inline void hashInto(wire::Hasher& h, bool v) { h.combine(v ? 1 : 0); }
void hashInto(wire::Hasher& h, const qstring& v);
void hashInto(wire::Hasher& h, const JSONValue& v);
inline void hashInto(wire::Hasher& h, const Unrecognized& v) { hashInto(h, v.value); }
inline void hashInto(wire::Hasher&, const Ignored&) {}
inline void hashInto(wire::Hasher&, const AcceptedResponse&) {}

template <class D>
void encode(wire::Writer& w, const OpenEnum<D>& e) {
  w.string(e.rawValue());
}
template <class D>
void decode(wire::In in, OpenEnum<D>& out) {
  if (!in.v->is_string()) wire::mismatch(in, "a word");
  const auto& s = in.v->get_string();
  out = OpenEnum<D>::init(std::string_view(s.data(), s.size()));
}
template <class D>
void hashInto(wire::Hasher& h, const OpenEnum<D>& e) {
  std::string_view raw = e.rawValue();
  if (isASCII(raw))
    h.bytes(raw);
  else
    h.bytes(nfc(raw));
}

// ------------------------------------------------------------------ containers

template <class T>
void encode(wire::Writer& w, const std::vector<T>& v);
template <class T>
void encode(wire::Writer& w, const std::map<qstring, T>& v);
template <class T>
void encode(wire::Writer& w, const std::optional<T>& v);
template <class T>
void encode(wire::Writer& w, const Box<T>& v);
template <class K>
void encode(wire::Writer& w, const Described<K>& v);
template <class K>
void encode(wire::Writer& w, const Labeled<K>& v);

template <class T>
void decode(wire::In in, std::vector<T>& out);
template <class T>
void decode(wire::In in, std::map<qstring, T>& out);
template <class T>
void decode(wire::In in, std::optional<T>& out);
template <class T>
void decode(wire::In in, Box<T>& out);
template <class K>
void decode(wire::In in, Described<K>& out);
template <class K>
void decode(wire::In in, Labeled<K>& out);

template <class T>
void hashInto(wire::Hasher& h, const std::vector<T>& v);
template <class T>
void hashInto(wire::Hasher& h, const std::map<qstring, T>& v);
template <class T>
void hashInto(wire::Hasher& h, const std::optional<T>& v);
template <class T>
void hashInto(wire::Hasher& h, const Box<T>& v);
template <class K>
void hashInto(wire::Hasher& h, const Described<K>& v);
template <class K>
void hashInto(wire::Hasher& h, const Labeled<K>& v);

template <class T>
void encode(wire::Writer& w, const std::vector<T>& v) {
  w.beginArray();
  for (const auto& x : v) {
    w.element();
    encode(w, x);
  }
  w.endArray();
}
template <class T>
void encode(wire::Writer& w, const std::map<qstring, T>& v) {
  std::size_t level = w.beginObject();
  for (const auto& [k, x] : v) {
    w.key(k.view());
    encode(w, x);
  }
  w.endObject(level);
}
template <class T>
void encode(wire::Writer& w, const std::optional<T>& v) {
  if (v)
    encode(w, *v);
  else
    w.null();
}
template <class T>
void encode(wire::Writer& w, const Box<T>& v) {
  encode(w, v.get());
}

template <class T>
void decode(wire::In in, std::vector<T>& out) {
  if (!in.v->is_array()) wire::mismatch(in, "a list");
  const auto& a = in.v->get_array();
  std::vector<T> items(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    wire::Path p{in.path, {}, i, true};
    decode(wire::In{&a[i], &p}, items[i]);
  }
  out = std::move(items);
}
template <class T>
void decode(wire::In in, std::map<qstring, T>& out) {
  if (!in.v->is_object()) wire::mismatch(in, "an object");
  std::map<qstring, T> items;
  for (const auto& kv : in.v->get_object()) {
    wire::Path p{in.path, kv.key()};
    T x{};
    decode(wire::In{&kv.value(), &p}, x);
    items.insert_or_assign(qstring(std::string(kv.key())), std::move(x));
  }
  out = std::move(items);
}
template <class T>
void decode(wire::In in, std::optional<T>& out) {
  if (in.v->is_null()) {
    out.reset();
    return;
  }
  T x{};
  decode(in, x);
  out = std::move(x);
}
template <class T>
void decode(wire::In in, Box<T>& out) {
  T x{};
  decode(in, x);
  out = Box<T>(std::move(x));
}

template <class T>
void hashInto(wire::Hasher& h, const std::vector<T>& v) {
  h.combine(v.size());
  for (const auto& x : v) hashInto(h, x);
}
template <class T>
void hashInto(wire::Hasher& h, const std::map<qstring, T>& v) {
  h.combine(v.size());
  for (const auto& [k, x] : v) {
    hashInto(h, k);
    hashInto(h, x);
  }
}
template <class T>
void hashInto(wire::Hasher& h, const std::optional<T>& v) {
  h.combine(v ? 1 : 0);
  if (v) hashInto(h, *v);
}
template <class T>
void hashInto(wire::Hasher& h, const Box<T>& v) {
  hashInto(h, v.get());
}

}  // namespace quorvane

namespace quorvane::wire {

// A type whose every JSON value, null included, is one of its cases says so
// with `static constexpr bool readsNull = true;`.
template <class T>
inline constexpr bool acceptsNull = requires { requires T::readsNull; };
template <>
inline constexpr bool acceptsNull<JSONValue> = true;
template <>
inline constexpr bool acceptsNull<Ignored> = true;
template <>
inline constexpr bool acceptsNull<AcceptedResponse> = true;

// A required member: present, not null (unless the field is itself free-form),
// and readable as its type.
template <class T>
inline void required(In in, const boost::json::value* m, std::string_view key, T& out) {
  if (!m) fail(DecodingError::Kind::keyNotFound, in.path, key, "the member is missing");
  if (!acceptsNull<T> && m->is_null()) fail(DecodingError::Kind::valueNotFound, in.path, key, "null where a value is required");
  Path p{in.path, key};
  decode(In{m, &p}, out);
}

// A required member of the record named `record`, which an error for its
// absence names: what a sample written by hand lacks.
[[noreturn]] void missingFrom(const Path* at, std::string_view key, std::string_view record);
template <class T>
inline void required(In in, const boost::json::value* m, std::string_view key, T& out, std::string_view record) {
  if (!m) missingFrom(in.path, key, record);
  required(in, m, key, out);
}

// An optional member: absent or null reads as empty; anything else must read.
template <class T>
inline void optional(In in, const boost::json::value* m, std::string_view key, std::optional<T>& out) {
  if (!m || m->is_null()) {
    out.reset();
    return;
  }
  Path p{in.path, key};
  T x{};
  decode(In{m, &p}, x);
  out = std::move(x);
}

template <class T>
std::ostream& print(std::ostream& os, const T& x) {
  std::string s;
  Writer w(s, Writer::Mode::describe);
  encode(w, x);
  return os << s;
}

template <class T>
std::size_t hashOf(const T& x) {
  Hasher h;
  hashInto(h, x);
  return static_cast<std::size_t>(h.finish());
}

}  // namespace quorvane::wire

namespace quorvane {

template <class K>
void encodeMembers(wire::Writer& w, const Described<K>& v) {
  w.literalKey(",\"kind\":");
  encode(w, v.kind);
  w.literalKey(",\"title\":");
  encode(w, v.title);
  w.literalKey(",\"description\":");
  encode(w, v.description);
}
template <class K>
void encode(wire::Writer& w, const Described<K>& v) {
  std::size_t level = w.beginObject();
  encodeMembers(w, v);
  w.endObject(level);
}
template <class K>
void decode(wire::In in, Described<K>& out) {
  static constexpr std::string_view keys[] = {"kind", "title", "description"};
  const boost::json::value* m[3];
  wire::collect(in, keys, m);
  wire::required(in, m[0], keys[0], out.kind);
  wire::required(in, m[1], keys[1], out.title);
  wire::required(in, m[2], keys[2], out.description);
}
template <class K>
void hashInto(wire::Hasher& h, const Described<K>& v) {
  hashInto(h, v.kind);
  hashInto(h, v.title);
  hashInto(h, v.description);
}
template <class K>
std::ostream& operator<<(std::ostream& os, const Described<K>& v) {
  return wire::print(os, v);
}

template <class K>
void encodeMembers(wire::Writer& w, const Labeled<K>& v) {
  w.literalKey(",\"kind\":");
  encode(w, v.kind);
  w.literalKey(",\"label\":");
  encode(w, v.label);
}
template <class K>
void encode(wire::Writer& w, const Labeled<K>& v) {
  std::size_t level = w.beginObject();
  encodeMembers(w, v);
  w.endObject(level);
}
template <class K>
void decode(wire::In in, Labeled<K>& out) {
  static constexpr std::string_view keys[] = {"kind", "label"};
  const boost::json::value* m[2];
  wire::collect(in, keys, m);
  wire::required(in, m[0], keys[0], out.kind);
  wire::required(in, m[1], keys[1], out.label);
}
template <class K>
void hashInto(wire::Hasher& h, const Labeled<K>& v) {
  hashInto(h, v.kind);
  hashInto(h, v.label);
}
template <class K>
std::ostream& operator<<(std::ostream& os, const Labeled<K>& v) {
  return wire::print(os, v);
}

std::ostream& operator<<(std::ostream& os, const JSONValue& v);

// ------------------------------------------------------------------ reading text directly

// The direct reader's counterparts of the decoders above (see Reader.hpp).
// A type without one of its own is read by the tree reader from the text of
// its value.

namespace wire {
// Reads the value at the reader with the tree reader: the value's text is
// parsed on its own and handed to `read`; any failure gives up.
void readViaTree(Reader& r, void (*read)(In, void*), void* target);
}  // namespace wire

// Every direct decoder overwrites the whole value, so that a value read
// again reuses its storage; the tree reader's decoders read into a fresh one.
template <class T>
void decode(wire::Reader& r, T& out) {
  wire::readViaTree(
      r,
      [](wire::In in, void* p) {
        T x{};
        decode(in, x);
        *static_cast<T*>(p) = std::move(x);
      },
      &out);
}

inline void decode(wire::Reader& r, std::int64_t& out) { out = r.integer(); }
inline void decode(wire::Reader& r, double& out) { out = r.number(); }
inline void decode(wire::Reader& r, bool& out) { out = r.boolean(); }
inline void decode(wire::Reader& r, qstring& out) { r.stringInto(out); }
void decode(wire::Reader& r, JSONValue& out);
inline void decode(wire::Reader& r, Unrecognized& out) { decode(r, out.value); }
inline void decode(wire::Reader& r, Ignored&) { r.skipValue(); }
inline void decode(wire::Reader& r, AcceptedResponse&) { r.skipValue(); }
template <class D>
void decode(wire::Reader& r, OpenEnum<D>& out) {
  const std::string_view raw = r.string();
  // A known word as it is written needs no more than finding it.
  for (std::size_t i = 0; i < OpenEnum<D>::count; ++i)
    if (wire::sameText(D::words[i], raw)) {
      out = OpenEnum<D>(static_cast<typename OpenEnum<D>::Case>(i));
      return;
    }
  out = OpenEnum<D>::init(raw);
}

template <class T>
void decode(wire::Reader& r, std::vector<T>& out);
template <class T>
void decode(wire::Reader& r, std::map<qstring, T>& out);
template <class T>
void decode(wire::Reader& r, std::optional<T>& out);
template <class T>
void decode(wire::Reader& r, Box<T>& out);
template <class K>
void decode(wire::Reader& r, Described<K>& out);
template <class K>
void decode(wire::Reader& r, Labeled<K>& out);

template <class T>
void decode(wire::Reader& r, std::vector<T>& out) {
  std::size_t n = 0;
  bool guessed = false;
  if (r.enterArray()) {
    const char* begin = r.position();
    // Short lists are the common case: room for a few saves growing by one and two.
    if (out.capacity() == 0 && sizeof(T) <= 64) out.reserve(4);
    do {
      if constexpr (!std::is_same_v<T, bool>) {
        if (n == out.capacity() && n >= wire::Reader::guessFrom) {
          if (const std::size_t room = r.listRoom(begin, n)) {
            out.reserve(room);
            guessed = true;
          }
        }
      }
      if constexpr (std::is_same_v<T, bool>) {
        bool b = false;
        decode(r, b);
        if (n < out.size())
          out[n] = b;
        else
          out.push_back(b);
      } else if (n < out.size()) {
        // The elements already there are read over, keeping their storage.
        decode(r, out[n]);
      } else {
        decode(r, out.emplace_back());
      }
      ++n;
    } while (r.nextElement());
  }
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(n), out.end());
  if (guessed && r.listEnded(out.size(), out.capacity())) out.shrink_to_fit();
}
template <class T>
void decode(wire::Reader& r, std::map<qstring, T>& out) {
  out.clear();
  if (!r.enterObject()) return;
  do {
    qstring k(std::string(r.key()));
    T x{};
    decode(r, x);
    // Keys that are alike are left to the tree reader, for which the last counts.
    if (!out.try_emplace(std::move(k), std::move(x)).second) wire::bail();
  } while (r.nextMember());
}
template <class T>
void decode(wire::Reader& r, std::optional<T>& out) {
  if (r.null()) {
    out.reset();
    return;
  }
  decode(r, out ? *out : out.emplace());
}
template <class T>
void decode(wire::Reader& r, Box<T>& out) {
  T x{};
  decode(r, x);
  out = Box<T>(std::move(x));
}

namespace wire {

// A required member's value: null only for a type that reads it.
template <class T>
inline void required(Reader& r, T& out) {
  if constexpr (!acceptsNull<T>) {
    if (r.peek() == 'n') bail();
  }
  decode(r, out);
}
// An optional member's value: null reads as empty.
template <class T>
inline void optional(Reader& r, std::optional<T>& out) {
  if (r.null()) {
    out.reset();
    return;
  }
  decode(r, out ? *out : out.emplace());
}
// Whether every required member of a record was read.
template <std::size_t W>
inline void checkSeen(const std::uint64_t (&seen)[W], const std::uint64_t (&needed)[W]) {
  for (std::size_t i = 0; i < W; ++i)
    if ((seen[i] & needed[i]) != needed[i]) bail();
}

// Reads the whole text with `read`; false when the direct reader gave up
// and the tree reader must read it.
bool readDirect(std::string_view text, void (*read)(Reader&, void*), void* target);

}  // namespace wire

template <class K>
void decode(wire::Reader& r, Described<K>& out) {
  static constexpr std::string_view keys[] = {"kind", "title", "description"};
  std::uint64_t seen[1] = {0};
  if (r.enterObject()) {
    std::size_t cursor = 0;
    do {
      switch (r.member(keys, 3, cursor)) {
        case 0: wire::markSeen(seen, 0); wire::required(r, out.kind); break;
        case 1: wire::markSeen(seen, 1); wire::required(r, out.title); break;
        case 2: wire::markSeen(seen, 2); wire::required(r, out.description); break;
        default: r.skipValue();
      }
    } while (r.nextMember());
  }
  if (seen[0] != 7) wire::bail();
}
template <class K>
void decode(wire::Reader& r, Labeled<K>& out) {
  static constexpr std::string_view keys[] = {"kind", "label"};
  std::uint64_t seen[1] = {0};
  if (r.enterObject()) {
    std::size_t cursor = 0;
    do {
      switch (r.member(keys, 2, cursor)) {
        case 0: wire::markSeen(seen, 0); wire::required(r, out.kind); break;
        case 1: wire::markSeen(seen, 1); wire::required(r, out.label); break;
        default: r.skipValue();
      }
    } while (r.nextMember());
  }
  if (seen[0] != 3) wire::bail();
}

// ------------------------------------------------------------------ whole values

namespace wire {
// Gives back room reserved far beyond what a text took.
inline void trimReserve(std::string& s) {
  if (s.capacity() > 4096 && s.capacity() / 2 > s.size()) s.shrink_to_fit();
}
}  // namespace wire

// Writes a value as compact JSON text. Throws EncodingError for a non-finite
// number or text that is not UTF-8.
template <class T>
std::string toJSON(const T& x) {
  // Values of one type tend to write to texts of like size: room for the
  // last one's saves growing the text by doubling.
  static thread_local std::size_t last = 0;
  std::string s;
  s.reserve(last);
  wire::Writer w(s);
  encode(w, x);
  last = s.size();
  wire::trimReserve(s);
  return s;
}

// The value with secrets redacted, for messages and test failures.
template <class T>
std::string describe(const T& x) {
  std::string s;
  wire::Writer w(s, wire::Writer::Mode::describe);
  encode(w, x);
  return s;
}

namespace wire {
// Parses into a monotonic arena and hands the root to `read`.
void withParsed(std::string_view text, void (*read)(In, void*), void* target);
void withJSONValue(const JSONValue& v, void (*read)(In, void*), void* target);
}  // namespace wire

// Reads a whole value from JSON text, or throws DecodingError; never a partial value.
// The text is read directly into the value; only when the direct reader
// gives up is it parsed into a tree and read from there.
template <class T>
T fromJSON(std::string_view text) {
  {
    T out{};
    if (wire::readDirect(
            text, [](wire::Reader& r, void* p) { decode(r, *static_cast<T*>(p)); }, &out))
      return out;
  }
  T out{};
  wire::withParsed(
      text, [](wire::In in, void* p) { decode(in, *static_cast<T*>(p)); }, &out);
  return out;
}

template <class T>
T fromJSONValue(const JSONValue& v) {
  T out{};
  wire::withJSONValue(
      v, [](wire::In in, void* p) { decode(in, *static_cast<T*>(p)); }, &out);
  return out;
}

}  // namespace quorvane
