#pragma once

// Call framing: a message is one JSON header line, a line feed, and the
// bytes its header announces. Byte strings are held in std::string.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaneKit/Errors/Errors.hpp"
#include "QuorvaneKit/Transport/WireRecords.hpp"

namespace quorvane {

namespace detail {
// Reads a reply header as T; defined with the coding runtime in
// QuorvaneKit/Transport/RawCalls.hpp.
template <class T>
struct ReplyDecoder;
}  // namespace detail

// Replies carry at most this many payload bytes.
inline constexpr std::uint64_t maxReplyPayload = 64ull << 20;

// The longest reply header line a socket reads before its line feed: the
// bound an HTTPS answer has as a whole, so that a reply too large for one
// road is too large for the other. It bounds what a peer can make the client
// buffer, and leaves room for the largest valid listings (a workspace of
// 100,000 documents lists in about 25 MB). What a request may carry to be
// answered at all is bounded by it as well.
inline constexpr std::size_t maxReplyHeader = 80u << 20;

namespace detail {
class ParsedBody;

// Where a socket reply's result data lies in its header, as the one pass
// that read the header found it: set only for a header that the direct
// reader read whole, whose envelope holds a result ("ok" an object) and no
// "error" member. Used only while `header` lies where it lay then.
struct ResultSpan {
  const char* text = nullptr;  // the header's bytes when it was read
  std::size_t size = 0;
  std::uint32_t begin = 0, end = 0;  // the value of "ok"."data"; empty when absent
  bool of(std::string_view header) const { return text && header.data() == text && header.size() == size; }
};
}  // namespace detail

// Reads a refusal, the "error" member of a reply: "code" and "message"
// (required text) and "field" (optional text).
void decode(wire::In in, ServerError& out);

// Bytes with their media type, travelling beside a JSON header.
struct BinaryPayload {
  std::string mediaType;
  std::string data;
  bool operator==(const BinaryPayload&) const = default;

  // A payload of the image type its first bytes announce (PNG, JPEG, GIF,
  // WebP), holding all of `image`; none for anything else.
  static std::optional<BinaryPayload> init(std::string image);
};

// Prints the media type and the byte count, never the bytes.
std::ostream& operator<<(std::ostream& os, const BinaryPayload& p);

// One framed call.
struct RequestMessage {
  std::string type;                    // the server method name
  std::string header;                  // the JSON header line, without its line feed
  std::optional<std::string> payload;  // the bytes after the header
  std::optional<std::string> key;      // the request key; makes the message resendable

  bool operator==(const RequestMessage&) const = default;

  // From typed arguments: the header holds "type", "args", "key" and
  // "binary", in that order, absent ones left out. Throws the encoder's error.
  template <class A>
  static RequestMessage init(std::string type, const A& args, std::optional<std::string> key = std::nullopt,
                             std::optional<BinaryPayload> payload = std::nullopt) {
    return build(std::move(type), &writeArgs<A>, &args, std::move(key), std::move(payload));
  }
  // Without arguments: the header has no "args" member at all.
  static RequestMessage init(std::string type, std::nullopt_t, std::optional<std::string> key = std::nullopt,
                             std::optional<BinaryPayload> payload = std::nullopt) {
    return build(std::move(type), nullptr, nullptr, std::move(key), std::move(payload));
  }
  // From one raw JSON request (an object with a string "type"): written
  // again compactly; a string "key" makes a keyed message. Throws
  // CredentialError for anything else, for a "binary" member and for the
  // bulk-transfer methods.
  static RequestMessage init(std::string_view json);

  // The whole frame: header, line feed, payload.
  std::string frame() const;

 private:
  using ArgsWriter = void (*)(wire::Writer&, const void*);
  template <class A>
  static void writeArgs(wire::Writer& w, const void* args) {
    encode(w, *static_cast<const A*>(args));
  }
  static RequestMessage build(std::string type, ArgsWriter write, const void* args, std::optional<std::string> key,
                              std::optional<BinaryPayload> payload);
};

std::ostream& operator<<(std::ostream& os, const RequestMessage& m);

// One framed answer.
struct ReplyMessage {
  std::string header;                  // the JSON line, without its line feed
  std::optional<std::string> payload;  // the bytes the header announced
  // The header as parsed when the reply was read, so that decoding it does
  // not parse it again; used only while it is the parse of `header` as it
  // lies now. Replies made otherwise parse their header when decoded.
  std::shared_ptr<const detail::ParsedBody> parsed = {};
  // Where the result's data lies, found by the same pass (see ResultSpan),
  // so that decoding reads only the data.
  detail::ResultSpan result = {};

  // Replies are equal by their bytes.
  bool operator==(const ReplyMessage& o) const { return header == o.header && payload == o.payload; }

  // Splits a whole HTTPS body at its first line feed; the rest must be
  // exactly the declared payload. Throws TransportError.
  static ReplyMessage init(std::string body);

  // A reply read from a socket: the header is parsed once, for its declared
  // length now and for decoding later. Throws TransportError as
  // declaredLength does; a length above the limit is reported in
  // `tooLarge`, with the declared length (taken as unsigned) in `length`,
  // and the reply is then empty.
  static ReplyMessage read(std::string header, std::optional<std::uint64_t>& length, bool& tooLarge);
  // The same for a reply to a call of `method`; `otherMethod` tells whether
  // the reply's "ok" names another method in a string "type", which makes it
  // plainly another call's. The type "binary" names the answer that carries
  // bytes: it is the answer of a bulk-transfer call when it announces a
  // payload, and another call's otherwise. Decoding never reads "type".
  static ReplyMessage read(std::string header, std::optional<std::uint64_t>& length, bool& tooLarge, std::string_view method,
                           bool& otherMethod);

  // How many payload bytes the header announces, if any. Throws
  // TransportError: "The answer couldn’t be read." for a header that is not
  // a readable declaration, "The server’s reply is too large to read." for
  // a length above 64 MiB or below zero.
  static std::optional<std::uint64_t> declaredLength(std::string_view header);

  // As declaredLength, but a length above the limit is reported in
  // `tooLarge` instead of thrown.
  static std::optional<std::uint64_t> declaredLength(std::string_view header, bool& tooLarge);

  // The reply decoded as T, as an answer of status 200. Decoding brings the
  // coding runtime: a source that decodes replies itself (a raw call with a
  // typed result) includes QuorvaneKit/Transport/RawCalls.hpp.
  template <class T>
  T decode() const {
    return detail::ReplyDecoder<T>::read(header, parsed.get(), &result);
  }

  // The payload of a download. Throws the refusal in the header, a
  // TransportError for an unreadable header, or ServerError "http200" when
  // no payload was announced.
  BinaryPayload binaryPayload() const;
};

std::ostream& operator<<(std::ostream& os, const ReplyMessage& m);

}  // namespace quorvane
