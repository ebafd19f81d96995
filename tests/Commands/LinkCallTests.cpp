// Link calls.

#include "CallTables.hpp"
#include "QuorvaneKit/Commands/LinkCalls.hpp"

namespace quorvane::testing {

// Holds the link calls to the requests they send and the results they read, one row to a call,
// with the lists tried both empty and filled.
std::vector<CallRow> linkCallRows() {
  // An empty list of links is still sent, as "links":[], and an empty array is a valid answer to
  // it. The escaped \/ is plain JSON for a slash.
  return {
      row<Embed>([](auto& s) { return resolveLink(s, "quorvane://task/40"); },
                 R"({"type":"resolveLink","args":{"link":"quorvane:\/\/task\/40"}})"),
      row<list<ResolvedLink>>([](auto& s) { return resolveLinks(s, {}); }, R"({"type":"resolveLinks","args":{"links":[]}})",
                              "[]"),
      row<list<ResolvedLink>>([](auto& s) { return resolveLinks(s, {"quorvane://task/40", "x"}); },
                              R"({"type":"resolveLinks","args":{"links":["quorvane:\/\/task\/40","x"]}})"),
      row<list<TextSection>>([](auto& s) { return resolveEmbeds(s, ""); }, R"({"type":"resolveEmbeds","args":{"text":""}})",
                             R"([{"kind":"markdown","text":"Hello"},{"kind":"chart","id":1}])"),
      row<list<Embed>>([](auto& s) { return backlinksOf(s, "quorvane://document/4"); },
                       R"({"type":"backlinksOf","args":{"link":"quorvane:\/\/document\/4"}})"),
  };
}

// Runs the rows built above.
TEST(LinkCalls, SendTheirRecordsAndReadTheirResults) { runRows(linkCallRows()); }

}  // namespace quorvane::testing
