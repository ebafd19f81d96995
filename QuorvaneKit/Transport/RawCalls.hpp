#pragma once

// Raw calls with a typed result (`sender.call<R>(method, args)`, `upload`,
// `ReplyMessage::decode<R>`) decode the reply where they are made: a source
// that makes them includes this header, and with it the coding runtime. The
// typed calls of QuorvaneKit/Commands need none of it.

#include <string_view>

#include "QuorvaneKit/Transport/CommandSender.hpp"
#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

namespace detail {

class ParsedBody;

// Decodes a reply's data into the object behind the second argument.
using ReplyDataReader = void (*)(wire::In, void*);

// The rule of a reply: a refusal throws its ServerError, a status other
// than 200 a ServerError "http" + status, an unreadable envelope or data a
// TransportError, an envelope without "ok" a ServerError "http200"; else
// `read` reads its data into `out`. The body is parsed once: `parsed`, when
// it is the parse of `body`, is used instead of parsing it again.
void decodeReplyData(int status, std::string_view body, ReplyDataReader read, void* out, const ParsedBody* parsed = nullptr);

template <class T>
void readReplyData(wire::In in, void* out) {
  decode(in, *static_cast<T*>(out));
}

template <class T>
struct ReplyDecoder {
  static T read(std::string_view header, const ParsedBody* parsed = nullptr) {
    T out{};
    decodeReplyData(200, header, &readReplyData<T>, &out, parsed);
    return out;
  }
};

}  // namespace detail

}  // namespace quorvane
