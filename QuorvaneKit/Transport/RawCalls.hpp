#pragma once

// Raw calls with a typed result (`sender.call<R>(method, args)`, `upload`,
// `ReplyMessage::decode<R>`) decode the reply where they are made: a source
// that makes them includes this header, and with it the coding runtime. The
// typed calls of QuorvaneKit/Commands need none of it.

#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "QuorvaneKit/Transport/CommandSender.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

namespace detail {

class ParsedBody;

// Decodes a reply's data into the object behind the second argument.
using ReplyDataReader = void (*)(wire::In, void*);
// Reads a whole reply straight from its text into the object behind the
// second argument, which it writes only when it returns true: false leaves
// the reply to the tree reader, which then decides (see wire::Reader).
using ReplyDirectReader = bool (*)(std::string_view, void*);

// The rule of a reply: a refusal throws its ServerError, a status other
// than 200 a ServerError "http" + status, an unreadable envelope or data a
// TransportError, an envelope without "ok" a ServerError "http200"; else
// `read` reads its data into `out`. The body is parsed once: `parsed`, when
// it is the parse of `body`, is used instead of parsing it again.
// `direct`, when given, is tried first for a status of 200 whose body has
// no parse yet: a reply it vouches for needs no tree at all.
void decodeReplyData(int status, std::string_view body, ReplyDataReader read, void* out, const ParsedBody* parsed = nullptr,
                     ReplyDirectReader direct = nullptr);

// The envelope of a result read directly: `data` reads the value of
// "ok"."data" (or a null when it is absent). False, with `target` in any
// state, when the tree reader must decide: a refusal (any "error" member),
// no result, anything malformed or odd.
bool readReplyDirect(std::string_view body, void (*data)(wire::Reader&, void*), void* target);

// The data of a reply whose header's pass found it at `at` (a span of
// `body`), read straight from there; false, with `target` in any state,
// when the tree reader must decide.
bool readResultAt(std::string_view body, const ResultSpan& at, void (*data)(wire::Reader&, void*), void* target);

template <class T>
void readReplyData(wire::In in, void* out) {
  decode(in, *static_cast<T*>(out));
}

template <class T>
bool readReplyDataDirect(std::string_view body, void* out) {
  T value{};
  if (!readReplyDirect(
          body, [](wire::Reader& r, void* p) { decode(r, *static_cast<T*>(p)); }, &value))
    return false;
  *static_cast<T*>(out) = std::move(value);
  return true;
}

template <class T>
bool readResultAtDirect(std::string_view body, const ResultSpan& at, T& out) {
  T value{};
  if (!readResultAt(
          body, at, [](wire::Reader& r, void* p) { decode(r, *static_cast<T*>(p)); }, &value))
    return false;
  out = std::move(value);
  return true;
}

// Whether the wire can read a T: a type with a decode of its own (a model
// record, union or enumeration, std::int64_t, double, bool, qstring,
// JSONValue, Ignored) or a container of such types. The containers' decoders
// accept any element type, so they are looked through here.
template <class T>
concept HasDecode = requires(wire::In in, T& out) { decode(in, out); };
template <class T>
struct IsReadable : std::bool_constant<HasDecode<T>> {};
template <class T>
struct IsReadable<std::vector<T>> : IsReadable<T> {};
// Its elements are bits, not bools.
template <>
struct IsReadable<std::vector<bool>> : std::false_type {};
template <class T>
struct IsReadable<std::optional<T>> : IsReadable<T> {};
template <class T>
struct IsReadable<std::map<qstring, T>> : IsReadable<T> {};
template <class T>
struct IsReadable<Box<T>> : IsReadable<T> {};
template <class K>
struct IsReadable<Described<K>> : IsReadable<K> {};
template <class K>
struct IsReadable<Labeled<K>> : IsReadable<K> {};

template <class T>
struct ReplyDecoder {
  static T read(std::string_view header, const ParsedBody* parsed = nullptr, const ResultSpan* result = nullptr) {
    static_assert(IsReadable<T>::value,
                  "A result is read as std::int64_t, double, bool, qstring, JSONValue, Ignored, a model type, or a "
                  "std::vector (not of bool), std::optional or std::map<qstring, T> of those.");
    // An unreadable T stops at the assertion, without pages of failed
    // overloads after it.
    if constexpr (IsReadable<T>::value) {
      T out{};
      // A result whose place the header's pass found: its envelope was
      // read already, only the data is left.
      if (result && result->of(header) && readResultAtDirect(header, *result, out)) return out;
      decodeReplyData(200, header, &readReplyData<T>, &out, parsed, &readReplyDataDirect<T>);
      return out;
    } else {
      std::abort();
    }
  }
};

}  // namespace detail

}  // namespace quorvane
