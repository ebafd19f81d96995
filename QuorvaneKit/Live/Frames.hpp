#pragma once

// The frames of a live session, as the client reads and writes them. Every
// frame is one JSON object with a string "type"; the client's requests
// carry an "id" (1, 2, 3… per session), the server's calls a "call_id"
// that the answer echoes.

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuorvaneKit/Admin/ClientServices.hpp"
#include "QuorvaneKit/Core/Invalidations.hpp"
#include "QuorvaneKit/Sessions/ServiceUsage.hpp"
#include "QuorvaneKit/Sessions/SessionUpdate.hpp"
#include "QuorvaneKit/Wire/JSONValue.hpp"

namespace quorvane::live {

// ---------------------------------------------------------------- from the server

// "reply": the whole frame goes to the request waiting under its id.
struct Replied {
  std::optional<std::int64_t> id;
  // Whether the frame, read without a tree, holds a result and no refusal:
  // an "ok" object, read as the direct decoding of a reply reads it, and no
  // "error". Such a reply decodes as Ignored with nothing more to check.
  bool plainResult = false;
  bool operator==(const Replied&) const = default;
};
// "invalidate"
struct Invalidate {
  std::vector<Invalidation> keys;
  bool operator==(const Invalidate&) const = default;
};
// "reset"
struct Reset {
  bool operator==(const Reset&) const = default;
};
// "call": the call, or why its "call" member could not be read (such a
// call is still answered, with the error).
struct Called {
  std::int64_t id{};
  std::variant<ClientCall, std::exception_ptr> call;
};
// "clientServiceCall"; absent "args" reads as null.
struct ServiceCalled {
  std::int64_t id{};
  std::string service;
  std::string function;
  JSONValue args;
  bool operator==(const ServiceCalled&) const = default;
};
// "evicted"; an unreadable or missing reason is the empty word.
struct Eviction {
  EvictionReason reason;
  bool operator==(const Eviction&) const = default;
};

using ServerFrame = std::variant<Replied, Invalidate, Reset, Called, ServiceCalled, Eviction>;

// The frame the bytes hold; none when it is to be dropped: not a JSON
// object with a string "type", a "type" not listed above (a later "hello"
// included), or a required member missing or of the wrong type.
std::optional<ServerFrame> readFrame(std::string_view bytes);

// The "type" of a frame. Throws DecodingError when the bytes are not an
// object with a string "type".
std::string readKind(std::string_view bytes);

// ---------------------------------------------------------------- from the client

// The body of the client's "hello": the capabilities' members ("services",
// written even when empty), then "instance".
struct Serving {
  std::string instance;
  ClientCapabilities capabilities;
};

// The answer to a "call": "type", "call_id", then "ok" or "error".
struct CallResult {
  std::int64_t callID{};
  std::optional<std::map<std::string, std::string>> ok;
  std::optional<std::string> error;
};

// The answer to a "clientServiceCall": "type", "call_id", then "error" when
// present, else "ok" (null when absent).
struct ServiceResult {
  std::int64_t callID{};
  std::optional<JSONValue> ok;
  std::optional<std::string> error;
};

// A request frame: the body's members, then "type" and "id" (an "id" of the
// body is replaced in place, so the frame holds one). Throws EncodingError
// when the body cannot be written.
std::string writeOutgoing(std::string_view type, std::int64_t id);
std::string writeOutgoing(std::string_view type, std::int64_t id, const Serving& body);
std::string writeOutgoing(std::string_view type, std::int64_t id, const ServiceUsageUpdate& body);
std::string writeOutgoing(std::string_view type, std::int64_t id, const SessionUpdate& body);

std::string writeFrame(const CallResult& result);
std::string writeFrame(const ServiceResult& result);

// One random lower-case UUID per process, made on first use, sent as the
// "instance" of every "hello" the client sends.
const std::string& processInstance();

}  // namespace quorvane::live
