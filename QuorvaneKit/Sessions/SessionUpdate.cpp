/*
 * Converts a session update to and from JSON, and hashes it. Writing puts the update's own members
 * first, then the report's into the same open object; reading gives that whole object to the
 * report too.
 */
#include "QuorvaneKit/Sessions/SessionUpdate.hpp"

#include "QuorvaneKit/Wire/Coding.hpp"

namespace quorvane {

namespace {
// Picked by index, so a change of order or count must be matched in encodeMembers and in the slots
// of m in decode.
constexpr std::string_view keys[] = {"id", "session_id", "subagent"};
}

void encodeMembers(wire::Writer& w, const SessionUpdate& x) {
  w.key(keys[0]);
  encode(w, x.id);
  w.key(keys[1]);
  encode(w, x.sessionID);
  if (x.subagent) {
    w.key(keys[2]);
    encode(w, *x.subagent);
  }
  if (const auto* kept = x.sessionReport.as<Unrecognized>(); kept && !kept->value.ifObject()) {
    if (!w.describing()) throw EncodingError("A session report that isn’t an object can’t be written into its update.");
    // printing shows it under a marker instead of failing
    w.key("<unrecognized>");
    encode(w, kept->value);
    return;
  }
  // Covers all three keys even when subagent is empty, so a "subagent" still held in a kept report
  // does not reappear once the field is cleared.
  wire::SkipKeys skip(w, keys);
  encodeMembers(w, x.sessionReport);
}

void encode(wire::Writer& w, const SessionUpdate& x) {
  std::size_t level = w.beginObject();
  encodeMembers(w, x);
  w.endObject(level);
}

void decode(wire::In in, SessionUpdate& x) {
  const boost::json::value* m[3];
  wire::collect(in, keys, m);
  wire::required(in, m[0], keys[0], x.id);
  wire::required(in, m[1], keys[1], x.sessionID);
  wire::optional(in, m[2], keys[2], x.subagent);
  decode(in, x.sessionReport);
}

// Takes in the same four fields that equality compares.
void hashInto(wire::Hasher& h, const SessionUpdate& x) {
  hashInto(h, x.id);
  hashInto(h, x.sessionID);
  hashInto(h, x.subagent);
  hashInto(h, x.sessionReport);
}

std::ostream& operator<<(std::ostream& os, const SessionUpdate& x) { return wire::print(os, x); }

}  // namespace quorvane

std::size_t std::hash<quorvane::SessionUpdate>::operator()(const quorvane::SessionUpdate& x) const noexcept {
  return quorvane::wire::hashOf(x);
}
