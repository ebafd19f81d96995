#pragma once

#include "QuorvaneKit/Sessions/SessionReports.hpp"
#include "QuorvaneKit/Wire/Model.hpp"

namespace quorvane {

// The body of the live session's "sessionUpdate" frame: "id", "session_id",
// "subagent" when the report is about a subagent, then the report's "kind"
// and members in the same object. A report the client does not know keeps
// the whole object, the update's own members included; writing it merges the
// kept members after the update's own, which win. A kept report that is not
// an object cannot share the update's object, so writing it fails with an
// EncodingError rather than sending an update without its report.
struct SessionUpdate {
  std::int64_t id{};
  std::int64_t sessionID{};
  std::optional<qstring> subagent;
  SessionReport sessionReport;
  bool operator==(const SessionUpdate&) const = default;
};

void encode(wire::Writer&, const SessionUpdate&);
void encodeMembers(wire::Writer&, const SessionUpdate&);
void decode(wire::In, SessionUpdate&);
void hashInto(wire::Hasher&, const SessionUpdate&);
std::ostream& operator<<(std::ostream&, const SessionUpdate&);

}  // namespace quorvane

template <>
struct std::hash<quorvane::SessionUpdate> {
  std::size_t operator()(const quorvane::SessionUpdate& x) const noexcept;
};
